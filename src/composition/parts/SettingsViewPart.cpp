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
    return [part = *this](SettingsSection initialSection) {
        CompositionRoot& root = part.root;
        ShellApplication& shell = part.shell;
        LaunchAndUpdatesPart& system = part.launchAndUpdates;
        DockVisibilityModel& dock = part.dock;
        SessionManager& session = root.sessionManager();
        UserService& users = root.userService();
        AuthSessionModel& account = root.authSessionModel();
        ProSettingsViewModel::Dependencies profile;
        profile.currentUser = &session.currentUser();
        profile.applyUpdatedUser = [&session](const BackendUser& user) { session.applyUpdatedUser(user); };
        profile.updateProfile = [&users](BackendUpdateProfileRequest request) {
            return users.updateProfile(std::move(request));
        };
        auto models = std::make_unique<ModelConfigViewModel>(
            AIService::Dependencies::makeFor(root.apiService(), {}).fetchModels, root.appSettings());

        SettingsViewDependencies dependencies;
        dependencies.appSettings = &root.appSettings();
        dependencies.proSettings = std::make_unique<ProSettingsViewModel>(
            std::move(profile), std::move(models), SettingsView::customPromptMessages());
        dependencies.account = &account;
        dependencies.refreshSession = [&account] { return account.refreshSession(); };
        dependencies.hotKeys = &root.hotKeyService();
        dependencies.refreshPermissionState = [&shell] { shell.interactionModel().refreshPermissionState(); };
        dependencies.refreshSystemState = [&system, &dock] {
            system.launchAtLogin().refreshStatus();
            dock.reload();
        };
        addSettingsEditorSections(dependencies.sections, {&root.appSettings(), &part.scale, &part.look});
        dependencies.sections.launchAtLogin = [&system] {
            return new LaunchAtLoginSection(system.launchAtLogin());
        };
        dependencies.sections.dockVisibility = [&dock] { return new DockVisibilitySection(dock); };
        dependencies.sections.updates = [&system, &root] {
            return new UpdateSettingsSection(system.updates(), &root.urlOpener());
        };
        dependencies.microphones = &root.microphoneDevices();
        dependencies.historyStore = &root.historyStore();
        // The about page's links are web pages and the support mail address.
        dependencies.urlOpener = &root.linkOpener();
        dependencies.look = &part.look;
        dependencies.reveal = &shell.revealModel();
        dependencies.replayOnboarding = [&shell] { shell.router().route(WindowIntent::tutorial); };
        auto* view = new SettingsView(std::move(dependencies), initialSection);
        QPointer<SettingsView> guarded(view);
        return SettingsWindowController::Content{view, [guarded](SettingsSection section) {
                                                     if (guarded) {
                                                         guarded->selectSection(section);
                                                     }
                                                 }};
    };
}

} // namespace quorvane
