// Versions, the release feed as untrusted input, the release-feed updater's checks and daily
// schedule over a scripted feed and a fake clock, and the update controller over it.

#include "core/Async.h"
#include "launch/ReleaseFeed.h"
#include "launch/ReleaseFeedUpdater.h"
#include "launch/SoftwareVersion.h"
#include "launch/UpdateController.h"
#include "support/FakeClock.h"
#include "support/TestSupport.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace quorvane::test {
namespace {

using Kind = UpdateCheckResult::Kind;
using namespace std::chrono_literals;

// Tests the update code from the bottom up: parsing and ordering versions, decoding a feed,
// running and scheduling checks, and the controller's announcements. ScriptedFeed takes the place
// of the network and can hold an answer back or throw. UpdaterHarness joins it with an in-memory
// database and a fake clock, hands the updater to a controller and keeps a plain pointer for
// looking inside. Stored settings and the last check date are written before start(), because
// starting is what reads them to schedule the first automatic check.
TEST(SoftwareVersionTest, OnlyDottedNumbersAreVersions) {
    const char* valid[] = {"0", "1", "1.4", "1.4.2", "1.4.2.7", "10.0.0", "999999999.0"};
    // The limits lie next to the valid list: four numbers pass and five do not, 999999999 passes
    // and 1000000000 does not. Leading zeros, signs, spaces and digits outside ASCII are refused
    // as well.
    const char* invalid[] = {"",           "v1.2", "1.2-beta",  "1.2.",  ".1",     "1..2", "01.2", "1.02",
                             " 1.2",       "1.2 ", "1.2.3.4.5", "1e3",   "+1",     "-1",   "1,2",  "٣.١",
                             "1000000000", "1.x",  "latest",    "1.2\n", "1.2.3a", "0x10"};
    for (const char* text : valid) {
        SCOPED_TRACE(text);
        // Decoded as UTF-8 because one of the invalid entries is written with Arabic-Indic digits.
        const auto version = SoftwareVersion::parse(QString::fromUtf8(text));
        ASSERT_TRUE(version.has_value());
        // The text is kept as written and not normalised.
        EXPECT_EQ(version->text(), QString::fromUtf8(text));
    }
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(SoftwareVersion::parse(QString::fromUtf8(text)).has_value());
    }
}

TEST(SoftwareVersionTest, ComparesNumberByNumber) {
    struct Case {
        const char* a;
        const char* b;
        int order; // -1: a older, 0: same, 1: a newer
    };
    const Case cases[] = {
        {"1.10", "1.9", 1},    {"1.4.2", "1.4.10", -1}, {"1.4", "1.4.0", 0},
        {"1.4.0.0", "1.4", 0}, {"2", "1.99.99", 1},     {"0.1.0", "0.1.1", -1},
        {"1.0.0.1", "1", 1},   {"0.0.0", "0", 0},       {"999999999", "999999998.9", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const auto a = *SoftwareVersion::parse(QString::fromLatin1(c.a));
        const auto b = *SoftwareVersion::parse(QString::fromLatin1(c.b));
        const auto order = a <=> b;
        // Folds the ordering into -1, 0 or 1 so that it can be compared with the table.
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order);
        // Equality has to agree with the ordering even where the texts differ, as for 0.0.0 and 0.
        EXPECT_EQ(a == b, c.order == 0);
    }
}

