/*
 * Takes a SessionManager through start-up, refresh, sign-in, sign-out and account deletion against
 * the FakeSessionWorld of a SessionHarness. A test puts the token and the fetch answers into the
 * world before start(), waits for isSessionReady(), triggers one change, and then compares the
 * published state, the stored keys and the world's journal, whose order matters. A relaunch is
 * played by a second harness that takes over the first one's settings and cache databases. Where
 * timing counts, an AsyncSignal holds a fetch or the keyring open until the test fires it.
 */
#include "SessionHarness.h"

#include "core/Files.h"
#include "core/Localization.h"
#include "session/AccountDeletionReceipt.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Kind = SessionRefreshResult::Kind;
using test::SessionHarness;

// A manager whose start-up refresh has signed `id` in.
SessionManager& signedIn(SessionHarness& harness, const QString& id = QStringLiteral("u1")) {
    // Token and answer must be in place before start(), because the start-up refresh uses them.
    // The answer stays queued afterwards, since the last one repeats; a test that wants another
    // result clears `answers` first.
    harness.world.token = QStringLiteral("t1");
    harness.world.answerUser(id);
    SessionManager& manager = harness.start();
    // EXPECT instead of ASSERT, because a fatal assertion can't be used in a function that returns
    // a value.
    EXPECT_TRUE(test::waitUntil([&] { return manager.isSessionReady().get(); }));
    EXPECT_TRUE(manager.isLoggedIn().get());
    return manager;
}

// The three refreshes run as far as the closed gate when they are called, so they overlap. The
// first sends the request and the others join it, whatever flag they pass, and all three get its
// failure.
TEST(SessionRefresh, ConcurrentRefreshesForOneTokenSendOneRequest) {
    SessionHarness harness;
    SessionManager& manager = signedIn(harness);
    // The start-up refresh has already counted a fetch; from here the count covers this test's
    // calls alone.
    harness.world.fetchCount = 0;
    AsyncSignal gate;
    harness.world.gate = &gate;
    // Removes the user answer left by signedIn(), which would otherwise be taken before the error.
    harness.world.answers.clear();
    harness.world.answerError(BackendAPIError::serverError(QStringLiteral("down")));

    auto a = manager.refreshUserStatus(false);
    auto b = manager.refreshUserStatus(true);
    auto c = manager.refreshUserStatus(false);
    // Checked while the gate is still closed: three callers are waiting, yet one request has gone
    // out.
    EXPECT_EQ(harness.world.fetchCount, 1);
    gate.fire();
    const auto ra = test::run(std::move(a));
    const auto rb = test::run(std::move(b));
    const auto rc = test::run(std::move(c));
    // Counted again after all have finished, to show that no joined caller sent a request of its
    // own later.
    EXPECT_EQ(harness.world.fetchCount, 1);
    for (const auto* r : {&ra, &rb, &rc}) {
        ASSERT_EQ(r->kind, Kind::failed);
        EXPECT_EQ(*r->error, BackendAPIError::serverError(QStringLiteral("down")));
    }
    // Only the caller that asked to clear may show the failure; the account stays signed in.
    EXPECT_EQ(manager.errorMessage().get(), BackendAPIError::serverError({}).localizedDescription());
    // A server failure says nothing about the credential, so the user stays signed in, and the
    // shared request's end also ends the loading state.
    EXPECT_TRUE(manager.isLoggedIn().get());
    EXPECT_FALSE(manager.isLoading().get());
}

// Two failures of different kinds follow each other. The first refresh passes true and puts up its
// message; the second passes false, so its own text must not replace that message.
TEST(SessionRefresh, FailureWithoutClearingLeavesTheMessage) {
    SessionHarness harness;
    SessionManager& manager = signedIn(harness);
    harness.world.answers.clear();
    harness.world.answerError(BackendAPIError::networkError(QStringLiteral("offline")));
    test::run(manager.refreshUserStatus(true));
    const auto shown = manager.errorMessage().get();
    // Without a first message the last comparison would hold for two empty values and prove
    // nothing.
    ASSERT_TRUE(shown.has_value());
    harness.world.answers.clear();
    harness.world.answerError(BackendAPIError::serverError(QStringLiteral("other")));
    test::run(manager.refreshUserStatus(false));
    EXPECT_EQ(manager.errorMessage().get(), shown);
}

// A request belongs to the token it was sent with. The first goes out with t1, the token then
// becomes t2, and the second refresh can't join a request made for another token, so it sends its
// own.
TEST(SessionRefresh, ATokenReplacedMidwayStartsAnotherRequestAndDropsTheOldAnswer) {
    SessionHarness harness;
    SessionManager& manager = signedIn(harness);
    harness.world.fetchCount = 0;
    AsyncSignal gate;
    harness.world.gate = &gate;
    harness.world.answers.clear();
    harness.world.answerUser(QStringLiteral("u1"));

    // The token is read during this call, so t1 must still be set here.
    auto first = manager.refreshUserStatus(true);
    harness.world.token = QStringLiteral("t2");
    auto second = manager.refreshUserStatus(true);
    // Both requests now wait at the same gate, one for each token.
    EXPECT_EQ(harness.world.fetchCount, 2);
    // A third caller for the new token joins the second request.
    auto third = manager.refreshUserStatus(false);
    EXPECT_EQ(harness.world.fetchCount, 2);
    // A single fire wakes both fetches, and both answer with user u1; the outcomes differ just
    // because of the token.
    gate.fire();
    const auto r1 = test::run(std::move(first));
    // The first fetch succeeded, but its answer belongs to a token no longer in use, so the caller
    // gets a failure instead of a user.
    ASSERT_EQ(r1.kind, Kind::failed);
    EXPECT_EQ(*r1.error, BackendAPIError::unknownError(QStringLiteral("Session changed during refresh")));
    EXPECT_EQ(test::run(std::move(second)).kind, Kind::authenticated);
    EXPECT_EQ(test::run(std::move(third)).kind, Kind::authenticated);
    // The first caller passed true, yet its dropped answer puts up no message, since the session
    // itself is fine.
    EXPECT_FALSE(manager.errorMessage().get().has_value());
}

