// The whole sign-in road against the local backend, with the program's own services and
// default session operations; only the browser is a fake. The credential store is the one of
// the unit-test mode (in memory), chosen before anything asks for it.
#include "RecordingUrlOpener.h"
#include "SessionHarness.h"
#include "localbackend/LocalBackendFixture.h"
#include "session/AccountDeletionReceipt.h"
#include "session/AuthSessionModel.h"
#include "session/DisplayNameEditorModel.h"

#include "core/Clock.h"
#include "core/Files.h"
#include "core/Localization.h"
#include "shared/AnalyticsService.h"
#include "shared/KeychainHelper.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

// The initialiser runs during static initialisation, before gtest builds a fixture, and the
// fixture's first member already fetches the credential store. The last argument of setenv
// replaces values inherited from the shell. SetUp asserts the result.
const bool memoryCredentials = [] {
    ::setenv("QUORVANE_MAC_UNIT_TEST_MODE", "1", 1);
    ::setenv("XCTestBundlePath", "SignInRoadTest", 1);
    return true;
}();

using test::LocalBackendFixture;
using test::SessionHarness;

// What a browser does with the authorisation page: load it and take the redirect's target.
QString followAuthorizationPage(const QUrl& page) {
    QNetworkAccessManager network;
    QNetworkRequest request(page);
    // The answer is a redirect to the program's own URL scheme, which a network manager cannot
    // load. With the manual policy the 302 itself is the finished reply, so its Location header
    // can be read.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    // Header and status exist only once the reply has finished. If the wait gives up, the missing
    // status attribute converts to 0 and the check for 302 below fails.
    test::waitUntil([&] { return reply->isFinished(); });
    const QString location = QString::fromUtf8(reply->rawHeader("Location"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    // An EXPECT, because ASSERT macros return without a value and do not compile in a function
    // that returns a QString. The caller checks the returned text itself.
    EXPECT_EQ(status, 302);
    return location;
}

// The target is compared as a whole, so a request to the same path with a query string would not
// be counted.
int countRequests(LocalBackendFixture& backend, const QByteArray& method, const QByteArray& path) {
    int count = 0;
    for (const auto& request : backend.receivedRequests()) {
        if (request.method == method && request.target == path) {
            ++count;
        }
    }
    return count;
}

// gtest builds a new fixture for each test, so backend, services and session start afresh. The
// credential store is only referenced, not owned, which is why SetUp clears its token.
class SignInRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs against the
        // wrong credential store or a backend that did not start.
        ASSERT_TRUE(memoryCredentials);
        ASSERT_TRUE(backend.isRunning()) << backend.startError().toStdString();
        // The token must go before the session manager is built below. One left by an earlier test
        // in the same process could otherwise make the session begin signed in.
        KeychainHelper::remove(credentials, SessionManager::tokenAccount);
        harness = std::make_unique<SessionHarness>(false, backend.baseUrl());
        // The program's own token reader: over the credential store the session writes.
        NetworkClient::Options options;
        const QString base = backend.baseUrl();
        // The lambda keeps its own copy of the address, so it stays usable after the local
        // variable is gone.
        options.baseURL = [base] { return base; };
        options.readToken = KeychainHelper::reader(credentials);
        network = std::make_unique<NetworkClient>(options);
        // Both services are built on the same client, so it has to exist first and outlive them.
        // Sharing it also gives their requests the same address and token reader.
        auth = std::make_unique<AuthService>(*network);
        users = std::make_unique<UserService>(*network);
        harness->makeSettings();
        // The default operations work on exactly the objects that the manager receives below.
        // Different instances would let one side write a token, setting or history entry that the
        // other never sees.
        const SessionManagerServices services{
            .appSettings = *harness->settings,
            .authService = *auth,
            .userService = *users,
            .historyStore = *harness->history,
            .analytics = analytics,
            .credentials = credentials,
            .notices = harness->notices,
        };
        manager = std::make_unique<SessionManager>(SessionManager::Dependencies{
            .appSettings = *harness->settings,
            .userService = *users,
            .historyStore = *harness->history,
            .credentials = credentials,
            .operations = SessionManagerOperations::over(services),
            .runtimeMode = ApplicationRuntimeMode::normal,
            .sessionCacheDefaults = harness->cacheDatabase,
        });
        // The manager becomes ready some time after its construction. Waiting here means that the
        // model and the test bodies start from a settled session.
        ASSERT_TRUE(test::waitUntil([&] { return manager->isSessionReady().get(); }));
        model = std::make_unique<AuthSessionModel>(AuthSessionModel::Dependencies{
            .sessionManager = *manager,
            .authService = *auth,
            .urlOpener = browser,
            .clock = Clock::system(),
            .capture =
                [this](AnalyticsEvent event, AnalyticsSurface surface,
                       const AnalyticsProperties& properties) {
                    analytics.capture(event, surface, properties);
                },
        });
    }

    // Start, read the page the browser got, hand over a foreign callback and then the right one.
    void signInThroughTheBrowser() {
        // The attempt passes through the backend first: once the phase is awaitingCallback, the
        // page has been handed to the browser, so exactly one opened address can be checked
        // without another wait.
        model->startAppleSignIn(AuthSignInSource::signedOut);
        ASSERT_TRUE(test::waitUntil(
            [&] { return model->activeSignInPhase() == AuthAttemptPhase::awaitingCallback; }));
        ASSERT_EQ(browser.opened.size(), 1);
        const QString callback = followAuthorizationPage(browser.opened.first());
        ASSERT_TRUE(callback.startsWith(QStringLiteral("quorvane://auth/apple/callback?")))
            << callback.toStdString();

        QString foreign = callback;
        foreign.replace(QStringLiteral("state=local-state"), QStringLiteral("state=other-state"));
        // Guards the replacement above. If the backend used a state other than local-state,
        // nothing would be replaced and the "foreign" callback would really be the right one.
        ASSERT_NE(foreign, callback);
        model->handleCallbackURL(foreign);
        // A callback with another state must neither end the attempt nor send its code to the
        // exchange. The right callback can then still finish the same attempt.
        EXPECT_EQ(model->activeSignInPhase(), AuthAttemptPhase::awaitingCallback);
        EXPECT_EQ(countRequests(backend, "POST", "/auth/apple/web/exchange"), 0);

        model->handleCallbackURL(callback);
        // An empty phase says only that the attempt is over, not that it succeeded. The single
        // exchange request and the logged-in session are therefore checked separately.
        ASSERT_TRUE(test::waitUntil([&] { return !model->activeSignInPhase().has_value(); }));
        EXPECT_EQ(countRequests(backend, "POST", "/auth/apple/web/exchange"), 1);
        ASSERT_TRUE(manager->isLoggedIn().get());
    }

    // Members are built in this order and destroyed in reverse. The model goes before the manager
    // it refers to, the manager before the services and the harness, and the backend outlives its
    // clients. Keep a new member below whatever it refers to.
    CredentialDataStoring& credentials = test::inMemoryCredentials();
    LocalBackendFixture backend;
    // The program's analytics facade without a client: nothing leaves the machine.
    AnalyticsService analytics{AnalyticsService::Dependencies{}};
    std::unique_ptr<SessionHarness> harness;
    std::unique_ptr<NetworkClient> network;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<UserService> users;
    std::unique_ptr<SessionManager> manager;
    test::RecordingUrlOpener browser;
    std::unique_ptr<AuthSessionModel> model;
};

