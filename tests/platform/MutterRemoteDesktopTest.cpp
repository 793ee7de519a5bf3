// The key poster on GNOME (scripts/with-wayland-services gnome): each chord comes through a Mutter
// RemoteDesktop session of its own that ends with it (GNOME's top bar shows screen sharing while
// one lives), read over the session bus; and every chord of a row arrives whole, although each
// comes on a keyboard that has just appeared. The user's keyboard (WaylandTestInput) is a session
// of its own that lives through the test. A modifier the user holds (as the Qt editor's
// accessibility bridge reports it) holds the chord back until it is up, for a bounded time.
#include "WaylandTestSession.h"
#include "platform/gnome/AtSpiHeldKeys.h"
#include "platform/gnome/MutterRemoteDesktopKeyEventPoster.h"
#include "platform/gnome/MutterRemoteDesktopSession.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QProcess>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::wayland::Compositor;
using test::wayland::ReportingChild;

constexpr KeyChord paste{9, KeyChord::command}; // Ctrl+V
constexpr unsigned evdevV = 47;
constexpr unsigned qtControlModifier = 0x04000000;

// The editor's report of a V press: "key press 47 <Qt modifiers in hex>".
bool isPressOfV(const QString& line) {
    return line.startsWith(QStringLiteral("key press %1 ").arg(evdevV));
}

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

class MutterHeldKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = test::wayland::missingSession(Compositor::gnome)) {
            GTEST_SKIP() << *missing;
        }
        ASSERT_TRUE(input.isReady()) << input.failure().toStdString();
        clipboard = test::wayland::ownClipboard(copied);
        ASSERT_NE(clipboard, nullptr);
        // The focus listener makes the Qt editor report its keys at all.
        ASSERT_TRUE(accessibility.start());
        editor = startQtEditor();
        ASSERT_TRUE(editor) << "the Qt editor never had the focus";
        auto bus = accessibility.accessibilityBus();
        ASSERT_TRUE(bus);
        keys = std::make_unique<AtSpiHeldKeys>(*bus);
        ASSERT_TRUE(keys->start());
        heldKeys = keys.get();
        // The listener is registered once a key it reports is seen down and up.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return input.press(QStringLiteral("Shift_R")) &&
                       test::waitUntil([&] { return heldKeys->anyHeld(); }, 500ms);
            },
            10s))
            << "no key of the editor came through AT-SPI";
        ASSERT_TRUE(input.release(QStringLiteral("Shift_R")));
        ASSERT_TRUE(test::waitUntil([&] { return !heldKeys->anyHeld(); }, 5s));
    }

    // `key` held on the user's keyboard, once the editor has reported it.
    bool hold(const QString& key) {
        return input.press(key) && test::waitUntil([&] { return heldKeys->anyHeld(); }, 5s);
    }

    // The poster that waits up to `bound` for the keys to be up.
    std::unique_ptr<MutterRemoteDesktopKeyEventPoster> posterWaiting(std::chrono::milliseconds bound) {
        return std::make_unique<MutterRemoteDesktopKeyEventPoster>(
            QDBusConnection::sessionBus(), std::move(keys),
            MutterRemoteDesktopKeyEventPoster::defaultKeyboardSettle, bound);
    }

    bool editorPressedV() const {
        return std::any_of(editor->lines().begin(), editor->lines().end(), isPressOfV);
    }

    const QString copied = QStringLiteral("ab");
    test::wayland::WaylandTestInput input;
    std::unique_ptr<ReportingChild> clipboard;
    AtSpiAccessibilityClient accessibility;
    std::unique_ptr<ReportingChild> editor;
    std::unique_ptr<AtSpiHeldKeys> keys;
    AtSpiHeldKeys* heldKeys = nullptr;
};

