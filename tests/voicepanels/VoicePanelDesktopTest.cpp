// The capsule on a real X server (scripts/with-test-services: Xvfb with openbox) over mousepad,
// with a scripted voice session: the voice hot key shows the capsule without moving the input
// focus, the pointer hovering the capsule expands it and leaving collapses it, and Escape
// cancels the recording and hides the capsule.
#include "platform/x11/EwmhFloatingWindowSupport.h"
#include "ui/LookAndFeel.h"
#include "voicepanels/VoiceInputHoverTracker.h"
#include "voicepanels/VoiceInputPanel.h"
#include "voicepanels/VoiceInputPanelController.h"
#include "voicepanels/VoiceInputPanelView.h"
#include "voicepanels/VoiceInputResultPanelController.h"
#include "voicepanels/VoiceResultPreviewView.h"

#include "../panel/window/XTestPointer.h"
#include "../voice/VoiceInputSessionFixture.h"
#include "support/FakeAppearance.h"
#include "support/TestServices.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quorvane;
using namespace std::chrono_literals;

namespace {

using Phase = VoiceInputSessionModel::Phase;
using Presentation = VoiceInputPanelPresentation;

// Mousepad stands in for the user's application. SetUp gives it the focus and notes which windows
// are focused and active, and the tests compare against these after every step that shows, grows
// or hides a panel. The look runs on the system clock, so animations take real time and the tests
// wait for conditions instead of stepping frames.
class VoicePanelDesktopTest : public testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true);
        ASSERT_TRUE(pointer.isOpen());
        // Parks the pointer in the top left corner, away from the capsule at the bottom centre. A
        // pointer resting there would expand the capsule before the test has seen it compact.
        pointer.moveTo({5, 5});
        mousepad.start(QStringLiteral("mousepad"), {dir.filePath(QStringLiteral("notes.txt"))});
        ASSERT_TRUE(mousepad.waitForStarted(5000));
        // X reports 0 for no focus and 1 for a focus that follows the pointer, so only a value
        // above 1 names a real window.
        ASSERT_TRUE(
            test::waitUntil([&] { return facts.activeWindow() != 0 && facts.inputFocus() > 1; }, 15s));
        // Lets the window manager finish its focus changes. A baseline read too early would make a
        // later, unrelated change look like the panel's doing.
        test::spin(1500ms);
        focus = facts.inputFocus();
        active = facts.activeWindow();
    }
    void TearDown() override {
        // TearDown also runs when SetUp skipped or failed, so mousepad may never have been
        // started.
        if (mousepad.state() != QProcess::NotRunning) {
            mousepad.kill();
            mousepad.waitForFinished(3000);
        }
    }
    // The X input focus and the window manager's active window are separate facts and can change
    // independently, so both are compared.
    void expectFocusUnchanged() {
        EXPECT_EQ(facts.inputFocus(), focus);
        EXPECT_EQ(facts.activeWindow(), active);
    }
    QRect capsuleRect() const { return controller.panel()->geometry(); }
    // Grabs the whole screen and saves it beside the test executable. It returns void because
    // ASSERT_NE needs that, and a failed assertion leaves only this helper, not the test.
    static void screenshot(const QString& name) {
        QScreen* primary = QGuiApplication::primaryScreen();
        ASSERT_NE(primary, nullptr);
        EXPECT_TRUE(primary->grabWindow(0).save(QDir(QCoreApplication::applicationDirPath()).filePath(name)));
    }

    QTemporaryDir dir;
    QProcess mousepad;
    test::x11::XTestPointer pointer;
    test::x11::WindowFacts facts;
    unsigned long focus = 0;
    unsigned long active = 0;

    test::VoiceInputSessionFixture session;
    test::FakeAppearance appearance;
    LookAndFeel look{appearance, Clock::system()};
    EwmhFloatingWindowSupport support;
    VoiceInputResultPanelController results{
        look, support, [](const QString& text) { QGuiApplication::clipboard()->setText(text); }};
    // Declared before the controller, whose callback assigns to it. That way it is already
    // constructed when the controller is built and still exists while the controller is destroyed.
    std::function<void()> escapeHandler;
    // Comes last because it is built from the members above, so it is also destroyed first. Being
    // signed in matters: from idle, a signed-out toggle outside the practice session would open
    // the main window instead of recording.
    VoiceInputPanelController controller{
        VoiceInputPanelController::Dependencies{
            .look = look,
            .windowSupport = support,
            .resultPanel = results,
            .settings = session.ai.settings,
            .setSessionEscapeHandler =
                [this](std::function<void()> handler) { escapeHandler = std::move(handler); },
            .isSignedIn = [] { return true; },
            .isPracticeSession = [] { return false; },
            .mainWindowPresenter = [] {},
            .hideRewritePanel = [] {},
            .requestMicrophoneAccess = [] {},
            .isRetryable = [](const QUuid&) { return false; },
            .pointerPosition = {}, // the cursor
        },
        session.model};
};

} // namespace

