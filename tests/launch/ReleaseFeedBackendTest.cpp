// The release-feed updater against the local backend over the real network client: the
// answers a check must tell apart, and the answers that must change nothing.

#include "backend/NetworkClient.h"
#include "launch/ReleaseFeed.h"
#include "launch/ReleaseFeedUpdater.h"
#include "launch/UpdateController.h"
#include "localbackend/LocalBackendFixture.h"
#include "support/FakeClock.h"
#include "support/TestSupport.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"

#include <gtest/gtest.h>

namespace quorvane::test {
namespace {

using Kind = UpdateCheckResult::Kind;

// Runs update checks over HTTP against a local backend and compares the results with what the
// backend was told to answer. SetUp() points a real network client at the backend, and check()
// builds a fresh updater and controller over that client, starts one check and waits for it to
// end. A test therefore sets the backend's answer first and calls check() afterwards. The defaults
// and the clock are shared by the checks within one test.
class ReleaseFeedBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.isRunning()) << backend.startError().toStdString();
        NetworkClient::Options options;
        const QString base = backend.baseUrl();
        // The address is captured by value, so the client does not reach back into the fixture for
        // it.
        options.baseURL = [base] { return base; };
        // There is no token to read, which is why the request must arrive without an Authorization
        // header.
        options.readToken = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        // Shorter than the 15 seconds that check() waits, so a backend that hangs ends as a failed
        // check and not as a test that gave up waiting.
        options.requestTimeout = std::chrono::seconds(10);
        options.resourceTimeout = std::chrono::seconds(10);
        client = std::make_unique<NetworkClient>(options);
    }

    // One user-initiated check against the backend as it stands; returns its result.
    UpdateCheckResult check(const QString& currentVersion = QStringLiteral("0.1.0")) {
        ReleaseFeedUpdater::Dependencies deps;
        deps.fetchFeed = ReleaseFeedUpdater::feedThrough(*client);
        deps.currentVersion = currentVersion;
        deps.defaults = &defaults;
        deps.clock = &clock;
        // Leaves the user's check as the one request; a scheduled one would break the count of
        // received requests.
        defaults.setBool(false, ReleaseFeedUpdater::automaticChecksKey);
        UpdateController controller(std::make_unique<ReleaseFeedUpdater>(std::move(deps)));
        controller.start();
        controller.checkForUpdates();
        const bool finished = waitUntil(
            [&] {
                const Kind kind = controller.updater().lastCheck().get().kind;
                // Both states mean that there is no result yet: none before a check has begun,
                // checking while it runs.
                return kind != Kind::checking && kind != Kind::none;
            },
            std::chrono::seconds(15));
        EXPECT_TRUE(finished);
        // Returned by value, because the controller and its updater are destroyed at the end of
        // this function.
        return controller.updater().lastCheck().get();
    }

    LocalBackendFixture backend{0};
    // Declared after backend, so the client is destroyed before the server it talks to.
    std::unique_ptr<NetworkClient> client;
    InMemoryDefaultsDatabase defaults;
    FakeClock clock;
};

TEST_F(ReleaseFeedBackendTest, TheDefaultFeedIsThisBuildsVersion) {
    const UpdateCheckResult result = check();
    EXPECT_EQ(result.kind, Kind::upToDate);
    EXPECT_EQ(result.version, QStringLiteral("0.1.0"));
    // A page is named when there is something to update to; an up-to-date result leaves it empty
    // although the feed contains one.
    EXPECT_TRUE(result.releasePage.isEmpty());
    const auto requests = backend.receivedRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, QByteArray("GET"));
    EXPECT_EQ(requests[0].target, ReleaseFeedEntry::path.toUtf8());
    EXPECT_FALSE(requests[0].header("Authorization").has_value()) << "the feed needs no sign-in";
}

TEST_F(ReleaseFeedBackendTest, ANewerVersionNamesItsReleasePage) {
    // The extra notes key must not disturb decoding.
    ASSERT_TRUE(backend.setReleaseFeedAnswer(
        R"({"version":"0.2.0","release_page":"https://quorvane.app/releases/0.2.0","notes":"Faster panels"})"));
    const UpdateCheckResult result = check();
    EXPECT_EQ(result.kind, Kind::updateAvailable);
    EXPECT_EQ(result.version, QStringLiteral("0.2.0"));
    EXPECT_EQ(result.releasePage, QUrl(QStringLiteral("https://quorvane.app/releases/0.2.0")));
}

TEST_F(ReleaseFeedBackendTest, TheSameVersionIsUpToDate) {
    ASSERT_TRUE(
        backend.setReleaseFeedAnswer(R"({"version":"1.4.2","release_page":"https://quorvane.app/r"})"));
    const UpdateCheckResult result = check(QStringLiteral("1.4.2"));
    EXPECT_EQ(result.kind, Kind::upToDate);
    EXPECT_EQ(result.version, QStringLiteral("1.4.2"));
    EXPECT_TRUE(result.releasePage.isEmpty());
}

// Feeds that do not read as a release: each ends as a failed check that names no page.
TEST_F(ReleaseFeedBackendTest, BrokenOrUnsafeFeedsFailTheCheck) {
    struct Case {
        const char* name;
        QByteArray body;
    };
    // The bodies fail at different stages: the first two do not parse as JSON, the third has a
    // version with trailing text, and the last two have a page that is not https.
    const Case cases[] = {
        {"broken feed", R"({"version":"0.2.0","release_page":)"},
        {"not JSON", "<html><body>Maintenance</body></html>"},
        {"not a version", R"({"version":"0.2.0; rm -rf ~","release_page":"https://quorvane.app/r"})"},
        {"page not https", R"({"version":"0.2.0","release_page":"http://quorvane.app/releases/0.2.0"})"},
        {"page on another scheme", R"({"version":"0.2.0","release_page":"file:///usr/bin/quorvane"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(backend.setReleaseFeedAnswer(c.body));
        const UpdateCheckResult result = check();
        EXPECT_EQ(result.kind, Kind::failed);
        // The version stays empty even where the feed held a readable one, as in the two cases
        // with a refused page.
        EXPECT_TRUE(result.version.isEmpty());
        EXPECT_TRUE(result.releasePage.isEmpty());
    }
}

TEST_F(ReleaseFeedBackendTest, AnErrorStatusFailsTheCheck) {
    LocalBackendFixture::Failure failure;
    failure.mode = QStringLiteral("error_body");
    failure.status = 503;
    failure.shape = QStringLiteral("html");
    // The failure applies to one request, so the two checks below get different answers from the
    // same backend.
    ASSERT_TRUE(backend.failNext(ReleaseFeedEntry::path, failure));
    EXPECT_EQ(check().kind, Kind::failed);
    EXPECT_EQ(check().kind, Kind::upToDate) << "the next check reads the feed again";
    ASSERT_TRUE(backend.resetReleaseFeed());
}

} // namespace
} // namespace quorvane::test
