#include "session/WebAuthCoordinator.h"

#include "core/Localization.h"
#include "platform/UrlOpener.h"
#include "shared/BackendAPIError.h"

#include <QUrl>

namespace quorvane {

WebAuthCoordinator::WebAuthCoordinator(QString callbackScheme, UrlOpener* opener)
    : m_callbackScheme(std::move(callbackScheme)), m_opener(opener ? opener : &UrlOpener::refusing()) {}

void WebAuthCoordinator::openAuthorizationPage(const QString& address, const QString& state) {
    pendingState = state;
    // The address comes from the network: only a web page goes to the browser, never a local
    // file, another program's scheme or a plain-http page on another machine.
    if (!UrlOpener::isBrowserSafe(address) || !m_opener->open(QUrl(address, QUrl::StrictMode))) {
        pendingState.reset();
        throw BackendAPIError::unknownError(L(QStringLiteral("mac.error.apple_web_auth.invalid_url")));
    }
}

WebAuthCallbackResult WebAuthCoordinator::validateCallback(const QString& rawURL) {
    const auto parsed = parseWebAuthCallbackURL(rawURL);
    if (!parsed) {
        return WebAuthCallbackResult::makeInvalid();
    }
    if (pendingState && *pendingState == parsed->state) {
        pendingState.reset();
        return WebAuthCallbackResult::makeValid(parsed->code, parsed->state);
    }
    return WebAuthCallbackResult::makeIgnored();
}

} // namespace quorvane
