// The permission stage and the microphone check as the user meets them, on the offscreen
// platform with a fake clock: rows and Continue follow the desktop within a second, Return,
// the hand-over to the check, the check's buttons, status line and tool tip, and screenshots
// (onboarding-permissions-<state>-<scheme>.png beside the binary).
#include "PermissionStageFakes.h"

#include "core/Localization.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingMicrophoneCheck.h"
#include "onboarding/OnboardingMicrophoneCheckMeter.h"
#include "onboarding/OnboardingMicrophoneCheckModel.h"
#include "onboarding/OnboardingPalette.h"
#include "onboarding/OnboardingPermissionFade.h"
#include "onboarding/OnboardingPermissionRow.h"
#include "onboarding/OnboardingPermissionStage.h"
#include "onboarding/OnboardingPermissionStageModel.h"
#include "support/FakeAppearance.h"
#include "support/TestSupport.h"
#include "ui/LookAndFeel.h"
#include "ui/PlainText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Drives a real permission stage, hosted in a plain widget, against a fake desktop and compares
// what its rows, buttons and status line show. A test sets flags on the fake desktop, builds the
// stage with `showStage()`, then changes flags and calls `advance()` so that the next refresh
// picks them up. Time runs on two tracks: refreshes and animations follow the fake clock, while
// clicks by key, permission answers and recorder starts need the real event loop, which is why
// `waitUntil` appears beside `advance`. Flags that the stage should start with must therefore be
// set before `showStage()`. A parameterized subclass reuses the same fixture to save images in
// both color schemes.
const QString table = QStringLiteral("MacOnboarding");

// Looks the key up in the onboarding table. Texts shared with the rest of the program, such as the
// settings button's, go through `L` instead, so a key passed to the wrong helper is searched for
// in the wrong table.
QString onboardingText(const char* key) {
    return LT(table, QString::fromLatin1(key));
}

class OnboardingPermissionViewsTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the widgets go while the look, the clock
    // and the fake desktop they use still exist. The stage is a child of the host and goes with
    // it. A test that deletes the host itself must set the pointer to null, or this would delete
    // it twice.
    void TearDown() override { delete host; }

    // The stage in a window-sized host painted like the onboarding window.
    OnboardingPermissionStage* showStage() {
        // Overwrites `host` without deleting an earlier one, so a test that shows several stages
        // has to delete the old host first.
        host = new QWidget;
        host->setAutoFillBackground(true);
        followOnboardingColor(host, look, QPalette::Window, OnboardingColor::windowBackground);
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        stage = OnboardingPermissionStage::create(
            look, desktop.services(), [this] { granted += 1; },
            [this] {
                // Reads `stage`, which is assigned only when `create` returns, and follows
                // `microphoneCheck()` without a null test. The callback is thus usable only once
                // the check is on screen, which is the moment the flow is expected to move on.
                continued += 1;
                recorderCapturingAtContinue = stage->microphoneCheck()->model().recorder().isCapturing();
            },
            host);
        layout->addWidget(stage);
        host->resize(960, 700);
        host->show();
        // Settling lets 3000 ms of fake time pass, so several one-second refreshes have already
        // run when a test gets the stage back. Tests that count refreshes or requests should
        // compare with a value taken after this point.
        settle();
        return stage;
    }
    // Moves the fake clock and runs what fell due (refreshes, reveals, springs).
    void advance(qint64 milliseconds) {
        // The order matters: the ticker decides what is due by the clock, so stepping it first
        // would run the work of the old time and leave the new work for the next call.
        clock.advance(milliseconds);
        look.ticker().step();
    }
    // Every entrance and spring at rest.
    void settle() {
        // Thirty steps of 100 ms rather than one jump of 3000 ms give an animation that is started
        // by one step further steps in which to finish.
        for (int i = 0; i < 30; ++i) {
            advance(100);
        }
        QCoreApplication::processEvents();
    }
    // Needs both permissions granted beforehand, or a desktop that asks for the microphone only.
    // Qt ignores `click()` on a disabled button, so otherwise the stage stays on its rows.
    OnboardingMicrophoneCheck* continueToCheck() {
        stage->continueButton()->click();
        QCoreApplication::processEvents();
        return stage->microphoneCheck();
    }
    // Emits the recorder's own signal, so the level reaches the model and the meter without any
    // sound being captured. It requires the check to be showing, since the pointer is used
    // unchecked.
    void level(double value) { Q_EMIT stage->microphoneCheck()->model().recorder().audioLevelChanged(value); }
    void save(const QString& name) {
        QCoreApplication::processEvents();
        const QImage image = host->grab().toImage();
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
        // A fatal assertion in a helper returns from the helper only. The test is marked as failed
        // but carries on with its next state.
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }

    test::FakeAppearance appearance;
    test::FakeClock clock;
    // Built from `appearance` and `clock`, so it has to be declared after both: members are
    // initialized in declaration order.
    LookAndFeel look{appearance, clock, FrameTicker::Mode::Manual};
    test::FakePermissionDesktop desktop;
    QWidget* host = nullptr;
    OnboardingPermissionStage* stage = nullptr;
    int granted = 0;
    int continued = 0;
    // Starts as true so that the later check for false passes only if the continue callback really
    // ran and found the recorder stopped.
    bool recorderCapturingAtContinue = true;
};