TEST_F(MutterHeldKeysTest, AModifierHeldPastTheBoundHoldsTheChordBackAndNothingIsPosted) {
    const auto poster = posterWaiting(300ms);
    const QStringList before = MutterRemoteDesktopSession::livingSessions(QDBusConnection::sessionBus());
    for (const QString& key : {QStringLiteral("Super_R"), QStringLiteral("Shift_L"),
                               QStringLiteral("Control_R"), QStringLiteral("Alt_L")}) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(hold(key)) << "the editor never reported the press";
        EXPECT_FALSE(poster->postChord(paste));
        EXPECT_EQ(MutterRemoteDesktopSession::livingSessions(QDBusConnection::sessionBus()), before);
        ASSERT_TRUE(input.release(key));
        ASSERT_TRUE(test::waitUntil([&] { return !heldKeys->anyHeld(); }, 5s));
    }
    test::spin(300ms);
    EXPECT_FALSE(editorPressedV()) << editor->lines().join(QLatin1Char('\n')).toStdString();

    // With every key up the chord goes at once, and pastes once.
    ASSERT_TRUE(poster->postChord(paste));
    EXPECT_TRUE(editor->waitForLine([&](const QString& line) {
        return line == QStringLiteral("text ") + copied;
    })) << editor->lines().join(QLatin1Char('\n')).toStdString();
}

// The listener hears the modifiers and nothing the user types.
TEST_F(MutterHeldKeysTest, TheUsersTypingIsNeverHandedToTheListener) {
    ASSERT_TRUE(input.type(QStringLiteral("secret")));
    ASSERT_TRUE(editor->waitForLine([](const QString& line) {
        return line.startsWith(QStringLiteral("text ")) && line.contains(QStringLiteral("secret"));
    })) << editor->lines().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(hold(QStringLiteral("Shift_L"))) << "the modifiers still come through";
    ASSERT_TRUE(input.release(QStringLiteral("Shift_L")));
    EXPECT_EQ(heldKeys->otherKeysHanded(), 0u);
}

TEST_F(MutterHeldKeysTest, AChordWaitsForTheHeldSuperAndThenPastesWithControlAlone) {
    // A bound far past the test's steps.
    const auto poster = posterWaiting(30s);
    // The user's other hand: a keyboard of its own on a thread of its own, which lets go of Super
    // while the poster holds the main thread, as it does in the program.
    std::promise<bool> holding;
    std::promise<void> posting;
    std::jthread hand([&, held = posting.get_future()] {
        test::wayland::WaylandTestInput keyboard;
        const auto reported = [&](bool down) {
            for (int tries = 0; tries < 20 && heldKeys->anyHeld() != down; ++tries) {
                std::this_thread::sleep_for(100ms);
            }
            return heldKeys->anyHeld() == down;
        };
        // mutter may drop the first keys of a keyboard that just appeared: Shift until reported.
        bool ready = keyboard.isReady();
        int tries = 0;
        do {
            ready = ready && keyboard.press(QStringLiteral("Shift_R"));
        } while (ready && !reported(true) && ++tries < 5);
        ready = ready && keyboard.release(QStringLiteral("Shift_R")) && reported(false) &&
                keyboard.press(QStringLiteral("Super_R")) && reported(true);
        holding.set_value(ready);
        if (ready && held.wait_for(30s) == std::future_status::ready) {
            std::this_thread::sleep_for(300ms);
            keyboard.release(QStringLiteral("Super_R"));
        }
    });
    ASSERT_TRUE(holding.get_future().get()) << "the other keyboard's Super was never reported";
    posting.set_value();
    EXPECT_TRUE(poster->postChord(paste));
    hand.join();

    // The chord came after Super went up, with Control alone, and pasted.
    const auto press = editor->waitForLine(isPressOfV);
    ASSERT_TRUE(press) << editor->lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(press->split(QLatin1Char(' ')).at(3).toUInt(nullptr, 16), qtControlModifier)
        << press->toStdString();
    const QStringList& lines = editor->lines();
    const auto superUp = std::find(lines.begin(), lines.end(), QStringLiteral("key release 126 10000000"));
    EXPECT_LT(superUp - lines.begin(), std::find_if(lines.begin(), lines.end(), isPressOfV) - lines.begin())
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(editor->waitForLine([&](const QString& line) {
        return line == QStringLiteral("text ") + copied;
    })) << editor->lines().join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvane
