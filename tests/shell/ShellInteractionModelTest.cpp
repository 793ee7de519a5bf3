// The interaction model between the hot-key service and the panels: the sign-in gate, the
// toggle, the voice session's precedence, the target filter and the analytics it reports.
#include "support/hotkeys/FakeHotKeyEventSource.h"

#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "shell/InteractionModel.h"
#include "support/TestSupport.h"
#include "support/textio/FakeWindowSystem.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

constexpr std::int64_t ownPid = 4242;

// Showing and hiding update `visible`, which the model reads back to choose between opening and
// closing; a recorder that only counted calls would make a second press open the panel again.
class RecordingRewritePanel final : public RewritePanelPresenter {
public:
    bool isPanelVisibleOnActiveSpace() const override { return visible; }
    void hidePanel() override {
        ++hides;
        visible = false;
    }
    void showPanel(FocusedElementSnapshot snapshot, std::optional<RunningApplication> target,
                   QUuid id) override {
        shown.push_back({std::move(snapshot), std::move(target), id});
        visible = true;
    }
    struct Shown {
        FocusedElementSnapshot snapshot;
        std::optional<RunningApplication> target;
        QUuid attemptID;
    };
    bool visible = false;
    int hides = 0;
    std::vector<Shown> shown;
};

// Toggling only counts and leaves `busy` as the test set it, so a voice press never makes the next
// rewrite press look blocked.
class RecordingVoicePanel final : public VoiceInputPanelControl {
public:
    bool isSessionBusy() const override { return busy; }
    void dismissPanel() override { ++dismissals; }
    void toggleVoiceInput() override { ++toggles; }
    void hideResultPanel() override { ++resultHides; }
    bool busy = false;
    int dismissals = 0;
    int toggles = 0;
    int resultHides = 0;
};

struct Captured {
    AnalyticsEvent event;
    AnalyticsProperties properties;
};

class ShellInteractionModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.shell.interaction"));
        // The suite has a fixed name, so values stored by an earlier test or run would otherwise
        // shape the configuration the service starts with.
        defaults->removePersistentDomain();
        // The event source keeps a pointer to `script`, which is why that member is declared
        // before `service` and so outlives it.
        service = std::make_unique<GlobalHotKeyService>(
            std::make_unique<test::FakeHotKeyEventSource>(&script), defaults,
            GlobalHotKeyService::standardSettingsKey, [this] { return trusted; }, nullptr);
        InteractionModel::Environment environment;
        environment.isLoggedIn = [this] { return loggedIn; };
        environment.isAccessibilityTrusted = [this] { return trusted; };
        // The surface argument is dropped on purpose: the assertions look at the event and its
        // properties only.
        environment.capture = [this](AnalyticsEvent event, std::optional<AnalyticsSurface>,
                                     const AnalyticsProperties& properties) {
            captured.push_back({event, properties});
        };
        // Counting here lets a test prove that no attempt was even begun, which an empty list of
        // shown panels alone would not show.
        environment.presentationAttempts.makeID = [this] {
            ++madeIDs;
            return QUuid::createUuid();
        };
        environment.presentationAttempts.announceRequest = [this](const QUuid& id) {
            announced.push_back(id);
        };
        // The target filter compares against both parts of this identity, the process number and
        // the name.
        environment.ownApplication = {ownPid, QStringLiteral("Quorvane")};
        model = std::make_unique<InteractionModel>(*service, windows, rewritePanel, voicePanel, environment);
    }

    int count(AnalyticsEvent event) const {
        return static_cast<int>(std::count_if(captured.begin(), captured.end(),
                                              [&](const Captured& c) { return c.event == event; }));
    }

    // Members are destroyed in reverse order, so the model goes before the panels, the windows and
    // the service it was given.
    std::shared_ptr<DefaultsDatabase> defaults;
    test::FakeHotKeyEventSource::Script script;
    std::unique_ptr<GlobalHotKeyService> service;
    test::FakeWindowSystem windows;
    RecordingRewritePanel rewritePanel;
    RecordingVoicePanel voicePanel;
    std::unique_ptr<InteractionModel> model;
    bool loggedIn = true;
    bool trusted = false;
    std::vector<Captured> captured;
    std::vector<QUuid> announced;
    int madeIDs = 0;
};

