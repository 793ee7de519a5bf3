// The voice capsule of the real `quorvane` program on a desktop of two monitors side by side
// (TwoScreenDisplay: Xorg's dummy driver with openbox, inside the session of
// scripts/with-test-services, signed in to the local backend on 8787): a new capsule opens on the
// monitor of the window that has the keyboard focus, not on the primary one and not on the
// pointer's. This binary has no Qt display of its own: everything it drives is on that desktop.
#include "../panel/window/XTestPointer.h"
#include "program/ProgramEditors.h"
#include "program/ProgramUnderTest.h"

#include "core/Localization.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/x11/TwoScreenDisplay.h"
#include "support/x11/XTestKeys.h"

#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <unistd.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::TwoScreenDisplay;
namespace keycode = test::x11::keycode;

std::string describe(const std::optional<QRect>& rect) {
    if (!rect) {
        return "nowhere";
    }
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect->x())
        .arg(rect->y())
        .arg(rect->width())
        .arg(rect->height())
        .toStdString();
}

class VoiceProgramScreensDesktopTest : public ::testing::Test {
protected:
    // What works on the two-monitor display: made once DISPLAY names it.
    struct Desktop {
        test::ProgramUnderTest program;
        AtSpiAccessibilityClient accessibility;
        EwmhWindowSystem windows;
        test::x11::XTestKeys keys;
        test::x11::XTestPointer pointer;
        test::x11::WindowFacts facts;
        test::ProgramEditors editors{windows, accessibility, keys};
    };

    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true, .soundServer = true,
                              .programs = {QStringLiteral("Xorg"), QStringLiteral("xrandr"),
                                           QStringLiteral("mousepad")});
        if (::geteuid() != 0) {
            GTEST_SKIP() << "Xorg with the dummy driver needs root here";
        }
        display.emplace();
        ASSERT_TRUE(display->isReady()) << display->failure().toStdString();
        desktop = std::make_unique<Desktop>();
        ASSERT_TRUE(desktop->program.isReady());
        ASSERT_TRUE(desktop->accessibility.start());
        ASSERT_TRUE(desktop->pointer.isOpen());
        ASSERT_TRUE(desktop->program.startReturningUser(QStringLiteral("voice-screens-token")));
    }

    void TearDown() override {
        if (HasFailure() && desktop) {
            screenshot(QStringLiteral("voicepanels-screens-program-failure"));
            desktop->program.report(std::cerr);
        }
    }

    void screenshot(const QString& name) {
        EXPECT_TRUE(display->saveScreenshot(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1.png").arg(name)));
    }

    // The capsule while it records: its stop control, found by name.
    std::optional<QRect> recordingCapsule(std::chrono::milliseconds timeout) {
        return desktop->program.waitFor(L(QStringLiteral("voice_input.action.stop_recording")), timeout);
    }

    // Declared first, gone last: the desktop's clients and processes end before the display.
    std::optional<TwoScreenDisplay> display;
    std::unique_ptr<Desktop> desktop;
};

TEST_F(VoiceProgramScreensDesktopTest, ANewCapsuleOpensOnTheMonitorOfTheFocusedEditor) {
    Desktop& d = *desktop;
    const std::int64_t mousepad =
        d.editors.open(d.program, QStringLiteral("notes.txt"), QStringLiteral("Two monitors, one capsule."),
                       {.keyboardFocus = true, .accessibleFocus = false});
    const unsigned long editorWindow = d.facts.activeWindow();
    ASSERT_NE(editorWindow, 0UL);

    struct Case {
        const char* name;
        QRect editorMonitor;
        // The pointer stays on the other monitor: only the focus can lead the capsule.
        QRect pointerMonitor;
    };
    const Case cases[] = {
        {"the editor on the right monitor, the pointer on the primary one", TwoScreenDisplay::rightMonitor,
         TwoScreenDisplay::leftMonitor},
        {"the editor moved to the primary monitor, the pointer on the right one",
         TwoScreenDisplay::leftMonitor, TwoScreenDisplay::rightMonitor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.facts.moveWindow(editorWindow, c.editorMonitor.topLeft() + QPoint(200, 150));
        std::optional<QRect> editorFrame;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                editorFrame = d.windows.activeWindowFrame();
                return editorFrame && c.editorMonitor.contains(editorFrame->center());
            },
            10s))
            << "the editor stands at " << describe(editorFrame);
        ASSERT_TRUE(d.pointer.moveTo(c.pointerMonitor.topLeft() + QPoint(5, 5)));
        ASSERT_TRUE(d.editors.waitUntilInFront(mousepad, {.accessibleFocus = false}));
        test::spin(300ms);

        // A lone Right Ctrl: the capsule comes up recording at the bottom centre of the editor's
        // monitor.
        ASSERT_TRUE(d.keys.tap(keycode::rightCtrl));
        const auto capsule = recordingCapsule(10s);
        ASSERT_TRUE(capsule) << "the capsule did not come up recording";
        EXPECT_TRUE(c.editorMonitor.contains(capsule->center()))
            << "the capsule stands at " << describe(capsule);
        EXPECT_NEAR(capsule->center().x(), c.editorMonitor.center().x(), 2);
        EXPECT_GT(capsule->top(), c.editorMonitor.center().y());
        EXPECT_EQ(d.editors.frontmostPid(), mousepad) << "the capsule took the editor's place in front";
        test::spin(500ms);
        screenshot(c.editorMonitor == TwoScreenDisplay::rightMonitor
                       ? QStringLiteral("voicepanels-screens-program-capsule-right")
                       : QStringLiteral("voicepanels-screens-program-capsule-left"));

        ASSERT_TRUE(d.keys.tap(keycode::escape));
        ASSERT_TRUE(test::waitUntil([&] { return !recordingCapsule(0ms); }, 5s))
            << "Escape left the capsule up";
        test::spin(500ms);
    }
}

} // namespace
} // namespace quorvane
