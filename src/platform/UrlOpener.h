#pragma once

#include <QString>
#include <QUrl>

namespace quorvane {

// Opens an address in the user's default browser. The session's sign-in opens the
// authorisation page through it; tests replace it with a fake that records the address.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // Hands `url` to the desktop. Returns false when the address is refused (see
    // isBrowserSafe) or the desktop could not open it.
    virtual bool open(const QUrl& url) = 0;

    // Whether `rawText` may be shown in the browser: an absolute https address with a host, or
    // http to a loopback host (the local development backend). Decided on the text as given,
    // so nothing that the URL parser would repair or reinterpret slips through.
    static bool isBrowserSafe(const QString& rawText);

    // Whether `rawText` may be opened as a link the user clicked in our own windows (the about
    // page's support rows): an absolute https or http address with a host, or a mailto address.
    // Same raw-text rules as isBrowserSafe.
    static bool isLinkSafe(const QString& rawText);

    // Whether `host` (as QUrl::host() gives it) names this machine: "localhost", 127.0.0.0/8
    // or "::1".
    static bool isLoopbackHost(const QString& host);

    // An opener that refuses every address: what a part without a browser gets.
    static UrlOpener& refusing();
};

// The desktop's opener (src/platform/linux): QDesktopServices, after the same check. Only the
// composition root calls it; subsystems are handed an opener.
UrlOpener& desktopUrlOpener();
// The desktop's opener for links the user clicks in our windows: isLinkSafe addresses, handed to
// the browser or the mail program.
UrlOpener& desktopLinkOpener();

} // namespace quorvane
