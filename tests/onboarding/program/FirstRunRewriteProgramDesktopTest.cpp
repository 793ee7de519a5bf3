// A new user's whole first run of the real `quorvane` program, then its first rewrite: an
// editor (mousepad) was open before the program started, the user goes through the onboarding
// (welcome, permissions, microphone check with speech, tutorial skipped, sign-in), turns back to
// the editor, selects a word and presses Right Ctrl + K. The editor announced its focus before
// the program listened, so the capture has to find the text itself. Screenshots:
// first-run-rewrite-*.png beside the binary.
#include "OnboardingProgramWalk.h"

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

    std::optional<std::int64_t> frontmostPid() {
        const auto front = windows.frontmostApplication();
        return front ? std::optional<std::int64_t>(front->processIdentifier) : std::nullopt;
    }

    // The editor's whole text, read from its focused text view.
    QString documentText(std::int64_t editor) {
        const auto found = test::run(accessibility.searchFocusedElement(editor, 24, 4000, 3s));
        const auto state =
            found.element ? test::run(accessibility.readText(*found.element, 2s)) : std::nullopt;
        return state ? state->text : QString();
    }

    // Brings the editor to the front, as the user does from the taskbar.
    void turnTo(std::int64_t editor) {
        test::x11::KeyObserver windowManager;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                if (frontmostPid() != editor) {
                    windowManager.activateWindowOfPid(editor);
                }
                return frontmostPid() == editor && windows.focusWindowProcessIdentifier() == editor;
            },
            20s))
            << "the editor did not come to the front";
    }

    AtSpiAccessibilityClient accessibility;
    EwmhWindowSystem windows;
    test::x11::XTestKeys keys;
};

TEST_F(FirstRunRewriteProgramDesktopTest, AfterTheOnboardingTheHotKeyRewritesInAnEditorOpenBefore) {
    const QString speech = PulseTestPeer::makeSpeech(
        QStringLiteral("first-run-rewrite-speech"),
        QStringLiteral(
            "Hello, this is my voice for the microphone check. I am speaking clearly and slowly."));
    ASSERT_FALSE(speech.isEmpty());

    // The editor first, in front with its text, before the program exists.
    const QString sentence = QStringLiteral("Alpha beta gamma.");
    const QString notes = program.path(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sentence.toUtf8());
    }
    const std::int64_t editor = program.launch(QStringLiteral("mousepad"), {notes})->processId();
    turnTo(editor);
    ASSERT_TRUE(test::waitUntil([&] { return documentText(editor) == sentence; }, 20s));

    program.start();
    walkThroughOnboarding(speech);
    if (HasFatalFailure()) {
        return;
    }
    screenshot(QStringLiteral("main-window"), settingsTitle());

    // Back in the editor: "beta" selected, then the hot key and Apply in the panel.
    turnTo(editor);
    constexpr std::uint32_t home = 110;
    constexpr std::uint32_t right = 114;
    ASSERT_TRUE(keys.chord({keycode::leftCtrl, home}));
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(keys.tap(right));
    }
    ASSERT_TRUE(keys.press(keycode::leftShift));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(keys.tap(right));
    }
    ASSERT_TRUE(keys.release(keycode::leftShift));
    test::spin(300ms);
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
            text = documentText(editor);
            return text.startsWith(QStringLiteral("Alpha Rewritten [")) &&
                   text.endsWith(QStringLiteral(" gamma."));
        },
        30s))
        << text.toStdString();
    save(settledPicture(QGuiApplication::primaryScreen()->geometry()), QStringLiteral("rewritten"));
    EXPECT_EQ(frontmostPid(), std::optional<std::int64_t>(editor));
}

} // namespace
} // namespace quorvane