// A refused credential differs from other failures: it signs the user out and shows its text even
// though the refresh passed false.
TEST(SessionRefresh, UnauthorizedSignsOutWithTheExpiredText) {
    SessionHarness harness;
    SessionManager& manager = signedIn(harness);
    int logouts = 0;
    QObject::connect(&manager, &SessionManager::userDidLogout, [&] { ++logouts; });
    harness.world.answers.clear();
    harness.world.answerError(BackendAPIError::authenticationRequired());
    // Cleared so that the comparison below sees the entries of the sign-out and none from
    // start-up.
    harness.world.journal.clear();
    const auto result = test::run(manager.refreshUserStatus(false));
    ASSERT_EQ(result.kind, Kind::failed);
    EXPECT_EQ(*result.error, BackendAPIError::authenticationRequired());
    EXPECT_EQ(logouts, 1);
    EXPECT_FALSE(harness.world.token.has_value());
    // The order is part of the check: analytics are reset before the token is deleted, and both
    // happen once.
    EXPECT_EQ(harness.world.journal,
              (QStringList{QStringLiteral("reset:session_expired"), QStringLiteral("deleteToken")}));
    EXPECT_FALSE(manager.isLoggedIn().get());
    EXPECT_FALSE(manager.currentUser().get().has_value());
    EXPECT_EQ(manager.errorMessage().get(), L(QStringLiteral("session.error.expired")));
    // The cached user and the history's account key go together; if either stayed, the next launch
    // could still show or file things under the ended session.
    EXPECT_FALSE(harness.cacheDatabase->contains(SessionManager::lastUserKey));
    EXPECT_FALSE(harness.settingsDatabase->contains(SessionManager::historyAccountIDKey));
}

// A credential refused by the status refresh or by another request (a generation, a speech
// upload) ends the session the same way, once however many requests were refused.
TEST(SessionRefresh, ACredentialRefusedAnywhereEndsTheSessionOnce) {
    // `byRefresh` chooses the way in: a status refresh that is refused, or endRejectedSession() as
    // called for other requests.
    struct Case {
        const char* name;
        bool byRefresh;
    };
    for (const Case& c : {Case{"status refresh", true}, Case{"two other requests", false}}) {
        SCOPED_TRACE(c.name);
        // A harness of its own for each case, so the counters, journal and stored keys start
        // afresh.
        SessionHarness harness;
        SessionManager& manager = signedIn(harness);
        int logouts = 0;
        int expiries = 0;
        QObject::connect(&manager, &SessionManager::userDidLogout, [&] { ++logouts; });
        QObject::connect(&manager, &SessionManager::sessionExpired, [&] { ++expiries; });
        harness.world.journal.clear();
        if (c.byRefresh) {
            harness.world.answers.clear();
            harness.world.answerError(BackendAPIError::authenticationRequired());
            test::run(manager.refreshUserStatus(false));
        } else {
            // Two calls stand for two refused requests. The second finds the session already ended
            // and must add no signal, no journal entry and no further deletion.
            manager.endRejectedSession();
            manager.endRejectedSession();
        }
        EXPECT_EQ(logouts, 1);
        EXPECT_EQ(expiries, 1);
        EXPECT_FALSE(harness.world.token.has_value());
        EXPECT_EQ(harness.world.journal,
                  (QStringList{QStringLiteral("reset:session_expired"), QStringLiteral("deleteToken")}));
        EXPECT_FALSE(manager.isLoggedIn().get());
        EXPECT_EQ(manager.errorMessage().get(), L(QStringLiteral("session.error.expired")));
    }
}

// The cached user is shown before the backend is asked, and a network failure doesn't take it
// away: being offline is no proof that the session has ended.
TEST(SessionStartUp, ACachedUserShowsSignedInAndStaysSoWhenTheNetworkFails) {
    SessionHarness first;
    signedIn(first);
    // The next launch: same settings and cache, the backend unreachable.
    SessionHarness harness;
    // Replaced before start(), which builds the settings and the manager from whatever databases
    // the harness holds at that moment.
    harness.settingsDatabase = first.settingsDatabase;
    harness.cacheDatabase = first.cacheDatabase;
    harness.world.token = QStringLiteral("t1");
    AsyncSignal gate;
    harness.world.gate = &gate;
    harness.world.answerError(BackendAPIError::networkError(QStringLiteral("offline")));
    // Ends the first launch, so that two managers don't work on the same stores. The manager goes
    // before the settings it was built on.
    first.manager.reset();
    first.settings.reset();
    SessionManager& manager = harness.start();
    // Read straight after start(), before the event loop turns, so this user can come just from
    // the cache.
    ASSERT_TRUE(manager.currentUser().get().has_value());
    EXPECT_EQ(manager.currentUser().get()->id, QStringLiteral("u1"));
    EXPECT_FALSE(manager.isSessionReady().get());
    // fetchCount rises before the fetch waits at the gate, so reaching 1 means the start-up
    // refresh is now held there.
    ASSERT_TRUE(test::waitUntil([&] { return harness.world.fetchCount == 1; }));
    EXPECT_TRUE(manager.isLoggedIn().get());
    EXPECT_TRUE(manager.isLoading().get());
    gate.fire();
    ASSERT_TRUE(test::waitUntil([&] { return manager.isSessionReady().get(); }));
    EXPECT_TRUE(manager.isLoggedIn().get());
    EXPECT_FALSE(manager.isLoading().get());
    // The failed start-up refresh does show its message, although the session stays.
    EXPECT_TRUE(manager.errorMessage().get().has_value());
}

