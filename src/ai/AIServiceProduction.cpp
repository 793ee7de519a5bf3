// The AI service as the program runs it: the backend services, session, settings, history
// store and analytics facade the composition root installed.
#include "ai/AIService.h"

#include "ai/ProSettingsViewModel.h"
#include "backend/APIService.h"
#include "backend/UserService.h"
#include "core/InstalledInstance.h"
#include "history/GenerationHistoryStore.h"
#include "session/SessionManager.h"
#include "shared/AnalyticsService.h"
#include "shared/AppSettings.h"

namespace quorvane {

namespace {

// The session is a parameter, so its pointer is copied into the coroutine frame and stays valid
// after the lambda that made the call is gone. A coroutine lambda would read its capture from the
// closure object instead, which may be destroyed while the refresh is suspended.
QCoro::Task<void> refreshThrough(SessionManager* session) {
    co_await session->refreshUserStatus(false);
}

} // namespace

// makeFor builds the set on the API service and the refresh function, and the lines below add the
// remaining fields. The fields set here hold plain pointers to shared instances, so those must
// outlive the service that uses them.
AIService::Dependencies AIService::Dependencies::production() {
    SessionManager* session = &SessionManager::shared();
    Dependencies deps = makeFor(APIService::shared(), [session] { return refreshThrough(session); });
    deps.settings = &AppSettings::shared();
    deps.historyStore = &GenerationHistoryStore::shared();
    deps.analytics = &AnalyticsService::shared();
    deps.endRejectedSession = [session] { session->endRejectedSession(); };
    return deps;
}

AIService& AIService::shared() {
    return InstalledInstance<AIService>::get("AIService::shared()");
}

std::unique_ptr<ProSettingsViewModel> ProSettingsViewModel::makeDefault(Messages messages) {
    SessionManager* session = &SessionManager::shared();
    UserService* users = &UserService::shared();
    Dependencies deps;
    deps.currentUser = &session->currentUser();
    deps.applyUpdatedUser = [session](const BackendUser& user) { session->applyUpdatedUser(user); };
    deps.updateProfile = [users](BackendUpdateProfileRequest request) {
        return users->updateProfile(std::move(request));
    };
    // Just the fetchModels function is kept from this temporary set of dependencies. The empty
    // second argument means that no session refresh is handed in, unlike in production().
    auto models = std::make_unique<ModelConfigViewModel>(
        AIService::Dependencies::makeFor(APIService::shared(), {}).fetchModels, AppSettings::shared());
    return std::make_unique<ProSettingsViewModel>(std::move(deps), std::move(models), std::move(messages));
}

} // namespace quorvane
