#pragma once

#include "CancellationToken.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <functional>

namespace quorvane {

// The named-awaitable rule, for every coroutine of the program. g++ 12 destroys the temporaries
// of an awaited full-expression twice, so a co_await never awaits a call made in the same
// expression, and never a lambda written there. Build the task first, as a local named after
// what it holds, then await it:
//
//     auto reply = client.request(path, method, body);     // not: co_await client.request(...)
//     const auto status = co_await std::move(reply);
//
// Temporaries in the statement that builds the task are fine; only the awaited expression must
// hold none. Coroutine parameters are taken by value for the same reason.

// A signal that code can fire by hand, to wake coroutines awaiting it with qCoro().
class AsyncSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void fire() { Q_EMIT fired(); }
Q_SIGNALS:
    void fired();
};

bool isMainThread();
// Aborts in debug builds when called off the main thread; state that is main-thread confined
// calls it at its entry points.
void assertMainThread(const char* where);

// Runs `work` on the next turn of the main queue ("next turn" as the UI expects it).
void postToMain(std::function<void()> work);
// Same, bound to `context`: dropped when `context` is gone.
void postToMain(QObject* context, std::function<void()> work);

// Sleeps without blocking the event loop; throws CancellationError when `token` fires first.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken token = {});

// One thread with a FIFO of jobs. Jobs run in the order they were queued, one at a time.
// The label is kept whole in the thread's objectName (Linux cuts thread names at 15 chars).
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    template <typename F> auto run(F&& job) -> QFuture<std::invoke_result_t<F>>;

    // Blocks until every queued job has run.
    void drain();

private:
    void nameThread() const;
    QString m_label;
    QThreadPool m_pool;
};

template <typename F> auto SerialQueue::run(F&& job) -> QFuture<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    m_pool.start([this, promise, job = std::forward<F>(job)]() mutable {
        nameThread();
        try {
            if constexpr (std::is_void_v<R>) {
                job();
            } else {
                promise->addResult(job());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace quorvane
