#pragma once

#include "backend/AuthService.h"
#include "backend/User.h"
#include "backend/UserService.h"
#include "core/Published.h"
#include "core/SharedTask.h"
#include "shared/AnalyticsEvent.h"
#include "shared/ApplicationRuntimeMode.h"
#include "shared/BackendAPIError.h"
#include "shared/StoredKeys.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

class AnalyticsService;
class AppSettings;
class DefaultsDatabase;
class GenerationHistoryStore;

// A sign-in the backend accepted that could not be kept on this computer (the keyring refused
// the token, an earlier account's local clean-up is still pending). Its description is the
// user's text: what went wrong and what to do about it.
class LocalSignInError final : public Error {
public:
    explicit LocalSignInError(QString message) : m_message(std::move(message)) {}
    QString localizedDescription() const override { return m_message; }

private:
    QString m_message;
};

// The operations of the session that reach outside the program, injectable for tests. The
// defaults reach the backend services given to the SessionManager constructor and the shared
// credential store, analytics facade and history store.
struct SessionManagerDependencies {
    std::function<QCoro::Task<BackendLoginResponse>(QString code, QString state)> exchangeAppleWebAuthCode;
    std::function<QCoro::Task<BackendUserStatusResponse>()> fetchUserStatus;
    // The stored backend token; a token that cannot be read counts as none.
    std::function<std::optional<QString>()> readToken;
    // Reads the stored token once off the main thread, so that a keyring that is slow, locked or
    // silent holds up no window and no hot key: afterwards readToken answers from memory (or,
    // for a keyring that did not answer, fails at once). Absent: readToken is quick as it is.
    std::function<QCoro::Task<void>()> loadToken;
    std::function<bool(const QString& token)> saveToken;
    std::function<void()> deleteToken;
    std::function<void(const QString& userID)> identifyAnalyticsIdentity;
    std::function<bool(AnalyticsSessionResetReason reason)> resetAnalyticsIdentity;
    // Removes the account's local data after an accepted deletion; throws on failure.
    std::function<void()> clearDeletionData;
};

// The outcome of one user-status refresh.
struct SessionRefreshResult {
    enum class Kind { failed, authenticated, signedOut };
    Kind kind = Kind::failed;
    // failed only.
    std::shared_ptr<const BackendAPIError> error;

    static SessionRefreshResult failed(BackendAPIError error) {
        return {Kind::failed, std::make_shared<const BackendAPIError>(std::move(error))};
    }
    static SessionRefreshResult authenticated() { return {Kind::authenticated, nullptr}; }
    static SessionRefreshResult signedOut() { return {Kind::signedOut, nullptr}; }
};

// What the constructor uses besides its named arguments. Empty members take: the settings'
// own database for the session cache (normal mode only), the program's history store and
// analytics facade through their shared() accessors (the instances the composition root
// installed), reached only when first needed.
struct SessionManagerEnvironment {
    std::shared_ptr<DefaultsDatabase> sessionCacheDefaults;
    GenerationHistoryStore* historyStore = nullptr;
    AnalyticsService* analytics = nullptr;
};

// The account state of the whole program: who is signed in, the backend token (reached only
// through the dependencies), the de-duplicated status refresh, the cache that shows the user at
// once on the next launch, sign-out and the clean-up after an accepted account deletion.
// Main thread only. The published values are for reading and subscribing; only the manager
// assigns them.
class SessionManager : public QObject {
    Q_OBJECT
public:
    static inline const QString lastUserKey = QStringLiteral("com.quorvane.session.lastUser");
    static inline const QString historyAccountIDKey = StoredKeys::historyAccountID;
    static inline const QString cleanupPendingKey = StoredKeys::accountDeletionCleanupPending;
    static inline const QString deletionGenerationKey = QStringLiteral("accountDeletionGeneration");
    static inline const QString chinaDataConsentKey = StoredKeys::chinaDataConsent;
    static inline const QString tokenAccount = StoredKeys::backendTokenAccount;

    SessionManager(AppSettings& appSettings, AuthService& authService, UserService& userService,
                   ApplicationRuntimeMode runtimeMode,
                   std::optional<SessionManagerDependencies> dependencies = std::nullopt,
                   SessionManagerEnvironment environment = {});
    ~SessionManager() override;

    // The program's manager, as the composition root made it.
    static SessionManager& shared();

    Published<bool>& isLoggedIn() { return m_isLoggedIn; }
    Published<std::optional<User>>& currentUser() { return m_currentUser; }
    Published<bool>& isLoading() { return m_isLoading; }
    Published<std::optional<QString>>& errorMessage() { return m_errorMessage; }
    Published<std::optional<QString>>& accountDeletionError() { return m_accountDeletionError; }
    Published<std::optional<AccountDeletionConfiguration>>& accountDeletionConfiguration() {
        return m_accountDeletionConfiguration;
    }
    Published<bool>& isSessionReady() { return m_isSessionReady; }

