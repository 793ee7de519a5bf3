#pragma once

// The program's reactions to its own life events: launching finished (history pruned, stored
// task-bar presence applied, tray icon installed, launch guidance asked for), activation
// (history pruned again, "app_opened"), deactivation and quitting (analytics flushed), a
// relaunch (reopen) and opened URLs (only sign-in callbacks, to the account model).
// What needs the models goes through three handler slots that the shell fills. Once launching
// has finished (with the wiring flag), the notices services post on the program's board are shown.
//
// Thread: main thread only. Ownership: one per program, owned by the shell. Nothing throws.

#include "shared/AnalyticsEvent.h"
#include "shell/AppLaunchFlags.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

namespace quorvane {

class UserNoticeWindow;
class UserNotices;

class AppDelegate final : public QObject {
    Q_OBJECT
public:
    struct LifecycleAnalytics {
        std::function<void(AnalyticsEvent)> capture;
        std::function<void()> flush;
    };
    struct Operations {
        LifecycleAnalytics analytics;
        std::function<void()> pruneHistory;
        std::function<void()> applyStoredTaskbarPresence;
        std::function<void()> installStatusItem;
        // What a finished launch, a second start and a sign-in callback lead to (empty: nothing).
        std::function<void()> launch;
        std::function<void()> reopen;
        std::function<void(const QString&)> authCallback;
    };

    // `notices` outlives the delegate.
    AppDelegate(AppLaunchFlags flags, UserNotices& notices, Operations operations, QObject* parent = nullptr);
    ~AppDelegate() override;

    void finishLaunching();
    void becameActive();
    void flushAnalytics();
    // A second start of the program without a URL.
    void reopen();
    void handleOpenURLs(const QStringList& rawURLs);

    static constexpr std::chrono::milliseconds secondLaunchGuidanceDelay{600};

private:
    AppLaunchFlags m_flags;
    UserNotices& m_noticeBoard;
    Operations m_operations;
    std::unique_ptr<UserNoticeWindow> m_notices;
};

} // namespace quorvane
