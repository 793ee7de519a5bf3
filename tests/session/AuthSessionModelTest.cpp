/*
 * Runs the sign-in model through its attempts: the start request, the opened browser, the callback
 * with its state, the exchange and the ways an attempt can end early. The start goes to a running
 * local backend, while the exchange and user answers come from the harness's scripted world. The
 * fixture collects analytics events, exchanged codes, opened addresses and panel calls, and tests
 * clear the events before the step they examine. A callback needs the pending state of a waiting
 * attempt, so most tests start one first and read that state. The last fixture swaps in a movable
 * clock to reach the expiry quickly.
 */
#include "session/AuthSessionModel.h"
#include "RecordingUrlOpener.h"
#include "SessionHarness.h"
#include "localbackend/LocalBackendFixture.h"
#include "session/SessionPanels.h"

#include "core/Clock.h"
#include "core/Localization.h"
#include "shared/ErrorContract.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Phase = AuthAttemptPhase;
using test::SessionHarness;

struct RecordedEvent {
    QString name;
    AnalyticsProperties properties;
};

// All three calls go into one list, so a test can check their order as well as their number.
class RecordingPanels final : public SessionPanels {
public:
    void dismissVoiceInputPanel() override { calls.append(QStringLiteral("voice")); }
    void hideVoiceInputResultPanel() override { calls.append(QStringLiteral("result")); }
    void hideAndResetFloatingPanel() override { calls.append(QStringLiteral("floating")); }
    QStringList calls;
};

// A model over a scripted session manager whose own start request goes to the local backend.
class AuthModelTest : public ::testing::Test {
protected:
    // The order matters. The harness needs the running backend's address, and the exchange and the
    // user answer are scripted before the manager starts. The model is built once the session is
    // ready, so tests begin from a settled, signed-out state.
    void SetUp() override {
        ASSERT_TRUE(backend.isRunning()) << backend.startError().toStdString();
        harness = std::make_unique<SessionHarness>(false, backend.baseUrl());
        harness->world.exchange = [this](QString code, QString state) {
            exchanged.append(code + QLatin1Char('|') + state);
            // The exchange is recorded before it can fail, so a failed one still appears in the
            // list. The failure is not used up: while it is set, each exchange throws it.
            if (exchangeFailure) {
                throw *exchangeFailure;
            }
            BackendLoginResponse response;
            response.token = QStringLiteral("token-after-exchange");
            return response;
        };
        harness->world.answerUser(QStringLiteral("u1"));
        SessionManager& manager = harness->start();
        ASSERT_TRUE(test::waitUntil([&] { return manager.isSessionReady().get(); }));
        model = std::make_unique<AuthSessionModel>(AuthSessionModel::Dependencies{
            .sessionManager = manager,
            .authService = *harness->auth,
            .urlOpener = browser,
            .clock = Clock::system(),
            .capture =
                [this](AnalyticsEvent event, AnalyticsSurface surface,
                       const AnalyticsProperties& properties) {
                    // Runs for each event of the tests on this fixture, so they need not check the
                    // surface themselves.
                    EXPECT_EQ(surface, AnalyticsSurface::macMenuBar);
                    events.append({rawValue(event), properties});
                },
        });
        model->setPanels(&panels);
        // Lets updates queued while the model was being built arrive before the test body looks at
        // it.
        test::spin();
    }

    SessionManager& manager() { return *harness->manager; }

    // Starts an attempt and waits for the browser to have been opened.
    void startAndAwaitCallback() {
        model->startAppleSignIn(AuthSignInSource::signedOut);
        // isAuthorizing() covers the start request only; it is false again while the attempt waits
        // for its callback, so the phase is checked separately.
        ASSERT_TRUE(test::waitUntil([&] { return !model->isAuthorizing(); }));
        ASSERT_EQ(model->activeSignInPhase(), Phase::awaitingCallback);
    }

    QString callbackFor(const QString& state, const QString& code = QStringLiteral("code-1")) const {
        return QStringLiteral("quorvane://auth/apple/callback?code=%1&state=%2").arg(code, state);
    }

