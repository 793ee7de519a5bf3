/*
 * Carries one cancellation from whoever calls cancel() to the handlers and child tokens connected
 * to it. An atomic flag records it and a Qt signal spreads it, so a late registration has to look
 * at the flag as well as connect.
 */
#include "CancellationToken.h"

#include "Error.h"

#include <QTimer>

namespace quorvane {

void CancellationState::cancel() {
    bool expected = false;
    // Only the caller that turns the flag from false to true emits, and the flag is already set
    // when handlers run.
    if (m_cancelled.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        Q_EMIT cancelled();
    }
}

CancellationToken::CancellationToken() : m_state(std::make_shared<CancellationState>()) {}

void CancellationToken::throwIfCancelled() const {
    if (isCancelled()) {
        throw CancellationError();
    }
}

QMetaObject::Connection CancellationToken::onCancel(QObject* context, std::function<void()> handler) const {
    if (isCancelled()) {
        QMetaObject::invokeMethod(context, std::move(handler), Qt::QueuedConnection);
        return {};
    }
    auto connection = QObject::connect(m_state.get(), &CancellationState::cancelled, context, handler);
    // cancel() may have run between the check and the connect.
    if (isCancelled()) {
        QObject::disconnect(connection);
        QMetaObject::invokeMethod(context, std::move(handler), Qt::QueuedConnection);
        return {};
    }
    return connection;
}

CancellationToken CancellationToken::child() const {
    CancellationToken result;
    // Weak, so the parent's connection does not keep the child alive.
    std::weak_ptr<CancellationState> weakChild = result.m_state;
    QObject::connect(
        m_state.get(), &CancellationState::cancelled, result.m_state.get(),
        [weakChild] {
            if (auto child = weakChild.lock()) {
                child->cancel();
            }
        },
        Qt::DirectConnection);
    // Covers a parent cancelled before the connect; a second cancel() does nothing.
    if (isCancelled()) {
        result.cancel();
    }
    return result;
}

} // namespace quorvane
