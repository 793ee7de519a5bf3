// A new user's whole first run of the real `quorvane` program, then its first rewrite: an
// editor (mousepad) was open before the program started, the user goes through the onboarding
// (welcome, permissions, microphone check with speech, tutorial skipped, sign-in), turns back to
// the editor, selects a word and presses Right Ctrl + K. The editor announced its focus before
// the program listened, so the capture has to find the text itself. Screenshots:
// first-run-rewrite-*.png beside the binary.
#include "OnboardingProgramWalk.h"
#include "program/ProgramEditors.h"

#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "support/x11/XTestKeys.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::PulseTestPeer;
namespace keycode = test::x11::keycode;

class FirstRunRewriteProgramDesktopTest : public test::OnboardingProgramWalk {
protected:
    void SetUp() override {
        screenshotPrefix = QStringLiteral("first-run-rewrite");
        OnboardingProgramWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(accessibility.start());
    }

    AtSpiAccessibilityClient accessibility;
    EwmhWindowSystem windows;
    test::x11::XTestKeys keys;
    test::ProgramEditors editors{windows, accessibility, keys};
};

TEST_F(FirstRunRewriteProgramDesktopTest, AfterTheOnboardingTheHotKeyRewritesInAnEditorOpenBefore) {
    const QString speech = PulseTestPeer::makeSpeech(
        QStringLiteral("first-run-rewrite-speech"),
        QStringLiteral(
            "Hello, this is my voice for the microphone check. I am speaking clearly and slowly."));
    ASSERT_FALSE(speech.isEmpty());

    // The editor first, in front with its text, before the program exists.
    const QString sentence = QStringLiteral("Alpha beta gamma.");
    const std::int64_t editor = editors.launch(program, QStringLiteral("notes.txt"), sentence);
    ASSERT_TRUE(editors.waitUntilInFront(editor, {.accessibleFocus = false}))
        << "the editor never came forward";
    ASSERT_TRUE(test::waitUntil([&] { return editors.text(editor) == sentence; }, 20s));

    program.start();
    walkThroughOnboarding(speech);
    if (HasFatalFailure()) {
        return;
    }
    screenshot(QStringLiteral("main-window"), settingsTitle());

    // Back in the editor: "beta" selected, then the hot key and Apply in the panel.
    ASSERT_TRUE(editors.waitUntilInFront(editor, {.accessibleFocus = false}))
        << "the editor did not come back to the front";
    ASSERT_TRUE(editors.select(0, 6, 4));
    ASSERT_TRUE(keys.chord({keycode::rightCtrl, keycode::k}));
    const auto apply = program.waitFor(L(QStringLiteral("toolbar.tab.rewrite")), 15s);
    ASSERT_TRUE(apply) << "the hot key opened no panel";
    save(settledPicture(QGuiApplication::primaryScreen()->geometry()), QStringLiteral("panel"));
    // The panel never takes the focus from the editor.
    EXPECT_EQ(windows.focusWindowProcessIdentifier(), std::optional<std::int64_t>(editor));
    ASSERT_TRUE(test::clickAt(*apply));

    // The rewrite replaces exactly the selected word, and the editor keeps the focus.
    QString text;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            text = editors.text(editor);
            return text.startsWith(QStringLiteral("Alpha Rewritten [")) &&
                   text.endsWith(QStringLiteral(" gamma."));
        },
        30s))
        << text.toStdString();
    save(settledPicture(QGuiApplication::primaryScreen()->geometry()), QStringLiteral("rewritten"));
    EXPECT_EQ(editors.frontmostPid(), std::optional<std::int64_t>(editor));
}

} // namespace
} // namespace quorvane
