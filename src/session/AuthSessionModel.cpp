/*
 * Mirrors the session manager's published values for the desktop windows and runs one browser
 * sign-in attempt at a time on top of them. The start task opens the page and leaves the attempt
 * waiting, the callback URL moves it on, and the session manager trades the code for a session.
 * Source and phase describe the attempt and are cleared together; m_isAuthorizing marks a start or
 * exchange task still running and can outlast the attempt. Authorization and session errors are
 * stored apart, and the first hides the second. Coroutines that use members after a wait check a
 * QPointer first.
 */
#include "session/AuthSessionModel.h"

#include "backend/AuthService.h"
#include "core/Localization.h"
#include "session/SessionManager.h"
#include "session/SessionPanels.h"
#include "shared/AnalyticsErrorCategory.h"
#include "shared/ErrorContract.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace quorvane {

QString rawValue(AuthSignInSource source) {
    switch (source) {
    case AuthSignInSource::signedOut:
        return QStringLiteral("mac_signed_out");
    }
    // Reached only by a value outside the enum. Leaving out a default label lets the compiler warn
    // when a new source has no case.
    return {};
}

AuthSessionModel::AuthSessionModel(Dependencies dependencies)
    : m_sessionManager(&dependencies.sessionManager), m_authService(&dependencies.authService),
      m_panels(&SessionPanels::none()), m_capture(std::move(dependencies.capture)),
      m_coordinator(QStringLiteral("quorvane"), &dependencies.urlOpener, &dependencies.clock),
      m_expiryTimer(new QTimer(this)) {
    m_expiryTimer->setSingleShot(true);
    connect(m_expiryTimer, &QTimer::timeout, this, [this] {
        // The timer runs on the monotonic clock, the expiry is wall-clock time: ask again.
        if (m_coordinator.hasExpired()) {
            expireAttempt();
        } else {
            armExpiry();
        }
    });
    bindSessionManager();
}

AuthSessionModel::~AuthSessionModel() = default;

void AuthSessionModel::setPanels(SessionPanels* panels) {
    // Null falls back to none(), so m_panels is never null and the deletion handler can call it
    // unchecked.
    m_panels = panels ? panels : &SessionPanels::none();
}

void AuthSessionModel::bindSessionManager() {
    SessionManager& manager = *m_sessionManager;
    connect(&manager, &SessionManager::changed, this, &AuthSessionModel::changed);
    // Unlike the three subscriptions below, this one adds no extra turn of the event loop, so the
    // connection state follows a sign-out without waiting for the queued values.
    m_subscriptions.push_back(manager.isLoggedIn().subscribe([this](bool value) {
        isLoggedIn.set(value);
        updateConnectionState();
        Q_EMIT changed();
    }));
    // The user, the loading flag and the error text arrive on the next turn of the main queue,
    // in the order the manager published them.
    m_subscriptions.push_back(manager.currentUser().subscribe([this](const std::optional<User>& user) {
        // With `this` as the context, Qt drops the queued call if the model is destroyed first.
        // The value is captured by copy because the reference need not last until the next turn.
        QTimer::singleShot(0, this, [this, user] {
            currentUser.set(user);
            Q_EMIT changed();
        });
    }));
    m_subscriptions.push_back(manager.isLoading().subscribe([this](bool value) {
        QTimer::singleShot(0, this, [this, value] {
            m_sessionIsLoading = value;
            recomputeLoading();
            Q_EMIT changed();
        });
    }));
    m_subscriptions.push_back(manager.errorMessage().subscribe([this](const std::optional<QString>& message) {
        QTimer::singleShot(0, this, [this, message] {
            m_sessionErrorMessage = message;
            recomputeErrorMessage();
            updateConnectionState();
            Q_EMIT changed();
        });
    }));
    // The direct connection runs the handler inside the manager's emit, so the panels are told to
    // close before the manager goes on to remove local data.
    connect(&manager, &SessionManager::accountDeletionAccepted, this,
            &AuthSessionModel::handleAccountDeletionAccepted, Qt::DirectConnection);
}

