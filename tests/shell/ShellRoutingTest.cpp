// The router's decision table, the onboarding stage rule, the legacy migration, the URL
// classifier and the launch flags: pure rules, as tables.
#include "core/Files.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "session/WebAuthCallback.h"
#include "shell/AppLaunchFlags.h"
#include "shell/ApplicationPresence.h"
#include "shell/OnboardingHotKeyGuard.h"
#include "shell/OnboardingWindowController.h"
#include "shell/StartupRouting.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using Stage = OnboardingStage;
using Kind = StartupRoute::Kind;

// These tests feed facts to the rules that decide what a launch shows and compare the results with
// written tables. Two of the rules form a chain: decideStartupRoute picks the first stage and the
// journey, and nextOnboardingStage leads on from there until it returns nothing. Most rules take
// all their facts as arguments; the migration and reset tests go through real settings suites, and
// the activation policy test passes callbacks that keep its state in local variables. This helper
// turns a stage into a word, or "none" when empty, so a failed row can be read.
std::string name(std::optional<Stage> stage) {
    if (!stage) {
        return "none";
    }
    // The enum value is the index, so the words must stay in enum order, from welcome at 0 to
    // signIn at 3. A new stage needs a word here, or the lookup reads past the end.
    static const char* names[] = {"welcome", "permissions", "tutorial", "signIn"};
    return names[static_cast<int>(*stage)];
}

TEST(StartupRoutingTest, TheDecisionTable) {
    struct Row {
        WindowIntent intent;
        bool completed, trusted, loggedIn;
        StartupRoute expected;
    };
    // The whole route is compared, so a route without onboarding must also carry the welcome stage
    // and an empty journey, even though it shows no stage.
    const StartupRoute settings{Kind::settingsWindow, Stage::welcome, {}, false};
    const StartupRoute nothing{Kind::applyStoredTaskbarPresence, Stage::welcome, {}, false};
    auto onboarding = [](Stage stage, bool welcome, bool tutorial, bool mainAfter) {
        return StartupRoute{Kind::onboarding, stage, {welcome, tutorial}, mainAfter};
    };
    // Launch and main share their first 7 rows each, 14 in all. The checks fall in a fixed order:
    // an unfinished onboarding wins over everything, then missing trust, then a missing sign-in.
    std::vector<Row> rows;
    // "any" in the table: every value of the fact gives the same result.
    for (const WindowIntent intent : {WindowIntent::launch, WindowIntent::main}) {
        for (const bool trusted : {false, true}) {
            for (const bool loggedIn : {false, true}) {
                rows.push_back(
                    {intent, false, trusted, loggedIn, onboarding(Stage::welcome, true, true, true)});
            }
        }
        // With the onboarding completed, missing trust brings back the permissions stage alone,
        // without the welcome or the tutorial, whether or not the user is signed in.
        for (const bool loggedIn : {false, true}) {
            rows.push_back(
                {intent, true, false, loggedIn, onboarding(Stage::permissions, false, false, true)});
        }
        rows.push_back({intent, true, true, false, onboarding(Stage::signIn, false, false, true)});
    }
    // With every fact true the two intents part: a launch only applies the stored taskbar
    // presence, while main opens the settings window.
    rows.push_back({WindowIntent::launch, true, true, true, nothing});
    rows.push_back({WindowIntent::main, true, true, true, settings});
    // A tutorial request ignores both completion and sign-in; trust alone decides whether it
    // starts at the permissions or at the tutorial itself.
    for (const bool completed : {false, true}) {
        for (const bool loggedIn : {false, true}) {
            rows.push_back({WindowIntent::tutorial, completed, false, loggedIn,
                            onboarding(Stage::permissions, false, true, false)});
            rows.push_back({WindowIntent::tutorial, completed, true, loggedIn,
                            onboarding(Stage::tutorial, false, true, false)});
        }
    }
    // Three intents times eight combinations of the three facts make 24: 14 shared rows, 2 for the
    // finished state and 8 for the tutorial. A fact added to the router needs more rows here.
    ASSERT_EQ(rows.size(), 24u);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "intent " << static_cast<int>(row.intent) << " C " << row.completed
                                        << " T " << row.trusted << " L " << row.loggedIn);
        EXPECT_EQ(decideStartupRoute(row.intent, row.completed, row.trusted, row.loggedIn), row.expected);
    }
}

