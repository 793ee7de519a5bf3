#pragma once

// The whole content of the settings window (the program's main window): the sidebar with the
// logo, the sections and the account summary, and the page of the selected section
// (configuration, history or about) under its title. Besides laying these out it owns the custom
// prompt's model, refreshes the system-dependent state each time it comes on screen, reloads
// the account's data, follows sign-in and sign-out (both show the configuration page),
// switches sections on request from other windows, clears the remembered slider defaults when
// remembering is turned off, and carries out a request to reveal the favourite languages.
//
// Main thread only. Construction takes everything it uses (SettingsViewDependencies); all of it
// but the owned prompt model must outlive the view. Nothing is reported as an error: a request
// that names no section shows the configuration page.
//
// The shell builds it once per window (the settings window controller's content factory):
//
//   SettingsViewDependencies deps;
//   deps.appSettings = &appSettings;
//   deps.account = &authSession;
//   deps.refreshSession = [&] { return authSession.refreshSession(); };
//   deps.proSettings = std::make_unique<ProSettingsViewModel>(
//       ProSettingsViewModel::Dependencies{updateProfile, &authSession.currentUser, applyUpdatedUser},
//       std::make_unique<ModelConfigViewModel>(fetchModels, appSettings),
//       SettingsView::customPromptMessages());
//   deps.hotKeys = &hotKeyService;
//   deps.refreshPermissionState = [&] { interactionModel.refreshPermissionState(); };
//   deps.microphones = &microphoneDevices;  deps.historyStore = &historyStore;
//   deps.urlOpener = &linkOpener;  deps.look = &lookAndFeel;  deps.reveal = &revealModel;
//   deps.replayOnboarding = [&] { router.route(tutorialIntent); };
//   auto* view = new SettingsView(std::move(deps), initialSection);
//   // An open window is asked for a section with view->selectSection(section).

#include "ai/ProSettingsViewModel.h"
#include "core/Published.h"
#include "settings/ConfigurationPage.h"
#include "settings/DeveloperContactSheet.h"
#include "settings/logic/SettingsSection.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace quorvane {

class AboutPage;
class AccountSession;
class AppSettings;
class GenerationHistoryStore;
class GenerationHistoryView;
class GlobalHotKeyService;
class LookAndFeel;
class MicrophoneDevices;
class SettingsRevealModel;
class SettingsScrollArea;
class SettingsSidebar;
class UrlOpener;

struct SettingsViewDependencies {
    AppSettings* appSettings = nullptr;
    // Owned by the view from then on.
    std::unique_ptr<ProSettingsViewModel> proSettings;
    AccountSession* account = nullptr;
    // Refreshes the account's status (or signs out without a stored token).
    std::function<QCoro::Task<void>()> refreshSession;
    GlobalHotKeyService* hotKeys = nullptr;
    // Re-reads the permission state and has the hot-key service refresh.
    std::function<void()> refreshPermissionState;
    // Other state read each time the window comes on screen (login item, Dock flag).
    std::function<void()> refreshSystemState;
    MicrophoneDevices* microphones = nullptr;
    GenerationHistoryStore* historyStore = nullptr;
    // Opens the about page's links: web pages and the support mail address (the desktop's link
    // opener, not the browser-only one, which refuses mail links).
    UrlOpener* urlOpener = nullptr;
    LookAndFeel* look = nullptr;
    SettingsRevealModel* reveal = nullptr;
    std::function<void()> replayOnboarding;
    SettingsSectionFactories sections;
    // The about page's inputs; empty: this build's own (see AboutPage).
    std::optional<QString> shortVersion;
    QStringList preferredLocalizations;
    QStringList preferredLanguages;
    QString developerContactID;
};

class SettingsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWindowWidth = 900;
    static constexpr int minimumWindowHeight = 640;
    static constexpr int revealDelayMilliseconds = 300;

    SettingsView(SettingsViewDependencies dependencies, SettingsSection initialSection,
                 QWidget* parent = nullptr);
    ~SettingsView() override;

    // The texts of the custom prompt's model, localized.
    static ProSettingsViewModel::Messages customPromptMessages();

    // Shows a section (what the sidebar and other windows ask for).
    void selectSection(SettingsSection section);
    // A request from another window: its object when it is a section, else configuration.
    void selectSection(const QVariant& request);
    SettingsSection selectedSection() const { return m_selected; }
    // The detail column's title: the selected section's.
    QString title() const;

    // The parts, for the shell and for tests.
    SettingsSidebar* sidebar() const { return m_sidebar; }
    ConfigurationPage* configurationPage() const { return m_configuration; }
    SettingsScrollArea* configurationScroll() const { return m_configurationScroll; }
    GenerationHistoryView* historyPage() const { return m_history; }
    AboutPage* aboutPage() const { return m_about; }
    QLabel* titleLabel() const { return m_title; }
    ProSettingsViewModel& proSettings() const { return *m_proSettings; }
    Published<bool>& favoriteLanguagesExpanded() { return m_favoriteLanguagesExpanded; }
    // The open developer contact sheet, if any.
    DeveloperContactSheet* developerContactSheet() const { return m_contactSheet; }
    void presentDeveloperContact();
    // Whether a reveal scroll is scheduled.
    bool isRevealScrollPending() const { return m_revealScroll.isActive(); }

Q_SIGNALS:
    void selectedSectionChanged(quorvane::SettingsSection section);
    void titleChanged(const QString& title);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyLook();
    void refreshSystemState();
    QCoro::Task<void> reloadAccountState();
    void reloadCustomPrompts();
    void revealFavoriteLanguagesIfPending();
    void scrollToFavoriteLanguages();
    void forwardSessionToHistory();
    QWidget* buildAccountSummary();

    SettingsViewDependencies m_deps;
    std::unique_ptr<ProSettingsViewModel> m_proSettings;
    SettingsSection m_selected = SettingsSection::configuration;
    Published<bool> m_favoriteLanguagesExpanded{false};
    SettingsSidebar* m_sidebar = nullptr;
    QLabel* m_title = nullptr;
    QStackedWidget* m_pages = nullptr;
    ConfigurationPage* m_configuration = nullptr;
    SettingsScrollArea* m_configurationScroll = nullptr;
    GenerationHistoryView* m_history = nullptr;
    AboutPage* m_about = nullptr;
    SettingsScrollArea* m_aboutScroll = nullptr;
    QPointer<DeveloperContactSheet> m_contactSheet;
    Subscription m_revealScroll;
    Subscription m_revealFrames;
    std::vector<Subscription> m_subscriptions;
};

} // namespace quorvane
