// The application in front on GNOME's compositor (scripts/with-wayland-services gnome), where
// only AT-SPI tells: Wayland-native GTK windows, each becoming the front one as it opens.
#include "platform/gnome/AtSpiWindowSystem.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "support/TestSupport.h"
#include "support/wayland/WaylandTestSession.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::wayland::Compositor;

// Each pass starts one editor and polls until the window system names that process and its file in
// the title. The first editor is left running, so the second pass succeeds only if the answer
// moves on to the newer window.
TEST(AtSpiWindowSystemGnomeTest, EachNativeWindowThatOpensIsInFront) {
    if (const auto missing = test::wayland::missingSession(Compositor::gnome)) {
        GTEST_SKIP() << *missing;
    }
    // Headless mutter activated no window here until its seat had a keyboard.
    test::wayland::WaylandTestInput input;
    ASSERT_TRUE(input.isReady()) << input.failure().toStdString();
    AtSpiAccessibilityClient accessibility;
    ASSERT_TRUE(accessibility.start());
    // The window system is built on the bus that a started accessibility client hands out, so
    // start() has to succeed first, and the check that follows guards the dereference.
    const auto bus = accessibility.accessibilityBus();
    ASSERT_TRUE(bus);
    AtSpiWindowSystem windows(*bus);
    ASSERT_TRUE(windows.start());

    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> editors;
    // A set drops duplicates: two windows sharing an id would leave one entry where the last check
    // wants two.
    std::set<std::uint64_t> windowIds;
    for (const char* name : {"first.txt", "second.txt"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        auto& editor = editors.emplace_back(std::make_unique<QProcess>());
        editor->setProcessEnvironment(test::wayland::nativeClientEnvironment());
        // The switch keeps each mousepad a process of its own. With a shared instance the second
        // start would pass its file to the first and end, and the process ids compared below would
        // not match.
        editor->start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), path});
        ASSERT_TRUE(editor->waitForStarted(10000));
        // Declared outside the polling lambda so that the failure message and the checks after it
        // see the last answer polled.
        std::optional<FrontmostApplication> front;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                front = windows.frontmostApplication();
                return front && front->processIdentifier == editor->processId() && front->windowTitle &&
                       front->windowTitle->contains(QString::fromLatin1(name));
            },
            20s))
            << "in front: " << (front ? front->processIdentifier : 0) << " "
            << (front && front->windowTitle ? front->windowTitle->toStdString() : std::string());
        EXPECT_EQ(windows.focusWindowProcessIdentifier(), editor->processId());
        // A timeout above only records a failure, so this stops the test before an empty answer is
        // dereferenced.
        ASSERT_TRUE(front);
        EXPECT_NE(front->windowID, 0u) << "what a paste follows";
        windowIds.insert(front->windowID);
    }
    EXPECT_EQ(windowIds.size(), 2u) << "each window an id of its own";
    for (auto& editor : editors) {
        editor->kill();
        editor->waitForFinished(10000);
    }
}

} // namespace
} // namespace quorvane
