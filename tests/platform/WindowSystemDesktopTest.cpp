// The window manager's view of the active window on a real X display with openbox
// (scripts/with-test-services): where it stands, as xwininfo reads it too.
#include "platform/x11/EwmhWindowSystem.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// The window's place on the root window as xwininfo reports it.
std::optional<QRect> xwininfoFrame(std::uint64_t window) {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    if (!xwininfo.waitForFinished(10000) || xwininfo.exitCode() != 0) {
        return std::nullopt;
    }
    const QString text = QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
    auto field = [&](const char* name) {
        const QRegularExpression pattern(QString::fromLatin1(name) + QStringLiteral(":\\s*(-?\\d+)"));
        return pattern.match(text).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"));
}

TEST(WindowSystemDesktopTest, TheActiveWindowsFrameIsWhereTheWindowStands) {
    QUORVANE_SKIP_WITHOUT(.services = true);
    EwmhWindowSystem windows;
    const std::pair<const char*, QPoint> places[] = {{"top left", {40, 30}}, {"further right", {700, 420}}};
    for (const auto& [name, place] : places) {
        SCOPED_TRACE(name);
        QProcess xterm;
        xterm.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"),
                                              QStringLiteral("40x8+%1+%2").arg(place.x()).arg(place.y())});
        ASSERT_TRUE(xterm.waitForStarted(10000));
        std::optional<FrontmostApplication> front;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                front = windows.frontmostApplication();
                return front && front->processIdentifier == xterm.processId();
            },
            15s))
            << "xterm never became the active window";
        const std::optional<QRect> frame = windows.activeWindowFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame, xwininfoFrame(front->windowID));
        // Where it was asked to go, less the window manager's frame around it.
        EXPECT_GE(frame->x(), place.x());
        EXPECT_LT(frame->x(), place.x() + 20);
        EXPECT_GE(frame->y(), place.y());
        EXPECT_LT(frame->y(), place.y() + 40);
        xterm.terminate();
        ASSERT_TRUE(xterm.waitForFinished(10000));
    }
}

} // namespace
} // namespace quorvane