TEST(ReleaseFeedTest, DecodesOnlyAWellFormedRelease) {
    using E = ReleaseFeedError::Kind;
    struct Case {
        const char* body;
        // Empty means that the body must decode without an error.
        std::optional<E> error;
    };
    // The kinds draw fine lines: an empty page is insecurePage but a missing or null one is
    // malformed, and version "" is invalidVersion but the number 2 is malformed. Plain http is
    // refused for the loopback address too, while an upper-case HTTPS scheme passes. The
    // javascript case needs its own raw string delimiter because its body contains the characters
    // that would end a plain one.
    const Case cases[] = {
        {R"({"version":"1.4.2","release_page":"https://quorvane.app/releases/1.4.2"})", std::nullopt},
        {R"({"version":"1.4.2","release_page":"HTTPS://Quorvane.app/r","notes":"x","extra":[1]})",
         std::nullopt},
        {R"({"version":"1.4.2","release_page":"http://quorvane.app/releases/1.4.2"})", E::insecurePage},
        {R"({"version":"1.4.2","release_page":"http://127.0.0.1:8787/releases"})", E::insecurePage},
        {R"json({"version":"1.4.2","release_page":"javascript:alert(1)"})json", E::insecurePage},
        {R"({"version":"1.4.2","release_page":"file:///etc/passwd"})", E::insecurePage},
        {R"({"version":"1.4.2","release_page":"https:///no-host"})", E::insecurePage},
        {R"({"version":"1.4.2","release_page":"https://quorvane.app/a b"})", E::insecurePage},
        {R"({"version":"1.4.2","release_page":" https://quorvane.app/"})", E::insecurePage},
        {R"({"version":"1.4.2","release_page":""})", E::insecurePage},
        {R"({"version":"1.4.2-beta","release_page":"https://quorvane.app/"})", E::invalidVersion},
        {R"({"version":"v2","release_page":"https://quorvane.app/"})", E::invalidVersion},
        {R"({"version":"","release_page":"https://quorvane.app/"})", E::invalidVersion},
        {R"({"version":2,"release_page":"https://quorvane.app/"})", E::malformed},
        {R"({"release_page":"https://quorvane.app/"})", E::malformed},
        {R"({"version":"1.4.2"})", E::malformed},
        {R"({"version":"1.4.2","release_page":null})", E::malformed},
        {R"(["1.4.2"])", E::malformed},
        {R"({"version":"1.4.2","release_page":"https://quorvane.app/")", E::malformed},
        {"<html>502 Bad Gateway</html>", E::malformed},
        {"", E::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Keeps the exception for inspection; the pointer is null when decoding succeeded.
        const std::exception_ptr error =
            thrownBy([&] { (void)ReleaseFeedEntry::decode(QByteArray(c.body)); });
        if (!c.error) {
            EXPECT_FALSE(error);
            continue;
        }
        const auto* feedError = errorAs<ReleaseFeedError>(error);
        // Stops the test before the pointer is used if another type of exception was thrown.
        ASSERT_NE(feedError, nullptr);
        EXPECT_EQ(feedError->kind(), *c.error);
        // A text that still begins with the key prefix would mean that no translation was found.
        EXPECT_FALSE(feedError->localizedDescription().startsWith(QStringLiteral("mac.")));
    }
    const auto entry =
        ReleaseFeedEntry::decode(R"({"version":"1.4.2","release_page":"https://quorvane.app/r?x=1"})");
    EXPECT_EQ(entry.version.text(), QStringLiteral("1.4.2"));
    // The query is part of the page address and must survive decoding.
    EXPECT_EQ(entry.releasePage, QUrl(QStringLiteral("https://quorvane.app/r?x=1")));
}

// A feed whose answers the test scripts; a held answer waits for `release`.
struct ScriptedFeed {
    // The same version as the harness's default, so an unchanged feed means up to date.
    QByteArray body = R"({"version":"0.1.0","release_page":"https://quorvane.app/releases/0.1.0"})";
    bool fails = false;
    bool hold = false;
    AsyncSignal release;
    int fetches = 0;

    // The returned function points back to this object, so the feed must stay in place for as long
    // as the updater can call it.
    std::function<QCoro::Task<QByteArray>()> function() {
        return [this]() -> QCoro::Task<QByteArray> { return fetch(this); };
    }
    static QCoro::Task<QByteArray> fetch(ScriptedFeed* feed) {
        ++feed->fetches;
        if (feed->hold) {
            auto released = qCoro(&feed->release, &AsyncSignal::fired);
            co_await std::move(released);
        }
        // Read after the wait, like body, so a test may still change the outcome of a held answer
        // before it fires release.
        if (feed->fails) {
            // Thrown inside a coroutine, the exception is stored in the task and comes out where
            // the updater awaits it.
            throw std::runtime_error("connection refused");
        }
        const QByteArray body = feed->body;
        co_return body;
    }
};

struct UpdaterHarness {
    explicit UpdaterHarness(QString currentVersion = QStringLiteral("0.1.0")) {
        ReleaseFeedUpdater::Dependencies deps;
        deps.fetchFeed = feed.function();
        deps.currentVersion = std::move(currentVersion);
        deps.defaults = &defaults;
        deps.clock = &clock;
        deps.checkInterval = 24h;
        auto made = std::make_unique<ReleaseFeedUpdater>(std::move(deps));
        // Taken before the move below, which leaves made empty. The controller owns the updater
        // from then on, and this pointer is valid for as long as the controller lives.
        updater = made.get();
        controller = std::make_unique<UpdateController>(std::move(made));
    }
    // Stores the date of the last check as seconds before the fake clock's present. A negative
    // argument gives a date in the future: -2h is stored as now plus 7200 seconds.
    void setLastCheck(std::chrono::seconds ago) {
        defaults.setInteger(clock.now().toSecsSinceEpoch() - ago.count(),
                            ReleaseFeedUpdater::lastCheckDateKey);
    }

    ScriptedFeed feed;
    InMemoryDefaultsDatabase defaults;
    FakeClock clock;
    ReleaseFeedUpdater* updater = nullptr;
    // Declared last, so it is destroyed first, while the feed, defaults and clock that its updater
    // uses still exist.
    std::unique_ptr<UpdateController> controller;
};

TEST(ReleaseFeedUpdaterTest, UserChecksTellWhetherANewerVersionExists) {
    struct Case {
        const char* name;
        QByteArray body;
        bool fails;
        Kind kind;
        QString version;
    };
    const QUrl page(QStringLiteral("https://quorvane.app/releases/0.2.0"));
    const Case cases[] = {
        {"newer", R"({"version":"0.2.0","release_page":"https://quorvane.app/releases/0.2.0"})", false,
         Kind::updateAvailable, "0.2.0"},
        {"same", R"({"version":"0.1.0","release_page":"https://quorvane.app/releases/0.1.0"})", false,
         Kind::upToDate, "0.1.0"},
        {"same, written shorter", R"({"version":"0.1","release_page":"https://quorvane.app/"})", false,
         Kind::upToDate, "0.1"},
        {"older", R"({"version":"0.0.9","release_page":"https://quorvane.app/"})", false, Kind::upToDate,
         "0.0.9"},
        {"not a version", R"({"version":"0.2.0-rc1","release_page":"https://quorvane.app/"})", false,
         Kind::failed, ""},
        {"page not https", R"({"version":"0.2.0","release_page":"http://quorvane.app/"})", false,
         Kind::failed, ""},
        {"broken feed", "{\"version\":", false, Kind::failed, ""},
        {"exchange fails", "", true, Kind::failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, so no result, count or stored date carries over.
        UpdaterHarness h;
        // Leaves the user's check as the sole fetch, which the count at the end of the loop relies
        // on.
        h.defaults.setBool(false, ReleaseFeedUpdater::automaticChecksKey);
        h.feed.body = c.body;
        h.feed.fails = c.fails;
        h.controller->start();
        ASSERT_TRUE(h.controller->canCheckForUpdates.get());
        h.controller->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return h.updater->lastCheck().get().kind != Kind::checking; }));
        const UpdateCheckResult& result = h.updater->lastCheck().get();
        EXPECT_EQ(result.kind, c.kind);
        // The version is reported as the feed wrote it: the shorter 0.1 comes back as 0.1 although
        // it equals 0.1.0. Failed checks report an empty one.
        EXPECT_EQ(result.version, c.version);
        EXPECT_TRUE(result.userInitiated);
        EXPECT_EQ(result.releasePage, c.kind == Kind::updateAvailable ? page : QUrl());
        EXPECT_TRUE(h.controller->canCheckForUpdates.get()) << "a check may start again";
        EXPECT_EQ(h.feed.fetches, 1);
    }
}

TEST(ReleaseFeedUpdaterTest, ABuildWithoutAVersionNeverClaimsAnUpdate) {
    // This text does not parse as a version, so there is nothing to compare 99.0 with and the
    // check ends as failed.
    UpdaterHarness h(QStringLiteral("development"));
    h.defaults.setBool(false, ReleaseFeedUpdater::automaticChecksKey);
    h.feed.body = R"({"version":"99.0","release_page":"https://quorvane.app/"})";
    h.controller->start();
    h.controller->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return h.updater->lastCheck().get().kind == Kind::failed; }));
}

TEST(ReleaseFeedUpdaterTest, NoCheckBeforeTheStartOrWhileOneRuns) {
    UpdaterHarness h;
    h.defaults.setBool(false, ReleaseFeedUpdater::automaticChecksKey);
    EXPECT_FALSE(h.controller->canCheckForUpdates.get());
    h.controller->checkForUpdates();
    // Gives a fetch that was merely postponed the time to show up before the count is checked.
    spin(20ms);
    EXPECT_EQ(h.feed.fetches, 0) << "not started yet";

    h.feed.hold = true;
    h.controller->start();
    // Starting twice must not cause a second check or lift the busy state.
    h.controller->start();
    h.controller->checkForUpdates();
    EXPECT_EQ(h.feed.fetches, 1);
    EXPECT_FALSE(h.controller->canCheckForUpdates.get()) << "busy";
    EXPECT_EQ(h.updater->lastCheck().get().kind, Kind::checking);
    h.controller->checkForUpdates(); // the tray entry was clicked again
    EXPECT_EQ(h.feed.fetches, 1);

    h.feed.release.fire();
    // The clicks made while the check was busy are dropped and not queued, so the count is still
    // one afterwards.
    ASSERT_TRUE(waitUntil([&] { return h.controller->canCheckForUpdates.get(); }));
    EXPECT_EQ(h.updater->lastCheck().get().kind, Kind::upToDate);
    EXPECT_EQ(h.feed.fetches, 1);
}

TEST(ReleaseFeedUpdaterTest, AutomaticChecksRunDailyWhileTheSettingIsOn) {
    struct Case {
        const char* name;
        std::optional<bool> automatic; // absent: not stored
        std::optional<std::chrono::seconds> lastCheckAgo;
        std::optional<std::chrono::milliseconds> delay; // none: nothing scheduled
    };
    // The delay is 24 hours minus the time since the last check, kept between zero and 24 hours.
    // An hour ago gives 23h; 24h and a minute would give -1min and becomes 0; a date two hours
    // ahead would give 26h and is cut to 24h, so a wrong clock cannot put checks off for longer
    // than a day.
    const Case cases[] = {
        {"never checked, default on", std::nullopt, std::nullopt, 0ms},
        {"checked an hour ago", true, 1h, 23h},
        {"checked a day and a minute ago", true, 24h + 1min, 0ms},
        {"last check in the future", true, -2h, 24h},
        {"off", false, 25h, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterHarness h;
        // Without a stored value nothing is written here, which lets the first case test the
        // default.
        if (c.automatic) {
            h.defaults.setBool(*c.automatic, ReleaseFeedUpdater::automaticChecksKey);
        }
        if (c.lastCheckAgo) {
            h.setLastCheck(*c.lastCheckAgo);
        }
        EXPECT_FALSE(h.updater->isAutomaticCheckScheduled()) << "nothing before the start";
        h.controller->start();
        EXPECT_EQ(h.updater->isAutomaticCheckScheduled(), c.delay.has_value());
        if (c.delay) {
            // Read straight after start(), before the event loop can run a check that is due at
            // once and move the schedule on.
            EXPECT_EQ(h.updater->automaticCheckDelay(), *c.delay);
        }
    }
}

TEST(ReleaseFeedUpdaterTest, AnAutomaticCheckRecordsItsResultOpensNothingAndWaitsADay) {
    UpdaterHarness h;
    h.feed.body = R"({"version":"0.3.0","release_page":"https://quorvane.app/releases/0.3.0"})";
    // With no stored date and the setting at its default, the first check is due immediately, so
    // no user action is needed here.
    h.controller->start();
    ASSERT_TRUE(waitUntil([&] { return h.updater->lastCheck().get().kind == Kind::updateAvailable; }));
    EXPECT_FALSE(h.updater->lastCheck().get().userInitiated);
    // The fake clock stands still unless it is advanced, so the stored second can be compared
    // exactly.
    EXPECT_EQ(h.defaults.integerValue(ReleaseFeedUpdater::lastCheckDateKey),
              h.clock.now().toSecsSinceEpoch());
    EXPECT_TRUE(h.updater->isAutomaticCheckScheduled());
    EXPECT_EQ(h.updater->automaticCheckDelay(), 24h);
    EXPECT_EQ(h.feed.fetches, 1);

    // A failing feed is asked again a day later, not at every launch.
    h.feed.fails = true;
    h.clock.advance(std::chrono::milliseconds(25h).count());
    // The delay is worked out from the clock at the time of asking: 25 hours have passed since the
    // check, one more than the interval, so it is zero.
    EXPECT_EQ(h.updater->automaticCheckDelay(), 0ms);
    UpdaterHarness next; // the next launch, a minute after a failed check
    next.feed.fails = true;
    // This harness has its own empty database, so the date has to be written by hand; one minute
    // ago leaves 23h 59min to wait.
    next.setLastCheck(1min);
    next.controller->start();
    spin(20ms);
    EXPECT_EQ(next.feed.fetches, 0);
    EXPECT_EQ(next.updater->automaticCheckDelay(), 24h - 1min);
}

TEST(ReleaseFeedUpdaterTest, TurningAutomaticChecksOffAndOnStopsAndResumesTheSchedule) {
    UpdaterHarness h;
    h.setLastCheck(2h);
    h.controller->start();
    ASSERT_TRUE(h.updater->isAutomaticCheckScheduled());
    h.updater->setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(h.updater->automaticallyChecksForUpdates());
    EXPECT_FALSE(h.updater->isAutomaticCheckScheduled());
    EXPECT_FALSE(h.defaults.boolValue(ReleaseFeedUpdater::automaticChecksKey));
    h.updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(h.updater->isAutomaticCheckScheduled());
    // Switching off and on does not touch the last check date: it is still two hours old, so 22 of
    // the 24 hours remain and the day does not start over.
    EXPECT_EQ(h.updater->automaticCheckDelay(), 22h);
}

TEST(ReleaseFeedUpdaterTest, TheAutomaticInstallChoiceIsStoredOnly) {
    UpdaterHarness h;
    EXPECT_FALSE(h.updater->automaticallyDownloadsUpdates());
    h.updater->setAutomaticallyDownloadsUpdates(true);
    EXPECT_TRUE(h.updater->automaticallyDownloadsUpdates());
    EXPECT_TRUE(h.defaults.boolValue(ReleaseFeedUpdater::automaticDownloadsKey));
    h.updater->setAutomaticallyDownloadsUpdates(false);
    EXPECT_FALSE(h.updater->automaticallyDownloadsUpdates());
    // Storing the choice downloads nothing and asks for no feed.
    EXPECT_EQ(h.feed.fetches, 0);
}

TEST(UpdateControllerTest, AnnouncesChangesOfItsState) {
    UpdaterHarness h;
    // Automatic checks would add announcements of their own to the count.
    h.defaults.setBool(false, ReleaseFeedUpdater::automaticChecksKey);
    int announcements = 0;
    QObject::connect(h.controller.get(), &UpdateController::changed, [&] { ++announcements; });
    EXPECT_FALSE(h.controller->hasStartedUpdater());
    h.controller->start();
    EXPECT_TRUE(h.controller->hasStartedUpdater());
    EXPECT_GE(announcements, 1);
    // Taken as the base because the first start may announce more than once; the checks below
    // count from here.
    const int afterStart = announcements;
    h.controller->start();
    EXPECT_EQ(announcements, afterStart) << "the updater starts once";
    h.controller->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return h.controller->canCheckForUpdates.get(); }));
    // A lower bound and not an exact number, so further announcements during a check do not break
    // the test.
    EXPECT_GE(announcements, afterStart + 2) << "busy, then the result and the check possible again";
}

} // namespace
} // namespace quorvane::test
