#pragma once

// The main window of the program: the settings window. This controller builds the window once
// and reuses it until it is closed, hosts the settings view in it (installed by the program's
// composition through setContentFactory; until then a plain page that names the account), tells
// an open view which section to show, closes the window and hands over to the router when the
// user signs out, and refreshes the account status each time the window gains the focus.
//
// Only the router opens the window (show()); every other request sets requestedSection and asks
// the router for the main window.
//
// Thread: main thread only. Ownership: one per program, owned by the shell; the window is a
// top-level widget owned by this controller. Nothing throws.

#include "core/Published.h"
#include "settings/logic/SettingsSection.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace quorvane {

class ApplicationPresence;
class AuthSessionModel;
class InteractionModel;

class SettingsWindowController final : public QObject {
    Q_OBJECT
public:
    struct Content {
        QWidget* view = nullptr; // taken over by the window
        // Shows a section in the open view.
        std::function<void(SettingsSection)> selectSection;
    };
    using ContentFactory = std::function<Content(SettingsSection initialSection)>;
    using RouteToMain = std::function<void()>;

    SettingsWindowController(AuthSessionModel& authSession, ApplicationPresence& presence,
                             QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // The settings view; applies to windows built from now on.
    void setContentFactory(ContentFactory factory);
    // How a signed-out request is handed back to the router (the shell sets it).
    void setRouteToMain(RouteToMain route);

    SettingsSection requestedSection = SettingsSection::configuration;

    // Opens (or brings forward) the window at requestedSection, which goes back to configuration.
    void show();
    QWidget* window() const { return m_window; }
    bool isWindowVisible() const { return m_window && m_window->isVisible(); }

    static constexpr QSize minimumContentSize{900, 640};
    static constexpr QSize contentSize{980, 700};

Q_SIGNALS:
    // An open window is asked to show `section`.
    void sectionSelectionRequested(quorvane::SettingsSection section);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void buildWindow(SettingsSection section);
    void observeSignOut();
    void windowClosed();

    AuthSessionModel& m_authSession;
    ApplicationPresence& m_presence;
    ContentFactory m_contentFactory;
    RouteToMain m_routeToMain;
    QPointer<QWidget> m_window;
    std::function<void(SettingsSection)> m_selectSection;
    Subscription m_signOutSubscription;
    bool m_isFocused = false;
};

} // namespace quorvane
