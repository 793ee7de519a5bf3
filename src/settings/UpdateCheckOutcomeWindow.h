#pragma once

// Tells the user how a check for updates they asked for from the tray menu ended: a small window
// of ours at the top right of the primary screen (never over a notice there, ui/CornerWindows.h),
// "Checking for updates…" at once, then the outcome: up to date (with the version), a newer
// version (with a button to its release page: the check itself opens no browser), or the failure
// in plain words; an OK button closes it. A window and not a desktop notification:
// a notification needs a tray host or a notification server, which many desktops lack, while a
// window always shows and can hold the release page's button.
//
// Only the checks started through checkAndShow() are told; the settings' own check button shows
// its outcome in its section, and automatic checks stay quiet.
//
// Thread: main thread only. Ownership: owned by the program's composition; the controller and
// the opener outlive it; it owns its window, made on first use. Nothing throws.

#include "core/Published.h"
#include "launch/Updater.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

namespace quorvane {

class UpdateController;
class UrlOpener;

class UpdateCheckOutcomeWindow final : public QObject {
    Q_OBJECT
public:
    UpdateCheckOutcomeWindow(UpdateController& controller, UrlOpener& releasePageOpener,
                             QObject* parent = nullptr);
    ~UpdateCheckOutcomeWindow() override;

    // Starts a check the user asked for and shows the window with its progress, then its
    // outcome. Nothing when no check may start now (one is running, or the updater has not
    // started).
    void checkAndShow();

    // The window once it was made (null before), for tests.
    QWidget* window() const { return m_window; }

private:
    void ensureWindow();
    void showResult(const UpdateCheckResult& result);

    UpdateController& m_controller;
    UrlOpener& m_opener;
    Subscription m_subscription;
    // Whether the latest check was started here and its outcome is still to be told.
    bool m_telling = false;
    QUrl m_releasePage;
    QPointer<QWidget> m_window;
    QPointer<QLabel> m_message;
    QPointer<QPushButton> m_releaseNotes;
};

} // namespace quorvane