    QStringList eventNames() const {
        QStringList names;
        for (const auto& event : events) {
            names.append(event.name);
        }
        return names;
    }

    test::LocalBackendFixture backend;
    std::unique_ptr<SessionHarness> harness;
    test::RecordingUrlOpener browser;
    RecordingPanels panels;
    QList<RecordedEvent> events;
    // Each entry is the code and the state joined by a bar, such as "code-1|S".
    QStringList exchanged;
    std::optional<BackendAPIError> exchangeFailure;
    // Declared last, so among these members it is destroyed first, while the harness, browser and
    // panels it was given still exist.
    std::unique_ptr<AuthSessionModel> model;
};

// Idle means that both the source and the phase are absent; later tests rely on the two being
// cleared together.
TEST_F(AuthModelTest, AFreshModelIsSignedOutAndIdle) {
    EXPECT_FALSE(model->isLoggedIn.get());
    EXPECT_EQ(model->accountConnectionState.get(), AccountConnectionState::signedOut);
    EXPECT_FALSE(model->currentUser.get().has_value());
    EXPECT_FALSE(model->isLoading.get());
    EXPECT_FALSE(model->errorMessage.get().has_value());
    EXPECT_FALSE(model->activeSignInSource().has_value());
    EXPECT_FALSE(model->activeSignInPhase().has_value());
}