TEST_F(OnboardingPermissionViewsTest, RowsAndContinueFollowTheDesktopWithinASecond) {
    showStage();
    EXPECT_FALSE(stage->continueButton()->isEnabled());
    EXPECT_EQ(stage->statusLine()->text(), onboardingText("mac.onboarding.permissions.waiting"));
    EXPECT_TRUE(stage->accessibilityRow()->actionButton()->isVisible());
    EXPECT_FALSE(stage->accessibilityRow()->checkMark()->isVisible());
    EXPECT_EQ(stage->accessibilityRow()->actionButton()->text(),
              L(QStringLiteral("mac.common.open_settings")));
    EXPECT_EQ(stage->microphoneRow()->actionButton()->text(),
              onboardingText("mac.onboarding.permissions.allow"));

    // Each permission is changed alone and followed by one full period, so every expectation below
    // belongs to a single change. Here the microphone row gets its check mark while Continue and
    // the status line stay as they were.
    desktop.microphoneAuthorized = true; // only the microphone: still waiting
    advance(1000);
    EXPECT_TRUE(stage->microphoneRow()->checkMark()->isVisible());
    EXPECT_FALSE(stage->continueButton()->isEnabled());
    EXPECT_EQ(stage->statusLine()->text(), onboardingText("mac.onboarding.permissions.waiting"));
    EXPECT_EQ(granted, 0);

    EXPECT_FALSE(stage->statusFade()->isRunning()) << "the same text does not fade";
    desktop.trusted = true;
    // The refresh changes the status text and starts the fade within this same step, so the
    // opacity is still near its beginning. The next two steps add 100 + 150 = 250 ms, by which
    // time the fade must have ended at exactly 1.0.
    advance(1000);
    EXPECT_TRUE(stage->statusFade()->isRunning()) << "the new text fades in";
    EXPECT_LT(stage->statusFade()->opacity(), 0.5);
    advance(100);
    advance(150);
    EXPECT_FALSE(stage->statusFade()->isRunning());
    EXPECT_EQ(stage->statusFade()->opacity(), 1.0);
    EXPECT_TRUE(stage->accessibilityRow()->checkMark()->isVisible());
    EXPECT_FALSE(stage->accessibilityRow()->actionButton()->isVisible());
    EXPECT_TRUE(stage->continueButton()->isEnabled());
    EXPECT_EQ(stage->statusLine()->text(), onboardingText("mac.onboarding.permissions.ready"));
    EXPECT_EQ(granted, 1);

    desktop.microphoneAuthorized = false; // revoked in the settings
    // Revoking the microphone undoes Continue and the status text but leaves `granted` at 1,
    // because that counter follows grants of the accessibility trust only.
    advance(1000);
    EXPECT_FALSE(stage->continueButton()->isEnabled());
    EXPECT_TRUE(stage->microphoneRow()->actionButton()->isVisible());
    EXPECT_TRUE(stage->microphoneRow()->buttonFade()->isRunning()) << "the button comes back with a fade";
    EXPECT_EQ(stage->statusLine()->text(), onboardingText("mac.onboarding.permissions.waiting"));
    EXPECT_EQ(granted, 1);
}

