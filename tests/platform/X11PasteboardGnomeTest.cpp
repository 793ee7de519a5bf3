// XWayland's clipboard on GNOME (scripts/with-wayland-services gnome), as mutter relays it to its
// Wayland clients: once a write's wait for the offer has ended, a Ctrl+V posted at once into a
// Wayland-native editor pastes that write, never the contents before it.
#include "platform/gnome/MutterRemoteDesktopKeyEventPoster.h"
#include "platform/x11/X11Pasteboard.h"
#include "support/TestSupport.h"
#include "support/wayland/WaylandTestSession.h"

#include <QDBusConnection>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::wayland::Compositor;

constexpr KeyChord paste{9, KeyChord::command}; // Ctrl+V

TEST(X11PasteboardGnomeTest, AfterTheWaitForItsOfferCtrlVPastesEachWrite) {
    if (const auto missing = test::wayland::missingSession(Compositor::gnome)) {
        GTEST_SKIP() << *missing;
    }
    test::wayland::WaylandTestInput input;
    ASSERT_TRUE(input.isReady()) << input.failure().toStdString();
    test::wayland::ReportingChild editor(QStringLiteral(QUORVANE_WAYLAND_EDITOR), {},
                                         test::wayland::nativeClientEnvironment());
    ASSERT_TRUE(editor.waitForLine([](const QString& line) { return line == QStringLiteral("ready"); }, 20s))
        << "the editor never had the focus";
    const auto poster = MutterRemoteDesktopKeyEventPoster::create(QDBusConnection::sessionBus());
    ASSERT_NE(poster, nullptr);
    X11Pasteboard pasteboard(X11Pasteboard::Requestors::bridged);
    // Each write replaces one that mutter offers already: the lazy string a paste puts there,
    // then the contents put back after it.
    QString expected;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const QString text = QStringLiteral("[write %1]").arg(round);
        if (round % 2 == 0) {
            ASSERT_TRUE(pasteboard.writeLazyString(text, {}, [](const PasteboardDataRequest&) {}));
        } else {
            ASSERT_TRUE(pasteboard.writeItems(
                {PasteboardItem{{{QStringLiteral("text/plain;charset=utf-8"), text.toUtf8()}}}}));
        }
        test::run(pasteboard.waitUntilOffered(5s));
        ASSERT_TRUE(poster->postChord(paste));
        expected += text;
        // Read in short looks: this process owns the clipboard and answers mutter's requests
        // from its event loop meanwhile.
        std::optional<QString> pasted;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                if (const auto line = editor.waitForLine(
                        [](const QString& l) { return l.startsWith(QStringLiteral("text ")); }, 1ms)) {
                    pasted = line->mid(5);
                }
                return pasted.has_value();
            },
            10s));
        EXPECT_EQ(pasted, expected);
    }
}

} // namespace
} // namespace quorvane
