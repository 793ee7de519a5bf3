/*
 * Scripts text editors for the program to work in: a document is written into the profile, an
 * editor is started on it, its window is activated, text is selected by keys and the content is
 * read back over accessibility. The compositor that the session reports decides how windows are
 * listed and activated, and reporting none means X11. An activation is just a request;
 * waitUntilInFront() judges it by asking which process is in front and, if wanted, where the focus
 * lies. Keys carry no target, so an editor has to be in front before select() runs.
 */
#include "ProgramEditors.h"

#include "ProgramUnderTest.h"
#include "ShellDesktopSupport.h"
#include "WaylandTestSession.h"
#include "platform/AccessibilityClient.h"
#include "platform/WindowSystem.h"
#include "platform/gnome/AtSpiWindowSystem.h"
#include "platform/kde/KWinWindowSystem.h"
#include "platform/sway/SwayIpcClient.h"
#include "platform/sway/SwayWindowSystem.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <gtest/gtest.h>

namespace quorvane::test {

using namespace std::chrono_literals;

namespace {

// Key codes as X counts them, the kernel's code plus 8: Home is 102 + 8 = 110, Right 106 + 8 =
// 114, Down 108 + 8 = 116.
constexpr std::uint32_t homeKey = 110;
constexpr std::uint32_t rightKey = 114;
constexpr std::uint32_t downKey = 116;

bool onX11() {
    return wayland::sessionCompositor() == wayland::Compositor::none;
}

// A failed open is recorded without ending the test, and the path comes back either way. An
// earlier document of the same name is overwritten.
QString writeDocument(ProgramUnderTest& program, const QString& name, const QString& text) {
    const QString path = program.path(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    return path;
}

// A window of `pid` made active by a KWin script of one line, loaded, run and unloaded.
bool activateOnKWin(std::int64_t pid) {
    QTemporaryFile script(QDir::tempPath() + QStringLiteral("/quorvane-activate-XXXXXX.js"));
    if (!script.open()) {
        return false;
    }
    // For pid 4242 the condition reads c.pid === 4242. If the process has several windows, the
    // last one in KWin's list ends up active.
    script.write(QStringLiteral("for (const c of workspace.clientList()) {"
                                " if (c.pid === %1) { workspace.activeClient = c; } }")
                     .arg(pid)
                     .toUtf8());
    // KWin opens the file by name from its own process and would miss bytes still buffered in this
    // one.
    script.flush();
    const QString plugin = QStringLiteral("quorvane-test-activate-%1").arg(pid);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // One blocking call to KWin's scripting object, 3 s at most, so the four calls below can hold
    // the test for up to 12 s.
    auto scripting = [&](const QString& method, const QVariantList& arguments = {}) {
        auto call =
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                           QStringLiteral("org.kde.kwin.Scripting"), method);
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, 3000);
    };
    // A script still loaded under this name would make KWin refuse the new one with a negative id.
    scripting(QStringLiteral("unloadScript"), {plugin});
    const QDBusReply<int> loaded = scripting(QStringLiteral("loadScript"), {script.fileName(), plugin});
    // The script is started after a successful load alone. True means that KWin took it, not that
    // it found a window of the process.
    const bool started = loaded.isValid() && loaded.value() >= 0 &&
                         scripting(QStringLiteral("start")).type() != QDBusMessage::ErrorMessage;
    scripting(QStringLiteral("unloadScript"), {plugin});
    return started;
}

} // namespace

std::unique_ptr<WindowSystem> sessionWindowSystem() {
    switch (wayland::sessionCompositor()) {
    case wayland::Compositor::sway:
        return std::make_unique<SwayWindowSystem>();
    case wayland::Compositor::kwin:
        return std::make_unique<KWinWindowSystem>(QDBusConnection::sessionBus());
    case wayland::Compositor::gnome: {
        // mutter tells nobody of its windows: the program asks AT-SPI, and so does the test, on a
        // connection of its own to the accessibility bus.
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, 3000);
        // The name keeps this connection apart from Qt's own session bus; a second call in the
        // same process gets the same connection back.
        auto windows = std::make_unique<AtSpiWindowSystem>(QDBusConnection::connectToBus(
            address.isValid() ? address.value() : QString(), QStringLiteral("quorvane-test-windows")));
        EXPECT_TRUE(windows->start()) << "no accessibility bus to ask for the window in front";
        return windows;
    }
    case wayland::Compositor::none:
        break;
    }
    return std::make_unique<EwmhWindowSystem>();
}

bool activateWindowOfPid(std::int64_t pid) {
    switch (wayland::sessionCompositor()) {
    case wayland::Compositor::sway: {
        const auto ipc = SwayIpcClient::open(SwayIpcClient::sessionSocketPath());
        const auto reply = ipc ? ipc->runCommand(QStringLiteral("[pid=%1] focus").arg(pid)) : std::nullopt;
        // sway answers with an array of one result per command; a single command was sent, so the
        // first entry decides.
        return reply && !reply->isEmpty() &&
               reply->at(0).toObject().value(QStringLiteral("success")).toBool();
    }
    case wayland::Compositor::kwin:
        return activateOnKWin(pid);
    // mutter takes no such request from a client: a window comes forward as it opens.
    case wayland::Compositor::gnome:
        return false;
    case wayland::Compositor::none:
        break;
    }
    return x11::KeyObserver().activateWindowOfPid(pid);
}

