/*
 * Shows the progress and outcome of an update check started through checkAndShow in one small
 * reusable window. checkAndShow raises a flag and starts the check; the subscription to the
 * updater's last check passes results to showResult while that flag is up, and lowers it at the
 * first final result. The window is built at the first result to show, then hidden and shown again
 * until the destructor deletes it.
 */
#include "settings/UpdateCheckOutcomeWindow.h"

#include "core/Localization.h"
#include "launch/UpdateController.h"
#include "platform/UrlOpener.h"
#include "ui/CornerWindows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace quorvane {

namespace {

constexpr int windowWidth = 400;

// The kinds that finish a check. Any other kind, such as checking, leaves the flag up so that the
// outcome can still follow in the same window.
bool hasEnded(UpdateCheckResult::Kind kind) {
    return kind == UpdateCheckResult::Kind::upToDate || kind == UpdateCheckResult::Kind::updateAvailable ||
           kind == UpdateCheckResult::Kind::failed;
}

} // namespace

UpdateCheckOutcomeWindow::UpdateCheckOutcomeWindow(UpdateController& controller, UrlOpener& releasePageOpener,
                                                   QObject* parent)
    : QObject(parent), m_controller(controller), m_opener(releasePageOpener) {
    m_subscription = m_controller.updater().lastCheck().subscribe(
        [this](const UpdateCheckResult& result) {
            // Being started by the user is not enough, since the settings' check button also
            // starts checks; the flag tells the two apart.
            if (!m_telling || !result.userInitiated) {
                return;
            }
            if (hasEnded(result.kind)) {
                m_telling = false;
            }
            showResult(result);
        },
        Published<UpdateCheckResult>::Delivery::ChangesOnly);
}

UpdateCheckOutcomeWindow::~UpdateCheckOutcomeWindow() {
    // The subscription goes first, so no result can arrive for a window being deleted. The window
    // has no parent to delete it, and a null pointer here is harmless.
    m_subscription.reset();
    delete m_window.data();
}

void UpdateCheckOutcomeWindow::checkAndShow() {
    if (!m_controller.canCheckForUpdates.get()) {
        return;
    }
    // Raised before the check starts, because a result published during the call would otherwise
    // be dropped by the subscription.
    m_telling = true;
    m_controller.checkForUpdates();
    // A check that did not start after all (the updater decides) has nothing to tell.
    if (m_controller.updater().lastCheck().get().kind != UpdateCheckResult::Kind::checking && m_telling) {
        // Left up, the flag would let a later check started from the settings open this window.
        m_telling = false;
    }
}

void UpdateCheckOutcomeWindow::ensureWindow() {
    if (m_window) {
        return;
    }
    // A window of its own (no parent): the tray program may have no other window open.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(L(QStringLiteral("mac.updates.outcome.title")));
    window->setFixedWidth(windowWidth);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(14);
    auto* message = new QLabel(window);
    // The version comes from the feed, a remote answer: never markup.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* releaseNotes = new QPushButton(L(QStringLiteral("mac.settings.update.release_page")), window);
    releaseNotes->setAccessibleName(releaseNotes->text());
    connect(releaseNotes, &QPushButton::clicked, this, [this] {
        if (m_releasePage.isValid()) {
            m_opener.open(m_releasePage);
        }
    });
    buttons->addWidget(releaseNotes);
    auto* ok = new QPushButton(L(QStringLiteral("mac.updates.outcome.ok")), window);
    ok->setAccessibleName(ok->text());
    ok->setDefault(true);
    // OK hides the window but does not lower the flag: if the check is still running, showResult
    // brings the window back with the outcome.
    connect(ok, &QPushButton::clicked, window, &QWidget::hide);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    m_window = window;
    m_message = message;
    m_releaseNotes = releaseNotes;
}

void UpdateCheckOutcomeWindow::showResult(const UpdateCheckResult& result) {
    ensureWindow();
    const QString text = result.message().value_or(QString());
    m_message->setText(text);
    m_message->setAccessibleName(text);
    const bool available = result.kind == UpdateCheckResult::Kind::updateAvailable;
    // Emptied for any other outcome, so the page of an earlier result cannot be opened later.
    m_releasePage = available ? result.releasePage : QUrl();
    m_releaseNotes->setVisible(available);
    // The new text and the button's visibility can change the height, so the window is sized
    // before it is placed.
    m_window->adjustSize();
    cornerWindows::place(*m_window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace quorvane
