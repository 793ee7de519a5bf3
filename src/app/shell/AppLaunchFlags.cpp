#include "AppLaunchFlags.h"

#include <QUrl>

namespace quorvane {

AppLaunchFlags AppLaunchFlags::forMode(ApplicationRuntimeMode mode) {
    const bool on = mode != ApplicationRuntimeMode::macUnitTest;
    return {on, on, on, on, on, on};
}

IncomingURLKind classifyIncomingURL(const QString& rawURL) {
    const QUrl url(rawURL, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return IncomingURLKind::ignored;
    }
    if (url.scheme().toLower() != QLatin1String("quorvane")) {
        return IncomingURLKind::ignored;
    }
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1) {
        return IncomingURLKind::ignored;
    }
    if (url.host().isEmpty() || url.host().toLower() != QLatin1String("auth")) {
        return IncomingURLKind::ignored;
    }
    if (url.path(QUrl::FullyEncoded) != QLatin1String("/apple/callback")) {
        return IncomingURLKind::ignored;
    }
    return IncomingURLKind::authCallback;
}

} // namespace quorvane