// With no attempt running, the user sees an error but nothing is reported, as there is no attempt
// for an event to belong to. While an attempt waits, a wrong callback is ignored without an error
// instead.
TEST_F(AuthModelTest, ACallbackWithoutAnAttemptShowsAnErrorAndReportsNothing) {
    model->handleCallbackURL(callbackFor(QStringLiteral("s")));
    EXPECT_EQ(model->errorMessage.get(), L(QStringLiteral("mac.error.apple_web_auth.invalid_callback")));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(AuthModelTest, TheWholeAttemptFromStartToSignedIn) {
    model->startAppleSignIn(AuthSignInSource::signedOut);
    // The phase is set within the call, before the backend can have answered.
    EXPECT_EQ(model->activeSignInPhase(), Phase::starting);
    EXPECT_TRUE(model->isLoading.get());
    // During the start, callbacks and a second start change nothing.
    model->handleCallbackURL(callbackFor(QStringLiteral("x")));
    model->startAppleSignIn(AuthSignInSource::signedOut);
    // A single started event shows that the second start was ignored. A start during the waiting
    // phase behaves differently: it replaces the attempt.
    EXPECT_EQ(eventNames(), QStringList{QStringLiteral("auth_sign_in_started")});
    ASSERT_TRUE(test::waitUntil([&] { return !model->isAuthorizing(); }));
    ASSERT_EQ(model->activeSignInPhase(), Phase::awaitingCallback);
    EXPECT_FALSE(model->isLoading.get());
    ASSERT_EQ(browser.opened.size(), 1);
    // The pending state exists only once the start has been answered, which the waiting phase
    // above confirms.
    const QString state = *model->webAuthCoordinator().pendingState;

    model->handleCallbackURL(callbackFor(QStringLiteral("foreign-state")));
    EXPECT_EQ(model->activeSignInPhase(), Phase::awaitingCallback);
    AsyncSignal gate;
    // Holds the attempt in the exchanging phase long enough to send the callback a second time. It
    // has to fire before the wait for the phase to end.
    harness->world.gate = &gate;
    model->handleCallbackURL(callbackFor(state));
    EXPECT_EQ(model->activeSignInPhase(), Phase::exchanging);
    EXPECT_TRUE(model->isLoading.get());
    // The same callback again while exchanging is ignored: the state was consumed.
    model->handleCallbackURL(callbackFor(state));
    EXPECT_EQ(exchanged.size(), 1);
    gate.fire();
    ASSERT_TRUE(test::waitUntil([&] { return !model->activeSignInPhase().has_value(); }));
    EXPECT_EQ(exchanged, QStringList{QStringLiteral("code-1|") + state});
    EXPECT_EQ(harness->world.token, QStringLiteral("token-after-exchange"));
    // The user can reach the model after the phase has ended, so it gets a wait of its own.
    ASSERT_TRUE(test::waitUntil([&] { return model->currentUser.get().has_value(); }));
    EXPECT_TRUE(model->isLoggedIn.get());
    EXPECT_EQ(model->accountConnectionState.get(), AccountConnectionState::signedIn);
    EXPECT_EQ(eventNames(),
              (QStringList{QStringLiteral("auth_sign_in_started"), QStringLiteral("auth_web_oauth_opened"),
                           QStringLiteral("auth_web_oauth_callback_received"),
                           QStringLiteral("auth_sign_in_succeeded")}));
    for (const auto& event : events) {
        EXPECT_EQ(event.properties.value(QStringLiteral("authProvider")), QStringLiteral("apple_web"));
        EXPECT_EQ(event.properties.value(QStringLiteral("source")), QStringLiteral("mac_signed_out"));
    }
    EXPECT_EQ(events[1].properties.value(QStringLiteral("result")), QStringLiteral("opened"));
    EXPECT_EQ(events[2].properties.value(QStringLiteral("result")), QStringLiteral("valid_callback"));
    // A copy that arrives after the exchange meets an idle model.
    model->handleCallbackURL(callbackFor(state));
    EXPECT_EQ(model->errorMessage.get(), L(QStringLiteral("mac.error.apple_web_auth.invalid_callback")));
}

// Any page can open a "quorvane:" address: while an attempt waits, only its own callback counts,
// and what is not its callback (malformed, in another letter case, another state) changes nothing.
TEST_F(AuthModelTest, WhileAnAttemptWaitsEverythingButItsCallbackIsIgnored) {
    startAndAwaitCallback();
    const QString state = *model->webAuthCoordinator().pendingState;
    // Drops the events of the start, so that an empty list in the loop means the ignored address
    // reported nothing.
    events.clear();
    // Three of these carry the real state unchanged: the one with an empty code, the upper-case
    // one and the one with a port. A comparison of the state alone would accept them, so the form
    // of the address has to be checked too.
    const QString ignored[] = {
        QStringLiteral("quorvane://auth/apple/callback?state=only"),
        QStringLiteral("quorvane://auth/apple/callback?code=&state=%1").arg(state),
        QStringLiteral("QUORVANE://AUTH/apple/callback?code=c&state=%1").arg(state),
        QStringLiteral("quorvane://auth:80/apple/callback?code=c&state=%1").arg(state),
        QStringLiteral("quorvane://auth/apple/callback?code=c&state=%1 x").arg(state),
        QStringLiteral("quorvane://auth/apple/callback?code=c&state=other"),
        QStringLiteral("not a url"),
    };
    // All addresses go to the same attempt in turn, so each must leave it intact for the next.
    for (const QString& url : ignored) {
        SCOPED_TRACE(url.toStdString());
        model->handleCallbackURL(url);
        EXPECT_EQ(model->activeSignInPhase(), Phase::awaitingCallback);
        // An ignored callback must not consume the state, or the genuine one after the loop would
        // be refused.
        EXPECT_EQ(model->webAuthCoordinator().pendingState, state);
        EXPECT_FALSE(model->errorMessage.get().has_value());
        EXPECT_TRUE(events.isEmpty());
    }
    // The attempt's own callback still signs in.
    model->handleCallbackURL(callbackFor(state));
    ASSERT_TRUE(test::waitUntil([&] { return !model->activeSignInPhase().has_value(); }));
    EXPECT_EQ(exchanged, QStringList{QStringLiteral("code-1|") + state});
    ASSERT_TRUE(test::waitUntil([&] { return model->isLoggedIn.get(); }));
}

TEST_F(AuthModelTest, RestartingAWaitingAttemptReportsTheOldOneAndIgnoresItsCallback) {
    startAndAwaitCallback();
    const QString oldState = *model->webAuthCoordinator().pendingState;
    events.clear();
    model->startAppleSignIn(AuthSignInSource::signedOut);
    // Both events come from within the start call: the old attempt's failure first, then the new
    // start. The size is asserted because the list is indexed next.
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events[0].name, QStringLiteral("auth_sign_in_failed"));
    EXPECT_EQ(events[0].properties.value(QStringLiteral("errorCode")), QStringLiteral("oauth_restarted"));
    EXPECT_EQ(events[1].name, QStringLiteral("auth_sign_in_started"));
    ASSERT_TRUE(test::waitUntil([&] { return !model->isAuthorizing(); }));
    // Each attempt gets a state of its own, which is how the old attempt's callback is told apart
    // below.
    EXPECT_NE(*model->webAuthCoordinator().pendingState, oldState);
    model->handleCallbackURL(callbackFor(oldState));
    EXPECT_EQ(model->activeSignInPhase(), Phase::awaitingCallback);
    EXPECT_TRUE(exchanged.isEmpty());
}