    const SessionManagerDependencies& dependencies() const { return m_dependencies; }
    ApplicationRuntimeMode runtimeMode() const { return m_runtimeMode; }
    AppSettings& appSettings() const { return m_appSettings; }

    // Ends the session. Returns false when `deleteToken` was asked and a token is still stored
    // afterwards: the local state is cleared all the same, and `errorMessage` says that the
    // sign-in could not be removed, so a sign-out is never shown as done while the old token
    // would still sign the program in again.
    bool signOut(AnalyticsSessionResetReason reason, bool notifyLogout, bool deleteToken);

    // The backend refused the credential of another request (a generation, a speech upload):
    // the session ends as when the status refresh is refused (token deleted, signed out,
    // "session.error.expired", `sessionExpired`). Only a signed-in session ends, so several
    // refusals of one token end it once.
    void endRejectedSession();

    // Sign-in completion: never throws; absent on success, else the error (also shown through
    // `errorMessage`, a LocalSignInError with its own text), after signing out with
    // loginFailureCleanup.
    QCoro::Task<std::optional<BackendAPIError>> exchangeAppleWebAuthCode(QString code, QString state);
    // Throws BackendAPIError, or LocalSignInError when the sign-in cannot be kept here.
    QCoro::Task<void> completeSignIn(BackendLoginResponse response, bool chinaDataConsent);

    // A refresh asked for while one for the same token runs joins it; never throws.
    QCoro::Task<SessionRefreshResult> refreshUserStatus(bool clearingError);

    // Sends the name unchanged (trimming is the caller's); reports through `errorMessage`.
    QCoro::Task<void> updateDisplayName(QString name);
    // Takes a user the backend returned, only for the signed-in account.
    void applyUpdatedUser(const BackendUser& user);

    // The local clean-up after an accepted account deletion; never throws, reports through
    // `accountDeletionError` and the defaults flags.
    QCoro::Task<void> finishAccountDeletionCleanup();

    void restoreCachedSession();
    void persistSessionCache();
    void clearSessionCache();
    std::optional<QByteArray> readCachedValue(const QString& key) const;

    // The deletion flags in the settings store: setting true advances the deletion generation
    // only when the flag was false.
    static void setAccountDeletionCleanupPending(DefaultsDatabase& defaults, bool pending);

    // The default removal of local data after a deletion: the legacy text snapshot, the
    // temporary speech files ("speech-*.m4a" in the private temporary folder) and the history.
    static void clearDeletionDataDefault(AppSettings& settings, GenerationHistoryStore& history,
                                         const QString& temporaryFolder);

Q_SIGNALS:
    // Any published value changed.
    void changed();
    void userDidLogin(const QString& userID);
    void userDidLogout();
    void accountDeletionAccepted();
    // The backend refused the stored credential and the session ended: the user has to sign
    // in again.
    void sessionExpired();

private:
    using Environment = SessionManagerEnvironment;

    struct UserStatusRefreshOperation {
        qint64 id = 0;
        std::optional<QString> credential;
        SharedTask<SessionRefreshResult> task;
    };

    void setLoggedIn(bool value);
    void setCurrentUser(std::optional<User> user);
    void setLoading(bool value);
    void setErrorMessage(std::optional<QString> message);
    void setSessionReady();
    void syncLoginStateToAppSettings();
    void syncGenerationHistoryAccountID();
    void applyAccountKeyRule(bool loggedIn);
    void resetForFreshInstallIfNeeded();
    void startUp();
    QCoro::Task<void> runStartupCleanup();
    QCoro::Task<void> runStartupRefresh();

    QCoro::Task<SessionRefreshResult> performUserStatusRefresh(std::optional<QString> credential);
    void handleRefreshResult(const SessionRefreshResult& result, bool clearingError,
                             const std::optional<QString>& credential);
    void endUserStatusRefresh();
    std::optional<BackendAPIError> handleAuthenticationFailure(std::exception_ptr error);
    DefaultsDatabase& settingsDefaults() const;
    GenerationHistoryStore& historyStore() const;

    AppSettings& m_appSettings;
    UserService& m_userService;
    const ApplicationRuntimeMode m_runtimeMode;
    SessionManagerDependencies m_dependencies;
    std::shared_ptr<DefaultsDatabase> m_sessionCacheDefaults;
    GenerationHistoryStore* m_historyStore = nullptr;

    Published<bool> m_isLoggedIn{false};
    Published<std::optional<User>> m_currentUser{std::nullopt};
    Published<bool> m_isLoading{false};
    Published<std::optional<QString>> m_errorMessage{std::nullopt};
    Published<std::optional<QString>> m_accountDeletionError{std::nullopt};
    Published<std::optional<AccountDeletionConfiguration>> m_accountDeletionConfiguration{std::nullopt};
    Published<bool> m_isSessionReady{false};

    std::optional<UserStatusRefreshOperation> m_refreshOperation;
    qint64 m_nextRefreshOperationID = 0;
    qint64 m_activeRefreshCount = 0;
};

} // namespace quorvane
