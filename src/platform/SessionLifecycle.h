#pragma once

#include <QObject>

namespace quorvane {

// Tells when the user's login session comes back: a wake from sleep, or the session becoming
// active again after a switch to another user or the lock screen. What was set up against the
// desktop before (grabs, watchers) may be gone by then and is worth checking again.
// Main thread; announcing nothing is a valid implementation (no session manager to ask).
class SessionLifecycle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void sessionResumed();
};

} // namespace quorvane