// What each desktop asks: the first row's texts and button, and whether Continue waits for it.
TEST_F(OnboardingPermissionViewsTest, TheFirstRowSaysWhatThisDesktopAsks) {
    struct Case {
        const char* name;
        OnboardingInputAccess access;
        QString title;
        QString detail;
        QString action; // empty: no button
        bool continuesWithMicrophoneOnly;
        QString readyStatus;
    };
    const QString accessibility = L(QStringLiteral("mac.permissions.accessibility.title"));
    const QString allow = onboardingText("mac.onboarding.permissions.allow");
    const QString ready = onboardingText("mac.onboarding.permissions.ready");
    // The first four cases wait for the trust as well as the microphone. The last has an empty
    // action, which stands for a row without a button, and is ready with the microphone alone
    // under a status text of its own.
    const Case cases[] = {
        {"display server", OnboardingInputAccess::assistiveTechnologies, accessibility,
         onboardingText("mac.onboarding.permissions.accessibility.detail"),
         L(QStringLiteral("mac.common.open_settings")), false, ready},
        {"compositor binds", OnboardingInputAccess::accessibilityBus, accessibility,
         onboardingText("mac.onboarding.permissions.accessibility.detail_compositor"), allow, false, ready},
        {"tap needs consent", OnboardingInputAccess::modifierTapConsent, accessibility,
         onboardingText("mac.onboarding.permissions.accessibility.detail_tap_consent"), allow, false, ready},
        {"keybindings need consent", OnboardingInputAccess::keybindingConsent, accessibility,
         onboardingText("mac.onboarding.permissions.accessibility.detail_keybinding_consent"), allow, false,
         ready},
        {"nothing offered", OnboardingInputAccess::unavailable,
         onboardingText("mac.onboarding.permissions.unavailable.title"),
         onboardingText("mac.onboarding.permissions.unavailable.detail"), QString(), true,
         onboardingText("mac.onboarding.permissions.ready_without_hot_keys")},
    };
    QSet<QString> details;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all rounds, so the old stage is removed and both flags are
        // reset before the next one is built. Exchanging the pointer for null first keeps
        // `TearDown` from seeing a deleted host if a round ends early.
        delete std::exchange(host, nullptr);
        desktop.trusted = false;
        desktop.microphoneAuthorized = false;
        desktop.inputAccess = c.access;
        showStage();
        OnboardingPermissionRow* row = stage->accessibilityRow();
        ASSERT_FALSE(c.detail.isEmpty());
        EXPECT_EQ(row->content().title, c.title);
        EXPECT_EQ(row->content().detail, c.detail);
        details.insert(c.detail);
        EXPECT_EQ(row->hasAction(), !c.action.isEmpty());
        EXPECT_EQ(row->actionButton()->isVisible(), !c.action.isEmpty());
        EXPECT_FALSE(row->checkMark()->isVisible());
        if (!c.action.isEmpty()) {
            EXPECT_EQ(row->actionButton()->text(), c.action);
        }

        desktop.microphoneAuthorized = true;
        advance(1000);
        EXPECT_EQ(stage->continueButton()->isEnabled(), c.continuesWithMicrophoneOnly);
        // Constrains only the case without an action: the refresh that follows the microphone
        // grant must not make its hidden button visible. For the other cases the second operand is
        // false, so the expectation holds whatever the button does.
        EXPECT_FALSE(row->actionButton()->isVisible() && c.action.isEmpty()) << "no button comes back";
        if (c.continuesWithMicrophoneOnly) {
            EXPECT_EQ(stage->statusLine()->text(), c.readyStatus);
            // Continue is already enabled here, so granting the trust would prove nothing more for
            // this desktop.
            continue;
        }
        desktop.trusted = true;
        advance(1000);
        EXPECT_TRUE(stage->continueButton()->isEnabled());
        EXPECT_TRUE(row->checkMark()->isVisible());
        EXPECT_EQ(stage->statusLine()->text(), c.readyStatus);
    }
    // The set drops duplicates, so two desktops that shared one detail text would leave four
    // entries for five cases and fail here.
    EXPECT_EQ(details.size(), std::size(cases)) << "every desktop has a text of its own";
}

