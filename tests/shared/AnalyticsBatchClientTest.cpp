// The batch sender against a loopback peer: what one batch carries, the identity it keeps, and
// what a failed send does.
#include "shared/AnalyticsBatchClient.h"
#include "localbackend/ScriptedHttpServer.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "shared/AnalyticsService.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::httpAnswer;
using test::ScriptedHttpServer;

// Each test gets its own loopback server and a store whose domain is shared by all tests here.
// Clients are locals of the test bodies, so they are gone before TearDown runs, while their
// replies may still be waiting for an answer.
class AnalyticsBatchClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.analytics-identity"));
        // The domain name is the same for each test, and a client takes its ids from the store.
        // Without this clearing, a user id stored by one test would become the starting identity
        // of the next.
        store->removePersistentDomain();
        server.setAnswer(httpAnswer(200, {}, "{\"status\":1}"));
    }

    // A test ends only once every batch it sent has its answer: a reply still running would be
    // answered during the next test, or cut off at exit. The client's replies live under the
    // application object until they finish.
    void TearDown() override {
        EXPECT_TRUE(test::waitUntil(
            [] { return QCoreApplication::instance()->findChildren<QNetworkReply*>().isEmpty(); }));
    }

    AnalyticsClientConfiguration configuration(const QString& host) {
        AnalyticsClientConfiguration c;
        c.projectToken = QStringLiteral("phc_test_token");
        c.host = host;
        // The real sanitiser is wired in, so the tests see what would leave the program: "text" is
        // dropped while "platform" passes.
        c.beforeSend = [](const QString&, const AnalyticsProperties& p) {
            return AnalyticsService::sanitizeProperties(p);
        };
        return c;
    }

    // The batches received so far, decoded.
    std::vector<QJsonObject> batches() const {
        std::vector<QJsonObject> result;
        for (const QByteArray& raw : server.requests()) {
            // The JSON body starts after the blank line that ends the HTTP head, hence the 4
            // characters past the start of "\r\n\r\n". Entries keep the order of requests(), so
            // batches()[1] belongs to the second request.
            result.push_back(QJsonDocument::fromJson(raw.mid(raw.indexOf("\r\n\r\n") + 4)).object());
        }
        return result;
    }

    std::shared_ptr<JsonFileDefaultsDatabase> store;
    ScriptedHttpServer server;
};

TEST_F(AnalyticsBatchClientTest, FlushSendsOneBatchOfCleanedEvents) {
    AnalyticsBatchClient client(store);
    // The added slash checks how host and path are joined: the request line must still read
    // "/batch/", without a doubled slash.
    client.setup(configuration(server.baseUrl() + "/"));
    client.capture("app_opened", {{"platform", "mac"}, {"text", "private words"}});
    client.capture("mac_hotkey_triggered", {});
    EXPECT_EQ(client.queuedEventCount(), 2);
    client.flush();
    // This is an ASSERT because the lines below index the first request and would read out of
    // range if none had arrived.
    ASSERT_TRUE(
        test::waitUntil([&] { return !server.requests().isEmpty() && client.queuedEventCount() == 0; }));
    EXPECT_TRUE(server.requests()[0].startsWith("POST /batch/ HTTP/1.1\r\n"));
    const auto batch = batches()[0];
    EXPECT_EQ(batch.value("api_key").toString(), "phc_test_token");
    const QJsonArray events = batch.value("batch").toArray();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].toObject().value("event").toString(), "app_opened");
    // The whole object is compared, so this also fails if the client adds a property of its own.
    EXPECT_EQ(events[0].toObject().value("properties").toObject(), (QJsonObject{{"platform", "mac"}}));
    EXPECT_EQ(events[0].toObject().value("distinct_id").toString(), client.anonymousId());
    EXPECT_FALSE(events[0].toObject().value("uuid").toString().isEmpty());
}

