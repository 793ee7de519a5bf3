/*
 * Keeps the signed-in state: restores it at startup, changes it on sign-in, refresh, sign-out and
 * account deletion, and publishes the changes. The usual start restores the cached user, reads the
 * token from the keyring and lets a status refresh decide. Sign-in saves the token and runs the
 * same refresh, which takes the user from the backend's answer. Because the stored token can
 * change while a request waits, the refresh compares it before and after. A cleanup flag in the
 * settings makes an unfinished deletion cleanup run again at the next start or sign-in.
 */
#include "session/SessionManager.h"

#include "core/Async.h"
#include "core/Files.h"
#include "core/Json.h"
#include "core/Localization.h"
#include "history/GenerationHistoryStore.h"
#include "platform/DefaultsDatabase.h"
#include "session/AccountDeletionReceipt.h"
#include "shared/AnalyticsService.h"
#include "shared/AppSettings.h"
#include "shared/KeychainHelper.h"
#include "shared/UserNotices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <limits>

namespace quorvane {
namespace {

const QString sessionChangedBefore = QStringLiteral("Session changed before refresh");
const QString sessionChangedDuring = QStringLiteral("Session changed during refresh");
const QString keyringCannotTell = QStringLiteral("The keyring cannot tell whether it holds the token");

// Both codes send performUserStatusRefresh() into the local cleanup. An error of another kind does
// not, whatever its text says.
bool isDeletionAccepted(const BackendAPIError& error) {
    return error.kind() == BackendAPIError::Kind::coded &&
           (error.code() == QLatin1String("ACCOUNT_DELETION_PENDING") ||
            error.code() == QLatin1String("ACCOUNT_DELETED"));
}

// An exception of a foreign type becomes an unknownError with its description, so callers can
// decide by kind() and still show the text.
BackendAPIError asBackendError(const std::exception_ptr& error) {
    if (const auto* backend = errorAs<BackendAPIError>(error)) {
        return *backend;
    }
    return BackendAPIError::unknownError(describeError(error));
}

// The token is filled in only on success. With any other status it stays empty, and the status
// carries the reason.
TokenLookup tokenLookupOf(const CredentialReadResult& read) {
    return {read.status, read.status == CredentialStatus::success ? QString::fromUtf8(read.data) : QString()};
}

// The answer of a read that another thread delivers, for a coroutine on the main thread.
struct TokenAnswer {
    // Fired on the main thread, after `lookup` has been filled in.
    AsyncSignal answered;
    TokenLookup lookup;
};

} // namespace

// The services are captured by address, so each of them must outlive the returned operations.
SessionManagerOperations SessionManagerOperations::over(const SessionManagerServices& services) {
    SessionManagerOperations d;
    AuthService* auth = &services.authService;
    UserService* user = &services.userService;
    GenerationHistoryStore* history = &services.historyStore;
    AnalyticsService* analytics = &services.analytics;
    CredentialDataStoring* credentials = &services.credentials;
    UserNotices* notices = &services.notices;
    AppSettings* settings = &services.appSettings;
    const CredentialIdentifier tokenId = KeychainHelper::identifier(SessionManager::tokenAccount);
    d.exchangeAppleWebAuthCode = [auth](QString code, QString state) {
        return auth->exchangeAppleWebAuthCode(std::move(code), std::move(state));
    };
    d.fetchUserStatus = [user] { return user->fetchUserStatus(); };
    d.lookupToken = [credentials, tokenId] { return tokenLookupOf(credentials->read(tokenId)); };
    d.loadToken = [credentials, tokenId]() -> QCoro::Task<TokenLookup> {
        // The credential store keeps what it read: the main thread's reads come from memory.
        auto answer = std::make_shared<TokenAnswer>();
        // The coroutine frame owns the answer and the store's callback holds only a weak pointer,
        // so a reply that comes after the coroutine is gone finds nothing to fill in.
        std::weak_ptr<TokenAnswer> waiting = answer;
        credentials->readWhenAnswered(tokenId, [waiting](CredentialReadResult read) {
            if (!QCoreApplication::instance()) {
                return; // the program has ended meanwhile
            }
            // The reply is carried to the main thread before the answer is touched, so the
            // coroutine also resumes there and not on the thread that read the keyring.
            postToMain([waiting, lookup = tokenLookupOf(read)] {
                if (const auto stillWaiting = waiting.lock()) {
                    stillWaiting->lookup = lookup;
                    stillWaiting->answered.fire();
                }
            });
        });
        co_await qCoro(&answer->answered, &AsyncSignal::fired);
        co_return answer->lookup;
    };
    // No status at all means the token is not valid Unicode and was not handed to the store.
    // completeSignIn() goes on with any status, and takes one other than success as a sign-in that
    // will not be remembered.
    d.saveToken = [credentials, tokenId](const QString& token) -> std::optional<CredentialStatus> {
        if (!KeychainHelper::isValidUnicode(token)) {
            return std::nullopt;
        }
        return credentials->saveOrKeepForThisRun(token.toUtf8(), tokenId);
    };
    d.deleteToken = [credentials, tokenId] { credentials->remove(tokenId); };
    d.tell = [notices](const QString& key, const QString& text) { notices->post(key, text); };
    d.identifyAnalyticsIdentity = [analytics](const QString& id) { analytics->identify(id); };
    d.resetAnalyticsIdentity = [analytics](AnalyticsSessionResetReason reason) {
        return analytics->resetSession(reason);
    };
    d.clearDeletionData = [settings, history] {
        SessionManager::clearDeletionDataDefault(*settings, *history, AppPaths::privateTemporaryDirectory());
    };
    return d;
}

SessionManager::SessionManager(Dependencies dependencies)
    : m_appSettings(dependencies.appSettings), m_userService(dependencies.userService),
      m_historyStore(dependencies.historyStore), m_credentials(dependencies.credentials),
      m_runtimeMode(dependencies.runtimeMode), m_operations(std::move(dependencies.operations)),
      m_keyringPatience(dependencies.keyringPatience) {
    // Only a normal run gets a session cache; otherwise the pointer stays null and the cache
    // methods return early.
    if (m_runtimeMode == ApplicationRuntimeMode::normal) {
        m_sessionCacheDefaults = dependencies.sessionCacheDefaults
                                     ? std::move(dependencies.sessionCacheDefaults)
                                     : m_appSettings.userDefaultsPointer();
    }
    startUp();
}

SessionManager::~SessionManager() = default;

DefaultsDatabase& SessionManager::settingsDefaults() const {
    return m_appSettings.userDefaults();
}

// One path is taken, and the order matters. The fresh-install reset comes first because it removes
// the settings read after it, and a pending cleanup comes before the restore so that the cached
// user of a deleted account is not shown again.
void SessionManager::startUp() {
    if (m_runtimeMode == ApplicationRuntimeMode::unitTest) {
        setSessionReady();
        return;
    }
    resetForFreshInstallIfNeeded();
    if (settingsDefaults().boolValue(cleanupPendingKey)) {
        QTimer::singleShot(0, this, [this] { runStartupCleanup(); });
        return;
    }
    if (!m_appSettings.requiresChinaDataConsent() || settingsDefaults().boolValue(chinaDataConsentKey)) {
        restoreCachedSession();
        // The zero timer lets the constructor return first, so its caller can connect to the
        // signals before the refresh reports anything.
        QTimer::singleShot(0, this, [this] { runStartupRefresh(); });
        return;
    }
    // Consent is required but not stored: the token is deleted too, without announcing a logout.
    signOut(AnalyticsSessionResetReason::sessionExpired, false, true);
}

QCoro::Task<void> SessionManager::runStartupCleanup() {
    QPointer<SessionManager> self(this);
    co_await finishAccountDeletionCleanup();
    if (self) {
        setSessionReady();
    }
}

QCoro::Task<void> SessionManager::runStartupRefresh() {
    QPointer<SessionManager> self(this);
    TokenLookup lookup;
    if (m_operations.loadToken) {
        // If the keyring has not answered in time, the cached sign-in is shown as it stands and
        // the session counts as ready. The read goes on, and its answer still decides the outcome
        // below. An answer in time sets m_startupTokenAnswered, which turns this call into a
        // no-op.
        QTimer::singleShot(m_keyringPatience, this, [this] {
            if (!m_startupTokenAnswered) {
                tellWhatASettingsResetKept();
                holdCachedSession();
            }
        });
        auto loading = m_operations.loadToken();
        lookup = co_await std::move(loading);
        if (!self) {
            co_return;
        }
    } else {
        lookup = m_operations.lookupToken();
    }
    m_startupTokenAnswered = true;
    // Set before the notice below, which chooses its text by it.
    m_tokenReadBack = lookup.found();
    tellWhatASettingsResetKept();
    if (lookup.found()) {
        auto refresh = refreshUserStatus(true);
        co_await std::move(refresh);
    } else if (lookup.keyringCannotTell()) {
        holdCachedSession();
    } else {
        // No token, or no keyring to hold one: signed out, with nothing deleted.
        signOut(AnalyticsSessionResetReason::credentialMissing, false, false);
    }
}

// A keyring that gives no answer looks the same as a missing token here; code that must tell the
// two apart asks lookupToken() itself.
std::optional<QString> SessionManager::storedToken() const {
    const TokenLookup lookup = m_operations.lookupToken();
    return lookup.found() ? std::optional<QString>(lookup.token) : std::nullopt;
}

// Either trace is enough: with the saved login flag true and a damaged cached user, the session is
// still shown as logged in, only without a user. With neither trace it just becomes ready and
// stays signed out.
void SessionManager::holdCachedSession() {
    if (!m_isLoggedIn.get() && (m_appSettings.isLoggedIn.get() || m_currentUser.get())) {
        setLoggedIn(true);
    }
    setSessionReady();
}

bool SessionManager::foundTracesOfEarlierSignIn() const {
    return m_tokenReadBack || m_historyStore.holdsRecords();
}

// Does nothing unless an unreadable settings file was set aside. The text then depends on token
// and history: both found gives "notice.settings_reset", only the token gives ".sign_in_kept",
// only history gives ".history_kept", and neither gives ".nothing_kept".
void SessionManager::tellWhatASettingsResetKept() {
    const auto keptAt = settingsDefaults().unreadableFileKeptAt();
    if (!keptAt) {
        return;
    }
    const bool history = m_historyStore.holdsRecords();
    const QString key = m_tokenReadBack ? (history ? QStringLiteral("notice.settings_reset")
                                                   : QStringLiteral("notice.settings_reset.sign_in_kept"))
                                        : (history ? QStringLiteral("notice.settings_reset.history_kept")
                                                   : QStringLiteral("notice.settings_reset.nothing_kept"));
    m_operations.tell(AppSettings::settingsResetNoticeKey, Localization::format(key, {*keptAt}));
}

// Every status without a text of its own falls to the "refused" reason, so a new status still
// produces a complete notice.
void SessionManager::tellSignInNotRemembered(CredentialStatus why) {
    QString reason;
    switch (why) {
    case CredentialStatus::noService:
        reason = QStringLiteral("notice.keyring.no_service");
        break;
    case CredentialStatus::locked:
        reason = QStringLiteral("notice.keyring.locked");
        break;
    case CredentialStatus::timedOut:
        reason = QStringLiteral("notice.keyring.timed_out");
        break;
    default:
        reason = QStringLiteral("notice.keyring.refused");
        break;
    }
    m_operations.tell(QStringLiteral("sign-in-not-remembered"),
                      Localization::format(QStringLiteral("notice.sign_in_not_remembered"), {L(reason)}));
}

void SessionManager::resetForFreshInstallIfNeeded() {
    if (!m_appSettings.isFreshInstall()) {
        return;
    }
    m_operations.resetAnalyticsIdentity(AnalyticsSessionResetReason::freshInstall);
    // The token lives in the credential store, not in the settings, so removing the settings alone
    // would leave the sign-in of an earlier install behind.
    m_operations.deleteToken();
    clearSessionCache();
    m_appSettings.removeAllStoredSettings();
    setLoggedIn(false);
    setCurrentUser(std::nullopt);
    m_accountDeletionConfiguration.set(std::nullopt);
    m_isSessionReady.set(false);
    Q_EMIT changed();
}

// --- published values and their observers ---

void SessionManager::setLoggedIn(bool value) {
    // Must be set before the sync, which reads m_isLoggedIn back to write the saved flag and the
    // history account key.
    m_isLoggedIn.set(value);
    syncLoginStateToAppSettings();
    Q_EMIT changed();
}

void SessionManager::setCurrentUser(std::optional<User> user) {
    m_currentUser.set(std::move(user));
    syncGenerationHistoryAccountID();
    Q_EMIT changed();
}

void SessionManager::setLoading(bool value) {
    m_isLoading.set(value);
    Q_EMIT changed();
}

void SessionManager::setErrorMessage(std::optional<QString> message) {
    m_errorMessage.set(std::move(message));
    Q_EMIT changed();
}

// Later calls emit nothing, so each path can call this without asking whether another was first.
// Only the fresh-install reset lowers the flag again.
void SessionManager::setSessionReady() {
    if (!m_isSessionReady.get()) {
        m_isSessionReady.set(true);
        Q_EMIT changed();
    }
}

void SessionManager::syncLoginStateToAppSettings() {
    m_appSettings.isLoggedIn.set(m_isLoggedIn.get());
    applyAccountKeyRule(m_isLoggedIn.get());
}

// Goes by the saved login flag, not m_isLoggedIn: restoreCachedSession() sets the user before
// m_isLoggedIn is raised, and with the saved flag true the key then names that user at once.
void SessionManager::syncGenerationHistoryAccountID() {
    applyAccountKeyRule(m_appSettings.isLoggedIn.get());
}

// The key exists only while someone is logged in and the user is known. Logged in as user "u1"
// stores "u1"; logged in without a user, or a user without a login, removes the key, so no old
// account id stays behind.
void SessionManager::applyAccountKeyRule(bool loggedIn) {
    DefaultsDatabase& defaults = settingsDefaults();
    const auto& user = m_currentUser.get();
    if (loggedIn && user) {
        defaults.setString(user->id, historyAccountIDKey);
    } else {
        defaults.removeObject(historyAccountIDKey);
    }
    defaults.synchronize();
}

// --- session cache ---

void SessionManager::persistSessionCache() {
    if (m_runtimeMode == ApplicationRuntimeMode::unitTest || !m_sessionCacheDefaults) {
        return;
    }
    const auto& user = m_currentUser.get();
    // Without a user the entry is removed, so the next start cannot restore someone who is no
    // longer current.
    if (!user) {
        m_sessionCacheDefaults->removeObject(lastUserKey);
        return;
    }
    try {
        m_sessionCacheDefaults->setString(QString::fromUtf8(user->toJson().serialize()), lastUserKey);
    } catch (const std::exception&) {
        // A user that cannot be written leaves no stale entry behind.
        m_sessionCacheDefaults->removeObject(lastUserKey);
    }
}

void SessionManager::clearSessionCache() {
    if (m_runtimeMode == ApplicationRuntimeMode::unitTest || !m_sessionCacheDefaults) {
        return;
    }
    m_sessionCacheDefaults->removeObject(lastUserKey);
}

std::optional<QByteArray> SessionManager::readCachedValue(const QString& key) const {
    if (m_runtimeMode == ApplicationRuntimeMode::unitTest || !m_sessionCacheDefaults) {
        return std::nullopt;
    }
    const auto text = m_sessionCacheDefaults->string(key);
    if (!text) {
        return std::nullopt;
    }
    return text->toUtf8();
}

// Restores the user only. The login flag is raised later, by holdCachedSession() or by the refresh
// before its request.
void SessionManager::restoreCachedSession() {
    if (m_runtimeMode == ApplicationRuntimeMode::unitTest || !m_sessionCacheDefaults) {
        return;
    }
    const auto data = readCachedValue(lastUserKey);
    if (!data) {
        return;
    }
    try {
        setCurrentUser(User::fromJson(json::parseObject(*data)));
    } catch (const std::exception&) {
        // A damaged entry is left for the next successful refresh to overwrite.
    }
}

// --- sign-out ---

bool SessionManager::signOut(AnalyticsSessionResetReason reason, bool notifyLogout, bool deleteToken) {
    // Announced first, while the user and the token are still in place for the receivers.
    if (notifyLogout) {
        Q_EMIT userDidLogout();
    }
    m_operations.resetAnalyticsIdentity(reason);
    bool tokenGone = true;
    if (deleteToken) {
        m_operations.deleteToken();
        // The delete operation returns nothing, so success is judged by reading the token back.
        // The result is false only when a token can still be read after the second try.
        if (storedToken()) {
            // One more try: a credential store that was busy often takes the second request.
            m_operations.deleteToken();
            tokenGone = !storedToken().has_value();
        }
    }
    // Only a sign-out by the user withdraws the consent; an expired session keeps it. Where
    // consent is required, the next start then signs out instead of restoring a session.
    if (reason == AnalyticsSessionResetReason::userInitiated && m_appSettings.requiresChinaDataConsent()) {
        settingsDefaults().setBool(false, chinaDataConsentKey);
        settingsDefaults().synchronize();
    }
    setLoggedIn(false);
    setCurrentUser(std::nullopt);
    setErrorMessage(std::nullopt);
    clearSessionCache();
    setSessionReady();
    // Comes after the general clearing above, which would wipe the text. endRejectedSession() in
    // turn leaves this message in place instead of writing the "expired" one over it.
    if (!tokenGone) {
        setErrorMessage(L(QStringLiteral("session.error.sign_out_incomplete")));
    }
    return tokenGone;
}

void SessionManager::endRejectedSession() {
    // Several requests can be refused for the same session: the first call signs out, and the
    // others stop here without a second logout signal or message.
    if (!m_isLoggedIn.get()) {
        return;
    }
    if (m_operations.lookupToken().keyringCannotTell()) {
        // The refused request went out without the token, which the keyring did not give: the
        // refusal says nothing of the stored sign-in, which is kept (and signs the program in
        // again once the keyring answers). Meanwhile the user is offered the sign-in.
        signOut(AnalyticsSessionResetReason::sessionExpired, true, false);
        setErrorMessage(L(QStringLiteral("session.error.keyring_unreadable")));
        Q_EMIT sessionExpired();
        return;
    }
    signOut(AnalyticsSessionResetReason::sessionExpired, true, true);
    if (!m_errorMessage.get()) {
        setErrorMessage(L(QStringLiteral("session.error.expired")));
    }
    Q_EMIT sessionExpired();
}

// --- sign-in ---

QCoro::Task<std::optional<BackendAPIError>> SessionManager::exchangeAppleWebAuthCode(QString code,
                                                                                     QString state) {
    // Reports failure as a value and does not throw. An empty result means success, or that the
    // manager was destroyed during the wait, so a caller must check its own lifetime as well.
    QPointer<SessionManager> self(this);
    setLoading(true);
    setErrorMessage(std::nullopt);
    std::exception_ptr failure;
    try {
        BackendLoginResponse response = co_await m_operations.exchangeAppleWebAuthCode(code, state);
        if (!self) {
            co_return std::nullopt;
        }
        // A failure in here lands in the same handler as a refused code, so a token that was
        // already saved is removed again by the failure sign-out.
        co_await completeSignIn(std::move(response), false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return std::nullopt;
    }
    if (failure) {
        co_return handleAuthenticationFailure(failure);
    }
    setLoading(false);
    co_return std::nullopt;
}

// Leaves the program fully signed out, whichever step failed. The message is worked out before and
// set after signOut(), which clears the error. A local error keeps its own text, and travels to
// the caller as an unknownError.
std::optional<BackendAPIError> SessionManager::handleAuthenticationFailure(std::exception_ptr error) {
    const auto* local = errorAs<LocalSignInError>(error);
    BackendAPIError backendError =
        local ? BackendAPIError::unknownError(local->localizedDescription()) : asBackendError(error);
    const QString message = local ? local->localizedDescription() : backendError.localizedDescription();
    signOut(AnalyticsSessionResetReason::loginFailureCleanup, true, true);
    setErrorMessage(message);
    setLoading(false);
    return backendError;
}

QCoro::Task<void> SessionManager::completeSignIn(BackendLoginResponse response, bool chinaDataConsent) {
    QPointer<SessionManager> self(this);
    // An earlier deletion cleanup has to finish before the new token is saved, because the cleanup
    // signs out and deletes the stored token. A flag still set afterwards means it failed, and the
    // sign-in is refused.
    if (settingsDefaults().boolValue(cleanupPendingKey)) {
        co_await finishAccountDeletionCleanup();
        if (!self) {
            throw CancellationError();
        }
        if (settingsDefaults().boolValue(cleanupPendingKey)) {
            throw LocalSignInError(L(QStringLiteral("deletion.error.local_cleanup")));
        }
    }
    const std::optional<CredentialStatus> saved = m_operations.saveToken(response.token);
    if (!saved) {
        throw LocalSignInError(L(QStringLiteral("session.error.token_save_failed")) + QLatin1Char(' ') +
                               L(QStringLiteral("session.error.keyring_remedy")));
    }
    // Has to be written before the refresh, which signs out when consent is required and not
    // stored.
    if (m_appSettings.requiresChinaDataConsent()) {
        settingsDefaults().setBool(chinaDataConsent, chinaDataConsentKey);
        settingsDefaults().synchronize();
    }
    const SessionRefreshResult result = co_await refreshUserStatus(true);
    if (!self) {
        throw CancellationError();
    }
    switch (result.kind) {
    case SessionRefreshResult::Kind::authenticated:
        // The notice waits until the backend has accepted the token, so a sign-in that fails does
        // not also warn about not being remembered.
        if (*saved != CredentialStatus::success) {
            tellSignInNotRemembered(*saved);
        }
        co_return;
    // A refresh that ends signed out is a normal result elsewhere, but here it means the sign-in
    // did not work, so it becomes an error.
    case SessionRefreshResult::Kind::signedOut:
        throw BackendAPIError::authenticationRequired();
    case SessionRefreshResult::Kind::failed:
        throw *result.error;
    }
}

// --- status refresh ---

QCoro::Task<SessionRefreshResult> SessionManager::refreshUserStatus(bool clearingError) {
    QPointer<SessionManager> self(this);
    if (clearingError) {
        setErrorMessage(std::nullopt);
    }
    const std::optional<QString> credential = storedToken();
    // A second caller with the same token joins the running request instead of sending another.
    // Each caller then handles the shared result with its own clearingError, so one may show an
    // error that the other keeps quiet about.
    if (m_refreshOperation && m_refreshOperation->credential == credential) {
        const UserStatusRefreshOperation joined = *m_refreshOperation;
        const SessionRefreshResult result = co_await joined.task.result();
        if (self) {
            handleRefreshResult(result, clearingError, joined.credential);
        }
        co_return result;
    }
    // The number wraps from the largest value to the smallest, since signed overflow would be
    // undefined. It only needs to differ from that of another refresh still running.
    const qint64 id = m_nextRefreshOperationID == std::numeric_limits<qint64>::max()
                          ? std::numeric_limits<qint64>::min()
                          : m_nextRefreshOperationID + 1;
    m_nextRefreshOperationID = id;
    auto task =
        SharedTask<SessionRefreshResult>::start([self, credential]() -> QCoro::Task<SessionRefreshResult> {
            // The task holds only a weak pointer, so it can begin after the manager is gone and
            // then still gives those who wait a result.
            if (!self) {
                co_return SessionRefreshResult::failed(BackendAPIError::unknownError(sessionChangedBefore));
            }
            auto refresh = self->performUserStatusRefresh(credential);
            co_return co_await std::move(refresh);
        });
    m_refreshOperation = UserStatusRefreshOperation{id, credential, task};
    const SessionRefreshResult result = co_await task.result();
    if (!self) {
        co_return result;
    }
    // A refresh for another token may have taken the slot meanwhile. If refresh 4 for token A is
    // still waiting when refresh 5 starts for token B, the end of 4 must leave the entry of 5 in
    // place.
    if (m_refreshOperation && m_refreshOperation->id == id) {
        m_refreshOperation.reset();
    }
    handleRefreshResult(result, clearingError, credential);
    co_return result;
}

QCoro::Task<SessionRefreshResult>
SessionManager::performUserStatusRefresh(std::optional<QString> credential) {
    QPointer<SessionManager> self(this);
    {
        // The token is read again because this may run later than the caller's read. None before
        // and none now means signed out, unless the keyring gave no answer; a token that differs
        // from `credential` ends the refresh before any request is sent.
        const TokenLookup lookup = m_operations.lookupToken();
        const auto token = lookup.found() ? std::optional<QString>(lookup.token) : std::nullopt;
        if (!token && !credential) {
            if (lookup.keyringCannotTell()) {
                // Not "no token": the next refresh asks the keyring again.
                setSessionReady();
                co_return SessionRefreshResult::failed(BackendAPIError::unknownError(keyringCannotTell));
            }
            signOut(AnalyticsSessionResetReason::credentialMissing, false, false);
            co_return SessionRefreshResult::signedOut();
        }
        if (token != credential) {
            co_return SessionRefreshResult::failed(BackendAPIError::unknownError(sessionChangedBefore));
        }
    }
    if (m_appSettings.requiresChinaDataConsent() && !settingsDefaults().boolValue(chinaDataConsentKey)) {
        signOut(AnalyticsSessionResetReason::sessionExpired, true, true);
        co_return SessionRefreshResult::signedOut();
    }
    // Shows the earlier sign-in while the request is on its way, so a slow or unreachable backend
    // does not make the user look signed out.
    if (!m_isLoggedIn.get() && (m_appSettings.isLoggedIn.get() || m_currentUser.get())) {
        setLoggedIn(true);
    }
    // Raised only after the early returns above, which therefore must not go through
    // endUserStatusRefresh().
    ++m_activeRefreshCount;
    setLoading(true);

    std::exception_ptr failure;
    std::optional<BackendUserStatusResponse> response;
    try {
        response = co_await m_operations.fetchUserStatus();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return SessionRefreshResult::failed(BackendAPIError::unknownError(sessionChangedDuring));
    }

    SessionRefreshResult result;
    bool decided = false;
    if (!failure) {
        // The answer belongs to the token the request started with. If the user signed out or
        // changed accounts during the wait, applying it would bring back the wrong account.
        if (storedToken() != credential || !credential) {
            result = SessionRefreshResult::failed(BackendAPIError::unknownError(sessionChangedDuring));
            decided = true;
        } else {
            // The marker goes before the user is published. If clearing it throws, no sign-in
            // takes place and the exception is handled below like a failed request.
            try {
                if (m_runtimeMode == ApplicationRuntimeMode::normal) {
                    m_historyStore.clearAccountDeletedMarker();
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                const User user = User::fromBackendUser(response->user);
                Q_EMIT userDidLogin(user.id);
                // The user is set before the login flag, so whoever reacts to the flag already
                // finds the new user, and the cache is written once both are in place.
                setCurrentUser(user);
                m_accountDeletionConfiguration.set(response->accountDeletion);
                setLoggedIn(true);
                m_operations.identifyAnalyticsIdentity(user.id);
                persistSessionCache();
                result = SessionRefreshResult::authenticated();
                decided = true;
            }
        }
    }
    if (!decided) {
        // A cancelled request says nothing about the session, so it leaves the sign-in alone and
        // only reports a failure.
        if (isCancellation(failure)) {
            result = SessionRefreshResult::failed(BackendAPIError::unknownError(describeError(failure)));
        } else {
            const BackendAPIError error = asBackendError(failure);
            const auto token = storedToken();
            // A refusal counts only for the token it was given to. If token A is refused after
            // token B has been stored, both branches below report a changed session instead of
            // signing B out or cleaning up its data.
            const bool sameToken = token && token == credential;
            if (isDeletionAccepted(error)) {
                if (sameToken) {
                    co_await finishAccountDeletionCleanup();
                    if (!self) {
                        co_return SessionRefreshResult::signedOut();
                    }
                    result = SessionRefreshResult::signedOut();
                } else {
                    result =
                        SessionRefreshResult::failed(BackendAPIError::unknownError(sessionChangedDuring));
                }
            } else if (error.kind() == BackendAPIError::Kind::authenticationRequired) {
                if (sameToken) {
                    // signOut() clears the error text; the "expired" message is set later by
                    // handleRefreshResult(), which sees the authenticationRequired result.
                    signOut(AnalyticsSessionResetReason::sessionExpired, true, true);
                    Q_EMIT sessionExpired();
                    result = SessionRefreshResult::failed(BackendAPIError::authenticationRequired());
                } else {
                    result =
                        SessionRefreshResult::failed(BackendAPIError::unknownError(sessionChangedDuring));
                }
            } else {
                result = SessionRefreshResult::failed(error);
            }
        }
    }
    endUserStatusRefresh();
    co_return result;
}

// Refreshes for different tokens can overlap, so loading ends with the last one: with two running,
// the first to end leaves a count of 1 and loading on, and the second brings it to 0 and turns
// loading off.
void SessionManager::endUserStatusRefresh() {
    --m_activeRefreshCount;
    setLoading(m_activeRefreshCount > 0);
    setSessionReady();
}

void SessionManager::handleRefreshResult(const SessionRefreshResult& result, bool clearingError,
                                         const std::optional<QString>& credential) {
    if (result.kind != SessionRefreshResult::Kind::failed) {
        return;
    }
    // Shown even when clearingError is false, because the session has ended and the user needs to
    // know why.
    if (result.error->kind() == BackendAPIError::Kind::authenticationRequired) {
        setErrorMessage(L(QStringLiteral("session.error.expired")));
        return;
    }
    // The keyring case has no kind of its own; it is recognized by comparing with the very error
    // performUserStatusRefresh() builds, so both must use the same text constant.
    if (*result.error == BackendAPIError::unknownError(keyringCannotTell)) {
        if (clearingError) {
            setErrorMessage(L(QStringLiteral("session.error.keyring_unreadable")));
        }
        return;
    }
    // A quiet refresh shows nothing, and neither does one whose token is no longer stored: its
    // error concerns a session that has been replaced or ended.
    if (clearingError && storedToken() == credential) {
        setErrorMessage(result.error->localizedDescription());
    }
}

// --- profile ---

QCoro::Task<void> SessionManager::updateDisplayName(QString name) {
    QPointer<SessionManager> self(this);
    if (!m_currentUser.get()) {
        setErrorMessage(L(QStringLiteral("session.error.update_requires_login")));
        co_return;
    }
    setLoading(true);
    setErrorMessage(std::nullopt);
    BackendUpdateProfileRequest request;
    request.displayName = name;
    bool failed = false;
    std::optional<BackendUser> updated;
    try {
        updated = co_await m_userService.updateProfile(request);
    } catch (...) {
        // Whatever the cause, the user gets the one fixed text below. The handler only notes the
        // failure, so that the check for a destroyed manager comes before any member is used.
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        setErrorMessage(L(QStringLiteral("session.error.update_display_name_failed")));
    } else {
        applyUpdatedUser(*updated);
    }
    setLoading(false);
}

void SessionManager::applyUpdatedUser(const BackendUser& backendUser) {
    const auto& current = m_currentUser.get();
    // The user can sign out or change accounts while the update is on its way. An answer for "u1"
    // is dropped when "u2" is current, or when nobody is logged in.
    if (!m_isLoggedIn.get() || !current || current->id != backendUser.id) {
        return;
    }
    setCurrentUser(User::fromBackendUser(backendUser));
    persistSessionCache();
}

// --- account deletion ---

void SessionManager::setAccountDeletionCleanupPending(DefaultsDatabase& defaults, bool pending) {
    // The generation moves only when the flag goes from clear to set. A first request takes 4 to
    // 5; a repeated cleanup with the flag still set leaves it at 5, so one deletion counts once.
    if (pending && !defaults.boolValue(cleanupPendingKey)) {
        const qint64 generation = defaults.integerValue(deletionGenerationKey);
        // Wraps rather than overflows; readers only compare the number with an earlier one.
        const qint64 next = generation == std::numeric_limits<qint64>::max()
                                ? std::numeric_limits<qint64>::min()
                                : generation + 1;
        defaults.setInteger(next, deletionGenerationKey);
    }
    defaults.setBool(pending, cleanupPendingKey);
    defaults.synchronize();
}

void SessionManager::clearDeletionDataDefault(AppSettings& settings, GenerationHistoryStore& history,
                                              const QString& temporaryFolder) {
    settings.removeLegacyFullTextCacheSnapshot();
    // The backend client installs no response cache (no QNetworkDiskCache), so there are no
    // cached answers to remove here.
    QDir folder(temporaryFolder);
    if (!folder.exists()) {
        throw FileError(temporaryFolder, QStringLiteral("the temporary folder is missing"));
    }
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // An unreadable folder gives the same empty list as one without files, so this check keeps a
    // failed listing from passing as a finished cleanup.
    if (!QFileInfo(temporaryFolder).isReadable()) {
        throw FileError(temporaryFolder, QStringLiteral("the temporary folder cannot be listed"));
    }
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // Both ends of the name must match, with case: "speech-1.m4a" is removed, while
        // "speech-1.wav" and "note.m4a" stay. Subfolders are not searched.
        if (name.startsWith(QLatin1String("speech-")) && entry.suffix() == QLatin1String("m4a")) {
            QFile file(entry.filePath());
            if (!file.remove()) {
                throw FileError(entry.filePath(), file.errorString());
            }
        }
    }
    // Comes last, so the history is marked only when every matching recording has been removed; an
    // exception above skips it.
    history.markAccountDeleted();
}

QCoro::Task<void> SessionManager::finishAccountDeletionCleanup() {
    DefaultsDatabase& defaults = settingsDefaults();
    // Saved before anything is removed, so a program that ends halfway finds the flag at its next
    // start and runs the cleanup again.
    setAccountDeletionCleanupPending(defaults, true);
    signOut(AnalyticsSessionResetReason::userInitiated, true, true);
    Q_EMIT accountDeletionAccepted();
    try {
        // The sign-out above is checked by its effects: a token that can still be read, or a user
        // still in the cache, counts as a failed cleanup. The flag then stays set, and the next
        // start or sign-in tries again.
        if (storedToken()) {
            throw BackendAPIError::unknownError(L(QStringLiteral("deletion.error.local_cleanup")));
        }
        if (m_runtimeMode == ApplicationRuntimeMode::normal && m_sessionCacheDefaults &&
            m_sessionCacheDefaults->contains(lastUserKey)) {
            throw BackendAPIError::unknownError(L(QStringLiteral("deletion.error.local_cleanup")));
        }
        m_operations.clearDeletionData();
    } catch (...) {
        m_accountDeletionError.set(describeError(std::current_exception()));
        Q_EMIT changed();
        co_return;
    }
    // Cleared only after every removal has succeeded; both runStartupCleanup() and
    // completeSignIn() depend on that.
    defaults.setBool(false, cleanupPendingKey);
    defaults.synchronize();
    // Without a readable receipt there is nothing to update and the cleanup still counts as done.
    // A receipt that cannot be saved is reported to the user, but does not set the flag again.
    if (auto receipt = AccountDeletionReceipt::loadStored(m_credentials)) {
        receipt->localCleanupComplete = true;
        if (!receipt->save(m_credentials)) {
            m_accountDeletionError.set(L(QStringLiteral("deletion.error.receipt_storage")));
            Q_EMIT changed();
        }
    }
    co_return;
}

} // namespace quorvane
