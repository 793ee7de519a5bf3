// The Wayland key posters in the sessions of scripts/with-wayland-services: the poster of the
// session's compositor (a virtual keyboard on sway, fake input on KWin, a Mutter RemoteDesktop
// session on GNOME) pastes with Ctrl+V into a Wayland-native Qt editor and into mousepad (GTK on
// Wayland); a modifier the user holds does not join the chord (where the compositor lets a poster
// keep it out); the posters of what the compositor does not offer post nothing. The user's
// keyboard is quorvane_wayland_input (WaylandTestInput).
#include "WaylandTestSession.h"
#include "platform/gnome/MutterRemoteDesktopKeyEventPoster.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/wayland/KWinFakeInput.h"
#include "platform/wayland/KWinFakeInputKeyEventPoster.h"
#include "platform/wayland/VirtualKeyboardKeyEventPoster.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include <wayland-client.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::wayland::Compositor;
using test::wayland::ReportingChild;

constexpr KeyChord paste{9, KeyChord::command}; // Ctrl+V
// Evdev codes, as the Qt editor prints them in its key lines.
constexpr unsigned evdevV = 47;
constexpr unsigned evdevX = 45;
// The value of Qt::ControlModifier. It is compared with the editor's whole modifier field, so one
// extra modifier bit fails the test.
constexpr unsigned qtControlModifier = 0x04000000;

// Gives each test the session's compositor, a Wayland connection for the posters and a keyboard
// that plays the user. Posters are locals of the test bodies, so they are gone before TearDown
// closes the connection they were made with.
class WaylandKeyPosterTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_compositor = test::wayland::sessionCompositor();
        if (m_compositor == Compositor::none) {
            GTEST_SKIP() << "not in a sway, KWin or GNOME session (scripts/with-wayland-services)";
        }
        if (m_compositor == Compositor::kwin) {
            // The entry is made for the path of the running test binary, as that is the client
            // KWin will see. The wait then gives KWin up to 20 seconds to start offering the
            // interface.
            ASSERT_TRUE(test::wayland::installFakeInputEntry(QCoreApplication::applicationFilePath()));
            ASSERT_TRUE(test::wayland::waitForGlobal(KWinFakeInput::interface, 20s))
                << "KWin does not offer fake input to the test binary";
        }
        // After the entry: KWin decides what it offers a client when it connects.
        m_display = wl_display_connect(nullptr);
        ASSERT_NE(m_display, nullptr);
        m_input = std::make_unique<test::wayland::WaylandTestInput>();
        ASSERT_TRUE(m_input->isReady()) << m_input->failure().toStdString();
    }
    // Runs even when SetUp skipped or failed part way, so m_display can still be null here.
    void TearDown() override {
        m_input.reset();
        if (m_display) {
            wl_display_disconnect(m_display);
        }
    }

    // The poster of the session's compositor.
    std::unique_ptr<KeyEventPoster> offeredPoster() {
        // A create function returns null when the session lacks its protocol, so callers check the
        // result before they post.
        switch (m_compositor) {
        case Compositor::sway:
            return VirtualKeyboardKeyEventPoster::create(m_display);
        case Compositor::kwin:
            return KWinFakeInputKeyEventPoster::create(m_display);
        case Compositor::gnome:
            return MutterRemoteDesktopKeyEventPoster::create(QDBusConnection::sessionBus());
        case Compositor::none:
            break;
        }
        return nullptr;
    }

    // The caller must keep the returned child for as long as the text is needed: on Wayland the
    // owning client serves the clipboard's content at the moment of the paste. The check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<ReportingChild> copyToClipboard(const QString& text) {
        auto owner = test::wayland::ownClipboard(text);
        EXPECT_NE(owner, nullptr) << "the clipboard did not come to hold " << text.toStdString();
        return owner;
    }

    std::unique_ptr<ReportingChild> startQtEditor() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keeps Qt from choosing XWayland, which would leave the Wayland path untested.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        auto editor = std::make_unique<ReportingChild>(QStringLiteral(QUORVANE_WAYLAND_EDITOR), QStringList{},
                                                       environment);
        // Waiting for "ready" matters because posted keys go to whatever has the focus. On a
        // timeout the editor is still returned, and the test goes on with the failure recorded.
        EXPECT_TRUE(
            editor->waitForLine([](const QString& line) { return line == QStringLiteral("ready"); }, 20s))
            << "the Qt editor never had the focus";
        return editor;
    }

    Compositor m_compositor = Compositor::none;
    wl_display* m_display = nullptr;
    std::unique_ptr<test::wayland::WaylandTestInput> m_input;
};

// A "key press <code> <mods>" line of the Qt editor for `code`.
auto pressOf(unsigned code) {
    return [code](const QString& line) {
        const QStringList parts = line.split(QLatin1Char(' '));
        // The count is checked first, so that shorter lines are never indexed out of range. For
        // code 47 a line "key press 47 <mods>" matches whatever its modifiers are; a test that
        // cares about them reads the fourth part itself.
        return parts.size() == 4 && parts[0] == QStringLiteral("key") &&
               parts[1] == QStringLiteral("press") && parts[2].toUInt() == code;
    };
}