TEST_F(OnboardingPermissionViewsTest, ReturnOpensTheCheckOnlyWhenBothAreGranted) {
    desktop.trusted = true;
    showStage();
    // The host is made the active window before the key is sent, so that Return arrives under the
    // conditions in which a window serves its default button.
    QApplication::setActiveWindow(host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(host));
    QTest::keyClick(host, Qt::Key_Return);
    // A pressed default button goes down at once and clicks a moment later.
    EXPECT_FALSE(stage->continueButton()->isDown());
    EXPECT_FALSE(stage->showsMicrophoneCheck());

    desktop.microphoneAuthorized = true;
    advance(1000);
    QTest::keyClick(host, Qt::Key_Return);
    // The click follows the key press after a short real delay, so the test waits on the event
    // loop instead of moving the fake clock. Once the check is up, the stage has stopped watching
    // and `continueButton()` returns null, so code that runs later must not use it.
    ASSERT_TRUE(test::waitUntil([&] { return stage->showsMicrophoneCheck(); }));
    EXPECT_FALSE(stage->model().isWatching());
    EXPECT_EQ(stage->continueButton(), nullptr);
    EXPECT_EQ(continued, 0) << "the check's confirmation leaves the stage, not Continue";
}

TEST_F(OnboardingPermissionViewsTest, TheRowButtonsAskThroughThePermissionService) {
    showStage();
    stage->accessibilityRow()->actionButton()->click();
    EXPECT_EQ(desktop.trustRequests, 1);
    // Still not trusted after the request: the accessibility pane is opened.
    ASSERT_TRUE(test::waitUntil([&] { return !desktop.openedPanes.isEmpty(); }));
    EXPECT_EQ(desktop.openedPanes, QStringList{PermissionService::accessibilityPane});

    // Holds the request open until `answerMicrophoneRequest()` is called, which lets the test look
    // at the state between asking and answering.
    desktop.holdsMicrophoneRequest = true;
    stage->microphoneRow()->actionButton()->click();
    EXPECT_EQ(desktop.microphoneRequests, 1);
    // The flag is set before the answer because the answer only triggers a refresh, which then
    // reads the flag. The fake clock is not moved here, so the row can turn granted through the
    // answer alone and not through the one-second refresh.
    desktop.microphoneAuthorized = true;
    desktop.answerMicrophoneRequest();
    ASSERT_TRUE(test::waitUntil([&] { return stage->microphoneRow()->isGranted(); }));
}

TEST_F(OnboardingPermissionViewsTest, AMicrophoneAnswerAfterTheStageIsDeletedDoesNothing) {
    desktop.holdsMicrophoneRequest = true;
    showStage();
    stage->microphoneRow()->actionButton()->click();
    ASSERT_EQ(desktop.microphoneRequests, 1);
    delete host; // the user closed the onboarding window while the desktop asked
    host = nullptr;
    // Taken after the deletion, so any later increase could come only from the answer. The short
    // spin afterwards gives a queued delivery the chance to arrive before the count is compared.
    const int refreshes = desktop.stateRefreshes;
    desktop.microphoneAuthorized = true;
    desktop.answerMicrophoneRequest();
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(desktop.stateRefreshes, refreshes);
    EXPECT_EQ(granted, 0);
}

