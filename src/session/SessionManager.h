#pragma once

#include "backend/AuthService.h"
#include "backend/User.h"
#include "backend/UserService.h"
#include "core/Published.h"
#include "core/SharedTask.h"
#include "platform/CredentialBackend.h"
#include "shared/AnalyticsEvent.h"
#include "shared/ApplicationRuntimeMode.h"
#include "shared/BackendAPIError.h"
#include "shared/StoredKeys.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

class AnalyticsService;
class AppSettings;
class CredentialDataStoring;
class DefaultsDatabase;
class GenerationHistoryStore;
class UserNotices;

// A sign-in the backend accepted that could not be kept on this computer (a token that cannot
// be kept even in memory, an earlier account's local clean-up is still pending). Its description
// is the user's text: what went wrong and what to do about it.
class LocalSignInError final : public Error {
public:
    explicit LocalSignInError(QString message) : m_message(std::move(message)) {}
    QString localizedDescription() const override { return m_message; }

private:
    QString m_message;
};

// What the keyring says of the stored backend token: `token` when `status` is success; else
// itemNotFound (it holds none), noService (there is no keyring), or that it cannot tell now
// (locked, no answer in time, an error).
struct TokenLookup {
    CredentialStatus status = CredentialStatus::failure;
    QString token;

    bool found() const { return status == CredentialStatus::success; }
    // Locked, silent or failing: the token may well be there, and is asked for again later.
    bool keyringCannotTell() const {
        return !isAnswerAboutItem(status) && status != CredentialStatus::noService;
    }
};

struct SessionManagerServices;

// The operations of the session that reach outside the program: the program's are over(its
// services); tests script their own.
struct SessionManagerOperations {
    std::function<QCoro::Task<BackendLoginResponse>(QString code, QString state)> exchangeAppleWebAuthCode;
    std::function<QCoro::Task<BackendUserStatusResponse>()> fetchUserStatus;
    // The stored backend token as the keyring answers now, within the keyring's bounded wait.
    std::function<TokenLookup()> lookupToken;
    // The stored token read once at start, off the main thread and for as long as the keyring
    // takes (its prompt to unlock answered late, a locked collection unlocked later): nothing
    // waits for it, quitting neither. Afterwards lookupToken answers from memory. Absent:
    // lookupToken is asked instead.
    std::function<QCoro::Task<TokenLookup>()> loadToken;
    // Stores the token; when the keyring cannot take it, keeps it in memory for this run (never
    // anywhere else). Success when stored, else why it is kept only in memory; none when it was
    // not kept at all (not valid Unicode).
    std::function<std::optional<CredentialStatus>(const QString& token)> saveToken;
    std::function<void()> deleteToken;
    // Tells the user what no window asked for; once per key and run (UserNotices).
    std::function<void(const QString& key, const QString& text)> tell;
    std::function<void(const QString& userID)> identifyAnalyticsIdentity;
    std::function<bool(AnalyticsSessionResetReason reason)> resetAnalyticsIdentity;
    // Removes the account's local data after an accepted deletion; throws on failure.
    std::function<void()> clearDeletionData;

    // The program's operations, over `services` (which outlive them).
    static SessionManagerOperations over(const SessionManagerServices& services);
};

