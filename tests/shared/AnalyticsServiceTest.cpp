/*
 * Checks the service that stands between the program and the analytics client, and the choice of
 * backend environment that its events report. The service is built from injected dependencies, and
 * a recording client keeps what reaches it. Events, ids and flushes pass only after configure, and
 * properties are cleaned on the way. Whether a user is identified is kept as a flag in the
 * defaults store, which must agree with the client's own ids. Bundle overrides, the store's domain
 * and one environment variable outlive a test, so they are cleared around it.
 */
#include "shared/AnalyticsService.h"
#include "analytics/RecordingAnalyticsClient.h"
#include "core/BundleInfo.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "shared/BackendEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

namespace quorvane {
namespace {

using test::RecordingAnalyticsClient;

// The recording client is shared between the fixture and the service, so a test can read what
// arrived after each call.
class AnalyticsServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.analytics"));
        // The identified flag lives in this domain. Left over from an earlier test, it would make
        // a new service start as authenticated.
        defaults->removePersistentDomain();
        client = std::make_shared<RecordingAnalyticsClient>();
    }
    // The overrides are static state of BundleInfo. Clearing them here also covers a test that
    // stops at a failed ASSERT.
    void TearDown() override { BundleInfo::clearOverridesForTesting(); }

    // Takes the store and client from the fixture at the moment of the call, so a test that
    // replaces either must do so first. Without an argument there is no override, and false
    // switches reporting off.
    std::unique_ptr<AnalyticsService> makeService(std::optional<bool> override = std::nullopt) {
        AnalyticsService::Dependencies dependencies;
        dependencies.userDefaults = defaults;
        dependencies.reportingOverride = override;
        dependencies.client = client;
        return std::make_unique<AnalyticsService>(std::move(dependencies));
    }

    std::shared_ptr<JsonFileDefaultsDatabase> defaults;
    std::shared_ptr<RecordingAnalyticsClient> client;
};

TEST_F(AnalyticsServiceTest, NothingIsReportedBeforeConfigureAndNothingIsQueued) {
    auto service = makeService();
    service->capture(AnalyticsEvent::appOpened);
    service->identify(QStringLiteral("user-1"));
    service->flush();
    EXPECT_TRUE(client->events().empty());
    EXPECT_TRUE(client->identifiedIds().empty());
    EXPECT_EQ(client->flushCount(), 0);

    service->configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
    // Configuring replays nothing: the capture made before it is lost for good, not held back.
    EXPECT_TRUE(client->events().empty());
    service->capture(AnalyticsEvent::macHotkeyTriggered);
    EXPECT_EQ(client->eventNames(), std::vector<QString>{QStringLiteral("mac_hotkey_triggered")});
}

TEST_F(AnalyticsServiceTest, ConfigureSetsTheClientUpOnceWithAutomaticCapturesOff) {
    auto service = makeService();
    service->configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
    service->configure(AnalyticsPlatform::keyboard, AnalyticsSurface::macPanel);
    // Only the first configure sets the client up. The second changes what later events say about
    // platform and surface.
    EXPECT_EQ(client->setupCount(), 1);
    const auto configuration = client->configuration();
    ASSERT_TRUE(configuration);
    // Each automatic capture would send data that never passed through the service's own capture
    // call, so all four switches must be off.
    EXPECT_FALSE(configuration->captureApplicationLifecycleEvents);
    EXPECT_FALSE(configuration->captureScreenViews);
    EXPECT_FALSE(configuration->captureErrorsAndCrashes);
    EXPECT_FALSE(configuration->preloadFeatureFlags);
    ASSERT_TRUE(configuration->beforeSend);
    // The hook cleans what the client sends of its own.
    const auto cleaned = configuration->beforeSend("$identify", {{"email", "a@b.c"}, {"step", "x"}});
    EXPECT_EQ(cleaned.keys(), QStringList{"step"});

    // The second call replaced platform and surface.
    service->capture(AnalyticsEvent::appOpened);
    const auto event = client->events().back();
    EXPECT_EQ(event.properties.value("platform").toString(), "keyboard");
    EXPECT_EQ(event.properties.value("surface").toString(), "mac_panel");
}

