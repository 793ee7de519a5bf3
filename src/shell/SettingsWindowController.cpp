/*
 * Builds the settings window on demand and reacts to its focus and to the account signing out.
 * show() is the entry: signed out, it hands over to the router callback; signed in, it takes the
 * requested section and reuses m_window or runs buildWindow(). A sign-out closes the window, and
 * the Close event comes back through eventFilter() to windowClosed(), which clears the per-window
 * state. Without a callback from setRouteToMain(), a signed-out show() does nothing.
 */
#include "SettingsWindowController.h"

#include "core/Localization.h"
#include "session/AuthSessionModel.h"
#include "session/SessionManager.h"
#include "shell/ApplicationPresence.h"
#include "shell/WindowFront.h"

#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvane {

namespace {

// The page shown until the settings view is installed: who is signed in.
QWidget* makeAccountPage(AuthSessionModel& authSession) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(QStringLiteral("Quorvane"), page);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    auto* account = new QLabel(page);
    // The display name is appended below; plain text shows angle brackets in it literally instead
    // of reading them as markup.
    account->setTextFormat(Qt::PlainText);
    const auto& user = authSession.currentUser();
    QString text = authSession.isLoggedIn() ? L(QStringLiteral("mac.account.logged_in"))
                                            : L(QStringLiteral("mac.account.signed_out"));
    // The user can be absent even when signed in; then the status text stands alone.
    if (authSession.isLoggedIn() && user) {
        text += QStringLiteral(" — ") + user->resolvedDisplayName();
    }
    account->setText(text);
    account->setAccessibleName(QStringLiteral("Account"));
    layout->addStretch(1);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(account, 0, Qt::AlignHCenter);
    // Stretches of 1 above and 2 below: with 300 spare pixels, 100 go above the text and 200
    // below.
    layout->addStretch(2);
    return page;
}

} // namespace

SettingsWindowController::SettingsWindowController(AuthSessionModel& authSession,
                                                   ApplicationPresence& presence, QObject* parent)
    : QObject(parent), m_authSession(authSession), m_presence(presence) {}

SettingsWindowController::~SettingsWindowController() {
    if (m_window) {
        // The filter goes first, so events sent while the window is torn down no longer reach this
        // controller.
        m_window->removeEventFilter(this);
        delete m_window.data();
    }
}

void SettingsWindowController::setContentFactory(ContentFactory factory) {
    m_contentFactory = std::move(factory);
}

void SettingsWindowController::setRouteToMain(RouteToMain route) {
    m_routeToMain = std::move(route);
}

void SettingsWindowController::show() {
    if (!m_authSession.isLoggedIn()) {
        if (m_routeToMain) {
            m_routeToMain();
        }
        return;
    }
    // Taking the request also resets it, so a second show() without a new request selects
    // configuration. The signed-out return above leaves the request in place.
    const SettingsSection section = std::exchange(requestedSection, SettingsSection::configuration);
    if (m_window) {
        observeSignOut();
        m_presence.applyStoredVisibility();
        bringWindowToFront(m_window);
        // Empty when the content came without a selector, as with the account page.
        if (m_selectSection) {
            m_selectSection(section);
        }
        Q_EMIT sectionSelectionRequested(section);
        return;
    }
    // A new window gets its section through the factory, so neither the selector nor the signal is
    // used here.
    buildWindow(section);
    observeSignOut();
    m_presence.applyStoredVisibility();
    bringWindowToFront(m_window);
}

void SettingsWindowController::buildWindow(SettingsSection section) {
    Content content;
    if (m_contentFactory) {
        content = m_contentFactory(section);
    }
    if (content.view == nullptr) {
        content.view = makeAccountPage(m_authSession);
    }
    m_selectSection = std::move(content.selectSection);

    auto* window = new QWidget(nullptr, Qt::Window);
    // Closing destroys the window, so the next show() builds a fresh one.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("SettingsWindow"));
    window->setWindowTitle(L(QStringLiteral("mac.window.settings.title")));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content.view);
    window->setMinimumSize(minimumContentSize);
    window->resize(contentSize);
    if (const QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        // On a free area of 1920 by 1040 at the origin, the centre is (959, 519), and subtracting
        // (490, 350) puts the window at (469, 169).
        window->move(area.center() - QPoint(contentSize.width() / 2, contentSize.height() / 2));
    }
    window->installEventFilter(this);
    m_window = window;
    m_presence.registerWindow(window);
}

void SettingsWindowController::observeSignOut() {
    m_signOutSubscription = m_authSession.isLoggedIn.subscribe(
        [this](bool loggedIn) {
            if (loggedIn) {
                return;
            }
            // Let the sign-out finish its own work before the window goes.
            QTimer::singleShot(0, this, [this] {
                // By the time the timer fires, the user may have signed in again or closed the
                // window.
                if (m_authSession.isLoggedIn() || !m_window) {
                    return;
                }
                // This leads to windowClosed(), which resets the subscription; thanks to the
                // timer, that does not happen inside the subscription's own callback.
                m_window->close();
                requestedSection = SettingsSection::configuration;
                if (m_routeToMain) {
                    m_routeToMain();
                }
            });
        },
        Published<bool>::Delivery::ChangesOnly);
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window.data()) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::WindowActivate:
        // Repeated activations without a deactivation in between trigger a single refresh.
        if (!m_isFocused) {
            m_isFocused = true;
            // Coming back to the window shows the account as the backend has it now.
            m_authSession.sessionManager().refreshUserStatus(true);
        }
        break;
    case QEvent::WindowDeactivate:
        m_isFocused = false;
        break;
    case QEvent::Close:
        windowClosed();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void SettingsWindowController::windowClosed() {
    // Clears the pointer without deleting the widget, so window() is null at once. Later events of
    // the old window no longer match in eventFilter(), which is why m_isFocused must be reset here
    // and not left to a deactivation.
    m_window = nullptr;
    m_selectSection = {};
    m_signOutSubscription.reset();
    m_isFocused = false;
}

} // namespace quorvane