// Being signed out outranks an error. Signed in with the error "x" gives backendUnavailable;
// signed in with an empty or absent error gives signedIn; signed out with the error "x" is still
// signedOut.
void AuthSessionModel::updateConnectionState() {
    if (!isLoggedIn.get()) {
        accountConnectionState.set(AccountConnectionState::signedOut);
    } else if (m_sessionErrorMessage && !m_sessionErrorMessage->isEmpty()) {
        accountConnectionState.set(AccountConnectionState::backendUnavailable);
    } else {
        accountConnectionState.set(AccountConnectionState::signedIn);
    }
}

void AuthSessionModel::recomputeLoading() {
    isLoading.set(m_sessionIsLoading || m_isAuthorizing);
}

void AuthSessionModel::recomputeErrorMessage() {
    errorMessage.set(m_authorizationErrorMessage ? m_authorizationErrorMessage : m_sessionErrorMessage);
}

// Leaves m_isAuthorizing and the coordinator's pendingState alone: a running task still has to
// lower the first, and the callers that drop a waiting attempt reset the second themselves.
void AuthSessionModel::clearAttempt() {
    m_activeSignInSource.reset();
    m_activeSignInPhase.reset();
    m_expiryTimer->stop();
}

// Arms nothing without an expiry or outside the waiting phase. With 3,000,000,000 ms left, the
// timer gets 2,147,483,647; when it fires, the constructor's handler finds the attempt still valid
// and arms it again for about the remaining 852,516,353.
void AuthSessionModel::armExpiry() {
    const auto left = m_coordinator.timeUntilExpiry();
    if (!left || m_activeSignInPhase != AuthAttemptPhase::awaitingCallback) {
        return;
    }
    // QTimer takes an int of milliseconds: a far expiry is looked at again after 24 days.
    m_expiryTimer->start(
        std::chrono::milliseconds(std::min<qint64>(left->count(), std::numeric_limits<int>::max())));
}

// The event goes out first because clearAttempt() empties the source it reports. A callback that
// arrives after this finds no attempt and gets the invalid-callback error from
// handleCallbackURL().
void AuthSessionModel::expireAttempt() {
    trackAuthEvent(AnalyticsEvent::authSignInFailed, m_activeSignInSource,
                   {{QStringLiteral("errorCode"), QStringLiteral("oauth_expired")}});
    m_coordinator.pendingState.reset();
    clearAttempt();
    setAuthorizationError(L(QStringLiteral("session.error.sign_in_expired")));
}

void AuthSessionModel::setAuthorizationError(const QString& text) {
    m_authorizationErrorMessage = text;
    errorMessage.set(text);
    Q_EMIT changed();
}

QCoro::Task<void> AuthSessionModel::syncWhenSessionReady(CancellationToken token) {
    QPointer<AuthSessionModel> self(this);
    if (!m_sessionManager->isSessionReady().get()) {
        AsyncSignal wake;
        Subscription readiness = m_sessionManager->isSessionReady().subscribe(
            [&wake](bool ready) {
                if (ready) {
                    wake.fire();
                }
            },
            Published<bool>::Delivery::ChangesOnly);
        // Readiness and cancellation fire the same signal, so the wait ends on whichever comes
        // first; the check after the block tells them apart. `wake` lives in the coroutine frame
        // and is declared before the subscription that refers to it, so it is destroyed after it.
        const auto cancelled = token.onCancel(&wake, [&wake] { wake.fire(); });
        co_await qCoro(&wake, &AsyncSignal::fired);
        QObject::disconnect(cancelled);
    }
    if (!self || token.isCancelled()) {
        co_return;
    }
    // Copies straight from the manager instead of relying on the queued mirrors, so the caller
    // finds all values in place when the task completes.
    SessionManager& manager = *m_sessionManager;
    isLoggedIn.set(manager.isLoggedIn().get());
    currentUser.set(manager.currentUser().get());
    m_sessionIsLoading = manager.isLoading().get();
    m_sessionErrorMessage = manager.errorMessage().get();
    recomputeLoading();
    recomputeErrorMessage();
    updateConnectionState();
    Q_EMIT changed();
}