// A press counts when the user is signed in, or when practice is on and this program is in front.
// Practice alone is not enough: with Mousepad in front and nobody signed in, both keys stay
// silent.
TEST_F(ShellInteractionModelTest, TheSignInGateOfBothHotKeys) {
    struct Case {
        const char* name;
        bool loggedIn;
        bool practice;
        bool ownFront;
        bool counts;
    };
    for (const Case c :
         {Case{"signed in", true, false, false, true}, Case{"signed out", false, false, false, false},
          Case{"signed out, practice, other app in front", false, true, false, false},
          Case{"signed out, practice, this program in front", false, true, true, true}}) {
        SCOPED_TRACE(c.name);
        // The first case leaves the panel visible, and without this reset a later press that
        // counts would close it instead of opening it. Assigning in place keeps the same objects
        // the model was given.
        rewritePanel = {};
        voicePanel = {};
        captured.clear();
        loggedIn = c.loggedIn;
        model->isOnboardingSessionEnabled = c.practice;
        if (c.ownFront) {
            windows.bringToFront(ownPid, QStringLiteral("Quorvane"));
        } else {
            windows.bringToFront(77, QStringLiteral("Mousepad"));
        }
        model->handleHotKeyPressed();
        // The voice key goes through the same gate but adds no macHotkeyTriggered, so two accepted
        // presses still give a count of 1 below.
        model->handleVoiceInputHotKeyPressed();
        EXPECT_EQ(rewritePanel.shown.size(), c.counts ? 1u : 0u);
        EXPECT_EQ(voicePanel.toggles, c.counts ? 1 : 0);
        // A press that does not count reports nothing either.
        EXPECT_EQ(count(AnalyticsEvent::macHotkeyTriggered), c.counts ? 1 : 0);
        EXPECT_EQ(count(AnalyticsEvent::macPanelOpened), c.counts ? 1 : 0);
        if (c.counts && c.ownFront) {
            // The practice text lives in our own window: no target, and the onboarding entry point.
            EXPECT_FALSE(rewritePanel.shown.front().target);
            EXPECT_FALSE(rewritePanel.shown.front().snapshot.appBundleIdentifier);
            const auto opened = std::find_if(captured.begin(), captured.end(), [](const Captured& e) {
                return e.event == AnalyticsEvent::macPanelOpened;
            });
            EXPECT_EQ(opened->properties.value(QStringLiteral("entryPoint")).toString(),
                      QStringLiteral("mac_onboarding"));
        }
    }
}

TEST_F(ShellInteractionModelTest, TheHotKeyOpensThePanelForTheFrontApplicationAndClosesItAgain) {
    windows.bringToFront(77, QStringLiteral("Mousepad"), QStringLiteral("notes.txt"));
    model->handleHotKeyPressed();
    ASSERT_EQ(rewritePanel.shown.size(), 1u);
    // The target carries the process number and the name of the front application; the window
    // title notes.txt plays no part.
    EXPECT_EQ(rewritePanel.shown[0].target, (RunningApplication{77, QStringLiteral("Mousepad")}));
    // The placeholder holds only the identity; the selection is read when the user acts.
    FocusedElementSnapshot placeholder;
    placeholder.appBundleIdentifier = QStringLiteral("Mousepad");
    EXPECT_EQ(rewritePanel.shown[0].snapshot, placeholder);
    EXPECT_EQ(model->latestSnapshot(), placeholder);
    ASSERT_EQ(announced.size(), 1u);
    // One ID links the announced request to the panel that was shown for it.
    EXPECT_EQ(announced[0], rewritePanel.shown[0].attemptID);
    EXPECT_EQ(voicePanel.dismissals, 1);
    EXPECT_EQ(voicePanel.resultHides, 1) << "the voice result panel gives way to the panel";
    EXPECT_TRUE(count(AnalyticsEvent::macPanelOpened) == 1 && captured.back().properties.isEmpty());

    // Pressed again while the panel stands visible: it closes, no new attempt, no "opened".
    model->handleHotKeyPressed();
    EXPECT_EQ(rewritePanel.hides, 1);
    EXPECT_EQ(rewritePanel.shown.size(), 1u);
    EXPECT_EQ(voicePanel.resultHides, 1);
    EXPECT_EQ(madeIDs, 1);
    EXPECT_EQ(count(AnalyticsEvent::macPanelOpened), 1);
    // A press is reported as a trigger whether it opens or closes, so two presses give 2 triggers
    // but only 1 opened panel.
    EXPECT_EQ(count(AnalyticsEvent::macHotkeyTriggered), 2);
}

