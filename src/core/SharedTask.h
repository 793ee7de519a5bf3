#pragma once

#include "Async.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace quorvane {

// Joinable work that several callers await: the body runs once, every awaiter gets its result
// (or its exception). Awaiters that go away do not cancel the work. Main-thread use.
template <typename T> class SharedTask {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct State {
        bool finished = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        AsyncSignal done;
    };

public:
    SharedTask() = default;

    // Starts `body` at once.
    static SharedTask start(std::function<QCoro::Task<T>()> body) {
        SharedTask task;
        task.m_state = std::make_shared<State>();
        run(task.m_state, std::move(body));
        return task;
    }

    bool isValid() const { return m_state != nullptr; }
    bool isFinished() const { return m_state && m_state->finished; }

    QCoro::Task<T> result() const {
        auto state = m_state;
        if (!state->finished) {
            co_await qCoro(&state->done, &AsyncSignal::fired);
        }
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        if constexpr (!std::is_void_v<T>) {
            // QCoro moves whatever is handed to co_return, even an lvalue: hand it a copy, or
            // the first awaiter would empty the stored result for every later one.
            T copy = *state->value;
            co_return copy;
        }
    }

    bool operator==(const SharedTask& other) const { return m_state == other.m_state; }

private:
    static QCoro::Task<void> run(std::shared_ptr<State> state, std::function<QCoro::Task<T>()> body) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await body();
                state->value.emplace();
            } else {
                state->value.emplace(co_await body());
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finished = true;
        state->done.fire();
    }

    std::shared_ptr<State> m_state;
};

} // namespace quorvane
