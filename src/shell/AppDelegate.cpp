/*
 * Runs the start-up steps and passes later events (activation, relaunch, incoming URLs, analytics
 * flush) to the callbacks in Operations. The launch flags switch groups of steps on or off, and an
 * empty callback is skipped. Apart from the notice window, which finishLaunching() creates, the
 * handlers keep no state between calls.
 */
#include "AppDelegate.h"

#include "shell/UserNoticeWindow.h"

#include <QTimer>

namespace quorvane {

AppDelegate::AppDelegate(AppLaunchFlags flags, UserNotices& notices, Operations operations, QObject* parent)
    : QObject(parent), m_flags(flags), m_noticeBoard(notices), m_operations(std::move(operations)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::finishLaunching() {
    if (m_flags.services && m_operations.pruneHistory) {
        m_operations.pruneHistory();
    }
    if (m_flags.restoreDockVisibility && m_operations.applyStoredTaskbarPresence) {
        m_operations.applyStoredTaskbarPresence();
    }
    if (m_flags.statusItem && m_operations.installStatusItem) {
        m_operations.installStatusItem();
    }
    // The null check keeps a repeated call from making a second window. Notices posted earlier are
    // already waiting on the board, so they are shown at once.
    if (m_flags.wiring && !m_notices) {
        m_notices = std::make_unique<UserNoticeWindow>(m_noticeBoard);
        m_notices->showPending();
    }
    if (m_flags.launchGuidance) {
        auto run = [this] {
            if (m_operations.launch) {
                m_operations.launch();
            }
        };
        // `launch` runs twice, first when control returns to the event loop and again after the
        // delay, so it must tolerate repetition. With `this` as context, neither timer calls it
        // once the delegate is destroyed.
        QTimer::singleShot(0, this, run);
        QTimer::singleShot(secondLaunchGuidanceDelay, this, run);
    }
}

void AppDelegate::becameActive() {
    if (!m_flags.services) {
        return;
    }
    if (m_operations.pruneHistory) {
        m_operations.pruneHistory();
    }
    if (m_operations.analytics.capture) {
        m_operations.analytics.capture(AnalyticsEvent::appOpened);
    }
}

void AppDelegate::flushAnalytics() {
    if (m_flags.services && m_operations.analytics.flush) {
        m_operations.analytics.flush();
    }
}

void AppDelegate::reopen() {
    // Without a tray host a relaunch is the only way back to the program, so it always opens the
    // main window (the router decides which window that is).
    if (m_flags.wiring && m_operations.reopen) {
        m_operations.reopen();
    }
}

void AppDelegate::handleOpenURLs(const QStringList& rawURLs) {
    if (!m_flags.wiring) {
        return;
    }
    for (const QString& url : rawURLs) {
        // URLs of another kind are skipped, and the rest of the list is still handled.
        if (classifyIncomingURL(url) == IncomingURLKind::authCallback && m_operations.authCallback) {
            m_operations.authCallback(url);
        }
    }
}

} // namespace quorvane
