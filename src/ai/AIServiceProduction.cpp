// The AI service as the program runs it: the shared backend services, session, settings,
// history store and analytics facade.
#include "ai/AIService.h"

#include "backend/APIService.h"
#include "history/GenerationHistoryStore.h"
#include "session/SessionManager.h"
#include "shared/AnalyticsService.h"
#include "shared/AppSettings.h"

namespace quorvane {

namespace {

QCoro::Task<void> refreshThrough(SessionManager* session) { co_await session->refreshUserStatus(false); }

} // namespace

AIService::Dependencies AIService::Dependencies::production() {
    SessionManager* session = &SessionManager::shared();
    Dependencies deps = makeFor(APIService::shared(), [session] { return refreshThrough(session); });
    deps.settings = &AppSettings::shared();
    deps.historyStore = &GenerationHistoryStore::shared();
    deps.analytics = &AnalyticsService::shared();
    return deps;
}

AIService& AIService::shared() {
    static AIService* instance = new AIService(Dependencies::production());
    return *instance;
}

} // namespace quorvane
