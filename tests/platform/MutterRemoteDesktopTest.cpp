// The key poster on GNOME (scripts/with-wayland-services gnome): each chord comes through a Mutter
// RemoteDesktop session of its own that ends with it (GNOME's top bar shows screen sharing while
// one lives), read over the session bus; and every chord of a row arrives whole, although each
// comes on a keyboard that has just appeared. The user's keyboard (WaylandTestInput) is a session
// of its own that lives through the test.
#include "WaylandTestSession.h"
#include "platform/gnome/MutterRemoteDesktopKeyEventPoster.h"
#include "platform/gnome/MutterRemoteDesktopSession.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::wayland::Compositor;
using test::wayland::ReportingChild;

constexpr KeyChord paste{9, KeyChord::command}; // Ctrl+V

// The Qt editor once it has the focus; none when it never gets it.
std::unique_ptr<ReportingChild> startQtEditor() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    auto editor =
        std::make_unique<ReportingChild>(QStringLiteral(QUORVANE_WAYLAND_EDITOR), QStringList{}, environment);
    if (!editor->waitForLine([](const QString& line) { return line == QStringLiteral("ready"); }, 20s)) {
        return nullptr;
    }
    return editor;
}

TEST(MutterRemoteDesktopTest, EachChordHasASessionOfItsOwnThatEndsWithIt) {
    if (const auto missing = test::wayland::missingSession(Compositor::gnome)) {
        GTEST_SKIP() << *missing;
    }
    const QDBusConnection bus = QDBusConnection::sessionBus();
    test::wayland::WaylandTestInput input;
    ASSERT_TRUE(input.isReady()) << input.failure().toStdString();
    const QStringList before = MutterRemoteDesktopSession::livingSessions(bus);
    ASSERT_EQ(before.size(), 1) << "the user's keyboard: " << before.join(QLatin1Char(' ')).toStdString();

    const QString copied = QStringLiteral("ab");
    const auto clipboard = test::wayland::ownClipboard(copied);
    ASSERT_NE(clipboard, nullptr);
    auto editor = startQtEditor();
    ASSERT_TRUE(editor) << "the Qt editor never had the focus";

    const auto poster = MutterRemoteDesktopKeyEventPoster::create(bus);
    ASSERT_NE(poster, nullptr);
    QString expected;
    for (int chord = 1; chord <= 5; ++chord) {
        SCOPED_TRACE(chord);
        ASSERT_TRUE(poster->postChord(paste));
        EXPECT_EQ(MutterRemoteDesktopSession::livingSessions(bus), before);
        expected += copied;
        EXPECT_TRUE(editor->waitForLine([&](const QString& line) {
            return line == QStringLiteral("text ") + expected;
        })) << editor->lines().join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
} // namespace quorvane
