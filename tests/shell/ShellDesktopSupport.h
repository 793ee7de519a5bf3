#pragma once

// What the shell's desktop tests need to drive the real program as a user would, besides finding
// its controls (support/atspi/AtSpiClient.h): click with the XTest pointer, the windows the window
// manager lists, the profile's default browser. Main thread; each helper opens its own connection.

#include <QRect>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane::test {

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
