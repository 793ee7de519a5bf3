/*
 * Performs the sign-in requests, each as one NetworkClient call whose answer is parsed into a
 * typed record. The browser route needs two calls in order: the start call yields an address and a
 * state, and the exchange call sends the code and state from the callback. The direct route needs
 * a single call with an identity token. Nothing is remembered between calls, so the caller carries
 * the state value.
 */
#include "backend/AuthService.h"

#include "backend/BackendErrorConversion.h"
#include "shared/BackendAPIError.h"

namespace quorvane {

AuthService::AuthService(NetworkClient& networkClient) : m_networkClient(networkClient) {}

std::optional<QString> AuthService::webAuthStartPath(const QString& callbackScheme) {
    // A lone surrogate has no UTF-8 form, and toUcs4 would put a replacement character in its
    // place, so such text is refused before encoding.
    if (!callbackScheme.isValidUtf16()) {
        return std::nullopt;
    }
    QString encoded;
    // Walking code points instead of UTF-16 units keeps a surrogate pair together as one
    // character.
    for (const char32_t codePoint : callbackScheme.toUcs4()) {
        const auto category = QChar::category(codePoint);
        // The marks are listed because isLetterOrNumber does not include them. It does include
        // number characters other than plain digits, so "²" stays as well.
        const bool keep = QChar::isLetterOrNumber(codePoint) || category == QChar::Mark_NonSpacing ||
                          category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing ||
                          codePoint == U'-' || codePoint == U'.' || codePoint == U'_' || codePoint == U'~';
        const QString text = QString::fromUcs4(&codePoint, 1);
        if (keep) {
            encoded += text;
            continue;
        }
        for (const char byte : text.toUtf8()) {
            // The cast keeps bytes from 0x80 up from turning negative where char is signed. Width
            // 2 with zero fill gives a line feed as "%0A"; a colon becomes "%3A" and "€" becomes
            // "%E2%82%AC".
            encoded += QStringLiteral("%%1")
                           .arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0'))
                           .toUpper();
        }
    }
    return QStringLiteral("/auth/apple/web/start?callback_scheme=") + encoded;
}

QCoro::Task<AppleWebAuthStartResponse> AuthService::startAppleWebAuth(QString callbackScheme,
                                                                      CancellationToken token) {
    // Checked outside the try block because the error thrown for a bad scheme is already a
    // BackendAPIError and needs no conversion.
    const auto path = webAuthStartPath(callbackScheme);
    if (!path) {
        throw BackendAPIError::invalidRequest();
    }
    std::exception_ptr failure;
    try {
        auto exchange = m_networkClient.request<AppleWebAuthStartResponse>(*path, HTTPMethod::GET,
                                                                           std::nullopt, {}, false, token);
        // The await has to stay inside the try block: a failed exchange throws here, not where the
        // task was created.
        co_return co_await std::move(exchange);
    } catch (...) {
        failure = std::current_exception();
    }
    throwAsBackendError(failure);
}

QCoro::Task<BackendLoginResponse> AuthService::exchangeAppleWebAuthCode(QString code, QString state,
                                                                        CancellationToken token) {
    std::exception_ptr failure;
    try {
        QByteArray body;
        try {
            // The values are matched to members by position. Both are strings, so swapping them
            // would still compile.
            body = AppleWebAuthExchangeRequest{code, state}.toJson().serialize();
        } catch (...) {
            throw NetworkError::encodingError(std::current_exception());
        }
        auto exchange = m_networkClient.request<BackendLoginResponse>(
            QStringLiteral("/auth/apple/web/exchange"), HTTPMethod::POST, body, {}, false, token);
        co_return co_await std::move(exchange);
    } catch (...) {
        failure = std::current_exception();
    }
    throwAsBackendError(failure);
}

QCoro::Task<BackendLoginResponse>
AuthService::loginWithApple(QString identityToken, std::optional<QString> email,
                            std::optional<BackendLoginRequest::FullName> fullName,
                            std::optional<QString> authorizationCode, CancellationToken token) {
    std::exception_ptr failure;
    try {
        QByteArray body;
        try {
            // Positional as well: email and authorizationCode have the same type and must keep
            // their places.
            body =
                BackendLoginRequest{identityToken, email, fullName, authorizationCode}.toJson().serialize();
        } catch (...) {
            throw NetworkError::encodingError(std::current_exception());
        }
        auto exchange = m_networkClient.request<BackendLoginResponse>(
            QStringLiteral("/auth/apple/callback"), HTTPMethod::POST, body, {}, true, token);
        co_return co_await std::move(exchange);
    } catch (...) {
        failure = std::current_exception();
    }
    throwAsBackendError(failure);
}

} // namespace quorvane
