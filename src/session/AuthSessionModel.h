#pragma once

#include "core/CancellationToken.h"
#include "core/Published.h"
#include "session/AccountSession.h"
#include "session/WebAuthCoordinator.h"
#include "shared/AnalyticsEvent.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace quorvane {

class AuthService;
class Clock;
class SessionPanels;
class SessionManager;
class UrlOpener;

// Where a sign-in attempt was started; the raw value is the analytics "source".
enum class AuthSignInSource { signedOut };
QString rawValue(AuthSignInSource source);

enum class AuthAttemptPhase { starting, awaitingCallback, exchanging };

enum class AccountConnectionState { signedOut, signedIn, backendUnavailable };

// The account as the desktop windows see it: mirrors of the session manager, a connection
// state for the account views, and the browser sign-in attempt with its analytics. One per
// program, main thread only.
class AuthSessionModel : public QObject, public AccountSession {
    Q_OBJECT
public:
    using CaptureOperation = std::function<void(AnalyticsEvent event, AnalyticsSurface surface,
                                                const AnalyticsProperties& properties)>;

    // Everything outlives the model.
    struct Dependencies {
        SessionManager& sessionManager;
        AuthService& authService;
        // Where the sign-in page opens (the composition root hands in the desktop's browser).
        UrlOpener& urlOpener;
        // Tells when a waiting attempt expires.
        Clock& clock;
        CaptureOperation capture;
    };

    explicit AuthSessionModel(Dependencies dependencies);
    ~AuthSessionModel() override;

    Published<bool> isLoggedIn{false};
    Published<AccountConnectionState> accountConnectionState{AccountConnectionState::signedOut};
    Published<std::optional<User>> currentUser{std::nullopt};
    Published<bool> isLoading{false};
    Published<std::optional<QString>> errorMessage{std::nullopt};

    // Waits until the session knows its first outcome, then copies its state; returns without
    // copying when `token` is cancelled first.
    QCoro::Task<void> syncWhenSessionReady(CancellationToken token = {});
    // Refreshes the user status, or signs out (credentialMissing) when no token is stored.
    QCoro::Task<void> refreshSession();
    // Starts a browser sign-in, or restarts one that waits for its callback.
    void startAppleSignIn(AuthSignInSource source);
    // Feeds a callback URL, as the text the browser handed over, to the current attempt. While
    // the attempt waits, only its own state counts: a malformed URL or another state is ignored
    // (any page may open a "quorvane:" address). Without an attempt it shows an error. A waiting
    // attempt ends with an error at the expiry the backend gave it, or when its own callback
    // arrives after that.
    void handleCallbackURL(const QString& rawURL);
    void logout() override;

    // The panels that close on an accepted account deletion (none at first). A setter, not a
    // constructor argument: the shell that owns the panels is made over this model.
    void setPanels(SessionPanels* panels);

    SessionManager& sessionManager() const { return *m_sessionManager; }
    WebAuthCoordinator& webAuthCoordinator() { return m_coordinator; }
    std::optional<AuthSignInSource> activeSignInSource() const { return m_activeSignInSource; }
    std::optional<AuthAttemptPhase> activeSignInPhase() const { return m_activeSignInPhase; }
    bool isAuthorizing() const { return m_isAuthorizing; }

    // AccountSession
    Published<bool>& accountIsLoggedIn() override { return isLoggedIn; }
    Published<std::optional<User>>& accountUser() override { return currentUser; }
    QCoro::Task<void> updateDisplayName(QString name) override;

Q_SIGNALS:
    // Any value of the model or of its session manager changed.
    void changed();

private:
    void bindSessionManager();
    void updateConnectionState();
    void recomputeLoading();
    void recomputeErrorMessage();
    void clearAttempt();
    void armExpiry();
    void expireAttempt();
    QCoro::Task<void> performAppleSignInStart(AuthSignInSource source, quint64 attempt);
    QCoro::Task<void> exchangeAuthorizationCode(QString code, QString state, AuthSignInSource source);
    void trackAuthEvent(AnalyticsEvent event, std::optional<AuthSignInSource> source,
                        AnalyticsProperties properties = {});
    void handleAccountDeletionAccepted();
    void setAuthorizationError(const QString& text);

    SessionManager* m_sessionManager;
    AuthService* m_authService;
    SessionPanels* m_panels;
    CaptureOperation m_capture;
    WebAuthCoordinator m_coordinator;

    bool m_sessionIsLoading = false;
    bool m_isAuthorizing = false;
    std::optional<QString> m_authorizationErrorMessage;
    std::optional<QString> m_sessionErrorMessage;
    std::optional<AuthSignInSource> m_activeSignInSource;
    std::optional<AuthAttemptPhase> m_activeSignInPhase;
    // Advances with every attempt, so a start task that outlives its attempt knows it.
    quint64 m_attempt = 0;
    // Fires at the waiting attempt's expiry.
    QTimer* m_expiryTimer;
    std::vector<Subscription> m_subscriptions;
};

} // namespace quorvane