TEST_F(AuthModelTest, AFailedStartReportsTwiceAndShowsTheFormattedText) {
    test::LocalBackendFixture::Failure failure;
    failure.mode = QStringLiteral("error_body");
    failure.status = 503;
    // Only the next request to this path fails, so the attempt at the end of the test succeeds
    // without any reset.
    ASSERT_TRUE(backend.failNext(QStringLiteral("/auth/apple/web/start"), failure));
    model->startAppleSignIn(AuthSignInSource::signedOut);
    ASSERT_TRUE(test::waitUntil([&] { return !model->isAuthorizing(); }));
    EXPECT_FALSE(model->activeSignInSource().has_value());
    // The browser stays closed, yet an event named for its opening is reported with the result
    // "failed", followed by the failure of the sign-in. Both carry the same error code.
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_EQ(eventNames(),
              (QStringList{QStringLiteral("auth_sign_in_started"), QStringLiteral("auth_web_oauth_opened"),
                           QStringLiteral("auth_sign_in_failed")}));
    EXPECT_EQ(events[1].properties.value(QStringLiteral("result")), QStringLiteral("failed"));
    EXPECT_EQ(events[1].properties.value(QStringLiteral("errorCode")),
              QStringLiteral("backend_server_error"));
    EXPECT_EQ(events[2].properties.value(QStringLiteral("errorCode")),
              QStringLiteral("backend_server_error"));
    // The expected message is built in two steps: the error's own description, then the format for
    // a failed web sign-in around it.
    const QString reason = BackendAPIError::serverError(QString()).localizedDescription();
    EXPECT_EQ(model->errorMessage.get(),
              Localization::format(QStringLiteral("mac.error.apple_web_auth.failed_format"), {reason}));
    EXPECT_FALSE(model->isLoading.get());
    // Idle again: a new attempt starts at once.
    startAndAwaitCallback();
    // Starting a new attempt clears the message the failed one left.
    EXPECT_FALSE(model->errorMessage.get().has_value());
}

TEST_F(AuthModelTest, AFailedExchangeReportsItsCodeAndShowsTheSessionText) {
    startAndAwaitCallback();
    // Set after the start and before the callback, so the attempt gets as far as the exchange and
    // fails there.
    exchangeFailure = BackendAPIError::authenticationRequired();
    events.clear();
    model->handleCallbackURL(callbackFor(*model->webAuthCoordinator().pendingState));
    ASSERT_TRUE(test::waitUntil([&] { return !model->activeSignInPhase().has_value(); }));
    // The callback itself was valid and is reported as received; only what follows fails.
    EXPECT_EQ(eventNames(), (QStringList{QStringLiteral("auth_web_oauth_callback_received"),
                                         QStringLiteral("auth_sign_in_failed")}));
    EXPECT_EQ(events[1].properties.value(QStringLiteral("errorCode")),
              QStringLiteral("backend_authentication_required"));
    // The text comes through the session and may arrive after the phase has ended. It is shown as
    // it is, without the format that a failed start puts around its reason.
    ASSERT_TRUE(test::waitUntil([&] { return model->errorMessage.get().has_value(); }));
    EXPECT_EQ(model->errorMessage.get(), BackendAPIError::authenticationRequired().localizedDescription());
    EXPECT_FALSE(model->isLoggedIn.get());
}