TEST_F(AnalyticsServiceTest, OverrideFalseReportsNothingButIdentifyStillSetsTheState) {
    auto service = makeService(false);
    service->configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
    EXPECT_FALSE(service->isConfiguredForReporting());
    EXPECT_EQ(client->setupCount(), 0);
    service->identify(QStringLiteral("user-1"));
    service->capture(AnalyticsEvent::appOpened);
    // The state in memory follows the login even with reporting off. The stored flag does not,
    // because it stands for an identity the client holds, and this client was never told one.
    EXPECT_EQ(service->authState(), "authenticated");
    EXPECT_TRUE(client->identifiedIds().empty());
    EXPECT_TRUE(client->events().empty());
    EXPECT_FALSE(defaults->contains(AnalyticsService::identifiedFlagKey));
}

TEST_F(AnalyticsServiceTest, CommonPropertiesAndCallerPropertiesAreSanitised) {
    BundleInfo::setOverrideForTesting("CFBundleShortVersionString", "2.5.0");
    // An empty version entry is treated like a missing one and is reported as "unknown".
    BundleInfo::setOverrideForTesting("CFBundleVersion", "");
    auto service = makeService();
    service->configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
    // The properties mix what must pass with what must go: free text, a list, a clipboard entry
    // and a nested "$set" whose fields are both refused.
    service->capture(AnalyticsEvent::macPanelOpened, AnalyticsSurface::macPanel,
                     {{"text", "secret words"},
                      {"count", QVariantList{1, 2}},
                      {"entryPoint", "mac_panel"},
                      {"durationMs", QVariant(1.5f)},
                      {"clipboard", "x"},
                      {"$set", QVariantMap{{"email", "a@b.c"}, {"nickname", "n"}}}});
    const auto event = client->events().back();
    EXPECT_EQ(event.name, "mac_panel_opened");
    const auto& p = event.properties;
    EXPECT_EQ(p.value("entryPoint").toString(), "mac_panel");
    // A float is widened to double, so numbers arrive in one type. 1.5 is exact in both, which
    // keeps the comparison below free of rounding.
    EXPECT_EQ(p.value("durationMs").metaType().id(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(p.value("durationMs").toDouble(), 1.5);
    EXPECT_FALSE(p.contains("text"));
    EXPECT_FALSE(p.contains("count"));
    EXPECT_FALSE(p.contains("clipboard"));
    // Both inner fields are dropped, and the dictionary left empty is removed with its key.
    EXPECT_FALSE(p.contains("$set"));
    // The surface passed to capture beats the configured menu bar for this one event.
    EXPECT_EQ(p.value("surface").toString(), "mac_panel");
    EXPECT_EQ(p.value("platform").toString(), "mac");
    EXPECT_EQ(p.value("authState").toString(), "anonymous");
    EXPECT_EQ(p.value("appVersion").toString(), "2.5.0");
    EXPECT_EQ(p.value("buildNumber").toString(), "unknown");
    EXPECT_EQ(p.value("backendEnvironment").toString(), BackendEnvironment::current().rawValue());
    // The expected name depends on how the tests were built, since a debug build reports "debug"
    // whatever the backend setting is.
    EXPECT_EQ(p.value("appEnvironment").toString(), isDebugBuild() ? "debug" : "staging");
    EXPECT_FALSE(p.value("locale").toString().isEmpty());
    // Covers the common properties as well: a new one whose key is not on the allow list fails
    // here.
    for (const auto& key : p.keys()) {
        EXPECT_TRUE(analyticsAllowedPropertyKeys().contains(key)) << key.toStdString();
    }
}

TEST_F(AnalyticsServiceTest, CallerSurfacePropertyWinsOverArgumentAndConfiguration) {
    auto service = makeService();
    service->configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
    // Three sources name a surface here. The caller's property wins over the argument, which in
    // turn wins over the configured value. The text is passed on as it is and need not be a known
    // surface.
    service->capture(AnalyticsEvent::appOpened, AnalyticsSurface::macPanel, {{"surface", "custom"}});
    EXPECT_EQ(client->events().back().properties.value("surface").toString(), "custom");
}

TEST_F(AnalyticsServiceTest, SetDictionaryIsCleanedOrPassedAsPlainValue) {
    const auto onlyForeign = AnalyticsService::sanitizeProperties({{"$set", QVariantMap{{"nickname", "n"}}}});
    EXPECT_FALSE(onlyForeign.contains("$set"));
    // A "$set" that is not a dictionary has no inner keys to filter and goes through like other
    // plain text.
    const auto plain = AnalyticsService::sanitizeProperties({{"$set", "plain"}});
    EXPECT_EQ(plain.value("$set").toString(), "plain");
    // The inner dictionary follows the same rules as the outer one: "step" stays, while the mail
    // address and the list are removed.
    const auto kept = AnalyticsService::sanitizeProperties(
        {{"$set", QVariantMap{{"step", "welcome"}, {"email", "a@b.c"}, {"list", QVariantList{}}}}});
    EXPECT_EQ(kept.value("$set").toMap(), (QVariantMap{{"step", "welcome"}}));
}

TEST_F(AnalyticsServiceTest, IdentifyTrimsAndIgnoresBlankIds) {
    auto service = makeService();
    service->configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
    // Trimming leaves nothing, so the call is ignored as a whole: no id, no event and no change of
    // state.
    service->identify(QStringLiteral(" \t\n "));
    EXPECT_TRUE(client->identifiedIds().empty());
    EXPECT_TRUE(client->events().empty());
    EXPECT_EQ(service->authState(), "anonymous");

    service->identify(QStringLiteral("  user-7\n"));
    EXPECT_EQ(client->identifiedIds(), std::vector<QString>{QStringLiteral("user-7")});
    EXPECT_TRUE(defaults->boolValue(AnalyticsService::identifiedFlagKey));
    EXPECT_EQ(client->eventNames(), std::vector<QString>{QStringLiteral("session_identified")});
    // The event that reports the login already says "authenticated", so the state has to change
    // before the event is built.
    EXPECT_EQ(client->events().back().properties.value("authState").toString(), "authenticated");
}

TEST_F(AnalyticsServiceTest, ResetSessionWithAndWithoutTheFlag) {
    auto service = makeService();
    service->configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
    // Without the stored flag there is no identity to drop. The call returns false and leaves the
    // client's anonymous id as it is.
    EXPECT_FALSE(service->resetSession(AnalyticsSessionResetReason::userInitiated));
    EXPECT_EQ(service->authState(), "anonymous");
    EXPECT_EQ(client->resetCount(), 0);

    service->identify(QStringLiteral("user-1"));
    EXPECT_TRUE(service->resetSession(AnalyticsSessionResetReason::sessionExpired));
    EXPECT_EQ(client->resetCount(), 1);
    const auto names = client->eventNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "session_reset");
    EXPECT_EQ(client->events()[1].properties.value("reason").toString(), "session_expired");
    // The key is removed, not set to false, so other checks can test for its presence alone.
    EXPECT_FALSE(defaults->contains(AnalyticsService::identifiedFlagKey));
    EXPECT_EQ(service->authState(), "anonymous");
}

TEST_F(AnalyticsServiceTest, ResetWithFlagButNotConfiguredKeepsTheFlag) {
    // Stands for an earlier run that ended while logged in. The flag must be in the store before
    // the service is built, and it alone makes the state "authenticated" without a configure call.
    defaults->setBool(true, AnalyticsService::identifiedFlagKey);
    auto service = makeService();
    EXPECT_EQ(service->authState(), "authenticated");
    // The client can't be reset before it is set up. Returning false and keeping the flag leaves
    // the pending reset visible, so a later call can still carry it out. Clearing the flag here
    // would leave the client holding the old user id with nothing to show it.
    EXPECT_FALSE(service->resetSession(AnalyticsSessionResetReason::userInitiated));
    EXPECT_TRUE(defaults->boolValue(AnalyticsService::identifiedFlagKey));
    EXPECT_EQ(service->authState(), "authenticated");
}

TEST_F(AnalyticsServiceTest, SetUpAlignsTheFlagWithTheClientIdentity) {
    struct Case {
        QString distinct, anonymous;
        bool flagBefore;
        bool identified;
    };
    // The client counts as identified only if both ids are non-empty and differ. "user-1" with
    // "anon-1" sets the missing flag, equal ids remove a stale one, and "user-1" with an empty
    // anonymous id is not enough to set it.
    const std::vector<Case> cases{
        {"user-1", "anon-1", false, true}, // restarted with a held identity, flag lost
        {"anon-1", "anon-1", true, false}, // identity gone, stale flag
        {"", "anon-1", true, false},
        {"user-1", "", false, false},
    };
    for (const auto& c : cases) {
        defaults->removePersistentDomain();
        if (c.flagBefore) {
            defaults->setBool(true, AnalyticsService::identifiedFlagKey);
        }
        // Each case needs a fresh client with its ids in place before configure, because that is
        // when flag and ids are compared.
        client = std::make_shared<RecordingAnalyticsClient>();
        client->setIds(c.distinct, c.anonymous);
        auto service = makeService();
        service->configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
        EXPECT_EQ(defaults->contains(AnalyticsService::identifiedFlagKey), c.identified)
            << c.distinct.toStdString();
        EXPECT_EQ(service->authState(), c.identified ? "authenticated" : "anonymous");
    }
}

TEST_F(AnalyticsServiceTest, ReplacementOperationsLeaveTheClientAlone) {
    // These locals are captured by reference in the operations below. They are declared before the
    // service, so they outlive it.
    std::vector<QString> captured;
    std::vector<QString> identified;
    int resets = 0;
    AnalyticsService::Dependencies dependencies;
    dependencies.userDefaults = defaults;
    dependencies.client = client;
    dependencies.captureSDK = [&](const QString& name, const AnalyticsProperties&) {
        captured.push_back(name);
    };
    dependencies.identifySDK = [&](const QString& id, const AnalyticsProperties&) {
        identified.push_back(id);
    };
    dependencies.resetSDK = [&] { ++resets; };
    // Reports no held identity at configure, so the service starts anonymous and the flag comes
    // only from the identify call below.
    dependencies.hasIdentifiedSDKIdentity = [] { return false; };
    AnalyticsService service(std::move(dependencies));
    service.configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
    // With the operations replaced, even setting up is skipped, so the client passed in stays
    // untouched.
    EXPECT_EQ(client->setupCount(), 0);
    service.identify("u");
    // This reset goes through because identify stored the flag just before. Without it, the call
    // would stop early and neither the event nor the count would appear.
    service.resetSession(AnalyticsSessionResetReason::freshInstall);
    EXPECT_EQ(identified, std::vector<QString>{"u"});
    EXPECT_EQ(captured, (std::vector<QString>{"session_identified", "session_reset"}));
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(client->events().empty());
}

TEST_F(AnalyticsServiceTest, GenerationEventsAndDefaultEntryPoint) {
    auto service = makeService();
    service->configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
    // The default follows the configured surface, and the menu bar maps to unknown.
    EXPECT_EQ(service->defaultGenerationEntryPoint(), AnalyticsGenerationEntryPoint::unknown);
    AnalyticsGenerationProperties properties;
    properties.entryPoint = service->defaultGenerationEntryPoint();
    properties.textLength = 42;
    service->captureGeneration(AnalyticsEvent::generationStarted, properties);
    const auto event = client->events().back();
    EXPECT_EQ(event.name, "generation_started");
    EXPECT_EQ(event.properties.value("entryPoint").toString(), "unknown");
    // The length 42 lies between 21 and 100 and is reported only as that bucket.
    EXPECT_EQ(event.properties.value("textLengthBucket").toString(), "21_100");
    EXPECT_EQ(event.properties.value("surface").toString(), "mac_menu_bar");
}

TEST_F(AnalyticsServiceTest, FlushReachesTheClientOnlyWhenConfigured) {
    auto service = makeService();
    service->flush();
    EXPECT_EQ(client->flushCount(), 0);
    service->configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
    service->flush();
    // The count is 1, not 2: the flush made before configure was dropped and not made up for
    // later.
    EXPECT_EQ(client->flushCount(), 1);
}

TEST_F(AnalyticsServiceTest, CaptureFromManyThreadsLosesNothing) {
    auto service = makeService();
    service->configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied because the loop changes it while threads start. The service
        // is taken by reference and lives until after the joins.
        threads.emplace_back([&service, t] {
            for (int i = 0; i < 50; ++i) {
                service->capture(AnalyticsEvent::onboardingStepViewed, std::nullopt,
                                 {{"step", QStringLiteral("%1-%2").arg(t).arg(i)}});
                // Each thread identifies at 0, 10, 20, 30 and 40, so 20 identity changes run
                // between the captures of the other threads.
                if (i % 10 == 0) {
                    service->identify(QStringLiteral("user-%1").arg(t));
                }
            }
        });
    }
    // All threads must be finished before the recorded events are read, or the count could miss
    // late ones.
    for (auto& thread : threads) {
        thread.join();
    }
    int steps = 0;
    for (const auto& event : client->events()) {
        // The identify calls may record events of their own, so only the onboarding ones are
        // counted: 4 threads with 50 each give 200.
        if (event.name == "onboarding_step_viewed") {
            ++steps;
            EXPECT_TRUE(event.properties.contains("step"));
        }
    }
    EXPECT_EQ(steps, 200);
    EXPECT_EQ(service->authState(), "authenticated");
}

