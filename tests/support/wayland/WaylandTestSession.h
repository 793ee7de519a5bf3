#pragma once

// What a test in a Wayland session (scripts/with-wayland-services) needs around the code under
// test: which compositor it runs under and the skip guard, the environments of Wayland-native and
// XWayland clients, a desktop entry that lets KWin offer fake input to an executable, and
// WaylandTestInput, the user's keyboard and pointer (quorvane_wayland_input).
// Main thread of a test; blocking calls with short bounds.
//
// A Wayland test carries the ctest label "wayland" (scripts/test runs it in the sway, the KWin and
// the GNOME session) or "wayland-sway" / "wayland-kwin" / "wayland-gnome" (only in that one), and
// begins with
//   if (const auto missing = test::wayland::missingSession(Compositor::kwin)) {
//       GTEST_SKIP() << *missing;
//   }
// (no argument for a test of every compositor).

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::test::wayland {

enum class Compositor { none, sway, kwin, gnome };

// The compositor of the session the test runs in, as the session names it
// (QUORVANE_TEST_WAYLAND=sway|kwin|gnome); none outside a session.
Compositor sessionCompositor();

// Why the test cannot run here, or nothing when it runs in a session (of `wanted`, unless none).
// The reason names the session script, so that scripts/test counts such a skip as a failure in CI.
std::optional<std::string> missingSession(Compositor wanted = Compositor::none);

// The environment of a client that must be Wayland-native: no X display to fall back on.
QProcessEnvironment nativeClientEnvironment();

// The environment of a client that must go through XWayland: no Wayland socket to use instead.
QProcessEnvironment xwaylandClientEnvironment();

// Whether a fresh connection of this process sees `interface` among the globals, asking again
// until `timeout` ends (KWin reads a changed service cache only every second or so).
bool waitForGlobal(const char* interface, std::chrono::milliseconds timeout);

// The environment of the compositor at the other end of the Wayland socket: what the session's own
// programs run with (a test's HOME and XDG_CONFIG_HOME are fresh ones of its own).
QProcessEnvironment compositorEnvironment();

// Installs the desktop entry (resources/quorvane-fake-input.desktop.in) naming `executable` into
// the compositor's own applications folder and rebuilds the compositor's service cache with
// kbuildsycoca5 in the compositor's environment (a test's HOME is a fresh one of its own; the
// compositor's is read from its process, found as the peer of the Wayland socket); returns once
// KWin has read the rebuilt cache, so that `executable` started then gets fake input at once.
bool installFakeInputEntry(const QString& executable);
// The same entry removed, once KWin has read the cache without it.
bool removeFakeInputEntry(const QString& executable);

// A client whose stdout is read line by line (quorvane_wayland_editor's reports, say), given
// `input` on stdin (then closed); ended at destruction.
class ReportingChild {
public:
    ReportingChild(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment, const QByteArray& input = {});
    ~ReportingChild();
    ReportingChild(const ReportingChild&) = delete;
    ReportingChild& operator=(const ReportingChild&) = delete;

    qint64 pid() const { return m_process.processId(); }
    // The next line that `accept` takes, reading on until `timeout`; every line read is kept.
    std::optional<QString> waitForLine(const std::function<bool(const QString&)>& accept,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
    const QStringList& lines() const { return m_lines; }

private:
    QProcess m_process;
    QStringList m_lines;
};

// Makes `text` the clipboard's content, served by the returned client for as long as it lives;
// null when wl-paste did not read it back within 10 s. The owner is wl-copy, but on GNOME an
// XWayland client (xclip): mutter ignores a selection set with a serial older than the last
// owner's, and its serials count per keyboard, so wl-copy focused through a test's fresh keyboard
// loses to the owner of an earlier test's.
std::unique_ptr<ReportingChild> ownClipboard(const QString& text);

// Makes `formats` (a MIME type and its data each) the clipboard's content at once, as a user's
// copy in an application leaves it, served by an XWayland client (quorvane_clipboard_owner) for as
// long as the returned child lives; null when it did not report owning the clipboard within 10 s.
std::unique_ptr<ReportingChild>
ownClipboardFormats(const std::vector<std::pair<QString, QByteArray>>& formats);

// The user's keyboard and pointer: quorvane_wayland_input, started once and fed commands; on
// KWin it first gets its fake-input desktop entry. Each call waits for the compositor to have
// handled the command.
class WaylandTestInput {
public:
    WaylandTestInput();
    ~WaylandTestInput();
    WaylandTestInput(const WaylandTestInput&) = delete;
    WaylandTestInput& operator=(const WaylandTestInput&) = delete;

    // Its devices exist. The reason when not.
    bool isReady() const { return m_ready; }
    QString failure() const { return m_failure; }

    // Keys by xkb keysym name ("Super_R", "Control_L", "v").
    bool press(const QString& key) { return send(QStringLiteral("press ") + key); }
    bool release(const QString& key) { return send(QStringLiteral("release ") + key); }
    bool tap(const QString& key) { return send(QStringLiteral("tap ") + key); }
    bool type(const QString& text) { return send(QStringLiteral("type ") + text); }
    bool click(int x, int y) { return send(QStringLiteral("click %1 %2").arg(x).arg(y)); }

private:
    bool send(const QString& command);
    QString readLine(std::chrono::milliseconds timeout);

    QProcess m_process;
    bool m_ready = false;
    QString m_failure;
};

} // namespace quorvane::test::wayland
