// The application in front as AT-SPI tells it, on the test desktop (scripts/with-test-services:
// openbox, AT-SPI): the same process the window manager names, from window activations and, for
// a window system started later, from the frame's ACTIVE state. It shares the accessibility
// client's connection.
#include "platform/gnome/AtSpiWindowSystem.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

bool frontIs(WindowSystem& windows, const QProcess& process) {
    const auto front = windows.frontmostApplication();
    return front && front->processIdentifier == process.processId();
}

TEST(AtSpiWindowSystemDesktopTest, TheFrontApplicationFollowsActivationsAndIsFoundAtStart) {
    QUORVANE_SKIP_WITHOUT(.services = true,
                          .programs = {QStringLiteral("mousepad"), QStringLiteral("xterm")});
    AtSpiAccessibilityClient accessibility;
    ASSERT_TRUE(accessibility.start());
    const auto bus = accessibility.accessibilityBus();
    ASSERT_TRUE(bus);
    AtSpiWindowSystem windows(*bus);
    ASSERT_TRUE(windows.start());
    EwmhWindowSystem windowManager;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("front.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QProcess mousepad;
    mousepad.start(QStringLiteral("mousepad"), {path});
    ASSERT_TRUE(mousepad.waitForStarted(10000));
    ASSERT_TRUE(test::waitUntil([&] { return frontIs(windowManager, mousepad); }, 20s))
        << "mousepad never became the active window";
    ASSERT_TRUE(test::waitUntil([&] { return frontIs(windows, mousepad); }, 20s))
        << "no window:activate from mousepad";
    EXPECT_TRUE(windows.isProcessRunning(mousepad.processId()));
    EXPECT_EQ(windows.focusWindowProcessIdentifier(), mousepad.processId());
    EXPECT_TRUE(test::waitUntil([&] { return windows.frontmostApplication()->windowTitle.has_value(); }, 5s));
    EXPECT_TRUE(windows.frontmostApplication()->windowTitle->contains(QStringLiteral("front.txt")));
    EXPECT_EQ(windows.frontmostApplication()->bundleIdentifier, QStringLiteral("mousepad"));
    // What a paste follows: an id of the frame's own.
    const std::uint64_t mousepadWindow = windows.frontmostApplication()->windowID;
    EXPECT_NE(mousepadWindow, 0u);

    // xterm is not on the accessibility bus: mousepad's deactivation leaves nothing in front.
    QProcess xterm;
    xterm.start(QStringLiteral("xterm"), {});
    ASSERT_TRUE(xterm.waitForStarted(10000));
    ASSERT_TRUE(test::waitUntil([&] { return frontIs(windowManager, xterm); }, 20s));
    EXPECT_TRUE(test::waitUntil([&] { return !windows.frontmostApplication(); }, 10s));
    EXPECT_TRUE(windows.holdsPseudoTerminal(xterm.processId()));
    EXPECT_FALSE(windows.holdsPseudoTerminal(mousepad.processId()));
    xterm.terminate();
    ASSERT_TRUE(xterm.waitForFinished(10000));
    ASSERT_TRUE(test::waitUntil([&] { return frontIs(windowManager, mousepad); }, 20s));
    EXPECT_TRUE(test::waitUntil([&] { return frontIs(windows, mousepad); }, 20s));
    EXPECT_EQ(windows.frontmostApplication()->windowID, mousepadWindow) << "back in front, the same id";

    // Started while mousepad is in front, with no event to come: its ACTIVE frame is found.
    AtSpiWindowSystem later(*bus);
    ASSERT_TRUE(later.start());
    EXPECT_TRUE(test::waitUntil([&] { return frontIs(later, mousepad); }, 20s));

    // Gone: nothing in front.
    mousepad.kill();
    ASSERT_TRUE(mousepad.waitForFinished(10000));
    EXPECT_FALSE(frontIs(windows, mousepad));
    EXPECT_FALSE(windows.isProcessRunning(mousepad.processId()));
}

} // namespace
} // namespace quorvane