TEST_F(OnboardingPermissionViewsTest, TheCheckHearsTheUserAndConfirmsAfterStopping) {
    desktop.trusted = true;
    desktop.microphoneAuthorized = true;
    showStage();
    OnboardingMicrophoneCheck* check = continueToCheck();
    ASSERT_NE(check, nullptr);
    settle();
    ASSERT_TRUE(test::waitUntil([&] { return check->model().recorder().isCapturing(); }));
    EXPECT_EQ(desktop.recordersMade, 1);
    EXPECT_EQ(check->statusText()->text(), onboardingText("mac.onboarding.microphone.listening"));
    EXPECT_FALSE(check->confirmButton()->isEnabled());
    EXPECT_FALSE(check->retryButton()->isVisible());

    // Lies just under the level that counts as heard, and Confirm stays off. The next level, 0.5,
    // is well above it and also lights half of the meter's 18 bars, hence the 9 expected after the
    // animation.
    level(0.1199);
    EXPECT_FALSE(check->confirmButton()->isEnabled());
    level(0.5);
    EXPECT_TRUE(check->confirmButton()->isEnabled());
    EXPECT_EQ(check->statusText()->text(), onboardingText("mac.onboarding.microphone.detected"));
    advance(200);
    EXPECT_EQ(check->meter()->litBars(), 9);

    QApplication::setActiveWindow(host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(host));
    QTest::keyClick(host, Qt::Key_Return);
    // Confirming is not immediate: the recorder has to be stopped first, and only then does the
    // callback run and store the recorder's state for the expectation below.
    ASSERT_TRUE(test::waitUntil([&] { return continued == 1; }));
    EXPECT_FALSE(recorderCapturingAtContinue) << "the recorder is cancelled before the flow moves on";
}

TEST_F(OnboardingPermissionViewsTest, TheMeterEasesToTheLevelOrJumpsWithReduceMotion) {
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduce motion" : "full motion");
        appearance.setReduceMotion(reduced);
        OnboardingMicrophoneCheckMeter meter(look);
        meter.resize(400, 60);
        meter.show();
        struct Step {
            double level;
            int lit;
        };
        // The steps run on one meter, so each starts where the last ended, and the final one
        // covers falling as well as rising. The expected counts fit 18 × level rounded up: 0.12
        // gives 2.16 and so 3 bars, 0.5 gives 9, 1.0 gives 18 and 0.0 gives none.
        for (const Step& step : {Step{0.12, 3}, Step{0.5, 9}, Step{1.0, 18}, Step{0.0, 0}}) {
            meter.setLevel(step.level);
            if (reduced) {
                EXPECT_EQ(meter.litBars(), step.lit) << "at once";
            } else {
                // After 40 ms the shown level must still differ from the target, and after 40 + 60
                // = 100 ms the bars must match it. With reduced motion no time passes between
                // setting the level and reading the bars, so only a jump can satisfy the test.
                advance(40);
                EXPECT_GT(std::abs(meter.shownLevel() - step.level), 0.0) << "still moving";
                advance(60);
            }
            EXPECT_EQ(meter.litBars(), step.lit);
        }
    }
}

TEST_F(OnboardingPermissionViewsTest, AFailedStartShowsItsDescriptionOnlyAsAnEscapedToolTip) {
    desktop.trusted = true;
    desktop.microphoneAuthorized = true;
    // Separate from `microphoneAuthorized`: the stage sees the microphone as granted and lets the
    // user continue, while the recorder's own permission request is refused and its start fails.
    desktop.recordingPermission.granted = false;
    showStage();
    OnboardingMicrophoneCheck* check = continueToCheck();
    ASSERT_TRUE(test::waitUntil([&] { return check->model().errorMessage().has_value(); }));
    EXPECT_EQ(check->statusText()->text(), onboardingText("mac.onboarding.microphone.error"));
    EXPECT_FALSE(check->statusIcon()->isVisible());
    EXPECT_TRUE(check->retryButton()->isVisible());
    EXPECT_FALSE(check->confirmButton()->isEnabled());

    struct Case {
        QString description;
    };
    const QString descriptions[] = {
        QStringLiteral("<b>Pulse</b> said: <img src=x> & more"),
        QStringLiteral("Device \"Desk <USB>\" is busy"),
        QStringLiteral("plain words"),
    };
    for (const QString& description : descriptions) {
        SCOPED_TRACE(description.toStdString());
        // Setting the property directly replaces the message of the failed start, so each
        // description passes through the same update of the status line without a new recording
        // attempt.
        check->model().errorMessage.set(description);
        const QString tip = check->statusText()->toolTip();
        EXPECT_EQ(tip, plainToolTip(description));
        // What the tool tip shows, read the way Qt renders it.
        QTextDocument shown;
        // Qt picks rich or plain rendering for a tool tip by this same test. If the markup in the
        // first description were not escaped, the tags would be taken as formatting and the plain
        // text read back would lose them.
        if (Qt::mightBeRichText(tip)) {
            shown.setHtml(tip);
        } else {
            shown.setPlainText(tip);
        }
        EXPECT_EQ(shown.toPlainText(), description);
        EXPECT_EQ(check->statusText()->textFormat(), Qt::PlainText);
    }
}

