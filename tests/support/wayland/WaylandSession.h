#pragma once

// The Wayland session a test runs in, as scripts/with-wayland-services sets it up. A Wayland test
// carries the ctest label "wayland" (it runs under every desktop the session script offers) or
// "wayland-sway" / "wayland-kwin" (it runs only under that one), and begins with
//   if (const auto missing = test::wayland::missingSession("sway")) { GTEST_SKIP() << *missing; }
// (no argument for a test of every desktop).

#include <QProcessEnvironment>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <string>

namespace quorvane::test::wayland {

// "sway" or "kwin" inside a session, empty outside one.
inline QString desktop() {
    return qEnvironmentVariable("QUORVANE_TEST_WAYLAND");
}

// Why the test cannot run here, or nothing when the session (of `wanted`, if named) is there.
// The reason names the script, so that scripts/test counts such a skip as a failure in CI.
inline std::optional<std::string> missingSession(const QString& wanted = {}) {
    const QString running = desktop();
    if (running.isEmpty() || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return "needs scripts/with-wayland-services " +
               (wanted.isEmpty() ? std::string("sway|kwin") : wanted.toStdString());
    }
    if (!wanted.isEmpty() && running != wanted) {
        return "needs scripts/with-wayland-services " + wanted.toStdString() + ", runs under " +
               running.toStdString();
    }
    return std::nullopt;
}

// The environment of a client that must be Wayland-native: no X display to fall back on.
inline QProcessEnvironment nativeClientEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    return environment;
}

// The environment of a client that must go through XWayland: no Wayland socket to use instead.
inline QProcessEnvironment xwaylandClientEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    return environment;
}

} // namespace quorvane::test::wayland
