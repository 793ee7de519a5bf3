// What the program makes on GNOME's compositor (the mutter session of scripts/with-wayland-services):
// mutter's key poster, the custom-keybinding source (behind the portal's, which refuses here) whose presses
// the running program is handed, and the window in front from AT-SPI on the accessibility client's own
// connection.
#include "WaylandTestSession.h"
#include "composition/DesktopPlatform.h"
#include "platform/gnome/AtSpiWindowSystem.h"
#include "platform/gnome/GnomeKeybindings.h"
#include "platform/gnome/MutterRemoteDesktopKeyEventPoster.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/linux/GlobalShortcutsPortalHotKeyEventSource.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <gtest/gtest.h>
#include <vector>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::wayland::Compositor;

TEST(DesktopPlatformGnomeTest, ItsOwnPartsServeAndABindingsPressReachesTheSource) {
    if (const auto missing = test::wayland::missingSession(Compositor::gnome)) {
        GTEST_SKIP() << *missing;
    }
    const auto desktop = DesktopPlatform::detect();
    ASSERT_EQ(desktop->kind(), DesktopPlatform::Kind::gnome);
    EXPECT_TRUE(desktop->hasInputAccess()) << "mutter's RemoteDesktop service";

    AtSpiAccessibilityClient accessibility;
    ASSERT_TRUE(accessibility.start());
    int asked = 0;
    const auto poster = desktop->makeKeyEventPoster([&] {
        ++asked;
        return accessibility.accessibilityBus();
    });
    EXPECT_NE(dynamic_cast<MutterRemoteDesktopKeyEventPoster*>(poster.get()), nullptr);
    EXPECT_EQ(asked, 1) << "the keys the user holds come from the accessibility bus";
    asked = 0;
    const auto front = desktop->makeWindowSystem([&] {
        ++asked;
        return accessibility.accessibilityBus();
    });
    EXPECT_NE(dynamic_cast<AtSpiWindowSystem*>(front.get()), nullptr);
    EXPECT_EQ(asked, 1);
    const auto withoutBus = desktop->makeWindowSystem([] { return std::optional<QDBusConnection>(); });
    EXPECT_NE(dynamic_cast<EwmhWindowSystem*>(withoutBus.get()), nullptr) << "XWayland's windows at least";

    // The portal first; this session has none, so the custom keybindings take over at start.
    auto source = desktop->makeHotKeyEventSource();
    auto* portal = dynamic_cast<GlobalShortcutsPortalHotKeyEventSource*>(source.get());
    ASSERT_NE(portal, nullptr);
    EXPECT_EQ(source->traits(), (HotKeyEventSourceTraits{false, false, false, false}));
    std::vector<HotKeyObservedEvent> seen;
    source->setOnEvent([&](const HotKeyEventSourceEvent& event) {
        if (const HotKeyObservedEvent* key = event.keyboard()) {
            seen.push_back(*key);
        }
        return HotKeyEventDisposition::suppress;
    });
    const HotKeyChord ctrlM{46, 0x100, true, {HotKeyModifierIdentity::rightCommand}};
    const QString id = GnomeKeybindings::hotKeyId(ctrlM);
    EXPECT_FALSE(desktop->deliverHotKeyActivation(id)) << "not bound before the source starts";
    source->setSuppressedChords({ctrlM});
    source->start();
    ASSERT_TRUE(test::waitUntil([&] { return portal->handedOver(); }));
    EXPECT_FALSE(desktop->deliverHotKeyActivation(QStringLiteral("40-100"))) << "an id of no chord of ours";
    EXPECT_TRUE(desktop->deliverHotKeyActivation(id));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, HotKeyObservedEvent::EventType::keyDown);
    EXPECT_EQ(seen[0].keyCode, 46u);
    EXPECT_EQ(seen[0].modifierIdentities, ctrlM.modifierIdentities);
}

// mutter reads XWayland's clipboard for a Wayland client through an X client of its own, so the
// reader is not who asks: the program's pasteboard there counts the first request after its chord
// as the reader's, and the reader gets the text.
TEST(DesktopPlatformGnomeTest, AWaylandReaderIsServedThroughTheCompositorsOwnRequest) {
    if (const auto missing = test::wayland::missingSession(Compositor::gnome)) {
        GTEST_SKIP() << *missing;
    }
    // A Wayland client reads the clipboard only from a seat with a keyboard.
    test::wayland::WaylandTestInput input;
    ASSERT_TRUE(input.isReady()) << input.failure().toStdString();
    const auto desktop = DesktopPlatform::detect();
    ASSERT_EQ(desktop->kind(), DesktopPlatform::Kind::gnome);
    const auto pasteboard = desktop->makePasteboard();
    EXPECT_FALSE(pasteboard->identifiesRequestors());
    EXPECT_FALSE(pasteboard->identifiesOwners());
    std::vector<PasteboardDataRequest> requests;
    const QString text = QStringLiteral("from the program");
    ASSERT_TRUE(pasteboard->writeLazyString(
        text, {}, [&](const PasteboardDataRequest& request) { requests.push_back(request); }));
    // mutter offers the text to Wayland clients once it has seen the new owner: read until then.
    QString read;
    std::int64_t readerPid = 0;
    const QDeadlineTimer deadline(10s);
    while (read != text && !deadline.hasExpired()) {
        QProcess reader;
        reader.setProcessEnvironment(test::wayland::nativeClientEnvironment());
        reader.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
        ASSERT_TRUE(reader.waitForStarted(5000));
        readerPid = reader.processId();
        ASSERT_TRUE(test::waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 5s));
        read = QString::fromUtf8(reader.readAllStandardOutput());
    }
    EXPECT_EQ(read, text);
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().requestorProcessIdentifier, std::optional<std::int64_t>(readerPid))
        << "the compositor asks, not the reader";
}

} // namespace
} // namespace quorvane