// The refresh result is dropped here; its outcome reaches the model through the mirrored login
// flag, user and error text.
QCoro::Task<void> AuthSessionModel::refreshSession() {
    // Without a stored token the refresh signs out; with a keyring that cannot tell, it says so.
    auto refresh = m_sessionManager->refreshUserStatus(true);
    co_await std::move(refresh);
}

void AuthSessionModel::startAppleSignIn(AuthSignInSource source) {
    // A new attempt may start when nothing is running, or replace one that only waits for its
    // callback. During starting and exchanging the call is ignored, because a task is still
    // working on the attempt.
    if (!m_activeSignInSource) {
        if (m_activeSignInPhase || m_isAuthorizing) {
            return;
        }
    } else {
        if (m_activeSignInPhase != AuthAttemptPhase::awaitingCallback || m_isAuthorizing) {
            return;
        }
        // Reported before clearAttempt(), so the failure carries the source of the attempt being
        // replaced, not that of the new one.
        trackAuthEvent(AnalyticsEvent::authSignInFailed, m_activeSignInSource,
                       {{QStringLiteral("errorCode"), QStringLiteral("oauth_restarted")}});
        clearAttempt();
        m_coordinator.pendingState.reset();
    }
    m_authorizationErrorMessage.reset();
    errorMessage.set(m_sessionErrorMessage);
    m_activeSignInSource = source;
    m_activeSignInPhase = AuthAttemptPhase::starting;
    const quint64 attempt = ++m_attempt;
    trackAuthEvent(AnalyticsEvent::authSignInStarted, source);
    m_isAuthorizing = true;
    isLoading.set(true);
    Q_EMIT changed();
    // Not awaited: the task runs on by itself, catches its own failures and lowers m_isAuthorizing
    // at the end.
    performAppleSignInStart(source, attempt);
}

