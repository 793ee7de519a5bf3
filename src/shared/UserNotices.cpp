/*
 * Files a new notice in a pending queue and its key in a permanent set, both under one mutex;
 * takePending() empties only the queue, so a key already shown stays refused.
 */
#include "shared/UserNotices.h"

#include <QMetaObject>
#include <QMutexLocker>

namespace quorvane {

bool UserNotices::post(const QString& key, const QString& text) {
    {
        QMutexLocker lock(&m_mutex);
        if (m_posted.contains(key)) {
            return false;
        }
        m_posted.insert(key);
        m_pending.push_back(UserNotice{key, text});
    }
    // Queued, so listeners run later from the event loop and outside the lock.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT posted(); }, Qt::QueuedConnection);
    return true;
}

std::vector<UserNotice> UserNotices::takePending() {
    QMutexLocker lock(&m_mutex);
    return std::exchange(m_pending, {});
}

bool UserNotices::wasPosted(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    return m_posted.contains(key);
}

} // namespace quorvane