// An empty `after` means the journey has not begun, and an empty `next` means it is over. The
// permissions are skipped after the welcome only if trust is given and the journey does not show
// the welcome; with the welcome in the journey they appear regardless.
TEST(StartupRoutingTest, TheStageRule) {
    struct Row {
        std::optional<Stage> after;
        bool trusted, loggedIn, showsWelcome, includesTutorial;
        std::optional<Stage> next;
    };
    const std::optional<Stage> finish;
    const std::vector<Row> rows = {
        // From the start.
        {std::nullopt, true, true, true, true, Stage::welcome},
        {std::nullopt, false, false, false, true, Stage::permissions},
        {std::nullopt, true, false, false, true, Stage::tutorial},
        {std::nullopt, true, true, false, false, finish},
        {std::nullopt, true, false, false, false, Stage::signIn},
        // After the welcome, the permissions come even when trusted.
        {Stage::welcome, true, true, true, true, Stage::permissions},
        {Stage::welcome, false, true, false, false, Stage::permissions},
        {Stage::welcome, true, false, false, true, Stage::tutorial},
        {Stage::welcome, true, true, false, false, finish},
        {Stage::welcome, true, false, false, false, Stage::signIn},
        // After the permissions, trust no longer matters.
        {Stage::permissions, false, false, false, true, Stage::tutorial},
        {Stage::permissions, false, true, false, false, finish},
        {Stage::permissions, false, false, true, false, Stage::signIn},
        // After the tutorial only the sign-in is left.
        {Stage::tutorial, false, true, true, true, finish},
        {Stage::tutorial, true, false, true, true, Stage::signIn},
        // The sign-in is the last stage, signed in or not.
        {Stage::signIn, true, false, true, true, finish},
        {Stage::signIn, false, true, false, false, finish},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "after " << name(row.after) << " T " << row.trusted << " L " << row.loggedIn
                     << " journey " << row.showsWelcome << "/" << row.includesTutorial);
        // Comparing the words instead of the optionals makes a failure print something like
        // "tutorial" against "signIn".
        EXPECT_EQ(name(nextOnboardingStage(row.after, row.trusted, row.loggedIn,
                                           {row.showsWelcome, row.includesTutorial})),
                  name(row.next));
    }
}