QCoro::Task<void> AuthSessionModel::performAppleSignInStart(AuthSignInSource source, quint64 attempt) {
    QPointer<AuthSessionModel> self(this);
    std::exception_ptr failure;
    try {
        co_await m_coordinator.start(*m_authService);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // An accepted account deletion may have ended the attempt meanwhile: then the task only
    // lets go of the model, so that the next sign-in can start.
    const bool attemptAlive = m_attempt == attempt && m_activeSignInSource.has_value();
    // An accepted deletion empties the source but leaves m_attempt as it was. If attempt 7 loses
    // its source while the page opens, the number still matches and the missing source marks it as
    // ended; the pending state that start() may have left is then dropped.
    if (!failure) {
        if (attemptAlive) {
            m_activeSignInPhase = AuthAttemptPhase::awaitingCallback;
            trackAuthEvent(AnalyticsEvent::authWebOAuthOpened, source,
                           {{QStringLiteral("result"), QStringLiteral("opened")}});
            armExpiry();
        } else {
            m_coordinator.pendingState.reset();
        }
    } else {
        const QString code = rawValue(analyticsErrorCategory(failure));
        trackAuthEvent(
            AnalyticsEvent::authWebOAuthOpened, source,
            {{QStringLiteral("result"), QStringLiteral("failed")}, {QStringLiteral("errorCode"), code}});
        trackAuthEvent(AnalyticsEvent::authSignInFailed, source, {{QStringLiteral("errorCode"), code}});
        // A failure is reported to analytics either way, but an ended attempt shows the user no
        // error.
        if (attemptAlive) {
            clearAttempt();
            m_authorizationErrorMessage = Localization::format(
                QStringLiteral("mac.error.apple_web_auth.failed_format"), {localizedErrorMessage(failure)});
            errorMessage.set(m_authorizationErrorMessage);
        }
    }
    // Reached on success and failure alike, whether or not the attempt is alive; without it every
    // later startAppleSignIn() would return early.
    m_isAuthorizing = false;
    isLoading.set(m_sessionIsLoading);
    Q_EMIT changed();
}

void AuthSessionModel::handleCallbackURL(const QString& rawURL) {
    if (!m_activeSignInSource) {
        setAuthorizationError(L(QStringLiteral("mac.error.apple_web_auth.invalid_callback")));
        return;
    }
    // A callback during starting has nothing to answer yet, and one during exchanging is a repeat;
    // both are dropped without touching the attempt.
    if (m_activeSignInPhase != AuthAttemptPhase::awaitingCallback) {
        return;
    }
    const WebAuthCallbackResult result = m_coordinator.validateCallback(rawURL);
    switch (result.kind) {
    case WebAuthCallbackResult::Kind::ignored:
    case WebAuthCallbackResult::Kind::invalid:
        // Not this attempt's answer: any page can open a "quorvane:" address, and ending the
        // attempt for it would let that page end the user's sign-in.
        return;
    case WebAuthCallbackResult::Kind::expired:
        expireAttempt();
        return;
    case WebAuthCallbackResult::Kind::valid: {
        const AuthSignInSource source = *m_activeSignInSource;
        trackAuthEvent(AnalyticsEvent::authWebOAuthCallbackReceived, source,
                       {{QStringLiteral("result"), QStringLiteral("valid_callback")}});
        m_authorizationErrorMessage.reset();
        // Leaving the waiting phase before the exchange starts makes a second delivery of the same
        // URL stop at the phase check above, so the code is not sent twice.
        m_activeSignInPhase = AuthAttemptPhase::exchanging;
        m_isAuthorizing = true;
        isLoading.set(true);
        errorMessage.set(m_sessionErrorMessage);
        Q_EMIT changed();
        exchangeAuthorizationCode(result.code, result.state, source);
        return;
    }
    }
}

QCoro::Task<void> AuthSessionModel::exchangeAuthorizationCode(QString code, QString state,
                                                              AuthSignInSource source) {
    QPointer<AuthSessionModel> self(this);
    // Failures come back as a value. The error text for the user is set by the session manager and
    // arrives through the mirrored error message; only the analytics event is made here.
    const std::optional<BackendAPIError> error =
        co_await m_sessionManager->exchangeAppleWebAuthCode(code, state);
    if (!self) {
        co_return;
    }
    if (!error) {
        trackAuthEvent(AnalyticsEvent::authSignInSucceeded, source);
    } else {
        trackAuthEvent(AnalyticsEvent::authSignInFailed, source,
                       {{QStringLiteral("errorCode"),
                         rawValue(analyticsErrorCategory(std::make_exception_ptr(*error)))}});
    }
    clearAttempt();
    m_isAuthorizing = false;
    isLoading.set(m_sessionIsLoading);
    Q_EMIT changed();
}

void AuthSessionModel::logout() {
    m_authorizationErrorMessage.reset();
    errorMessage.set(m_sessionErrorMessage);
    Q_EMIT changed();
    // The sign-out runs on the next turn of the event loop, after the views have handled the
    // cleared authorization error.
    QTimer::singleShot(0, this, [this] {
        m_sessionManager->signOut(AnalyticsSessionResetReason::userInitiated, true, true);
    });
}

QCoro::Task<void> AuthSessionModel::updateDisplayName(QString name) {
    co_await m_sessionManager->updateDisplayName(std::move(name));
}

// Adds the provider to each sign-in event, and the source only when one is given, so an event
// without an attempt has no "source" property.
void AuthSessionModel::trackAuthEvent(AnalyticsEvent event, std::optional<AuthSignInSource> source,
                                      AnalyticsProperties properties) {
    properties.insert(QStringLiteral("authProvider"), QStringLiteral("apple_web"));
    if (source) {
        properties.insert(QStringLiteral("source"), rawValue(*source));
    }
    m_capture(event, AnalyticsSurface::macMenuBar, properties);
}

// Called from within the manager's cleanup, after its sign-out. m_isAuthorizing stays as it is: a
// start task still running sees the missing source and lowers the flag itself.
void AuthSessionModel::handleAccountDeletionAccepted() {
    m_coordinator.pendingState.reset();
    clearAttempt();
    m_panels->dismissVoiceInputPanel();
    m_panels->hideVoiceInputResultPanel();
    m_panels->hideAndResetFloatingPanel();
    m_authorizationErrorMessage.reset();
    updateConnectionState();
    Q_EMIT changed();
}

} // namespace quorvane
