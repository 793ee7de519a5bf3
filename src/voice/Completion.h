#pragma once

// A one-shot result that one coroutine awaits and a callback fills in (resolve or fail, once).
// Main thread: made, resolved and awaited there. The awaiting coroutine is resumed on a later
// turn of the event loop, never inside the resolving call, so the resolver's own state is not
// re-entered. The state lives as long as either side holds it, so the owner of the callback may
// go away first; it must then fail the completion, or the awaiter waits for ever.

#include <QCoreApplication>
#include <QObject>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvane {

template <typename T = void> class Completion {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        bool scheduled = false;
    };

public:
    Completion() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->value || m_state->error; }

    template <typename... A> void resolve(A&&... value) {
        if (isDone()) {
            return;
        }
        m_state->value.emplace(std::forward<A>(value)...);
        wake();
    }
    void fail(std::exception_ptr error) {
        if (isDone()) {
            return;
        }
        m_state->error = std::move(error);
        wake();
    }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->value || state->error; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
            T await_resume() {
                if (state->error) {
                    std::rethrow_exception(state->error);
                }
                if constexpr (!std::is_void_v<T>) {
                    return std::move(*state->value);
                }
            }
        };
        return Awaiter{m_state};
    }

private:
    void wake() {
        if (!m_state->waiter || m_state->scheduled) {
            return;
        }
        m_state->scheduled = true;
        auto state = m_state;
        // Posted to the application object, which outlives every completion.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [state] { std::exchange(state->waiter, {}).resume(); },
            Qt::QueuedConnection);
    }

    std::shared_ptr<State> m_state;
};

} // namespace quorvane