TEST_F(AnalyticsBatchClientTest, IdentityIsKeptResetAndRemembered) {
    QString anonymous;
    {
        AnalyticsBatchClient client(store);
        client.setup(configuration(server.baseUrl()));
        anonymous = client.anonymousId();
        EXPECT_EQ(client.distinctId(), anonymous);
        // Identifying queues an "$identify" event that carries both ids, the new one as
        // distinct_id and the earlier one as anon_distinct_id. That pair is what ties the events
        // sent before to the user.
        client.identify("user-1", {});
        EXPECT_EQ(client.distinctId(), "user-1");
        client.flush();
        ASSERT_TRUE(test::waitUntil([&] { return !server.requests().isEmpty(); }));
        const QJsonObject identify = batches()[0].value("batch").toArray()[0].toObject();
        EXPECT_EQ(identify.value("event").toString(), "$identify");
        EXPECT_EQ(identify.value("anon_distinct_id").toString(), anonymous);
        EXPECT_EQ(identify.value("distinct_id").toString(), "user-1");
    }
    {
        // A restart still holds the identified identity.
        AnalyticsBatchClient client(store);
        // There is no setup call in this block: the ids come from the store alone and are there
        // before a host or token is known.
        EXPECT_EQ(client.distinctId(), "user-1");
        EXPECT_EQ(client.anonymousId(), anonymous);
        client.reset();
        // A reset must draw a new anonymous id. Keeping the old one would join the next user's
        // events to the previous user.
        EXPECT_NE(client.anonymousId(), anonymous);
        EXPECT_EQ(client.distinctId(), client.anonymousId());
    }
    // A third client on the same store shows that the reset was written there and did not only
    // change the client in memory.
    AnalyticsBatchClient afterReset(store);
    EXPECT_EQ(afterReset.distinctId(), afterReset.anonymousId());
}

TEST_F(AnalyticsBatchClientTest, FailedSendKeepsTheEventsForTheNextFlush) {
    server.setAnswer(httpAnswer(503, {}, {}));
    AnalyticsBatchClient client(store);
    client.setup(configuration(server.baseUrl()));
    client.capture("app_opened", {});
    client.flush();
    // The count is already 1 before the flush, so on its own it would prove nothing. The request
    // has to be seen first.
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return client.queuedEventCount() == 1; }));
    server.setAnswer(httpAnswer(200, {}, {}));
    client.flush();
    ASSERT_TRUE(
        test::waitUntil([&] { return client.queuedEventCount() == 0 && server.requests().size() == 2; }));
    // One event in the second batch means the failed send neither lost it nor queued it twice.
    EXPECT_EQ(batches()[1].value("batch").toArray().size(), 1);
}

TEST_F(AnalyticsBatchClientTest, OnlySafeHostsAndBuiltInTokensTurnItOn) {
    // Plain http passes only for the loopback addresses, IPv4 or IPv6. The same scheme with a
    // named host is refused, and so is ftp even on loopback.
    const std::vector<std::pair<const char*, bool>> hosts{
        {"https://ingest.example.invalid", true}, {"http://127.0.0.1:9", true}, {"http://[::1]:9", true},
        {"http://ingest.example.invalid", false}, {"ftp://127.0.0.1", false},   {"", false},
    };
    for (const auto& [host, ok] : hosts) {
        EXPECT_EQ(AnalyticsBatchClient::isAcceptableHost(QUrl(host)), ok) << host;
    }
    AnalyticsBatchClient client(store);
    client.setup(configuration("http://ingest.example.invalid"));
    client.capture("app_opened", {});
    // With a refused host, capture drops the event instead of holding it for a later setup.
    EXPECT_EQ(client.queuedEventCount(), 0);
    // This build carries no project token: analytics stay off.
    EXPECT_NE(dynamic_cast<NullAnalyticsClient*>(AnalyticsBatchClient::fromBuildSettings().get()), nullptr);
}

TEST_F(AnalyticsBatchClientTest, QueueIsBoundedAndFullBatchesGoOnTheirOwn) {
    server.setAnswer(httpAnswer(500, {}, {}));
    AnalyticsBatchClient client(store);
    client.setup(configuration(server.baseUrl()));
    // Goes 50 events past the limit while the server answers 500, so failed batches cannot relieve
    // the queue by being accepted.
    for (int i = 0; i < AnalyticsBatchClient::maxQueuedEvents + 50; ++i) {
        client.capture("app_opened", {});
    }
    EXPECT_LE(client.queuedEventCount(), AnalyticsBatchClient::maxQueuedEvents);
    // A full batch was sent without anyone flushing.
    ASSERT_TRUE(test::waitUntil([&] { return !server.requests().isEmpty(); }));
}

} // namespace
} // namespace quorvane