// Own windows are recognised by process number or by name, so process 79 is refused although its
// number differs from 4242. A missing name does not count as a match, and process 78 stays a
// target.
TEST_F(ShellInteractionModelTest, WhatIsATarget) {
    struct Case {
        const char* name;
        std::int64_t pid;
        std::optional<QString> bundle;
        bool terminated;
        bool isTarget;
    };
    for (const Case& c : {Case{"another application", 77, QStringLiteral("Mousepad"), false, true},
                          Case{"no identity", 78, std::nullopt, false, true},
                          Case{"this process", ownPid, QStringLiteral("Quorvane"), false, false},
                          Case{"a second copy of this program", 79, QStringLiteral("Quorvane"), false, false},
                          Case{"a process that ended", 80, QStringLiteral("Mousepad"), true, false},
                          Case{"no process", 0, QStringLiteral("Mousepad"), false, false}}) {
        SCOPED_TRACE(c.name);
        FrontmostApplication app;
        app.processIdentifier = c.pid;
        app.bundleIdentifier = c.bundle;
        windows.terminated.clear();
        if (c.terminated) {
            windows.terminated.insert(c.pid);
        }
        const auto target = model->externalApplication(app);
        EXPECT_EQ(target.has_value(), c.isTarget);
        if (target) {
            EXPECT_EQ(target->bundleIdentifier, c.bundle);
        }
    }
    EXPECT_FALSE(model->externalApplication(std::nullopt));
}

// The press is still reported as a trigger, but the model stops before it dismisses the voice
// panel, hides its result or makes an attempt ID. The running session must not notice the press.
TEST_F(ShellInteractionModelTest, ABusyVoiceSessionKeepsThePanelClosed) {
    windows.bringToFront(77, QStringLiteral("Mousepad"));
    voicePanel.busy = true;
    model->handleHotKeyPressed();
    EXPECT_EQ(count(AnalyticsEvent::macHotkeyTriggered), 1);
    EXPECT_TRUE(rewritePanel.shown.empty());
    EXPECT_EQ(voicePanel.dismissals, 0);
    EXPECT_EQ(voicePanel.resultHides, 0);
    EXPECT_EQ(madeIDs, 0);
    EXPECT_TRUE(announced.empty());
}

TEST_F(ShellInteractionModelTest, ATrustChangeIsReportedOnceAndCreationReportsNothing) {
    // The model takes the starting trust as its baseline without an event; only a difference from
    // the last known value is reported.
    EXPECT_FALSE(model->permissionGranted());
    EXPECT_EQ(count(AnalyticsEvent::macPermissionStatusChanged), 0);
    trusted = true;
    model->refreshPermissionState();
    // The second refresh finds the value unchanged, so the count stays at 1.
    model->refreshPermissionState();
    ASSERT_EQ(count(AnalyticsEvent::macPermissionStatusChanged), 1);
    EXPECT_EQ(captured.back().properties.value(QStringLiteral("permissionGranted")), QVariant(true));
    EXPECT_EQ(captured.back().properties.value(QStringLiteral("permission")),
              QVariant(QStringLiteral("accessibility")));
}

TEST_F(ShellInteractionModelTest, ARegistrationErrorStaysInTheMessageUntilTheNextPresentation) {
    model->applyRegistrationError(QStringLiteral("taken"));
    EXPECT_EQ(model->hotKeyRegistrationError(), QStringLiteral("taken"));
    EXPECT_EQ(model->latestErrorMessage(), QStringLiteral("taken"));
    // Clearing the error empties the registration state but not the message, which goes away only
    // when the panel is presented.
    model->applyRegistrationError(std::nullopt);
    EXPECT_FALSE(model->hotKeyRegistrationError());
    EXPECT_EQ(model->latestErrorMessage(), QStringLiteral("taken"));
    windows.bringToFront(77, QStringLiteral("Mousepad"));
    model->presentRewritePanel();
    EXPECT_FALSE(model->latestErrorMessage());
}

TEST_F(ShellInteractionModelTest, TheMirrorsFollowTheService) {
    HotKeyConfiguration changed = service->configuration();
    changed.keyCode = 11; // B
    // A refused update would leave both sides at their old values and the comparisons would hold
    // for nothing, hence the assert.
    ASSERT_TRUE(service->updateConfiguration(changed));
    // Nothing refreshes the model in between: the change has to reach it through the service
    // alone.
    EXPECT_EQ(model->hotKeyConfiguration(), service->configuration());
    EXPECT_EQ(model->voiceInputHotKeyConfiguration(), service->voiceInputConfiguration());
    EXPECT_EQ(model->hotKeyRuntimeState(), service->runtimeState());
}

} // namespace
} // namespace quorvane
