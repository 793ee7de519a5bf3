#pragma once

// What the shell's desktop tests need to drive the real program as a user would: find a control
// of a process by its accessible name over AT-SPI (screen rectangle), and click it with the
// XTest pointer. Main thread; each helper opens its own connections.

#include <QDBusConnection>
#include <QRect>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane::test {

class AtSpiFinder {
public:
    AtSpiFinder();
    bool isConnected() const;
    // The screen rectangle of the first showing accessible of process `pid` named `name`.
    std::optional<QRect> find(std::int64_t pid, const QString& name);
    // Polls find() until it answers or `timeout` passes.
    std::optional<QRect> waitFor(std::int64_t pid, const QString& name, std::chrono::milliseconds timeout);
    // Whether that accessible is enabled (takes input); none when no such accessible shows.
    std::optional<bool> isEnabled(std::int64_t pid, const QString& name);

private:
    struct Found {
        QString service;
        QString path;
        QRect rect;
    };
    std::optional<Found> locate(std::int64_t pid, const QString& name);
    std::optional<Found> search(const QString& service, const QString& path, const QString& name, int depth,
                                int& budget);
    QDBusConnection m_bus;
};

// Asks the window manager to close every top-level window of `pid` (as its close button does).
bool closeWindowsOf(std::int64_t pid);

// A mapped top-level window of a process, as the window manager lists it: its title
// (_NET_WM_NAME), its content's screen rectangle (without the frame) and that rectangle with the
// frame the window manager drew around it (_NET_FRAME_EXTENTS; the content's without one).
struct ClientWindow {
    unsigned long id = 0;
    QString title;
    QRect rect;
    QRect frame;
};
std::vector<ClientWindow> clientWindowsOf(std::int64_t pid);

// Makes `program` the default web browser of the profile with these XDG folders: a desktop
// entry under `dataHome`/applications and the http and https defaults in `configHome`/mimeapps.list
// (xdg-open asks for the desktop's default before it reads $BROWSER, so a browser installed on
// the machine would win). `program` gets the URL as its argument; its path has no spaces.
bool makeDefaultWebBrowser(const QString& configHome, const QString& dataHome, const QString& program);

// A click at the centre of `rect` through XTest (button 1 left, 3 right).
bool clickAt(const QRect& rect, unsigned button = 1);

// The screen rectangle of a window of class `iconClass` embedded in a window of class
// `hostClass` (a tray icon docked in a tray host).
std::optional<QRect> embeddedWindowRect(const QString& hostClass, const QString& iconClass);

} // namespace quorvane::test
