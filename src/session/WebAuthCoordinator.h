#pragma once

#include "core/Clock.h"
#include "core/Localization.h"
#include "platform/UrlOpener.h"
#include "session/WebAuthCallback.h"
#include "shared/BackendAPIError.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

namespace quorvane {

// The browser leg of the sign-in: asks the backend for the authorisation page, a one-time state
// and the moment the attempt expires, opens the page in the browser, and decides whether a
// callback belongs to the waiting attempt. Main thread only; the owning session model drives it
// and reports what happens.
class WebAuthCoordinator {
public:
    // Without an opener every page is refused (the composition root hands in the desktop's);
    // without a clock the system's tells the time.
    explicit WebAuthCoordinator(QString callbackScheme, UrlOpener* opener = nullptr, Clock* clock = nullptr);

    const QString& callbackScheme() const { return m_callbackScheme; }
    // The state of the attempt that waits for its callback; the owner may clear it.
    std::optional<QString> pendingState;
    // When that state stops being taken: the start answer's "expiresAt", read as seconds since
    // 1970-01-01 UTC. None when the answer's moment had already passed by this machine's clock
    // when it came: then the two clocks disagree, and the backend, which checks the state again
    // at the exchange, is the judge. Only meaningful while a state is pending.
    std::optional<QDateTime> pendingExpiry;

    // Whether a pending state has expired by now.
    bool hasExpired() const;
    // How long the pending state has left (zero once expired); none without state or expiry.
    std::optional<std::chrono::milliseconds> timeUntilExpiry() const;

    // Throws the backend's error unchanged (pendingState untouched), or BackendAPIError
    // unknownError ("mac.error.apple_web_auth.invalid_url") when the page address is not an
    // absolute https address with a host (http only to loopback) or the browser refuses it;
    // then nothing is pending and nothing was opened.
    // `Service` is AuthService (or a test's stand-in): startAppleWebAuth(scheme) gives a record
    // with `authorizationUrl`, `state` and `expiresAt`.
    template <typename Service> QCoro::Task<void> start(Service& authService);

    // valid (and the pending state consumed), ignored (another state, or none pending), expired
    // (the pending state, after its expiry: the state is dropped) or invalid (not a well-formed
    // callback; pendingState untouched). Takes the URL as the text the browser handed over.
    WebAuthCallbackResult validateCallback(const QString& rawURL);

    UrlOpener& opener() const { return *m_opener; }

private:
    // Keeps `state` pending until `expiresAt` and opens `address`, or clears it and throws.
    void openAuthorizationPage(const QString& address, const QString& state, qint64 expiresAt);

    QString m_callbackScheme;
    UrlOpener* m_opener;
    Clock* m_clock;
};

template <typename Service> QCoro::Task<void> WebAuthCoordinator::start(Service& authService) {
    const auto response = co_await authService.startAppleWebAuth(m_callbackScheme);
    openAuthorizationPage(response.authorizationUrl, response.state, response.expiresAt);
}

} // namespace quorvane