TEST_F(OnboardingPermissionViewsTest, ChangeInputStopsAndAFailedSettingsPaneShowsUntilRetry) {
    desktop.trusted = true;
    desktop.microphoneAuthorized = true;
    desktop.panes.succeeds = false;
    showStage();
    OnboardingMicrophoneCheck* check = continueToCheck();
    ASSERT_TRUE(test::waitUntil([&] { return check->model().recorder().isCapturing(); }));
    // Something has to be heard before the input is changed, because the test later expects
    // Confirm to stay enabled although the recorder has stopped.
    level(0.3);

    check->changeButton()->click();
    EXPECT_FALSE(check->model().recorder().isCapturing());
    EXPECT_EQ(desktop.panes.opened, std::vector<SettingsPane>{SettingsPane::microphone});
    EXPECT_TRUE(check->settingsUnavailable());
    EXPECT_EQ(check->statusText()->text(), onboardingText("mac.onboarding.microphone.settings_error"));
    EXPECT_EQ(check->statusText()->toolTip(), QString()) << "no error: an empty tool tip";
    EXPECT_TRUE(check->confirmButton()->isEnabled()) << "what was heard stays heard";
    EXPECT_FALSE(check->retryButton()->isVisible());

    const int attempts = check->attempt();
    // Called directly since the retry button is hidden in this state. A retry raises the attempt
    // number, clears the settings failure and forgets what was heard, so Confirm is disabled again
    // until a new level arrives.
    check->retry();
    EXPECT_EQ(check->attempt(), attempts + 1);
    EXPECT_FALSE(check->settingsUnavailable());
    ASSERT_TRUE(test::waitUntil([&] { return check->model().recorder().isCapturing(); }));
    EXPECT_FALSE(check->confirmButton()->isEnabled()) << "a new test listens afresh";
    EXPECT_EQ(check->statusText()->text(), onboardingText("mac.onboarding.microphone.listening"));
}

TEST_F(OnboardingPermissionViewsTest, LeavingTheProgramPausesAndComingBackListensAfresh) {
    desktop.trusted = true;
    desktop.microphoneAuthorized = true;
    showStage();
    OnboardingMicrophoneCheck* check = continueToCheck();
    ASSERT_TRUE(test::waitUntil([&] { return check->model().recorder().isCapturing(); }));
    level(0.6);
    check->applicationWillResignActive();
    EXPECT_FALSE(check->model().recorder().isCapturing());
    EXPECT_EQ(check->statusText()->text(), onboardingText("mac.onboarding.microphone.detected"));

    // Counting from the present value shows that coming back starts exactly one new capture. That
    // start also drops the detected input, which pausing alone had kept.
    const int starts = desktop.capture->starts;
    check->applicationBecameActive();
    ASSERT_TRUE(test::waitUntil([&] { return desktop.capture->starts == starts + 1; }));
    EXPECT_FALSE(check->model().hasDetectedInput());
    EXPECT_FALSE(check->confirmButton()->isEnabled());

    // Paused without having heard anything: Try again shows.
    check->applicationWillResignActive();
    EXPECT_EQ(check->statusText()->text(), onboardingText("mac.onboarding.microphone.paused"));
    EXPECT_TRUE(check->retryButton()->isVisible());

    // Deleting the view ends the recording.
    check->applicationBecameActive();
    // Waits until the capture runs, since otherwise the deletion would have nothing to end and the
    // last expectation would hold trivially. The fake desktop keeps the capture object, so it can
    // still be read after the view is gone.
    ASSERT_TRUE(test::waitUntil([&] { return desktop.capture->isRunning; }));
    delete host;
    host = nullptr;
    EXPECT_FALSE(desktop.capture->isRunning);
}