TEST(BackendEnvironmentTest, BuildSettingSelection) {
    // The setting is trimmed and matched without regard to case, so " PRODUCTION\n" is accepted.
    // An unknown name, an empty text, a placeholder still between its @ signs and a missing
    // setting all give no value, and the caller has to choose the fallback.
    const std::vector<std::pair<std::optional<QString>, std::optional<BackendEnvironment>>> cases{
        {QStringLiteral(" PRODUCTION\n"), BackendEnvironment::production},
        {QStringLiteral("staging"), BackendEnvironment::staging},
        {QStringLiteral("local"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("@QUORVANE_BACKEND_ENVIRONMENT@"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(BackendEnvironment::fromBuildSetting(value), expected)
            << value.value_or("<none>").toStdString();
    }
}

// Only the build setting decides: no file beside the program and no environment variable.
TEST(BackendEnvironmentTest, CurrentFollowsTheBuildSettingOnly) {
    struct Case {
        const char* setting;
        BackendEnvironment expected;
    };
    const std::vector<Case> cases{
        {" Production ", BackendEnvironment::production},
        {"staging", BackendEnvironment::staging},
        {"local", BackendEnvironment::staging},
        {"", BackendEnvironment::staging},
    };
    // Set to production on purpose: if the variable were consulted, the cases that expect staging
    // would fail.
    qputenv("QUORVANE_BACKEND_ENVIRONMENT", "production");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // The override replaces the bundle entry that current() reads. A setting that selects
        // nothing, such as "local" or an empty one, falls back to staging and never to production.
        BundleInfo::setOverrideForTesting("QuorvaneBackendEnvironment", QString::fromLatin1(c.setting));
        EXPECT_EQ(BackendEnvironment::current(), c.expected);
    }
    // Both the variable and the override belong to the whole process, and this test has no fixture
    // to clear them. The checks above do not stop the test on failure, so these lines are still
    // reached.
    qunsetenv("QUORVANE_BACKEND_ENVIRONMENT");
    BundleInfo::clearOverridesForTesting();
}

TEST(BackendEnvironmentTest, AnalyticsEnvironmentName) {
    struct Case {
        bool debug;
        std::optional<QString> setting;
        const char* name;
    };
    // Debug wins over any setting, as the first case shows with "production". Outside debug, a
    // setting that names no backend gives "release". This differs from the backend choice, where
    // the same "local" falls back to staging.
    const std::vector<Case> cases{
        {true, QStringLiteral("production"), "debug"},
        {false, QStringLiteral("staging"), "staging"},
        {false, QStringLiteral(" Production\n"), "production"},
        {false, QStringLiteral("local"), "release"},
        {false, std::nullopt, "release"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.value_or("<none>").toStdString());
        EXPECT_EQ(currentAppEnvironmentName(c.debug, c.setting), QString::fromLatin1(c.name));
    }
}

} // namespace
} // namespace quorvane
