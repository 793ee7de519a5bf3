#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

namespace quorvane {

class CancellationState : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    void cancel();

Q_SIGNALS:
    // Emitted once, on the thread that cancels.
    void cancelled();

private:
    std::atomic<bool> m_cancelled{false};
};

// A cheap copyable handle on one cancellation. Every await of a cancellable coroutine checks
// it; network awaits abort their reply when it fires. A default-constructed token is a live
// token of its own that nobody else can cancel unless they hold a copy.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const { m_state->cancel(); }
    bool isCancelled() const { return m_state->isCancelled(); }
    // Throws CancellationError when cancelled.
    void throwIfCancelled() const;

    // Runs `handler` in `context`'s thread when cancelled (at once, queued, if already cancelled).
    // The connection ends with `context`.
    QMetaObject::Connection onCancel(QObject* context, std::function<void()> handler) const;

    // A token that is cancelled when this one is, and can also be cancelled on its own.
    CancellationToken child() const;

    CancellationState* state() const { return m_state.get(); }
    bool operator==(const CancellationToken& other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<CancellationState> m_state;
};

} // namespace quorvane