TEST_F(AuthModelTest, LoadingStaysOnThroughTheExchange) {
    startAndAwaitCallback();
    AsyncSignal gate;
    harness->world.gate = &gate;
    model->handleCallbackURL(callbackFor(*model->webAuthCoordinator().pendingState));
    // A fetch has begun and is held by the gate, so this is the point between the exchanged token
    // and the known user.
    ASSERT_TRUE(test::waitUntil([&] { return harness->world.fetchCount >= 1; }));
    // Gives queued updates time to arrive; a loading flag switched off too early would show up
    // here.
    test::spin(std::chrono::milliseconds(20));
    EXPECT_TRUE(model->isLoading.get());
    gate.fire();
    ASSERT_TRUE(test::waitUntil([&] { return !model->activeSignInPhase().has_value(); }));
    test::spin(std::chrono::milliseconds(20));
    EXPECT_FALSE(model->isLoading.get());
}

TEST_F(AuthModelTest, AnAcceptedDeletionEndsAWaitingAttemptWithoutAReport) {
    startAndAwaitCallback();
    const QString state = *model->webAuthCoordinator().pendingState;
    events.clear();
    // Ends the attempt and closes the three panels, in the order checked below. No failure is
    // reported, since the sign-in did not fail.
    test::run(manager().finishAccountDeletionCleanup());
    EXPECT_FALSE(model->activeSignInSource().has_value());
    EXPECT_FALSE(model->webAuthCoordinator().pendingState.has_value());
    EXPECT_EQ(panels.calls,
              (QStringList{QStringLiteral("voice"), QStringLiteral("result"), QStringLiteral("floating")}));
    EXPECT_TRUE(events.isEmpty());
    // The attempt is gone, so its callback is treated like one that never had an attempt: an
    // error, and no exchange.
    model->handleCallbackURL(callbackFor(state));
    EXPECT_EQ(model->errorMessage.get(), L(QStringLiteral("mac.error.apple_web_auth.invalid_callback")));
    EXPECT_TRUE(exchanged.isEmpty());
}

TEST_F(AuthModelTest, AStartThatOutlivesAnAcceptedDeletionLeavesTheModelFreeToSignIn) {
    test::LocalBackendFixture::Failure slow;
    slow.mode = QStringLiteral("slow_first_byte");
    // The 300 ms before the first byte leave time for the deletion to finish while the start
    // request is still out.
    slow.delayMs = 300;
    ASSERT_TRUE(backend.failNext(QStringLiteral("/auth/apple/web/start"), slow));
    model->startAppleSignIn(AuthSignInSource::signedOut);
    // Makes sure that the deletion really falls into the start, as a quicker answer would test
    // something else.
    ASSERT_EQ(model->activeSignInPhase(), Phase::starting);
    test::run(manager().finishAccountDeletionCleanup());
    EXPECT_FALSE(model->activeSignInSource().has_value());
    // The deletion clears the source at once, but the request runs on, and isAuthorizing() stays
    // true until its late answer has been handled.
    ASSERT_TRUE(test::waitUntil([&] { return !model->isAuthorizing(); }));
    // Both halves of the attempt are gone, and so is the state the late answer brought.
    EXPECT_FALSE(model->activeSignInSource().has_value());
    EXPECT_FALSE(model->activeSignInPhase().has_value());
    EXPECT_FALSE(model->webAuthCoordinator().pendingState.has_value());
    EXPECT_FALSE(model->isLoading.get());
    startAndAwaitCallback();
}