// A cache entry that can't be read as a user must neither stop the start-up nor sign anyone in.
TEST(SessionStartUp, DamagedCacheIsIgnoredAndKept) {
    SessionHarness harness;
    // Valid JSON, but the id is a number where a user's id is text, so it is the reading of the
    // user that fails and not the parsing.
    harness.cacheDatabase->setString(QStringLiteral("{\"id\":1}"), SessionManager::lastUserKey);
    SessionManager& manager = harness.start();
    EXPECT_FALSE(manager.currentUser().get().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return manager.isSessionReady().get(); }));
    // No token: signed out without deleting anything or announcing a logout.
    EXPECT_EQ(harness.world.journal, QStringList{QStringLiteral("reset:credential_missing")});
    // Signing out clears the cache entry, so only the start-up itself leaves it alone.
    EXPECT_FALSE(harness.cacheDatabase->contains(SessionManager::lastUserKey));
}

// A token can outlive the settings of an earlier installation. When the installation marker is
// absent, the start-up deletes that token instead of signing in with it.
TEST(SessionStartUp, FreshInstallRemovesAnEarlierToken) {
    SessionHarness harness(/*freshInstall=*/true);
    // A left-over setting, written to show that the fresh install clears more than the session's
    // own keys.
    harness.settingsDatabase->setBool(true, QStringLiteral("rewrite_rememberLastConfig"));
    harness.world.token = QStringLiteral("left-over");
    harness.cacheDatabase->setString(QStringLiteral("{}"), SessionManager::lastUserKey);
    SessionManager& manager = harness.start();
    ASSERT_TRUE(test::waitUntil([&] { return manager.isSessionReady().get(); }));
    EXPECT_FALSE(harness.world.token.has_value());
    // The old token must go before any request could carry it. No answer is queued either, so a
    // fetch here would have nothing to take.
    EXPECT_EQ(harness.world.fetchCount, 0);
    EXPECT_FALSE(manager.isLoggedIn().get());
    // Compares the first two entries alone: the reset names the reason and comes before the
    // deletion, and what follows is left open.
    EXPECT_EQ(harness.world.journal.mid(0, 2),
              (QStringList{QStringLiteral("reset:fresh_install"), QStringLiteral("deleteToken")}));
    EXPECT_FALSE(harness.cacheDatabase->contains(SessionManager::lastUserKey));
    EXPECT_FALSE(harness.settingsDatabase->contains(QStringLiteral("rewrite_rememberLastConfig")));
}

// In unit test mode the manager starts no refresh and leaves the stored session untouched, so
// other tests can build one without side effects.
TEST(SessionStartUp, UnitTestModeIsReadyAtOnceAndLeavesTheCache) {
    SessionHarness harness;
    harness.world.token = QStringLiteral("t1");
    harness.cacheDatabase->setString(QStringLiteral("{}"), SessionManager::lastUserKey);
    SessionManager& manager = harness.start(ApplicationRuntimeMode::unitTest);
    // Ready inside start(), with no wait for the event loop, even though a token is present.
    EXPECT_TRUE(manager.isSessionReady().get());
    // Gives a refresh put off to the event loop time to show itself before the count is checked.
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(harness.world.fetchCount, 0);
    // In normal mode a sign-out removes this entry; here it has to stay.
    manager.signOut(AnalyticsSessionResetReason::userInitiated, false, false);
    EXPECT_TRUE(harness.cacheDatabase->contains(SessionManager::lastUserKey));
}