TEST_F(SignInRoad, BrowserSignInStoresTheTokenAndRefreshesOnceAtATime) {
    signInThroughTheBrowser();
    const auto token = KeychainHelper::string(credentials, SessionManager::tokenAccount);
    ASSERT_TRUE(token.has_value());
    EXPECT_TRUE(token->startsWith(QStringLiteral("local-token-")));
    EXPECT_EQ(manager->currentUser().get()->id, QStringLiteral("local-user-1"));
    // The settings also record whose history is stored locally. The deletion test below expects
    // this key to disappear.
    EXPECT_EQ(harness->settingsDatabase->string(SessionManager::historyAccountIDKey),
              QStringLiteral("local-user-1"));
    // The start and the exchange go without the token; the status request carries it.
    for (const auto& request : backend.receivedRequests()) {
        const bool authenticated = request.header("Authorization").has_value();
        // Comparing two booleans checks both directions: a status request without the token fails,
        // and so does any other request that carries it.
        EXPECT_EQ(authenticated, request.target == "/user/status") << request.target.toStdString();
        if (authenticated) {
            EXPECT_EQ(*request.header("Authorization"), "Bearer " + token->toUtf8());
        }
    }

    // Clearing the log drops the status request made during sign-in, so the count below covers
    // only the three refreshes.
    ASSERT_TRUE(backend.clearReceivedRequests());
    // All three refreshes are started before the first is awaited, so they overlap. Awaiting each
    // one before starting the next would not test the sharing.
    auto a = manager->refreshUserStatus(true);
    auto b = manager->refreshUserStatus(false);
    auto c = manager->refreshUserStatus(true);
    EXPECT_EQ(test::run(std::move(a)).kind, SessionRefreshResult::Kind::authenticated);
    EXPECT_EQ(test::run(std::move(b)).kind, SessionRefreshResult::Kind::authenticated);
    EXPECT_EQ(test::run(std::move(c)).kind, SessionRefreshResult::Kind::authenticated);
    // One request answers three callers, although they pass different arguments.
    EXPECT_EQ(countRequests(backend, "GET", "/user/status"), 1);

    // The backend refuses the token: signed out with the expired text, the token gone.
    LocalBackendFixture::Failure refused;
    refused.mode = QStringLiteral("error_body");
    refused.status = 401;
    refused.code = QStringLiteral("UNAUTHORIZED");
    // The failure has to be armed before the refresh that is meant to meet it.
    ASSERT_TRUE(backend.failNext(QStringLiteral("/user/status"), refused));
    test::run(manager->refreshUserStatus(false));
    EXPECT_FALSE(manager->isLoggedIn().get());
    EXPECT_FALSE(KeychainHelper::string(credentials, SessionManager::tokenAccount).has_value());
    EXPECT_EQ(manager->errorMessage().get(), L(QStringLiteral("session.error.expired")));
    // The manager's message can be read as soon as the refresh returns, but the model may take it
    // over later, so this check waits.
    ASSERT_TRUE(test::waitUntil(
        [&] { return model->errorMessage.get() == L(QStringLiteral("session.error.expired")); }));
    EXPECT_EQ(model->accountConnectionState.get(), AccountConnectionState::signedOut);
}

