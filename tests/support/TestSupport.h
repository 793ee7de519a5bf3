#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace quorvane::test {

// Runs a coroutine to its end on a nested event loop and returns its value (or rethrows what
// it threw; QCoro::waitFor would hang on an exception).
template <typename T> T run(QCoro::Task<T>&& task) {
    QEventLoop loop;
    bool finished = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    auto driver = [&](QCoro::Task<T> inner) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                value.emplace(0);
            } else {
                value.emplace(co_await std::move(inner));
            }
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        loop.quit();
    };
    auto running = driver(std::move(task));
    if (!finished) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*value);
    }
}

// Spins the event loop until `condition` holds or `timeout` passes; returns the condition.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Processes pending events, including queued and deferred calls, for `duration`.
void spin(std::chrono::milliseconds duration = std::chrono::milliseconds(0));

// The temporary HOME this test process runs under.
QString testHome();

// Where a picture named `name` for a person to look at goes: the folder $QUORVANE_GALLERY_DIR
// names (scripts/gallery sets it), else the folder of the binary.
QString picturePath(const QString& name);

// The exception a callable throws, or null when it throws nothing.
std::exception_ptr thrownBy(const std::function<void()>& body);

} // namespace quorvane::test