class OnboardingPermissionScreenshots : public OnboardingPermissionViewsTest,
                                        public testing::WithParamInterface<ColorScheme> {
protected:
    // Runs before the test body, so the stage is built in the requested scheme from the start.
    void SetUp() override { appearance.setColorScheme(GetParam()); }
    // The scheme is part of the file name, which keeps the light and dark runs from overwriting
    // each other. For example, `check-heard` in the dark scheme gives
    // `onboarding-permissions-check-heard-dark.png`.
    QString name(const char* state) const {
        return QStringLiteral("onboarding-permissions-%1-%2.png")
            .arg(QLatin1String(state),
                 GetParam() == ColorScheme::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
    }
};

TEST_P(OnboardingPermissionScreenshots, StageStates) {
    showStage();
    save(name("none"));
    desktop.trusted = true;
    advance(1000);
    settle();
    // Fatal on purpose: without the grant on screen, the image saved next would show the wrong
    // state under this name.
    ASSERT_TRUE(stage->accessibilityRow()->isGranted());
    save(name("one"));
    desktop.microphoneAuthorized = true;
    advance(1000);
    settle();
    ASSERT_TRUE(stage->continueButton()->isEnabled());
    save(name("both"));
}

TEST_P(OnboardingPermissionScreenshots, CheckStates) {
    desktop.trusted = true;
    desktop.microphoneAuthorized = true;
    showStage();
    OnboardingMicrophoneCheck* check = continueToCheck();
    ASSERT_TRUE(test::waitUntil([&] { return check->model().recorder().isCapturing(); }));
    settle();
    // Below the level that counts as heard, so the picture shows a meter with some bars lit while
    // the status still says it is listening. The 0.42 further down crosses that level and enables
    // Confirm.
    level(0.08);
    settle();
    save(name("check-listening"));
    level(0.42);
    settle();
    save(name("check-heard"));

    // Withdrawn only after the first two pictures, so the running capture is unaffected and the
    // retry is what fails.
    desktop.recordingPermission.granted = false;
    check->retry();
    ASSERT_TRUE(test::waitUntil([&] { return check->model().errorMessage().has_value(); }));
    settle();
    save(name("check-failed"));
}

// The first row on a desktop whose lone-Ctrl tap needs the user's consent, on one whose hot keys
// are the desktop's own shortcuts, and on one that offers no input access (Continue possible with
// the microphone alone).
TEST_P(OnboardingPermissionScreenshots, DesktopStates) {
    desktop.inputAccess = OnboardingInputAccess::modifierTapConsent;
    showStage();
    save(name("tap-consent"));
    delete std::exchange(host, nullptr);
    desktop.inputAccess = OnboardingInputAccess::keybindingConsent;
    showStage();
    save(name("keybinding-consent"));
    delete std::exchange(host, nullptr);
    desktop.inputAccess = OnboardingInputAccess::unavailable;
    // Set before the stage is built, so Continue is enabled from its starting state and no grant
    // has to be played through.
    desktop.microphoneAuthorized = true;
    showStage();
    ASSERT_TRUE(stage->continueButton()->isEnabled());
    save(name("unavailable"));
}
// Runs each of the three screenshot tests once per scheme, six runs in all.
INSTANTIATE_TEST_SUITE_P(Schemes, OnboardingPermissionScreenshots,
                         testing::Values(ColorScheme::Light, ColorScheme::Dark));

} // namespace
} // namespace quorvane
