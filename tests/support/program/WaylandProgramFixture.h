#pragma once

// The real program in a Wayland session (scripts/with-wayland-services sway|kwin|gnome), as the
// desktop tests there drive it: the program on XWayland, its controls found over AT-SPI, the
// Wayland-native editors, the user's keys through the session's input (input()), the user's
// clipboard owned by another data-control client and read back with wl-paste, and speech played
// into the session's virtual microphone. A test fixture derives from WaylandProgramFixture and
// names the sessions it runs in; any other session, or none, skips it. Main thread; every wait
// runs the event loop (a clipboard this process owns is served from it).

#include "program/ProgramEditors.h"
#include "program/ProgramUnderTest.h"

#include "WaylandTestSession.h"
#include "platform/Pasteboard.h"
#include "platform/WindowSystem.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "support/x11/XTestKeys.h"

#include <QByteArray>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

class DataControlPasteboard;
class WaylandConnection;

namespace test {

// One tool run to its end beside the test, in `environment`; its standard output (empty, and the
// test failed, when it did not end within 10 s).
QByteArray runTool(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// The clipboard's `type` as a Wayland client reads it.
QByteArray wlPaste(const QString& type);

// The realtime speech connections the local backend saw, oldest first.
QJsonArray realtimeSessions();

// Speech of `words` (a file named after `name`) into the virtual microphone; returns once it has
// played.
void speak(const QString& name, const QString& words);

// The user's clipboard of the tests: plain text, HTML and a binary type of its own.
std::vector<PasteboardRepresentation> usersClipboardFormats();

class WaylandProgramFixture : public ::testing::Test {
protected:
    // `sessions`: the compositors the test runs under. Screenshots go to `screenshotDir` (none when
    // empty), the one of a failed test as `failureShot`.
    WaylandProgramFixture(std::initializer_list<wayland::Compositor> sessions, QString screenshotDir,
                          QString failureShot);
    ~WaylandProgramFixture() override;

    void SetUp() override;
    // A failed test leaves a screenshot and the program's report.
    void TearDown() override;

    wayland::WaylandTestInput& input() { return program.waylandInput(); }
    static bool onSway();
    static bool onKWin();

    // Only sway answers grim; KWin and GNOME refuse every picture.
    void screenshot(const QString& name) const;

    // The backend's arguments that stream its answers in pieces `delay` apart.
    static QStringList chunkDelay(std::chrono::milliseconds delay);

    // A returning user's program signed in with `token`, waiting in the background, the backend
    // started with `backendArguments`; `whenSignedIn` runs once the session check is done, before
    // the program settles.
    void startProgram(const QString& token, const QStringList& backendArguments = {},
                      const std::function<void()>& whenSignedIn = {});

    // The editor `pid` in front with what `wanted` names, its document read as `text`; false, and
    // the test failed, otherwise.
    bool bringForward(std::int64_t pid, const QString& text, InFront wanted = {});
    std::optional<std::int64_t> frontmostPid() { return editors->frontmostPid(); }

    // A chord as the user types it: the modifiers held, the key tapped, the modifiers let go.
    bool chord(const QStringList& modifiers, const QString& key);
    // "world" of the focused editor's "Hello world, ..." selected: Ctrl+Home, six to the right,
    // five more with Shift held.
    void selectWorld();
    // The default rewrite hot key, Right Ctrl + K (GNOME binds either Ctrl); the panel's Apply
    // button once it shows.
    std::optional<QRect> openPanel();

    // The user's clipboard in usersClipboardFormats(), owned by another data-control client until
    // the test ends, and read back as set; false, and the test failed, otherwise.
    bool ownUsersClipboard();
    // Every format of the user's clipboard is back, byte for byte.
    void expectUsersClipboardBack();

    ProgramUnderTest program;
    AtSpiAccessibilityClient accessibility;
    std::unique_ptr<WindowSystem> windows;
    // The editors' steps want a keyboard of their own; the Wayland editors take the user's keys
    // from the session's stand-in keyboard (input()) instead, so this one posts nothing.
    x11::XTestKeys xwaylandKeys;
    std::unique_ptr<ProgramEditors> editors;

private:
    std::vector<wayland::Compositor> m_sessions;
    QString m_screenshotDir;
    QString m_failureShot;
    std::unique_ptr<WaylandConnection> m_clipboardConnection;
    std::unique_ptr<DataControlPasteboard> m_usersClipboard;
};

} // namespace test
} // namespace quorvane