// Here the two rules are checked together: the router's stage and journey must be a starting point
// from which the stage rule reaches the expected end. For revoked trust while signed out, the
// route starts at permissions, the journey has no tutorial, and the missing sign-in adds signIn as
// the second and last stage.
TEST(StartupRoutingTest, AFirstLaunchWalksEveryStageAndARevokedTrustOnlyTheMissingOnes) {
    struct Case {
        const char* name;
        WindowIntent intent;
        bool completed, trusted, loggedIn;
        std::vector<Stage> stages;
    };
    const std::vector<Case> cases = {
        {"first launch, trusted, signed out",
         WindowIntent::launch,
         false,
         true,
         false,
         {Stage::welcome, Stage::permissions, Stage::tutorial, Stage::signIn}},
        {"first launch, already signed in",
         WindowIntent::launch,
         false,
         true,
         true,
         {Stage::welcome, Stage::permissions, Stage::tutorial}},
        {"trust revoked, signed in", WindowIntent::main, true, false, true, {Stage::permissions}},
        {"trust revoked, signed out",
         WindowIntent::main,
         true,
         false,
         false,
         {Stage::permissions, Stage::signIn}},
        {"tutorial replay", WindowIntent::tutorial, true, true, true, {Stage::tutorial}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StartupRoute route = decideStartupRoute(c.intent, c.completed, c.trusted, c.loggedIn);
        ASSERT_EQ(route.kind, Kind::onboarding);
        // The router has already chosen the first stage, so the walk starts after it and never
        // asks the stage rule with an empty `after`.
        std::vector<Stage> walked{route.stage};
        // The flow trusts and signs in as it goes only where the case says so.
        while (auto next = nextOnboardingStage(walked.back(), c.trusted, c.loggedIn, route.journey)) {
            walked.push_back(*next);
            // There are only four stages, so a longer walk means the rule has led back to an
            // earlier one; without this check such a loop would never end.
            ASSERT_LE(walked.size(), 4u);
        }
        EXPECT_EQ(walked, c.stages);
    }
}

TEST(StartupRoutingTest, StagesFromRawValues) {
    // The range runs past both ends of the valid values 0 to 3, so a conversion by plain cast
    // would fail at -1, 4 and 5.
    for (int raw = -1; raw <= 5; ++raw) {
        SCOPED_TRACE(raw);
        const auto stage = onboardingStageFromRawValue(raw);
        if (raw >= 0 && raw <= 3) {
            ASSERT_TRUE(stage);
            EXPECT_EQ(static_cast<int>(*stage), raw);
        } else {
            EXPECT_FALSE(stage);
        }
    }
}

// An old true wins even over a new false, while an old false or a missing old key leaves the new
// flag as it was.
TEST(StartupRoutingTest, TheLegacyFlagIsCarriedOverOnce) {
    auto defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.shell.migration"));
    struct Case {
        const char* name;
        std::optional<bool> legacy, current;
        bool expected;
    };
    for (const Case& c :
         {Case{"legacy true, new missing", true, std::nullopt, true},
          Case{"legacy true, new false", true, false, true}, Case{"legacy false", false, std::nullopt, false},
          Case{"no legacy key", std::nullopt, std::nullopt, false},
          Case{"new already true", std::nullopt, true, true}}) {
        SCOPED_TRACE(c.name);
        defaults->removePersistentDomain();
        // An empty optional leaves the key out altogether, which is a different starting point
        // from a stored false.
        if (c.legacy) {
            defaults->setBool(*c.legacy, OnboardingKeys::legacyCompleted);
        }
        if (c.current) {
            defaults->setBool(*c.current, OnboardingKeys::tutorialCompleted);
        }
        migrateLegacyTutorialCompletion(*defaults);
        // The second run must change nothing, since the old key is still there to be found again.
        migrateLegacyTutorialCompletion(*defaults);
        EXPECT_EQ(defaults->boolValue(OnboardingKeys::tutorialCompleted), c.expected);
        // The legacy key stays as it was.
        EXPECT_EQ(defaults->contains(OnboardingKeys::legacyCompleted), c.legacy.has_value());
    }
}

// After an unreadable settings file, completion is recovered from what can still be read in it, or
// else from traces of an earlier sign-in. A file that opens normally is left alone: the last case
// has traces, yet stays not completed.
TEST(StartupRoutingTest, AResetDoesNotMakeAReturningUserNew) {
    struct Case {
        const char* name;
        QByteArray file; // as found at open
        bool traces;     // of an earlier sign-in on this computer
        bool completed;
    };
    const QByteArray garbage("\x89PNG\r\n\x1a\n", 8);
    // The first three files break off inside a string, so they cannot be read as a whole, but the
    // flag stands before the break. A legacy value stored as the text YES counts as true too.
    const std::vector<Case> cases = {
        {"the readable part says so", R"({"mac.onboarding.tutorial.completed": true, "z": "cu)", false, true},
        {"the legacy flag says so", R"({"mac.onboarding.completed": "YES", "z)", false, true},
        {"the readable part says not", R"({"mac.onboarding.tutorial.completed": false, "z)", false, false},
        {"an earlier sign-in", garbage, true, true},
        {"nothing says so", garbage, false, false},
        {"the settings opened normally", "{}", true, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case has its own suite, so opening it reads the file just written and not the state
        // of an earlier case.
        const QString suite = QStringLiteral("com.quorvane.tests.shell.reset-%1").arg(i);
        // The file has to be in place before the open, because that is when the database notes
        // whether it could be read.
        writeFileAtomically(JsonFileDefaultsDatabase::filePath(suite), c.file, false);
        auto defaults = JsonFileDefaultsDatabase::open(suite);
        int asked = 0;
        carryOverOnboardingAfterReset(*defaults, [&] {
            ++asked;
            return c.traces;
        });
        EXPECT_EQ(defaults->boolValue(OnboardingKeys::tutorialCompleted), c.completed);
        // The traces are asked for once when the file was unreadable and not at all otherwise, so
        // a normal start does not pay for the lookup.
        EXPECT_EQ(asked, defaults->unreadableFileAtOpen() ? 1 : 0);
    }
}

// The match is exact in letter case, path and host, with no port, user name or percent-encoding
// allowed. The query is not judged here: an address without a code is still a callback.
TEST(StartupRoutingTest, OnlyTheSignInCallbackIsACallback) {
    struct Case {
        const char* url;
        IncomingURLKind kind;
    };
    const Case cases[] = {
        {"quorvane://auth/apple/callback?code=c&state=s", IncomingURLKind::authCallback},
        // The parser reads scheme and host in this letter case only: so does the channel.
        {"QUORVANE://AUTH/apple/callback?code=c&state=s", IncomingURLKind::ignored},
        {"Quorvane://auth/apple/callback?code=c&state=s", IncomingURLKind::ignored},
        {"quorvane://Auth/apple/callback?code=c&state=s", IncomingURLKind::ignored},
        {"quorvane://auth/apple/callback", IncomingURLKind::authCallback},
        {"quorvane://auth/Apple/Callback?code=c&state=s", IncomingURLKind::ignored},
        {"quorvane://auth:8080/apple/callback?code=c&state=s", IncomingURLKind::ignored},
        {"quorvane://user@auth/apple/callback?code=c&state=s", IncomingURLKind::ignored},
        {"quorvane://user:pw@auth/apple/callback", IncomingURLKind::ignored},
        {"https://auth/apple/callback?code=c&state=s", IncomingURLKind::ignored},
        {"quorvane://other/apple/callback", IncomingURLKind::ignored},
        {"quorvane:/apple/callback", IncomingURLKind::ignored},
        {"quorvane://auth/apple/callback/", IncomingURLKind::ignored},
        {"quorvane://auth/apple/%63allback", IncomingURLKind::ignored},
        {"not a url", IncomingURLKind::ignored},
        {"", IncomingURLKind::ignored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(classifyIncomingURL(QString::fromUtf8(c.url)), c.kind);
    }
}

// What the instance channel passes on is what the session can read: a URL with a code and a
// state is a callback exactly when the session's parser takes it.
TEST(StartupRoutingTest, TheChannelAndTheParserAgree) {
    // Eight spellings meet four endings, which gives 32 addresses, each put to both the classifier
    // and the parser.
    const char* const addresses[] = {
        "quorvane://auth/apple/callback",   "QUORVANE://auth/apple/callback",
        "quorvane://AUTH/apple/callback",   "qUoRvAnE://aUtH/apple/callback",
        "quorvane://auth/APPLE/callback",   "quorvane://auth:1/apple/callback",
        "quorvane://a@auth/apple/callback", "quorvane://auth/apple/callback/",
    };
    for (const char* address : addresses) {
        // In the third ending the question mark comes after the #, so the code and state belong to
        // the fragment and the address has no query.
        for (const char* query : {"?code=c&state=s", "?code=c", "#f?code=c&state=s", ""}) {
            const QString url = QString::fromUtf8(address) + QString::fromUtf8(query);
            SCOPED_TRACE(url.toStdString());
            const bool parsed = parseWebAuthCallbackURL(url).has_value();
            const bool callback = classifyIncomingURL(url) == IncomingURLKind::authCallback;
            // This direction holds for each address: whatever the parser reads, the channel must
            // let through, or a valid sign-in would be lost on the way.
            if (parsed) {
                EXPECT_TRUE(callback);
            }
            // The reverse is demanded only with a full query, because the classifier also accepts
            // a callback that lacks a code or a state and the parser may refuse it.
            if (callback && QString::fromUtf8(query) == QLatin1String("?code=c&state=s")) {
                EXPECT_TRUE(parsed);
            }
        }
    }
}

// Both modes are checked, since flags that were off everywhere would satisfy the unit-test half.
// Each flag is named below, so a new launch step needs its own line to be covered.
TEST(StartupRoutingTest, TheUnitTestModeSwitchesEveryLaunchStepOff) {
    const AppLaunchFlags off = AppLaunchFlags::forMode(ApplicationRuntimeMode::unitTest);
    const AppLaunchFlags on = AppLaunchFlags::forMode(ApplicationRuntimeMode::normal);
    for (const auto& [flags, expected] : {std::pair{off, false}, std::pair{on, true}}) {
        EXPECT_EQ(flags.services, expected);
        EXPECT_EQ(flags.standardHotKeyDefaults, expected);
        EXPECT_EQ(flags.wiring, expected);
        EXPECT_EQ(flags.restoreDockVisibility, expected);
        EXPECT_EQ(flags.statusItem, expected);
        EXPECT_EQ(flags.launchGuidance, expected);
    }
}

// The expected sizes are 88 percent of each screen side, held between 960 and 1240 in width and
// 640 and 800 in height. A 1280 by 800 screen gives 1126 by 704; at 1440 by 875 the width of 1267
// is cut to 1240 while the height of 770 stands. With no screen the result equals 88 percent of
// 1240 by 800.
TEST(StartupRoutingTest, TheOnboardingWindowSizeFollowsTheScreenWithinItsBounds) {
    struct Case {
        std::optional<QSize> screen;
        QSize expected;
    };
    for (const Case& c : {Case{QSize(1440, 875), QSize(1240, 770)}, Case{QSize(1000, 700), QSize(960, 640)},
                          Case{QSize(1280, 800), QSize(1126, 704)}, Case{QSize(4000, 3000), QSize(1240, 800)},
                          Case{std::nullopt, QSize(1091, 704)}}) {
        // A width of 0 in a failure message marks the case without a screen.
        SCOPED_TRACE(c.screen ? c.screen->width() : 0);
        EXPECT_EQ(OnboardingWindowController::initialContentSize(c.screen), c.expected);
    }
}

TEST(StartupRoutingTest, ATemporaryRegularPolicyComesBackOnlyWhenItDiffers) {
    ActivationPolicy current = ActivationPolicy::accessory;
    std::vector<std::string> journal;
    std::vector<std::function<void()>> scheduled;
    // The lifecycle gets three callbacks: read the policy, set it, and run work after a delay.
    // Scheduled work is only collected here, so the test decides when the 200 ms are over.
    ActivationPolicyLifecycle lifecycle(
        {[&] { return current; },
         [&](ActivationPolicy policy) {
             current = policy;
             journal.push_back(policy == ActivationPolicy::regular ? "regular" : "accessory");
         },
         [&](std::chrono::milliseconds delay, std::function<void()> work) {
             EXPECT_EQ(delay.count(), 200);
             scheduled.push_back(std::move(work));
         }});
    lifecycle.activateRegularPolicy();
    lifecycle.activateRegularPolicy(); // nested: the first remembered policy holds
    // The nested call does not set the policy again. Had it remembered the current policy, it
    // would have stored regular and the accessory policy could not come back.
    EXPECT_EQ(journal, std::vector<std::string>{"regular"});
    lifecycle.restoreOriginalPolicy();
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(current, ActivationPolicy::regular); // only later
    scheduled.front()();
    EXPECT_EQ(current, ActivationPolicy::accessory);

    // Restoring a policy already in force schedules nothing; discarding keeps the current one.
    current = ActivationPolicy::regular;
    lifecycle.activateRegularPolicy();
    lifecycle.restoreOriginalPolicy();
    // Work that has run stays in the list, so a size of 1 still means that nothing new was
    // scheduled.
    EXPECT_EQ(scheduled.size(), 1u);
    current = ActivationPolicy::accessory;
    lifecycle.activateRegularPolicy();
    lifecycle.discardOriginalPolicy();
    // After a discard there is no remembered policy left, so this call has nothing to restore and
    // the program stays regular.
    lifecycle.restoreOriginalPolicy();
    EXPECT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(current, ActivationPolicy::regular);
}

// A press is swallowed only when its key and its exact set of modifiers match a configured hot key
// and no recorder is listening. During a recording the press must get through, or the user could
// not enter the present hot key again.
TEST(StartupRoutingTest, WhichKeysTheOnboardingWindowKeepsFromItsTextFields) {
    const std::vector<HotKeyConfiguration> configured = {HotKeyConfiguration::defaultMain(),
                                                         HotKeyConfiguration::defaultVoiceInput()};
    // The main default has a key, so it can be dereferenced here; the voice default has none, as
    // checked further down.
    const std::uint32_t k = *HotKeyConfiguration::defaultMain().keyCode;
    const std::uint32_t command = HotKeyConfiguration::defaultMain().modifierFlags;
    struct Case {
        const char* name;
        std::optional<std::uint32_t> key;
        std::uint32_t modifiers;
        bool recording;
        bool swallowed;
    };
    // Adding Shift to the right key and modifier already breaks the match, so extra modifiers are
    // not ignored. An unknown key matches nothing even when the modifiers fit.
    for (const Case& c : {Case{"the rewrite hot key", k, command, false, true},
                          Case{"the same while a recorder records", k, command, true, false},
                          Case{"with Shift as well", k, command | 0x200, false, false},
                          Case{"the key alone", k, 0, false, false},
                          Case{"another key with Ctrl", k + 1, command, false, false},
                          Case{"an unknown key", std::nullopt, command, false, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OnboardingHotKeyGuard::swallows(configured, c.key, c.modifiers, c.recording), c.swallowed);
    }
    // A modifier-only hot key (the voice default) never makes a key press disappear.
    EXPECT_FALSE(HotKeyConfiguration::defaultVoiceInput().keyCode.has_value());
    // The press carries exactly the modifiers of the voice hot key, yet it passes: with no key
    // configured, there is no key press to match.
    EXPECT_FALSE(OnboardingHotKeyGuard::swallows({HotKeyConfiguration::defaultVoiceInput()}, k,
                                                 HotKeyConfiguration::defaultVoiceInput().modifierFlags,
                                                 false));
    // The configuration stores modifiers as its own bits, not as Qt's values, so presses must be
    // converted before they are compared. All four held together give 0x1b00, including the 0x200
    // that the Shift row above adds.
    EXPECT_EQ(OnboardingHotKeyGuard::storedModifiers(Qt::ControlModifier | Qt::ShiftModifier |
                                                     Qt::AltModifier | Qt::MetaModifier),
              0x100u | 0x200u | 0x800u | 0x1000u);
}

} // namespace
} // namespace quorvane
