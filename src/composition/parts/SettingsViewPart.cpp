/*
 * Supplies the function that fills a settings window. Each call gathers the root's services, newly
 * made view models and a set of callbacks into one dependencies value, moves that into a new
 * SettingsView, and returns the view with a function that switches its section. The services are
 * shared between calls, while the view models are handed over to the one view. The callbacks hold
 * references, so the objects behind them must outlive the view.
 */
#include "composition/parts/SettingsViewPart.h"

#include "ai/AIService.h"
#include "ai/ModelConfigViewModel.h"
#include "ai/ProSettingsViewModel.h"
#include "backend/UserService.h"
#include "composition/CompositionRoot.h"
#include "composition/parts/LaunchAndUpdatesPart.h"
#include "history/GenerationHistoryStore.h"
#include "hotkeys/GlobalHotKeyService.h"
#include "launch/DockVisibilityModel.h"
#include "platform/UrlOpener.h"
#include "session/AuthSessionModel.h"
#include "session/SessionManager.h"
#include "settings/LaunchAtLoginSection.h"
#include "settings/SettingsEditorSections.h"
#include "settings/SettingsView.h"
#include "settings/UpdateSettingsSection.h"
#include "shared/AppSettings.h"
#include "shell/ShellApplication.h"

#include <QPointer>

namespace quorvane {

SettingsWindowController::ContentFactory SettingsViewPart::contentFactory() const {
    // Copying the struct copies only the references in it, so the factory does not depend on this
    // SettingsViewPart staying alive. The objects referred to must still exist each time the
    // factory runs.
    return [part = *this](SettingsSection initialSection) {
        CompositionRoot& composition = part.root;
        ShellApplication& shellApp = part.shell;
        LaunchAndUpdatesPart& system = part.launchAndUpdates;
        DockVisibilityModel& dockVisibility = part.dock;
        SessionManager& session = composition.sessionManager();
        UserService& users = composition.userService();
        AuthSessionModel& account = composition.authSessionModel();
        ProSettingsViewModel::Dependencies profile;
        profile.currentUser = &session.currentUser();
        profile.applyUpdatedUser = [&session](const BackendUser& user) { session.applyUpdatedUser(user); };
        profile.updateProfile = [&users](BackendUpdateProfileRequest request) {
            return users.updateProfile(std::move(request));
        };
        // Only the fetchModels function is taken from the temporary set of dependencies; the rest
        // of it is discarded at the end of the statement.
        auto models = std::make_unique<ModelConfigViewModel>(
            AIService::Dependencies::makeFor(composition.apiService(), {}).fetchModels,
            composition.appSettings());

        SettingsViewDependencies dependencies;
        dependencies.appSettings = &composition.appSettings();
        // Both profile and models are moved from here and are empty afterwards, so they have to be
        // complete before this point.
        dependencies.proSettings = std::make_unique<ProSettingsViewModel>(
            std::move(profile), std::move(models), SettingsView::customPromptMessages());
        dependencies.account = &account;
        dependencies.refreshSession = [&account] { return account.refreshSession(); };
        dependencies.hotKeys = &composition.hotKeyService();
        dependencies.refreshPermissionState = [&shellApp] {
            shellApp.interactionModel().refreshPermissionState();
        };
        dependencies.refreshSystemState = [&system, &dockVisibility] {
            system.launchAtLogin().refreshStatus();
            dockVisibility.reload();
        };
        addSettingsEditorSections(dependencies.sections,
                                  {&composition.appSettings(), &part.scale, &part.look});
        // The section is made when this function is called, not now. Each call returns a new
        // object and nothing here keeps the pointer, so whoever calls it has to give the section
        // an owner. The two functions below work the same way.
        dependencies.sections.launchAtLogin = [&system] {
            return new LaunchAtLoginSection(system.launchAtLogin());
        };
        dependencies.sections.dockVisibility = [&dockVisibility] {
            return new DockVisibilitySection(dockVisibility);
        };
        dependencies.sections.updates = [&system, &composition] {
            return new UpdateSettingsSection(system.updates(), &composition.urlOpener());
        };
        dependencies.microphones = &composition.microphoneDevices();
        dependencies.historyStore = &composition.historyStore();
        // The about page's links are web pages and the support mail address.
        dependencies.urlOpener = &composition.linkOpener();
        dependencies.look = &part.look;
        dependencies.reveal = &shellApp.revealModel();
        dependencies.replayOnboarding = [&shellApp] { shellApp.router().route(WindowIntent::tutorial); };
        auto* view = new SettingsView(std::move(dependencies), initialSection);
        QPointer<SettingsView> guarded(view);
        // The caller may keep this function longer than the view lives. The QPointer turns null
        // when the view is deleted, and a late request to change the section then does nothing; a
        // plain pointer would dangle.
        return SettingsWindowController::Content{view, [guarded](SettingsSection section) {
                                                     if (guarded) {
                                                         guarded->selectSection(section);
                                                     }
                                                 }};
    };
}

} // namespace quorvane