TEST_F(AuthModelTest, ConnectionStateFollowsLoginAndSessionErrors) {
    // Sign in through the session, then let refreshes fail with and without a text.
    harness->world.token = QStringLiteral("t1");
    test::run(manager().refreshUserStatus(true));
    ASSERT_TRUE(test::waitUntil([&] { return model->currentUser.get().has_value(); }));
    EXPECT_EQ(model->accountConnectionState.get(), AccountConnectionState::signedIn);
    // Earlier answers are dropped first, so that the next refresh gets the network error.
    harness->world.answers.clear();
    harness->world.answerError(BackendAPIError::networkError(QStringLiteral("offline")));
    test::run(manager().refreshUserStatus(true));
    ASSERT_TRUE(test::waitUntil(
        [&] { return model->accountConnectionState.get() == AccountConnectionState::backendUnavailable; }));
    // An unreachable backend changes the connection state only; the user stays logged in.
    EXPECT_TRUE(model->isLoggedIn.get());
}

TEST_F(AuthModelTest, RefreshWithoutATokenSignsOutQuietly) {
    int logouts = 0;
    QObject::connect(&manager(), &SessionManager::userDidLogout, [&] { ++logouts; });
    // Removes what the manager's start wrote, so the comparison covers this refresh alone.
    harness->world.journal.clear();
    test::run(model->refreshSession());
    // Unlike a logout by the user, this resets the session without deleting a token, and the
    // logout signal is not emitted.
    EXPECT_EQ(harness->world.journal, QStringList{QStringLiteral("reset:credential_missing")});
    EXPECT_EQ(logouts, 0);
}

TEST_F(AuthModelTest, LogoutSignsOutAndLeavesAWaitingAttemptAlone) {
    harness->world.token = QStringLiteral("t1");
    test::run(manager().refreshUserStatus(true));
    // The attempt is started while logged in, so the logout below meets both a session and a
    // waiting attempt.
    startAndAwaitCallback();
    harness->world.journal.clear();
    model->logout();
    ASSERT_TRUE(test::waitUntil([&] { return !model->isLoggedIn.get(); }));
    // The order counts: the session is reset before the token is deleted.
    EXPECT_EQ(harness->world.journal,
              (QStringList{QStringLiteral("reset:user_initiated"), QStringLiteral("deleteToken")}));
    EXPECT_EQ(model->activeSignInPhase(), Phase::awaitingCallback);
    EXPECT_TRUE(model->webAuthCoordinator().pendingState.has_value());
}

TEST_F(AuthModelTest, WaitingForTheSessionCopiesItsStateOnceReady) {
    // A second manager that is still starting: its status request waits.
    SessionHarness other(false, backend.baseUrl());
    // The token is set before the start, so the manager has a status to request and is not ready
    // until that request is answered.
    other.world.token = QStringLiteral("t1");
    AsyncSignal gate;
    other.world.gate = &gate;
    other.world.answerUser(QStringLiteral("u7"));
    SessionManager& starting = other.start();
    AuthSessionModel waiting(AuthSessionModel::Dependencies{
        .sessionManager = starting,
        .authService = *other.auth,
        .urlOpener = browser,
        .clock = Clock::system(),
        .capture = [](AnalyticsEvent, AnalyticsSurface, const AnalyticsProperties&) {},
    });

    CancellationToken cancelled;
    // Two waits run at once and only the first is cancelled. It has to return without copying
    // anything and without disturbing the second.
    auto abandoned = waiting.syncWhenSessionReady(cancelled);
    auto sync = waiting.syncWhenSessionReady();
    cancelled.cancel();
    test::run(std::move(abandoned));
    EXPECT_FALSE(waiting.currentUser.get().has_value());
    // The request must have arrived before the gate fires; a signal fired with nobody waiting
    // would be lost and the second wait would never end.
    ASSERT_TRUE(test::waitUntil([&] { return other.world.fetchCount == 1; }));
    gate.fire();
    test::run(std::move(sync));
    // Copied at the moment of readiness, before the queued mirrors arrive.
    ASSERT_TRUE(waiting.currentUser.get().has_value());
    EXPECT_EQ(waiting.currentUser.get()->id, QStringLiteral("u7"));
    EXPECT_TRUE(waiting.isLoggedIn.get());
    EXPECT_EQ(waiting.accountConnectionState.get(), AccountConnectionState::signedIn);
}