std::optional<std::int64_t> ProgramEditors::frontmostPid() {
    const auto front = m_windows.frontmostApplication();
    return front ? std::optional<std::int64_t>(front->processIdentifier) : std::nullopt;
}

std::int64_t ProgramEditors::launch(ProgramUnderTest& program, const QString& name, const QString& text) {
    const QString path = writeDocument(program, name, text);
    QProcess* editor = program.launch(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), path},
                                      onX11() ? QProcessEnvironment::systemEnvironment()
                                              : wayland::nativeClientEnvironment());
    // The id is 0 when the editor could not be started, as QProcess has none to give then.
    return editor->processId();
}

std::int64_t ProgramEditors::launchQtEditor(ProgramUnderTest& program, const QString& name,
                                            const QString& text) {
    const QString path = writeDocument(program, name, text);
    QProcess* editor =
        program.launch(QStringLiteral(QUORVANE_WAYLAND_EDITOR), {path}, wayland::nativeClientEnvironment());
    return editor->processId();
}

std::int64_t ProgramEditors::open(ProgramUnderTest& program, const QString& name, const QString& text,
                                  InFront wanted) {
    const std::int64_t pid = launch(program, name, text);
    EXPECT_TRUE(bringToFront(pid, wanted)) << "mousepad " << name.toStdString() << " never came forward";
    return pid;
}

bool ProgramEditors::waitUntilInFront(std::int64_t pid, InFront wanted, std::chrono::milliseconds timeout) {
    std::optional<x11::KeyObserver> windowManager;
    if (onX11()) {
        windowManager.emplace();
    }
    return waitUntil(
        [&] {
            // The answer to the activation is ignored, because the next look is the proof. An
            // empty frontmostPid() differs from the pid too, so activation is then asked for
            // again. Under GNOME the request does nothing, and this waits for the window to come
            // by itself.
            if (frontmostPid() != pid) {
                activateWindowOfPid(pid);
            }
            // Asked afresh, since the request may have taken effect by now; if not, the next look
            // tries again.
            if (frontmostPid() != pid) {
                return false;
            }
            if (windowManager && wanted.keyboardFocus && windowManager->focusedWindowOfPid(pid) == 0) {
                return false;
            }
            if (!wanted.accessibleFocus) {
                return true;
            }
            const auto focused = m_accessibility.lastFocusedElement();
            return focused && focused->processIdentifier == pid;
        },
        timeout);
}

bool ProgramEditors::bringToFront(std::int64_t pid, InFront wanted) {
    const bool front = waitUntilInFront(pid, wanted);
    spin(400ms);
    return front;
}

bool ProgramEditors::turnTo(std::int64_t pid) {
    // No focus is waited for, because the click below is what gives it.
    if (!waitUntilInFront(pid, {.keyboardFocus = false, .accessibleFocus = false}, 5s)) {
        return false;
    }
    const auto windows = clientWindowsOf(pid);
    return !windows.empty() && clickAt(windows.front().rect);
}

bool ProgramEditors::select(int line, int from, int count) {
    // Ctrl+Home starts at column 0 of the first line, so select(1, 3, 5) taps Down once, Right
    // three times, then Right five times with Shift: characters 3 to 7 of the second line, counted
    // from 0. Once a key fails, the remaining taps are skipped.
    bool posted = m_keys.chord({x11::keycode::leftCtrl, homeKey});
    for (int i = 0; i < line; ++i) {
        posted = posted && m_keys.tap(downKey);
    }
    for (int i = 0; i < from; ++i) {
        posted = posted && m_keys.tap(rightKey);
    }
    posted = posted && m_keys.press(x11::keycode::leftShift);
    for (int i = 0; i < count; ++i) {
        posted = posted && m_keys.tap(rightKey);
    }
    // Shift goes up whatever came before: a held Shift would change every later key.
    posted = m_keys.release(x11::keycode::leftShift) && posted;
    // True says that the keys were sent; the pause gives the editor time to act on them.
    spin(300ms);
    return posted;
}

QString ProgramEditors::text(std::int64_t pid) {
    std::optional<AccessibleTextState> state;
    const auto focused = m_accessibility.lastFocusedElement();
    if (focused && focused->processIdentifier == pid) {
        state = run(m_accessibility.readText(focused->object, 2s));
    }
    // Also reached when the focused view was found but its read gave nothing. The longest wait is
    // then 2 s for that read, 3 s for the search and 2 s for the second read, 7 s in all.
    if (!state) {
        const auto found = run(m_accessibility.searchFocusedElement(pid, 24, 4000, 3s));
        if (found.element) {
            state = run(m_accessibility.readText(*found.element, 2s));
        }
    }
    return state ? state->text : QString();
}

std::function<QString()> ProgramEditors::focusedView(std::int64_t pid) {
    const auto focused = m_accessibility.lastFocusedElement();
    EXPECT_TRUE(focused && focused->processIdentifier == pid) << "the editor's text view has no focus";
    if (!focused || focused->processIdentifier != pid) {
        return [] { return QString(); };
    }
    // The reader keeps its own copy of the view's handle but reads through this object, which
    // therefore has to outlive it.
    return [this, view = focused->object] {
        const auto state = run(m_accessibility.readText(view, 2s));
        return state ? state->text : QString();
    };
}

} // namespace quorvane::test