// Follows the cached user all the way: the stored text is parsed back and must equal the published
// user, and the file that holds it must be closed to other accounts of the machine.
TEST(SessionCache, HoldsTheUserInAPrivateFile) {
    SessionHarness harness;
    SessionManager& manager = signedIn(harness);
    const auto cached = manager.readCachedValue(SessionManager::lastUserKey);
    ASSERT_TRUE(cached.has_value());
    const User restored = User::fromJson(json::parseObject(*cached));
    EXPECT_EQ(restored, *manager.currentUser().get());
    // Written next to the cache so that the history store, which reads this key, knows whose
    // records it holds.
    EXPECT_EQ(harness.settingsDatabase->string(SessionManager::historyAccountIDKey), QStringLiteral("u1"));
    const QFileInfo file(JsonFileDefaultsDatabase::filePath(harness.cacheDatabase->suiteName()));
    ASSERT_TRUE(file.exists());
    // The mask keeps the group and other bits alone, and none may remain: mode 0600 gives nothing
    // and passes, while 0640 leaves ReadGroup and fails.
    EXPECT_EQ(file.permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

TEST(SessionAccountKey, FollowsTheStoredLoginFlag) {
    SessionHarness harness;
    SessionManager& manager = signedIn(harness);
    // A sign-out removes it; a repeated sign-out resets analytics again and changes nothing else.
    harness.world.journal.clear();
    // With false as the last argument the token is left alone, which is why the journal below has
    // no deleteToken. The second call meets a session already signed out.
    manager.signOut(AnalyticsSessionResetReason::userInitiated, true, false);
    manager.signOut(AnalyticsSessionResetReason::userInitiated, true, false);
    EXPECT_EQ(harness.world.journal,
              (QStringList{QStringLiteral("reset:user_initiated"), QStringLiteral("reset:user_initiated")}));
    EXPECT_FALSE(harness.settingsDatabase->contains(SessionManager::historyAccountIDKey));
    EXPECT_FALSE(harness.settings->isLoggedIn.get());
    // Signing out doesn't take readiness back; it marks the end of the start-up, not a signed-in
    // user.
    EXPECT_TRUE(manager.isSessionReady().get());
}

// A sign-out takes effect for the user even if the token can't be removed, but the caller and the
// message have to say so.
TEST(SessionSignOut, ReportsATokenThatCouldNotBeDeleted) {
    SessionHarness harness;
    SessionManager& manager = signedIn(harness);
    // The fake's deletion reports nothing back, so the manager can learn that the token is still
    // there just by looking it up again.
    harness.world.tokenSurvivesDeletion = true;
    EXPECT_FALSE(manager.signOut(AnalyticsSessionResetReason::userInitiated, true, true));
    EXPECT_FALSE(manager.isLoggedIn().get());
    EXPECT_EQ(manager.errorMessage().get(), L(QStringLiteral("session.error.sign_out_incomplete")));

    harness.world.tokenSurvivesDeletion = false;
    // Trying again once the deletion works returns true and also takes the earlier message away.
    EXPECT_TRUE(manager.signOut(AnalyticsSessionResetReason::userInitiated, true, true));
    EXPECT_FALSE(manager.errorMessage().get().has_value());
}

// A sign-in has three steps that build on each other: exchange the code, store the token, then
// refresh the status with it. The login is announced once, with the user's id.
TEST(SessionSignIn, ExchangeStoresTheTokenAndPublishesTheUser) {
    SessionHarness harness;
    SessionManager& manager = harness.start();
    ASSERT_TRUE(test::waitUntil([&] { return manager.isSessionReady().get(); }));
    QStringList logins;
    QObject::connect(&manager, &SessionManager::userDidLogin, [&](const QString& id) { logins.append(id); });
    // The checks inside the fake make sure that code and state reach the backend unchanged and in
    // this order.
    harness.world.exchange = [](QString code, QString state) {
        EXPECT_EQ(code, QStringLiteral("c1"));
        EXPECT_EQ(state, QStringLiteral("s1"));
        BackendLoginResponse response;
        response.token = QStringLiteral("new-token");
        response.user.id = QStringLiteral("u9");
        return response;
    };
    // Queued before the exchange, because the sign-in ends with a status fetch that takes it.
    harness.world.answerUser(QStringLiteral("u9"));
    const auto error =
        test::run(manager.exchangeAppleWebAuthCode(QStringLiteral("c1"), QStringLiteral("s1")));
    // An empty result means success; the function returns its error instead of throwing it.
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(harness.world.token, QStringLiteral("new-token"));
    EXPECT_EQ(logins, QStringList{QStringLiteral("u9")});
    EXPECT_TRUE(manager.isLoggedIn().get());
    EXPECT_EQ(manager.currentUser().get()->id, QStringLiteral("u9"));
    EXPECT_FALSE(manager.isLoading().get());
}

// Lets each of the three steps fail in turn. Wherever it stops, the result is the same: no token,
// signed out, one logout announced, and the error both returned and shown.
TEST(SessionSignIn, FailuresSignOutAndReturnTheError) {
    // An empty `exchangeFailure` or `refreshFailure` means that the step succeeds, so a row names
    // just the step that is to fail.
    struct Case {
        const char* name;
        bool tokenRefused;
        std::optional<BackendAPIError> exchangeFailure;
        std::optional<BackendAPIError> refreshFailure;
        BackendAPIError expected;
        // What the user reads; the error's own description when empty.
        QString message;
    };
    // A token that cannot be kept even in memory is named as the cause, with what the user can do.
    const QString keyringRemedy = L(QStringLiteral("session.error.token_save_failed")) + QLatin1Char(' ') +
                                  L(QStringLiteral("session.error.keyring_remedy"));
    const std::vector<Case> cases = {
        {"exchange_refused",
         false,
         BackendAPIError::authenticationRequired(),
         std::nullopt,
         BackendAPIError::authenticationRequired(),
         {}},
        {"token_not_kept", true, std::nullopt, std::nullopt, BackendAPIError::unknownError(keyringRemedy),
         keyringRemedy},
        {"refresh_fails",
         false,
         std::nullopt,
         BackendAPIError::serverError(QStringLiteral("x")),
         BackendAPIError::serverError(QStringLiteral("x")),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness harness;
        SessionManager& manager = harness.start();
        ASSERT_TRUE(test::waitUntil([&] { return manager.isSessionReady().get(); }));
        // Makes the fake's saveToken return nothing at all, meaning not kept even in memory. A
        // returned status other than success means kept for this run, which is no failure of the
        // sign-in.
        harness.world.tokenRefused = c.tokenRefused;
        harness.world.exchange = [&](QString, QString) {
            if (c.exchangeFailure) {
                throw *c.exchangeFailure;
            }
            BackendLoginResponse response;
            response.token = QStringLiteral("tk");
            return response;
        };
        // Rows that fail earlier still get a user answer, so their error can't come from the
        // fetch.
        if (c.refreshFailure) {
            harness.world.answerError(*c.refreshFailure);
        } else {
            harness.world.answerUser(QStringLiteral("u1"));
        }
        int logouts = 0;
        // Connected after the start-up has finished, so the count belongs to the sign-in alone.
        QObject::connect(&manager, &SessionManager::userDidLogout, [&] { ++logouts; });
        const auto error =
            test::run(manager.exchangeAppleWebAuthCode(QStringLiteral("c"), QStringLiteral("s")));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, c.expected);
        // The logout is announced although no login came before it, so listeners end up in the
        // signed-out state in any case.
        EXPECT_EQ(logouts, 1);
        // Matters most for refresh_fails, where the token had already been stored and has to be
        // removed again.
        EXPECT_FALSE(harness.world.token.has_value());
        EXPECT_FALSE(manager.isLoggedIn().get());
        // token_not_kept brings a text with a remedy; the rows with an empty `message` fall back
        // to the error's description.
        EXPECT_EQ(manager.errorMessage().get(),
                  c.message.isEmpty() ? c.expected.localizedDescription() : c.message);
        EXPECT_FALSE(manager.isLoading().get());
    }
}

// A keyring that can't take the token doesn't spoil the sign-in. The token serves for this run,
// and a notice, not an error message, tells why the sign-in won't be remembered.
TEST(SessionSignIn, ATokenTheKeyringCannotTakeIsKeptForTheRunAndTheUserIsToldWhy) {
    struct Case {
        CredentialStatus why;
        const char* reasonKey;
    };
    // One row for each reason, so that the user reads the cause that applies;
    // CredentialStatus::failure is the one worded as "refused".
    const std::vector<Case> cases = {{CredentialStatus::noService, "notice.keyring.no_service"},
                                     {CredentialStatus::locked, "notice.keyring.locked"},
                                     {CredentialStatus::timedOut, "notice.keyring.timed_out"},
                                     {CredentialStatus::failure, "notice.keyring.refused"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reasonKey);
        SessionHarness harness;
        SessionManager& manager = harness.start();
        ASSERT_TRUE(test::waitUntil([&] { return manager.isSessionReady().get(); }));
        // The fake stores the token and still returns this status, as a store does that falls back
        // to memory.
        harness.world.tokenSaveFails = c.why;
        harness.world.exchange = [](QString, QString) {
            BackendLoginResponse response;
            response.token = QStringLiteral("tk");
            return response;
        };
        harness.world.answerUser(QStringLiteral("u1"));
        const auto error =
            test::run(manager.exchangeAppleWebAuthCode(QStringLiteral("c"), QStringLiteral("s")));
        EXPECT_FALSE(error.has_value());
        EXPECT_TRUE(manager.isLoggedIn().get());
        EXPECT_EQ(harness.world.token, QStringLiteral("tk"));
        EXPECT_FALSE(manager.errorMessage().get().has_value());
        // The whole list is compared, so the notice must come once, with the reason's text put
        // into the general sentence.
        EXPECT_EQ(harness.world.notices,
                  QStringList{QStringLiteral("sign-in-not-remembered: ") +
                              Localization::format(QStringLiteral("notice.sign_in_not_remembered"),
                                                   {L(QLatin1String(c.reasonKey))})});
    }
}

// --- a keyring that cannot tell ---

TEST(SessionStartUp, OnlyAKeyringWithoutTheTokenSignsOutAndNothingIsDeleted) {
    // `signsOut` separates the answers that settle the question from those that leave it open.
    struct Case {
        const char* name;
        CredentialStatus answer;
        bool signsOut;
    };
    // An absent token and an absent keyring both mean that there is nothing to sign in with. A
    // locked, slow or failing keyring may still hold the token, so signing out on its account
    // would end a session that is still good.
    const std::vector<Case> cases = {
        {"no token", CredentialStatus::itemNotFound, true},
        {"no keyring", CredentialStatus::noService, true},
        {"locked", CredentialStatus::locked, false},
        {"no answer in time", CredentialStatus::timedOut, false},
        {"an error", CredentialStatus::failure, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness first;
        signedIn(first);
        // The next launch: same settings and cache, the keyring answering `c.answer`.
        SessionHarness harness;
        harness.settingsDatabase = first.settingsDatabase;
        harness.cacheDatabase = first.cacheDatabase;
        harness.world.token = QStringLiteral("t1");
        // Takes the place of the token in each lookup, while t1 stays in the world underneath.
        // That lets the test show later that nothing was deleted.
        harness.world.keyringAnswer = c.answer;
        harness.world.answerUser(QStringLiteral("u1"));
        first.manager.reset();
        first.settings.reset();
        SessionManager& manager = harness.start();
        ASSERT_TRUE(test::waitUntil([&] { return manager.isSessionReady().get(); }));
        EXPECT_EQ(manager.isLoggedIn().get(), !c.signsOut);
        // Staying signed in leaves no entry at all; signing out resets analytics and touches
        // nothing else.
        EXPECT_EQ(harness.world.journal,
                  c.signsOut ? QStringList{QStringLiteral("reset:credential_missing")} : QStringList());
        // Without a token in hand no status request is sent, whether or not the cached session is
        // still shown.
        EXPECT_EQ(harness.world.fetchCount, 0);

        // A keyring that could not tell is asked again at the next refresh.
        harness.world.keyringAnswer.reset();
        // The keyring now gives t1. The refresh signs in from both states, also for the rows that
        // were signed out at start-up.
        const SessionRefreshResult result = test::run(manager.refreshUserStatus(true));
        EXPECT_EQ(result.kind, Kind::authenticated);
        EXPECT_EQ(harness.world.fetchCount, 1);
        // Looks at the whole run, start-up and refresh together.
        EXPECT_FALSE(harness.world.journal.contains(QStringLiteral("deleteToken")));
    }
}

// The start-up waits for the keyring in the background. With no patience the session counts as
// ready before the token has been read, and the cached user fills the time in between.
TEST(SessionStartUp, AKeyringThatAnswersLateIsWaitedForWhileTheCachedSessionShows) {
    SessionHarness first;
    signedIn(first);
    SessionHarness harness;
    harness.settingsDatabase = first.settingsDatabase;
    harness.cacheDatabase = first.cacheDatabase;
    first.manager.reset();
    first.settings.reset();
    AsyncSignal unlocked;
    // Holds back the start-up read alone; the direct lookup in the fake doesn't wait for this
    // signal.
    harness.world.keyringGate = &unlocked;
    harness.world.token = QStringLiteral("t1");
    harness.world.answerUser(QStringLiteral("u1"));
    SessionManager& manager = harness.start();
    // The windows wait no longer than the patience (none here), and see the cached session.
    ASSERT_TRUE(test::waitUntil([&] { return manager.isSessionReady().get(); }));
    EXPECT_TRUE(manager.isLoggedIn().get());
    // Time for a request sent too early to show itself: with the keyring still silent there must
    // be neither a fetch nor a sign-out.
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(harness.world.fetchCount, 0);
    EXPECT_TRUE(harness.world.journal.isEmpty());
    // The keyring answers: the session is confirmed.
    unlocked.fire();
    // Both conditions are needed, because the fetch is counted when it starts, before its answer
    // has been taken in.
    ASSERT_TRUE(test::waitUntil([&] { return harness.world.fetchCount == 1 && !manager.isLoading().get(); }));
    EXPECT_TRUE(manager.isLoggedIn().get());
    EXPECT_EQ(manager.currentUser().get()->id, QStringLiteral("u1"));
}

// A refusal normally deletes the token. If the keyring couldn't hand it over, the refusal says
// nothing about the token itself, so the session ends on screen while the stored token stays for
// later.
TEST(SessionRefresh, ARefusalWhileTheKeyringCannotTellKeepsTheStoredToken) {
    SessionHarness harness;
    SessionManager& manager = signedIn(harness);
    harness.world.journal.clear();
    int expiries = 0;
    QObject::connect(&manager, &SessionManager::sessionExpired, [&] { ++expiries; });
    // The refused request went out without the token, which the keyring did not give.
    harness.world.keyringAnswer = CredentialStatus::timedOut;
    manager.endRejectedSession();
    EXPECT_FALSE(manager.isLoggedIn().get());
    EXPECT_EQ(expiries, 1);
    // A text of its own rather than the expired one, since the cause lies with the keyring.
    EXPECT_EQ(manager.errorMessage().get(), L(QStringLiteral("session.error.keyring_unreadable")));
    // The single entry shows the difference from an ordinary refusal, which would be followed by
    // deleteToken.
    EXPECT_EQ(harness.world.journal, QStringList{QStringLiteral("reset:session_expired")});
    EXPECT_EQ(harness.world.token, QStringLiteral("t1"));
}

// Settings that can't be read are set aside and begun anew, which also loses the installation
// marker. The start-up has to tell this from a fresh install, or it would delete a token that is
// still good.
TEST(SessionStartUp, AfterASettingsResetTheUserIsToldWhatWasKept) {
    // `token` and `history` are the two traces that can survive a reset; `noticeKey` is the text
    // for that combination.
    struct Case {
        bool token;
        bool history;
        const char* noticeKey;
    };
    const std::vector<Case> cases = {{true, true, "notice.settings_reset"},
                                     {true, false, "notice.settings_reset.sign_in_kept"},
                                     {false, true, "notice.settings_reset.history_kept"},
                                     {false, false, "notice.settings_reset.nothing_kept"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noticeKey);
        // The bytes break off in the middle of a value, so they don't parse. Given such bytes, the
        // harness writes no installation marker.
        SessionHarness harness(false, QStringLiteral("http://127.0.0.1:9"), QByteArray("{\"cut\": tr"));
        const auto keptAt = harness.settingsDatabase->unreadableFileKeptAt();
        ASSERT_TRUE(keptAt.has_value());
        // An empty file named by a UUID with the ending .json is enough to count as history; its
        // contents aren't needed for this.
        if (c.history) {
            QFile record(harness.historyRoot + QLatin1Char('/') +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json"));
            ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        }
        if (c.token) {
            harness.world.token = QStringLiteral("t1");
        }
        // Queued for the rows with a token, whose start-up refresh needs an answer.
        harness.world.answerUser(QStringLiteral("u1"));
        SessionManager& manager = harness.start();
        ASSERT_TRUE(test::waitUntil([&] { return manager.isSessionReady().get(); }));
        // The notice names the place where the old file was kept, so the user can still find it.
        EXPECT_EQ(harness.world.notices,
                  QStringList{AppSettings::settingsResetNoticeKey + QStringLiteral(": ") +
                              Localization::format(QLatin1String(c.noticeKey), {*keptAt})});
        // Either trace alone is enough, so of the four rows just the last gives false.
        EXPECT_EQ(manager.foundTracesOfEarlierSignIn(), c.token || c.history);
        // Not a fresh install: nothing was deleted.
        EXPECT_FALSE(harness.world.journal.contains(QStringLiteral("deleteToken")));
    }
}

// --- the edition that needs the user's consent to data processing ---

const QString consentEdition = QStringLiteral("cn.velquist.quorvane");

// In the consent edition a stored token may not be used before the user has agreed. The start-up
// removes it without sending a request and without announcing a logout.
TEST(SessionConsent, ALaunchWithoutConsentDropsTheTokenQuietly) {
    SessionHarness harness;
    // Must come before start(), which makes settings for the default edition if there are none
    // yet.
    harness.makeSettings(consentEdition);
    ASSERT_TRUE(harness.settings->requiresChinaDataConsent());
    harness.world.token = QStringLiteral("t1");
    int logouts = 0;
    SessionManager& manager = harness.start();
    QObject::connect(&manager, &SessionManager::userDidLogout, [&] { ++logouts; });
    // Ready inside start(): with the token dropped there is nothing to wait for.
    EXPECT_TRUE(manager.isSessionReady().get());
    test::spin(std::chrono::milliseconds(20));
    EXPECT_FALSE(harness.world.token.has_value());
    EXPECT_EQ(harness.world.fetchCount, 0);
    EXPECT_EQ(logouts, 0);
    EXPECT_FALSE(manager.isLoggedIn().get());
}

// Coming back from the browser doesn't count as consent. The exchange itself would succeed, yet
// the sign-in ends with an error, no status request and no stored token.
TEST(SessionConsent, BrowserSignInWithoutConsentEndsSignedOut) {
    SessionHarness harness;
    harness.makeSettings(consentEdition);
    SessionManager& manager = harness.start();
    harness.world.exchange = [](QString, QString) {
        BackendLoginResponse response;
        response.token = QStringLiteral("tk");
        return response;
    };
    // A fetch would succeed as well, so the refusal can't be put down to the backend.
    harness.world.answerUser(QStringLiteral("u1"));
    const auto error = test::run(manager.exchangeAppleWebAuthCode(QStringLiteral("c"), QStringLiteral("s")));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, BackendAPIError::authenticationRequired());
    EXPECT_EQ(harness.world.fetchCount, 0);
    EXPECT_FALSE(harness.world.token.has_value());
    // The two checks belong together: the value is false, and the key exists, so a refusal was
    // written and it isn't just a key that was left unset.
    EXPECT_FALSE(harness.settingsDatabase->boolValue(SessionManager::chinaDataConsentKey));
    EXPECT_TRUE(harness.settingsDatabase->contains(SessionManager::chinaDataConsentKey));
    EXPECT_FALSE(manager.isLoggedIn().get());
}

// --- account deletion ---

void writeTempFile(const QString& name) {
    // An ASSERT here leaves this helper alone, not the test that called it; the test goes on and
    // fails at its own checks.
    QFile file(AppPaths::privateTemporaryDirectory() + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

bool tempFileExists(const QString& name) {
    return QFile::exists(AppPaths::privateTemporaryDirectory() + QLatin1Char('/') + name);
}

// The backend can say in a status answer that the account is being deleted. The manager then takes
// the deletion as accepted and clears the account's data on this machine, with nothing shown as an
// error.
TEST(AccountDeletion, PendingOnTheStatusRequestLeavesNothingOfTheAccount) {
    SessionHarness harness;
    SessionManager& manager = signedIn(harness);
    manager.errorMessage(); // (no message before)
    // Puts the program's own clean-up in place of the fake's journal entry, so real files and
    // records are removed here.
    harness.world.clearDeletionData = [&] {
        SessionManager::clearDeletionDataDefault(*harness.settings, *harness.history,
                                                 AppPaths::privateTemporaryDirectory());
    };
    // Gives the history folder something that belongs to the account, which the check at the end
    // must no longer find.
    harness.history->beginRecord(QStringLiteral("text"), std::nullopt, QDateTime::currentDateTimeUtc());
    // Just names with both the prefix and the ending are to go: speech-1.m4a and speech-2.m4a. The
    // others each miss a part: speech-3.wav the ending, other-4.m4a the prefix, and speech- has
    // nothing after it.
    for (const char* name : {"speech-1.m4a", "speech-2.m4a", "speech-3.wav", "other-4.m4a", "speech-"}) {
        writeTempFile(QString::fromUtf8(name));
    }
    // Starts from 4 so that the check for 5 shows a step up by one and not a fixed value.
    harness.settingsDatabase->setInteger(4, SessionManager::deletionGenerationKey);
    int accepted = 0;
    QObject::connect(&manager, &SessionManager::accountDeletionAccepted, [&] { ++accepted; });

    harness.world.answers.clear();
    harness.world.answerError(BackendAPIError::coded(QStringLiteral("ACCOUNT_DELETION_PENDING")));
    const auto result = test::run(manager.refreshUserStatus(true));
    // signedOut, not failed: for the caller this is an expected end of the session.
    EXPECT_EQ(result.kind, Kind::signedOut);
    EXPECT_EQ(accepted, 1);
    EXPECT_FALSE(manager.isLoggedIn().get());
    EXPECT_FALSE(harness.world.token.has_value());
    EXPECT_FALSE(manager.errorMessage().get().has_value());
    EXPECT_FALSE(manager.accountDeletionError().get().has_value());
    EXPECT_FALSE(harness.cacheDatabase->contains(SessionManager::lastUserKey));
    EXPECT_FALSE(harness.settingsDatabase->contains(SessionManager::historyAccountIDKey));
    // The pending flag is set before the clean-up and taken back after it has succeeded, so false
    // here means that it ran to its end.
    EXPECT_FALSE(harness.settingsDatabase->boolValue(SessionManager::cleanupPendingKey));
    EXPECT_EQ(harness.settingsDatabase->integerValue(SessionManager::deletionGenerationKey), 5);
    EXPECT_FALSE(tempFileExists(QStringLiteral("speech-1.m4a")));
    EXPECT_FALSE(tempFileExists(QStringLiteral("speech-2.m4a")));
    EXPECT_TRUE(tempFileExists(QStringLiteral("speech-3.wav")));
    EXPECT_TRUE(tempFileExists(QStringLiteral("other-4.m4a")));
    EXPECT_TRUE(tempFileExists(QStringLiteral("speech-")));
    // Hidden files are listed too, as .lock would otherwise not show up and a hidden left-over
    // would go unnoticed.
    QStringList left = QDir(harness.historyRoot).entryList(QDir::Files | QDir::Hidden);
    // This marker has to stay behind: it records the deletion in the history folder.
    EXPECT_TRUE(left.contains(QStringLiteral("account-deleted"))) << left.join(u',').toStdString();
    // Takes out the files that may remain, so whatever is still in the list is data of the deleted
    // account.
    left.removeAll(QStringLiteral("account-deleted"));
    left.removeAll(QStringLiteral(".lock"));
    left.removeAll(QStringLiteral("retention"));
    EXPECT_TRUE(left.isEmpty()) << left.join(u',').toStdString();
}

// A clean-up that breaks off leaves its flag set, and the next launch takes it up again. It is
// still the same deletion, so the generation moves once and not at each attempt.
TEST(AccountDeletion, AFailedCleanUpStaysPendingAndRunsAgainWithoutAdvancing) {
    SessionHarness harness;
    SessionManager& manager = signedIn(harness);
    bool failRemoval = true;
    // Captures `failRemoval` by reference, so the test can change the outcome later without a new
    // function.
    harness.world.clearDeletionData = [&] {
        if (failRemoval) {
            throw FileError(QStringLiteral("speech-1.m4a"), QStringLiteral("busy"));
        }
    };
    harness.world.answers.clear();
    harness.world.answerError(BackendAPIError::coded(QStringLiteral("ACCOUNT_DELETED")));
    test::run(manager.refreshUserStatus(true));
    // The flag outlasts the failure, and the generation has gone from 0 to 1.
    EXPECT_TRUE(harness.settingsDatabase->boolValue(SessionManager::cleanupPendingKey));
    EXPECT_EQ(harness.settingsDatabase->integerValue(SessionManager::deletionGenerationKey), 1);
    EXPECT_EQ(manager.accountDeletionError().get(),
              FileError(QStringLiteral("speech-1.m4a"), QStringLiteral("busy")).localizedDescription());

    // The next launch runs the clean-up instead of restoring the session.
    failRemoval = false;
    // Takes over the databases with the pending flag but has a world of its own, whose clean-up
    // succeeds and leaves a journal entry.
    SessionHarness next;
    next.settingsDatabase = harness.settingsDatabase;
    next.cacheDatabase = harness.cacheDatabase;
    // Even with a token at hand, the pending clean-up comes first: no fetch is made and nobody is
    // signed in.
    next.world.token = QStringLiteral("t-other");
    harness.manager.reset();
    harness.settings.reset();
    SessionManager& relaunched = next.start();
    EXPECT_FALSE(relaunched.currentUser().get().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return relaunched.isSessionReady().get(); }));
    EXPECT_EQ(next.world.fetchCount, 0);
    EXPECT_FALSE(relaunched.isLoggedIn().get());
    EXPECT_FALSE(next.settingsDatabase->boolValue(SessionManager::cleanupPendingKey));
    // Still 1, because the flag was already set when the clean-up was repeated.
    EXPECT_EQ(next.settingsDatabase->integerValue(SessionManager::deletionGenerationKey), 1);
    EXPECT_TRUE(next.world.journal.contains(QStringLiteral("clearDeletionData")));
}

// The token has to be gone before the rest of the data is cleared. If it survives, the clean-up
// stops there and stays pending, so a later run can begin again.
TEST(AccountDeletion, ASurvivingTokenFailsTheCleanUp) {
    SessionHarness harness;
    SessionManager& manager = signedIn(harness);
    harness.world.tokenSurvivesDeletion = true;
    test::run(manager.finishAccountDeletionCleanup());
    EXPECT_TRUE(harness.settingsDatabase->boolValue(SessionManager::cleanupPendingKey));
    // Shows where it stopped: the step after the token's deletion was not reached.
    EXPECT_FALSE(harness.world.journal.contains(QStringLiteral("clearDeletionData")));
    EXPECT_EQ(manager.accountDeletionError().get(),
              BackendAPIError::unknownError(QString()).localizedDescription());
}

// Data of a deleted account must be gone before the next one signs in. The clean-up also removes
// the token, so run after the save it would undo the new sign-in.
TEST(AccountDeletion, ASignInFirstFinishesAPendingCleanUp) {
    SessionHarness harness;
    // Written before start(), so the start-up finishes one clean-up already; the test then needs a
    // second pending one for the sign-in to meet.
    harness.settingsDatabase->setBool(true, SessionManager::cleanupPendingKey);
    SessionManager& manager = harness.start();
    ASSERT_TRUE(test::waitUntil([&] { return manager.isSessionReady().get(); }));
    // Make it pending again, as if the start-up clean-up had been interrupted.
    harness.settingsDatabase->setBool(true, SessionManager::cleanupPendingKey);
    // Drops the start-up's own clearDeletionData entry, which would otherwise satisfy the order
    // check below.
    harness.world.journal.clear();
    harness.world.exchange = [](QString, QString) {
        BackendLoginResponse response;
        response.token = QStringLiteral("tk");
        return response;
    };
    harness.world.answerUser(QStringLiteral("u2"));
    const auto error = test::run(manager.exchangeAppleWebAuthCode(QStringLiteral("c"), QStringLiteral("s")));
    EXPECT_FALSE(error.has_value());
    ASSERT_GE(harness.world.journal.size(), 2);
    // Compares positions in the journal: the clearing has to stand before the new token's saving.
    EXPECT_LT(harness.world.journal.indexOf(QStringLiteral("clearDeletionData")),
              harness.world.journal.indexOf(QStringLiteral("saveToken")));
    EXPECT_TRUE(manager.isLoggedIn().get());
}

// The stored form is fixed at five keys, and reading it back needs all of them.
TEST(AccountDeletionReceipt, EncodesExactlyItsFiveKeys) {
    AccountDeletionReceipt receipt{QStringLiteral("r1"), QStringLiteral("secret"), QStringLiteral("u1"), true,
                                   false};
    const QJsonObject object = json::parseObject(receipt.encode());
    // QJsonObject lists its keys in alphabetical order, so the expected list is sorted and doesn't
    // follow the order of the fields.
    EXPECT_EQ(object.keys(), (QStringList{QStringLiteral("accepted"), QStringLiteral("localCleanupComplete"),
                                          QStringLiteral("receiptSecret"), QStringLiteral("requestId"),
                                          QStringLiteral("userId")}));
    // The two flags have different values, so a mix-up between them would show after the round
    // trip.
    const auto back = AccountDeletionReceipt::decode(receipt.encode());
    EXPECT_EQ(back.receiptSecret, QStringLiteral("secret"));
    EXPECT_TRUE(back.accepted);
    EXPECT_FALSE(back.localCleanupComplete);
    // The text lacks localCleanupComplete. Decoding must throw rather than take false for it, so a
    // damaged receipt isn't read as a valid one.
    EXPECT_NE(test::thrownBy([] {
                  AccountDeletionReceipt::decode(
                      R"({"requestId":"r","receiptSecret":"s","userId":"u","accepted":true})");
              }),
              nullptr);
    EXPECT_TRUE(AccountDeletionReceipt::keychainAccount().startsWith(
        QStringLiteral("com.quorvane.accountDeletion.")));
}

// The generation moves when the flag goes from off to on, not whenever true is written. Traced:
// true gives 1, true again stays at 1, false changes nothing, and the next true gives 2.
TEST(AccountDeletionFlags, OnlyTheFirstPendingAdvancesTheGeneration) {
    auto db = JsonFileDefaultsDatabase::open(QStringLiteral("session-test-flags"));
    // The suite's name is fixed, so a file from an earlier run could still hold a flag or a count;
    // the test has to begin at 0.
    db->removePersistentDomain();
    SessionManager::setAccountDeletionCleanupPending(*db, true);
    SessionManager::setAccountDeletionCleanupPending(*db, true);
    EXPECT_EQ(db->integerValue(SessionManager::deletionGenerationKey), 1);
    SessionManager::setAccountDeletionCleanupPending(*db, false);
    SessionManager::setAccountDeletionCleanupPending(*db, true);
    EXPECT_EQ(db->integerValue(SessionManager::deletionGenerationKey), 2);
    EXPECT_TRUE(db->boolValue(SessionManager::cleanupPendingKey));
}

} // namespace
} // namespace quorvane
