#include "ProgramEditors.h"

#include "ProgramUnderTest.h"
#include "WaylandTestSession.h"
#include "platform/AccessibilityClient.h"
#include "platform/WindowSystem.h"
#include "platform/kde/KWinWindowSystem.h"
#include "platform/wayland/SwayIpcClient.h"
#include "platform/wayland/SwayWindowSystem.h"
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

std::optional<std::int64_t> frontmostPid(WindowSystem& windows) {
    const auto front = windows.frontmostApplication();
    return front ? std::optional<std::int64_t>(front->processIdentifier) : std::nullopt;
}

std::unique_ptr<WindowSystem> sessionWindowSystem() {
    switch (wayland::sessionCompositor()) {
    case wayland::Compositor::sway:
        return std::make_unique<SwayWindowSystem>();
    case wayland::Compositor::kwin:
        return std::make_unique<KWinWindowSystem>(QDBusConnection::sessionBus());
    case wayland::Compositor::none:
        break;
    }
    return std::make_unique<EwmhWindowSystem>();
}

namespace {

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
    script.write(QStringLiteral("for (const c of workspace.clientList()) {"
                                " if (c.pid === %1) { workspace.activeClient = c; } }")
                     .arg(pid)
                     .toUtf8());
    script.flush();
    const QString plugin = QStringLiteral("quorvane-test-activate-%1").arg(pid);
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto scripting = [&](const QString& method, const QVariantList& arguments = {}) {
        auto call =
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                           QStringLiteral("org.kde.kwin.Scripting"), method);
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, 3000);
    };
    scripting(QStringLiteral("unloadScript"), {plugin});
    const QDBusReply<int> loaded = scripting(QStringLiteral("loadScript"), {script.fileName(), plugin});
    const bool started = loaded.isValid() && loaded.value() >= 0 &&
                         scripting(QStringLiteral("start")).type() != QDBusMessage::ErrorMessage;
    scripting(QStringLiteral("unloadScript"), {plugin});
    return started;
}

} // namespace

std::int64_t launchEditor(ProgramUnderTest& program, const QString& name, const QString& text) {
    const QString path = writeDocument(program, name, text);
    QProcess* editor = program.launch(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), path},
                                      wayland::sessionCompositor() == wayland::Compositor::none
                                          ? QProcessEnvironment::systemEnvironment()
                                          : wayland::nativeClientEnvironment());
    return editor->processId();
}

std::int64_t launchQtEditor(ProgramUnderTest& program, const QString& name, const QString& text) {
    const QString path = writeDocument(program, name, text);
    QProcess* editor =
        program.launch(QStringLiteral(QUORVANE_WAYLAND_EDITOR), {path}, wayland::nativeClientEnvironment());
    return editor->processId();
}

bool activateWindowOfPid(std::int64_t pid) {
    switch (wayland::sessionCompositor()) {
    case wayland::Compositor::sway: {
        const auto ipc = SwayIpcClient::open(SwayIpcClient::sessionSocketPath());
        const auto reply = ipc ? ipc->runCommand(QStringLiteral("[pid=%1] focus").arg(pid)) : std::nullopt;
        return reply && !reply->isEmpty() &&
               reply->at(0).toObject().value(QStringLiteral("success")).toBool();
    }
    case wayland::Compositor::kwin:
        return activateOnKWin(pid);
    case wayland::Compositor::none:
        break;
    }
    return x11::KeyObserver().activateWindowOfPid(pid);
}

bool waitUntilInFront(WindowSystem& windows, AccessibilityClient& accessibility, std::int64_t pid,
                      InFront wanted, std::chrono::milliseconds timeout) {
    const bool onX11 = wayland::sessionCompositor() == wayland::Compositor::none;
    std::optional<x11::KeyObserver> windowManager;
    if (onX11) {
        windowManager.emplace();
    }
    return waitUntil(
        [&] {
            if (frontmostPid(windows) != pid) {
                activateWindowOfPid(pid);
            }
            if (frontmostPid(windows) != pid) {
                return false;
            }
            if (onX11 && wanted.keyboardFocus && windowManager->focusedWindowOfPid(pid) == 0) {
                return false;
            }
            if (!wanted.accessibleFocus) {
                return true;
            }
            const auto focused = accessibility.lastFocusedElement();
            return focused && focused->processIdentifier == pid;
        },
        timeout);
}

QString editorText(AccessibilityClient& accessibility, std::int64_t pid) {
    std::optional<AccessibleTextState> state;
    const auto focused = accessibility.lastFocusedElement();
    if (focused && focused->processIdentifier == pid) {
        state = run(accessibility.readText(focused->object, 2s));
    }
    if (!state) {
        const auto found = run(accessibility.searchFocusedElement(pid, 24, 4000, 3s));
        if (found.element) {
            state = run(accessibility.readText(*found.element, 2s));
        }
    }
    return state ? state->text : QString();
}

} // namespace quorvane::test
