// The tutorial's practice run in the real `quorvane` program, started as a separate process with
// a fresh home and signed in to the local backend on 8787 (scripts/with-test-services). The
// user's side only: the settings window's "Replay the introduction", then in the practice mail
// a selection, Right Ctrl + K, a drag of the Tone slider and Apply, all through XTest and found
// by accessible names over AT-SPI. The practice text takes the backend's answer, the step moves
// on, and the history stays as it was (a practice run writes none).
#include "../../panel/window/XTestPointer.h"
#include "program/ProgramUnderTest.h"

#include "core/Localization.h"
#include "hotkeys/HotKeyConfiguration.h"
#include "panel/PanelSliderDescriptor.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "settings/logic/SettingsSection.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"
#include "tutorial/OnboardingTutorialModel.h"
#include "tutorial/OnboardingTutorialSidebarColumn.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <gtest/gtest.h>
#include <iostream>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace keycode = test::x11::keycode;

const QString token = QStringLiteral("tutorial-program-token");

// Every file below `folder` with its size and time, hidden ones included: "untouched" means
// this listing is the same afterwards (also when the folder does not exist).
QStringList listing(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries << QStringLiteral("%1 %2 %3")
                       .arg(it.filePath())
                       .arg(it.fileInfo().size())
                       .arg(it.fileInfo().lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

// The accessible name of a completed step's row in the sidebar (with the default hot keys).
QString completedRowName(OnboardingTutorialStep step) {
    return OnboardingTaskRow::accessibleText(
        {step, OnboardingTaskState::completed, HotKeyConfiguration::defaultMain().displayText(),
         HotKeyConfiguration::defaultVoiceInput().displayText(), QString()});
}

class TutorialProgramDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true);
        ASSERT_TRUE(program.isReady());
        ASSERT_TRUE(accessibility.start());
        ASSERT_TRUE(pointer.isOpen());
        pointer.moveTo({5, 5});

        // A returning user: the token in the keyring and the tutorial done once, so the program
        // starts signed in without a window and the tutorial replays as a practice run.
        ASSERT_TRUE(program.startReturningUser(token));
    }

    void TearDown() override {
        if (HasFailure()) {
            screenshot(QStringLiteral("tutorial-program-failure"));
            program.report(std::cerr);
        }
    }

    std::optional<std::int64_t> frontmostPid() {
        const auto front = windows.frontmostApplication();
        return front ? std::optional<std::int64_t>(front->processIdentifier) : std::nullopt;
    }

    std::optional<QRect> waitForName(const QString& name, std::chrono::milliseconds timeout = 15s) {
        return program.waitFor(name, timeout);
    }

    // The focused practice text as the program exposes it.
    QString focusedText() {
        const auto found = test::run(accessibility.searchFocusedElement(program.pid(), 32, 6000, 3s));
        if (!found.element) {
            return QString();
        }
        const auto state = test::run(accessibility.readText(*found.element, 2s));
        return state ? state->text : QString();
    }

    static void screenshot(const QString& name) {
        EXPECT_TRUE(
            test::ProgramUnderTest::saveScreen(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1.png").arg(name)));
    }

    test::ProgramUnderTest program;
    AtSpiAccessibilityClient accessibility;
    EwmhWindowSystem windows;
    test::x11::XTestKeys keys;
    test::x11::XTestPointer pointer;
};

TEST_F(TutorialProgramDesktopTest, PracticeRewriteReplacesTheMailAndWritesNoHistory) {
    const QString history = program.path(QStringLiteral("data/Quorvane/GenerationHistory"));
    const QStringList historyBefore = listing(history);

    // A second start hands "reopen" to the running program: its main window comes up.
    ASSERT_NE(program.startAgain({}), -1) << "the second start did not end";
    const auto about = waitForName(title(SettingsSection::about), 20s);
    ASSERT_TRUE(about) << "the main window did not open";
    ASSERT_TRUE(test::clickAt(*about));
    const auto replay = waitForName(L(QStringLiteral("mac.menu.onboarding")));
    ASSERT_TRUE(replay) << "no replay row on the about page";
    ASSERT_TRUE(test::clickAt(*replay));

    // The onboarding window at the tutorial: the practice mail.
    const auto mail =
        waitForName(L(QStringLiteral("tutorial.workbench.email.body.accessibility_label")), 20s);
    ASSERT_TRUE(mail) << "the practice mail did not show";
    test::spin(1200ms); // the stage's entrance
    const auto mailNow = waitForName(L(QStringLiteral("tutorial.workbench.email.body.accessibility_label")));
    ASSERT_TRUE(mailNow);
    ASSERT_TRUE(test::clickAt(*mailNow));
    ASSERT_TRUE(test::waitUntil([&] { return frontmostPid() == program.pid(); }, 10s));
    const QString sample = L(QStringLiteral("onboarding.tutorial.v2.task1.prefill"));
    ASSERT_TRUE(test::waitUntil([&] { return focusedText() == sample; }, 10s)) << focusedText().toStdString();

    // Select the mail text; the first step completes and the second shows.
    ASSERT_TRUE(keys.chord({keycode::leftCtrl, keycode::a}));
    EXPECT_TRUE(waitForName(completedRowName(OnboardingTutorialStep::selectText), 10s))
        << "selecting did not complete the first step";
    screenshot(QStringLiteral("tutorial-program-selected"));

    // Right Ctrl + K: the panel over the practice window, which keeps the focus.
    ASSERT_TRUE(keys.chord({keycode::rightCtrl, keycode::k}));
    const auto apply = waitForName(L(QStringLiteral("toolbar.tab.rewrite")), 15s);
    ASSERT_TRUE(apply) << "the panel did not show";
    EXPECT_EQ(frontmostPid(), program.pid());

    // The Tone slider up by two steps.
    const PanelSliderDescriptor tone(RewriteSliderDimension::tone);
    const QString toneName = Localization::format(QStringLiteral("mac.rewrite.slider.accessibility.value"),
                                                  {tone.title, tone.labels.value(2)});
    const auto toneSlider = waitForName(toneName, 5s);
    ASSERT_TRUE(toneSlider) << toneName.toStdString();
    const QPoint grip = toneSlider->center();
    ASSERT_TRUE(pointer.moveTo(grip));
    ASSERT_TRUE(pointer.press());
    for (int i = 1; i <= 10; ++i) {
        ASSERT_TRUE(pointer.moveTo(grip - QPoint(0, toneSlider->height() * 4 * i / 100)));
        test::spin(20ms);
    }
    ASSERT_TRUE(pointer.release());
    EXPECT_TRUE(waitForName(completedRowName(OnboardingTutorialStep::adjustSlider), 10s))
        << "the slider did not complete its step";
    screenshot(QStringLiteral("tutorial-program-panel"));

    // Apply: the local backend's answer replaces the practice text.
    const auto applyNow = waitForName(L(QStringLiteral("toolbar.tab.rewrite")), 5s);
    ASSERT_TRUE(applyNow);
    ASSERT_TRUE(test::clickAt(*applyNow));
    QString text;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            text = focusedText();
            return text.startsWith(QStringLiteral("Rewritten [")) && text.endsWith(sample);
        },
        20s))
        << text.toStdString();
    test::spin(1000ms);
    EXPECT_EQ(focusedText().count(QStringLiteral("Rewritten")), 1);

    // The step moved on: the task's last step is done.
    EXPECT_TRUE(waitForName(completedRowName(OnboardingTutorialStep::applyRewrite), 10s))
        << "applying did not complete the task";
    screenshot(QStringLiteral("tutorial-program-after-apply"));

    // The backend generated once, and the history is as it was.
    EXPECT_TRUE(test::ProgramUnderTest::backendRequests().contains("/api/generate"));
    EXPECT_EQ(listing(history), historyBefore);
}

} // namespace
} // namespace quorvane
