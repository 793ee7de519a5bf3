#pragma once

// What the user must be told although no window of theirs asked: settings that could not be read
// and were reset, a history that cannot be saved. Each notice has a key and is told at most once
// per run of the program, however often its cause comes back; the shell shows what is posted.
//
// Thread: made on the main thread; post() from any thread; `posted` is delivered on the main
// thread, takePending() and the rest are for the main thread. Ownership: one board per program,
// made by the composition root before every service that posts (so they can post before the
// shell exists) and destroyed after them; it keeps what nobody has taken yet. Nothing throws.

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <vector>

namespace quorvane {

struct UserNotice {
    QString key;
    QString text;
};

class UserNotices final : public QObject {
    Q_OBJECT
public:
    UserNotices() = default;
    UserNotices(const UserNotices&) = delete;
    UserNotices& operator=(const UserNotices&) = delete;

    // Queues the notice unless its key was posted before in this run; true when it was queued.
    bool post(const QString& key, const QString& text);
    // The notices not shown yet, oldest first; the queue is empty afterwards.
    std::vector<UserNotice> takePending();
    bool wasPosted(const QString& key) const;

Q_SIGNALS:
    // Something was queued; take it with takePending().
    void posted();

private:
    mutable QMutex m_mutex;
    QSet<QString> m_posted;
    std::vector<UserNotice> m_pending;
};

} // namespace quorvane
