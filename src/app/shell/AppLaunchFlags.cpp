#include "AppLaunchFlags.h"

#include <QUrl>

namespace quorvane {

AppLaunchFlags AppLaunchFlags::forMode(ApplicationRuntimeMode mode) {
    const bool on = mode != ApplicationRuntimeMode::unitTest;
    return {on, on, on, on, on, on};
}

IncomingURLKind classifyIncomingURL(const QString& rawURL) {
    // Decided on the text as the browser handed it over: QUrl would decode "%63allback" into
    // "callback" and lower-case the host.
    const QUrl url(rawURL, QUrl::StrictMode);
    if (!url.isValid()) {
        return IncomingURLKind::ignored;
    }
    const qsizetype schemeEnd = rawURL.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0 || rawURL.left(schemeEnd).toLower() != QLatin1String("quorvane")) {
        return IncomingURLKind::ignored;
    }
    const QString rest = rawURL.mid(schemeEnd + 3);
    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && !QStringLiteral("/?#").contains(rest.at(authorityEnd))) {
        ++authorityEnd;
    }
    // No user, password or port: the authority is the host and nothing else.
    if (rest.left(authorityEnd).toLower() != QLatin1String("auth")) {
        return IncomingURLKind::ignored;
    }
    qsizetype pathEnd = authorityEnd;
    while (pathEnd < rest.size() && rest.at(pathEnd) != QLatin1Char('?') &&
           rest.at(pathEnd) != QLatin1Char('#')) {
        ++pathEnd;
    }
    if (rest.mid(authorityEnd, pathEnd - authorityEnd) != QLatin1String("/apple/callback")) {
        return IncomingURLKind::ignored;
    }
    return IncomingURLKind::authCallback;
}

} // namespace quorvane