TEST_F(VoicePanelDesktopTest, CapsuleKeepsTheFocusExpandsOnHoverAndEscapeCancels) {
    controller.preparePanelIfNeeded();
    controller.toggleVoiceInput();
    ASSERT_TRUE(test::waitUntil([&] { return session.model.phase.get() == Phase::recording; }, 5s));
    ASSERT_TRUE(
        test::waitUntil([&] { return controller.currentPresentation() == Presentation::compact; }, 3s));
    // Outlasts the recording entry of at most 0.36 seconds. Until it ends the capsule would stay
    // compact under the pointer, and the hover step below would not be tested.
    test::spin(600ms);
    ASSERT_TRUE(controller.panel()->isVisible());
    EXPECT_EQ(capsuleRect().size(), QSize(96, 36));
    expectFocusUnchanged();
    // Bottom centre of the screen, 18 points above the bottom of the visible area.
    const QRect screen = controller.panel()->screen()->availableGeometry();
    // The centre of a QRect is rounded to whole pixels, so the two may differ by one.
    EXPECT_NEAR(capsuleRect().center().x(), screen.center().x(), 1);
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge. If
    // the available area ends at 600, the capsule must end at 582.
    EXPECT_EQ(capsuleRect().bottom() + 1, screen.bottom() + 1 - 18);

    // The capsule grows upwards from a fixed centre and bottom line, so this point stays inside it
    // while it expands.
    pointer.moveTo(capsuleRect().center());
    EXPECT_TRUE(
        test::waitUntil([&] { return controller.currentPresentation() == Presentation::expanded; }, 3s));
    // Waited for separately, because the presentation can change before the window has reached its
    // full size.
    EXPECT_TRUE(test::waitUntil([&] { return capsuleRect().size() == QSize(300, 186); }, 3s));
    expectFocusUnchanged();
    test::spin(300ms);
    screenshot(QStringLiteral("voicepanels-desktop-expanded.png"));

    pointer.moveTo({5, 5});
    EXPECT_TRUE(
        test::waitUntil([&] { return controller.currentPresentation() == Presentation::compact; }, 3s))
        << "hovered " << controller.panelView()->viewState().isHovered << " interacting "
        << controller.panelView()->viewState().isControlInteracting << " reported "
        << controller.panelView()->hoverTracker().lastReportedPresence().value_or(-1);
    EXPECT_TRUE(test::waitUntil([&] { return capsuleRect().size() == QSize(96, 36); }, 3s));

    // Calling an empty std::function throws, so the test stops here if the controller has
    // registered no handler. The handler is called directly and no key press is sent.
    ASSERT_TRUE(escapeHandler);
    escapeHandler();
    EXPECT_TRUE(test::waitUntil([&] { return session.model.phase.get() == Phase::idle; }, 3s));
    EXPECT_TRUE(test::waitUntil([&] { return !controller.panel()->isVisible(); }, 3s));
    expectFocusUnchanged();
    // Leaves time for a late paste to show up. A cancelled recording must not put any text into
    // the application.
    test::spin(200ms);
    EXPECT_TRUE(session.pastes.isEmpty());
}

// Calls the result panel directly, without a voice session. Only the copy callback given to the
// fixture's result panel connects the button to the clipboard.
TEST_F(VoicePanelDesktopTest, AnUnappliedResultShowsWithoutTheFocusAndCopyFillsTheClipboard) {
    const QString text = QStringLiteral("Meet me at the station at nine tomorrow.");
    results.showUnappliedResult(text, std::nullopt, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return results.panel()->isVisible(); }, 3s));
    test::spin(500ms);
    expectFocusUnchanged();
    screenshot(QStringLiteral("voicepanels-desktop-result.png"));
    QAbstractButton& copy = results.view()->card().copyButton();
    // The pointer works in screen coordinates, while the button's rectangle is local to the
    // button.
    const QPoint centre = copy.mapToGlobal(copy.rect().center());
    ASSERT_TRUE(pointer.click(centre));
    EXPECT_TRUE(test::waitUntil([&] { return QGuiApplication::clipboard()->text() == text; }, 3s));
    EXPECT_TRUE(results.previewState()->isCopied);
    // Unlike the capsule, which is waited for, this panel must be gone as soon as hide returns.
    results.hide();
    EXPECT_FALSE(results.panel()->isVisible());
}