// What the program's operations reach.
struct SessionManagerServices {
    AppSettings& appSettings;
    AuthService& authService;
    UserService& userService;
    GenerationHistoryStore& historyStore;
    AnalyticsService& analytics;
    CredentialDataStoring& credentials;
    UserNotices& notices;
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

// The account state of the whole program: who is signed in, the backend token (reached only
// through the operations), the de-duplicated status refresh, the cache that shows the user at
// once on the next launch, sign-out and the clean-up after an accepted account deletion.
// Main thread only. The published values are for reading and subscribing; only the manager
// assigns them.
//
// The keyring: only a keyring that says it holds no token (or there being none) signs the
// program out at start, and then nothing is deleted. One that cannot tell yet (locked, silent,
// failing) leaves the session as its cache shows it: the start-up read goes on waiting, and every
// refresh asks again; a request refused meanwhile went out without the token and only offers the
// sign-in, keeping the stored token. Only a refusal of the token itself deletes it. A token the
// keyring cannot store is kept in memory for the run, and the user is told once that the sign-in
// will not be remembered, and why. When the settings were reset at this start (an unreadable
// file kept aside), the user is told once what was kept, as soon as the keyring has answered (or
// the patience ran out).
class SessionManager : public QObject {
    Q_OBJECT
public:
    static inline const QString lastUserKey = QStringLiteral("com.quorvane.session.lastUser");
    static inline const QString historyAccountIDKey = StoredKeys::historyAccountID;
    static inline const QString cleanupPendingKey = StoredKeys::accountDeletionCleanupPending;
    static inline const QString deletionGenerationKey = QStringLiteral("accountDeletionGeneration");
    static inline const QString chinaDataConsentKey = StoredKeys::chinaDataConsent;
    static inline const QString tokenAccount = StoredKeys::backendTokenAccount;

    // What the manager works with; everything outlives it.
    struct Dependencies {
        AppSettings& appSettings;
        UserService& userService;
        GenerationHistoryStore& historyStore;
        // Where the account-deletion receipt is kept.
        CredentialDataStoring& credentials;
        SessionManagerOperations operations;
        ApplicationRuntimeMode runtimeMode;
        // Where the session cache is kept in the normal mode; null: the settings' own database.
        std::shared_ptr<DefaultsDatabase> sessionCacheDefaults = nullptr;
        // How long the windows wait at start for a keyring that has not answered (a prompt to
        // unlock it, a keyring that hangs); then the session shows what its cache says, and goes
        // on waiting.
        std::chrono::milliseconds keyringPatience{10'000};
    };

    explicit SessionManager(Dependencies dependencies);
    ~SessionManager() override;

    Published<bool>& isLoggedIn() { return m_isLoggedIn; }
    Published<std::optional<User>>& currentUser() { return m_currentUser; }
    Published<bool>& isLoading() { return m_isLoading; }
    Published<std::optional<QString>>& errorMessage() { return m_errorMessage; }
    Published<std::optional<QString>>& accountDeletionError() { return m_accountDeletionError; }
    Published<std::optional<AccountDeletionConfiguration>>& accountDeletionConfiguration() {
        return m_accountDeletionConfiguration;
    }
    Published<bool>& isSessionReady() { return m_isSessionReady; }

    const SessionManagerOperations& operations() const { return m_operations; }
    // Whether this computer shows that the user had signed in here before this run: the keyring
    // gave a token back at start, or the history holds records. Settled once the session is
    // ready.
    bool foundTracesOfEarlierSignIn() const;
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
    std::optional<QString> storedToken() const;
    // Shows the session as its cache has it, for as long as the keyring cannot tell.
    void holdCachedSession();
    void tellWhatASettingsResetKept();
    void tellSignInNotRemembered(CredentialStatus why);
    QCoro::Task<void> runStartupCleanup();
    QCoro::Task<void> runStartupRefresh();

    QCoro::Task<SessionRefreshResult> performUserStatusRefresh(std::optional<QString> credential);
    void handleRefreshResult(const SessionRefreshResult& result, bool clearingError,
                             const std::optional<QString>& credential);
    void endUserStatusRefresh();
    std::optional<BackendAPIError> handleAuthenticationFailure(std::exception_ptr error);
    DefaultsDatabase& settingsDefaults() const;

    AppSettings& m_appSettings;
    UserService& m_userService;
    GenerationHistoryStore& m_historyStore;
    CredentialDataStoring& m_credentials;
    const ApplicationRuntimeMode m_runtimeMode;
    SessionManagerOperations m_operations;
    std::shared_ptr<DefaultsDatabase> m_sessionCacheDefaults;
    std::chrono::milliseconds m_keyringPatience;
    bool m_startupTokenAnswered = false;
    bool m_tokenReadBack = false;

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