TEST_F(SignInRoad, TheEditorSavesTheTrimmedNameThroughTheBackend) {
    signInThroughTheBrowser();
    ASSERT_TRUE(backend.clearReceivedRequests());
    auto editor = std::make_shared<DisplayNameEditorModel>();
    editor->present(manager->currentUser().get()->resolvedDisplayName());
    // Only the outer spaces and the line break are trimmed. The two spaces between the names must
    // survive: "  Ada  Lovelace \n" becomes "Ada  Lovelace".
    editor->draftName.set(QStringLiteral("  Ada  Lovelace \n"));
    test::run(editor->save(*model));
    EXPECT_FALSE(editor->isPresented.get());
    const auto requests = backend.receivedRequests();
    // The PATCH is the only request, so the manager has the new name without asking for the status
    // again.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().method, "PATCH");
    EXPECT_EQ(requests.first().target, "/user/profile");
    // Comparing parsed objects keeps the check independent of the spacing in the body, while an
    // additional field would still fail it.
    EXPECT_EQ(json::parseObject(requests.first().body), (QJsonObject{{"display_name", "Ada  Lovelace"}}));
    EXPECT_EQ(manager->currentUser().get()->displayName, QStringLiteral("Ada  Lovelace"));
    // The cached copy of the user has to change along with the one in memory, or the old name
    // would come back whenever the cache is read.
    const auto cached = manager->readCachedValue(SessionManager::lastUserKey);
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(User::fromJson(json::parseObject(*cached)).displayName, QStringLiteral("Ada  Lovelace"));
}

