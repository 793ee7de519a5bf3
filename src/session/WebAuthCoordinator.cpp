/*
 * Runs the browser half of a sign-in, from the backend's answer to the callback. start() hands
 * that answer to openAuthorizationPage(), which records the state and its expiry before the page
 * opens; validateCallback() later compares the browser's text with them. A matching callback uses
 * the state up, in time or late, so a repeat of it is ignored.
 */
#include "session/WebAuthCoordinator.h"

#include "core/Localization.h"
#include "platform/UrlOpener.h"
#include "shared/BackendAPIError.h"

#include <QUrl>
#include <algorithm>

namespace quorvane {

WebAuthCoordinator::WebAuthCoordinator(QString callbackScheme, UrlOpener* opener, Clock* clock)
    : m_callbackScheme(std::move(callbackScheme)), m_opener(opener ? opener : &UrlOpener::refusing()),
      m_clock(clock ? clock : &Clock::system()) {}

// The exact moment of expiry already counts as expired. With no expiry recorded, a pending state
// never expires here.
bool WebAuthCoordinator::hasExpired() const {
    return pendingState && pendingExpiry && m_clock->now() >= *pendingExpiry;
}

std::optional<std::chrono::milliseconds> WebAuthCoordinator::timeUntilExpiry() const {
    if (!pendingState || !pendingExpiry) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(std::max<qint64>(0, m_clock->now().msecsTo(*pendingExpiry)));
}

void WebAuthCoordinator::openAuthorizationPage(const QString& address, const QString& state,
                                               qint64 expiresAt) {
    // Replaces the state of any earlier attempt, whose callback is then ignored.
    pendingState = state;
    const QDateTime expiry = QDateTime::fromSecsSinceEpoch(expiresAt, Qt::UTC);
    pendingExpiry = expiry > m_clock->now() ? std::optional<QDateTime>(expiry) : std::nullopt;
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
    // A mismatch leaves the pending state alone, so a stray callback cannot end the waiting
    // attempt.
    if (!pendingState || *pendingState != parsed->state) {
        return WebAuthCallbackResult::makeIgnored();
    }
    // Must be read before the reset: hasExpired() is false without a pending state, and a late
    // callback would then pass as valid.
    const bool expired = hasExpired();
    pendingState.reset();
    if (expired) {
        return WebAuthCallbackResult::makeExpired();
    }
    return WebAuthCallbackResult::makeValid(parsed->code, parsed->state);
}

} // namespace quorvane