// The local backend's attempts expire 600 s after their start ("expiresAt", seconds since 1970).
// A clock that runs with the real one, shifted: the model's expiry then comes within the test.
class ShiftedClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc().addMSecs(shift.count()); }
    // Added to the real time on each call of now(), so a test can move the clock while an attempt
    // is running.
    std::chrono::milliseconds shift{0};
};

class AuthModelExpiryTest : public AuthModelTest {
protected:
    void SetUp() override {
        AuthModelTest::SetUp();
        // A failed ASSERT in the base SetUp() returns from that function only. Without this check
        // the code below would go on with a harness or manager that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        // Replaces the model of the base fixture by one that reads the shifted clock. The manager,
        // auth service and browser are the same; no panels are set on this one.
        model = std::make_unique<AuthSessionModel>(AuthSessionModel::Dependencies{
            .sessionManager = manager(),
            .authService = *harness->auth,
            .urlOpener = browser,
            .clock = clock,
            .capture =
                [this](AnalyticsEvent event, AnalyticsSurface, const AnalyticsProperties& properties) {
                    events.append({rawValue(event), properties});
                },
        });
        test::spin();
    }

    // Compares the whole event list, so a test clears the events once its attempt is waiting. An
    // expired attempt reports its failure alone, even when a callback revealed the expiry, and
    // nothing is exchanged.
    void expectExpired() {
        EXPECT_FALSE(model->activeSignInSource().has_value());
        EXPECT_FALSE(model->webAuthCoordinator().pendingState.has_value());
        EXPECT_EQ(model->errorMessage.get(), L(QStringLiteral("session.error.sign_in_expired")));
        // Asserted, because the first event is read on the next line.
        ASSERT_EQ(eventNames(), QStringList{QStringLiteral("auth_sign_in_failed")});
        EXPECT_EQ(events[0].properties.value(QStringLiteral("errorCode")), QStringLiteral("oauth_expired"));
        EXPECT_TRUE(exchanged.isEmpty());
    }

    ShiftedClock clock;
};

TEST_F(AuthModelExpiryTest, TheAttemptsOwnCallbackAfterItsExpiryEndsIt) {
    startAndAwaitCallback();
    const QString state = *model->webAuthCoordinator().pendingState;
    events.clear();
    // One second past the 600 s. The clock jumps after the attempt has begun to wait and the
    // callback follows at once, so it is the callback that meets the expiry.
    clock.shift = std::chrono::seconds(601);
    model->handleCallbackURL(callbackFor(state));
    expectExpired();
}

TEST_F(AuthModelExpiryTest, AWaitingAttemptEndsAtItsExpiry) {
    // Between 0.5 s and 1.5 s before the end of the 600 s the backend gives (whole seconds).
    clock.shift = std::chrono::milliseconds(598'500);
    // The shift has to be in place before the start, so that the wait is measured with it. For
    // example, a start at second 1000.8 expires at 1600 once the fraction is dropped, while the
    // shifted clock reads 1599.3, which leaves 0.7 s.
    startAndAwaitCallback();
    ASSERT_TRUE(model->webAuthCoordinator().timeUntilExpiry().has_value());
    events.clear();
    // Nothing is called on the model here; the attempt has to end by itself when its time runs
    // out.
    ASSERT_TRUE(test::waitUntil([&] { return !model->activeSignInSource().has_value(); }));
    expectExpired();
    // A new attempt starts as usual.
    startAndAwaitCallback();
    // The old expiry message is gone. The clock is still shifted, so this attempt also has only
    // about a second to live, and it is checked right after its start.
    EXPECT_FALSE(model->errorMessage.get().has_value());
}

} // namespace
} // namespace quorvane