TEST_F(SignInRoad, AcceptedDeletionLeavesNothingOfTheAccount) {
    signInThroughTheBrowser();
    const QString temp = AppPaths::privateTemporaryDirectory();
    // Two files carry the speech- prefix and must be deleted. The third shows that the cleanup
    // does not empty the whole directory. Each file is closed, and stays empty, when its QFile
    // leaves the loop body.
    for (const char* name : {"speech-A.m4a", "speech-B.m4a", "keep.m4a"}) {
        QFile file(temp + QLatin1Char('/') + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    harness->history->beginRecord(QStringLiteral("a text"), std::nullopt, QDateTime::currentDateTimeUtc());
    // The last two values are accepted and localCleanupComplete, as the checks at the end show.
    // The cleanup is expected to turn only the second one to true.
    const AccountDeletionReceipt receipt{QStringLiteral("req-1"), QStringLiteral("secret-1"),
                                         QStringLiteral("local-user-1"), true, false};
    ASSERT_TRUE(receipt.save(credentials));
    // Read before the refresh, because the test expects an increase by exactly one and not a fixed
    // number.
    const qint64 generation = harness->settingsDatabase->integerValue(SessionManager::deletionGenerationKey);
    int accepted = 0;
    QObject::connect(manager.get(), &SessionManager::accountDeletionAccepted, [&] { ++accepted; });

    LocalBackendFixture::Failure deletion;
    deletion.mode = QStringLiteral("error_body");
    deletion.status = 403;
    deletion.code = QStringLiteral("ACCOUNT_DELETION_PENDING");
    ASSERT_TRUE(backend.failNext(QStringLiteral("/user/status"), deletion));
    // An ordinary status refresh discovers the deletion. The answer's code makes the difference:
    // the refused token in the first test leaves an error text, while this one erases the local
    // data without any error.
    const auto result = test::run(manager->refreshUserStatus(true));

    EXPECT_EQ(result.kind, SessionRefreshResult::Kind::signedOut);
    EXPECT_EQ(accepted, 1);
    EXPECT_FALSE(manager->isLoggedIn().get());
    EXPECT_FALSE(manager->errorMessage().get().has_value());
    EXPECT_FALSE(manager->accountDeletionError().get().has_value());
    EXPECT_FALSE(KeychainHelper::string(credentials, SessionManager::tokenAccount).has_value());
    EXPECT_FALSE(harness->cacheDatabase->contains(SessionManager::lastUserKey));
    EXPECT_FALSE(harness->settingsDatabase->contains(SessionManager::historyAccountIDKey));
    // A flag still set here would mean that the cleanup had been left half done.
    EXPECT_FALSE(harness->settingsDatabase->boolValue(SessionManager::cleanupPendingKey));
    EXPECT_EQ(harness->settingsDatabase->integerValue(SessionManager::deletionGenerationKey), generation + 1);
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("/speech-A.m4a")));
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("/speech-B.m4a")));
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("/keep.m4a")));
    // Hidden is needed for .lock, since names with a leading dot are otherwise left out of the
    // listing and stray hidden files would go unnoticed.
    QStringList left = QDir(harness->historyRoot).entryList(QDir::Files | QDir::Hidden);
    // removeAll returns how many entries it removed, so this both requires the account-deleted
    // marker and takes it off the list. The two names below may be present or absent, so their
    // counts are ignored.
    EXPECT_TRUE(left.removeAll(QStringLiteral("account-deleted")) == 1) << left.join(u',').toStdString();
    left.removeAll(QStringLiteral(".lock"));
    left.removeAll(QStringLiteral("retention"));
    EXPECT_TRUE(left.isEmpty()) << left.join(u',').toStdString();
    // The receipt now says the local part is done, everything else unchanged.
    const auto stored = AccountDeletionReceipt::loadStored(credentials);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->requestId, receipt.requestId);
    EXPECT_EQ(stored->receiptSecret, receipt.receiptSecret);
    EXPECT_EQ(stored->userId, receipt.userId);
    EXPECT_TRUE(stored->accepted);
    EXPECT_TRUE(stored->localCleanupComplete);
    // The account name contains the backend's address, which keeps receipts of different backends
    // apart.
    EXPECT_TRUE(AccountDeletionReceipt::keychainAccount().endsWith(NetworkClient::baseURL()));
    // The history refuses new records until a new sign-in succeeds.
    EXPECT_NE(test::thrownBy([&] {
                  harness->history->beginRecord(QStringLiteral("x"), std::nullopt,
                                                QDateTime::currentDateTimeUtc());
              }),
              nullptr);
}

} // namespace
} // namespace quorvane
