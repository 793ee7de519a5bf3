/*
 * Decides whether an address may be opened, from its raw text and from a strict parse of it. Both
 * link checks demand plain text first, then a valid URL, then a known scheme. isLinkSafe accepts
 * whatever isBrowserSafe accepts, so widening the browser rule widens the link rule as well.
 */
#include "platform/UrlOpener.h"

#include <QStringList>

namespace quorvane {

bool UrlOpener::isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1")) {
        return true;
    }
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts.first() != QLatin1String("127")) {
        return false;
    }
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        // Only plain decimal octets: "127.0.0.01" or "127.1" are not what they look like.
        if (!ok || value < 0 || value > 255 || part.isEmpty() || part.size() > 3 ||
            (part.size() > 1 && part.startsWith(QLatin1Char('0')))) {
            return false;
        }
        // toInt() also takes a sign, so "+1" passes the range test above and is turned away here.
        for (QChar c : part) {
            if (!c.isDigit()) {
                return false;
            }
        }
    }
    return true;
}

UrlOpener& UrlOpener::refusing() {
    class RefusingUrlOpener final : public UrlOpener {
    public:
        bool open(const QUrl&) override { return false; }
    };
    // Built on the first call and shared by all callers until the program ends; nobody may delete
    // it.
    static RefusingUrlOpener opener;
    return opener;
}

namespace {

// No blanks around it and no control characters or spaces inside: nothing the URL parser would
// quietly drop or repair.
bool isPlainAddressText(const QString& rawText) {
    if (rawText.isEmpty() || rawText != rawText.trimmed()) {
        return false;
    }
    for (QChar c : rawText) {
        // 0x21 is the first visible ASCII character, so space (0x20), tab (0x09) and line feed
        // (0x0a) all fail.
        if (c.unicode() < 0x21 || c.unicode() == 0x7f) {
            return false;
        }
    }
    return true;
}

} // namespace

bool UrlOpener::isLinkSafe(const QString& rawText) {
    if (isBrowserSafe(rawText)) {
        return true;
    }
    if (!isPlainAddressText(rawText)) {
        return false;
    }
    const int colon = rawText.indexOf(QLatin1Char(':'));
    const QString scheme = rawText.left(colon).toLower();
    const QUrl url(rawText, QUrl::StrictMode);
    if (!url.isValid()) {
        return false;
    }
    if (scheme == QLatin1String("http")) {
        return rawText.mid(colon).startsWith(QLatin1String("://")) && !url.host().isEmpty();
    }
    if (scheme == QLatin1String("mailto")) {
        const QString address = url.path();
        return address.contains(QLatin1Char('@')) && !address.startsWith(QLatin1Char('/'));
    }
    return false;
}

bool UrlOpener::isBrowserSafe(const QString& rawText) {
    if (!isPlainAddressText(rawText)) {
        return false;
    }
    const QUrl url(rawText, QUrl::StrictMode);
    // "//host/page" has a host but no scheme, so the host test alone would not stop it.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return false;
    }
    // The scheme is read from the text: QUrl would lower-case it, and "HTTPS" is still https.
    const int colon = rawText.indexOf(QLatin1Char(':'));
    const QString scheme = rawText.left(colon).toLower();
    if (!rawText.mid(colon).startsWith(QLatin1String("://"))) {
        return false;
    }
    if (scheme == QLatin1String("https")) {
        return true;
    }
    // host() leaves out brackets and port, so "[::1]:8080" reaches the loopback test as "::1".
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

} // namespace quorvane