TEST_F(WaylandKeyPosterTest, CtrlVPastesIntoAWaylandQtEditor) {
    // The order counts: the clipboard must hold the text and the editor must have the focus before
    // the chord is posted.
    const auto clipboard = copyToClipboard(QStringLiteral("pasted into Qt"));
    const auto editor = startQtEditor();
    const auto poster = offeredPoster();
    ASSERT_NE(poster, nullptr) << "the compositor's protocol is not offered";
    ASSERT_TRUE(poster->postChord(paste));
    EXPECT_TRUE(editor->waitForLine([](const QString& line) {
        return line == QStringLiteral("text pasted into Qt");
    })) << editor->lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(WaylandKeyPosterTest, CtrlVPastesIntoMousepadOnWayland) {
    const auto clipboard = copyToClipboard(QStringLiteral("PASTED-"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString document = folder.filePath(QStringLiteral("notes.txt"));
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one two three\n");
    file.close();

    // Started before mousepad, so that it is already listening when the editor takes the focus.
    AtSpiAccessibilityClient accessibility;
    ASSERT_TRUE(accessibility.start());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    // A settings folder of its own: a mousepad that finds an earlier session asks about it.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    ReportingChild mousepad(QStringLiteral("mousepad"), {document}, environment);

    std::optional<AccessibleObjectRef> text;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The process is compared because the last focused element may belong to another
            // application. The object is stored in the same poll, so the later reads address the
            // element that had the focus.
            const auto focused = accessibility.lastFocusedElement();
            if (focused && focused->processIdentifier == mousepad.pid()) {
                text = focused->object;
            }
            return text.has_value();
        },
        20s))
        << "mousepad never had the focus";
    const auto poster = offeredPoster();
    ASSERT_NE(poster, nullptr);
    ASSERT_TRUE(poster->postChord(paste));
    QString seen;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // A failed read counts as empty text and is tried again until the ten seconds are up.
            // The caret of a freshly opened document is at its start, so the paste lands in front
            // of "one two three".
            const auto state = test::run(accessibility.readText(*text, 2s));
            seen = state ? state->text : QString();
            return seen.startsWith(QStringLiteral("PASTED-one two three"));
        },
        10s))
        << seen.toStdString();
}

TEST_F(WaylandKeyPosterTest, AModifierTheUserHoldsDoesNotJoinTheChord) {
    if (m_compositor == Compositor::gnome) {
        GTEST_SKIP() << "mutter keeps a key state per device: a modifier held on the user's keyboard "
                        "cannot be released from the poster's own (MutterRemoteDesktopKeyEventPoster.h)";
    }
    const auto clipboard = copyToClipboard(QStringLiteral("pasted under Super"));
    const auto editor = startQtEditor();
    const auto poster = offeredPoster();
    ASSERT_NE(poster, nullptr);
    // Super goes down only once the editor has the focus and the poster exists, so it is held for
    // the whole chord.
    ASSERT_TRUE(m_input->press(QStringLiteral("Super_L")));
    ASSERT_TRUE(poster->postChord(paste));
    const auto press = editor->waitForLine(pressOf(evdevV));
    ASSERT_TRUE(press) << editor->lines().join(QLatin1Char('\n')).toStdString();
    // The field is hexadecimal. Ctrl alone is 0x04000000; if the held Super had joined, Qt would
    // add its Meta bit and the value would be 0x14000000.
    EXPECT_EQ(press->split(QLatin1Char(' ')).at(3).toUInt(nullptr, 16), qtControlModifier)
        << press->toStdString();
    EXPECT_TRUE(editor->waitForLine([](const QString& line) {
        return line == QStringLiteral("text pasted under Super");
    })) << editor->lines().join(QLatin1Char('\n')).toStdString();
    // Lets go of the key so that later tests in the same session do not start with Super held.
    EXPECT_TRUE(m_input->release(QStringLiteral("Super_L")));
}

TEST_F(WaylandKeyPosterTest, APosterOfAProtocolTheCompositorLacksPostsNothing) {
    // Gives a stray Ctrl+V something to paste, so that it would show up in the editor's text.
    const auto clipboard = copyToClipboard(QStringLiteral("never pasted"));
    const auto editor = startQtEditor();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Two of the three posters land here in any session. Each is tested twice: create must return
    // null, and an object built directly, past that check, must refuse to post.
    std::vector<std::pair<const char*, std::unique_ptr<KeyEventPoster>>> lacking;
    if (m_compositor != Compositor::sway) {
        EXPECT_EQ(VirtualKeyboardKeyEventPoster::create(m_display), nullptr);
        lacking.emplace_back("virtual keyboard", std::make_unique<VirtualKeyboardKeyEventPoster>(m_display));
    }
    if (m_compositor != Compositor::kwin) {
        EXPECT_EQ(KWinFakeInputKeyEventPoster::create(m_display), nullptr);
        lacking.emplace_back("fake input", std::make_unique<KWinFakeInputKeyEventPoster>(m_display));
    }
    if (m_compositor != Compositor::gnome) {
        EXPECT_EQ(MutterRemoteDesktopKeyEventPoster::create(bus), nullptr);
        lacking.emplace_back("Mutter RemoteDesktop",
                             std::make_unique<MutterRemoteDesktopKeyEventPoster>(bus));
    }
    for (const auto& [what, poster] : lacking) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(poster->postChord(paste));
    }
    // The user's next key is the first key the editor gets: nothing came before it.
    ASSERT_TRUE(m_input->tap(QStringLiteral("x"))) << m_input->failure().toStdString();
    const auto first =
        editor->waitForLine([](const QString& line) { return line.startsWith(QStringLiteral("key ")); });
    ASSERT_TRUE(first) << editor->lines().join(QLatin1Char('\n')).toStdString();
    // The predicate is called directly on the line found. A stray Ctrl press would differ from X
    // (45) just as a stray V would.
    EXPECT_TRUE(pressOf(evdevX)(*first)) << first->toStdString();
    EXPECT_TRUE(editor->waitForLine([](const QString& line) { return line == QStringLiteral("text x"); }));
}

} // namespace
} // namespace quorvane
