#pragma once

#include "backend/BackendLoginResponse.h"
#include "backend/NetworkClient.h"
#include "core/CancellationToken.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace quorvane {

// Sign-in through the backend, which brokers Sign in with Apple in the browser: start an attempt,
// exchange the callback's code and state for a login answer, or sign in directly with an identity
// token. It stores nothing. Errors leave as BackendAPIError or CancellationError.
class AuthService {
public:
    explicit AuthService(NetworkClient& networkClient);
    // GET "/auth/apple/web/start?callback_scheme=<encoded>", without the token.
    QCoro::Task<AppleWebAuthStartResponse> startAppleWebAuth(QString callbackScheme,
                                                             CancellationToken token = {});
    // POST "/auth/apple/web/exchange", without the token.
    QCoro::Task<BackendLoginResponse> exchangeAppleWebAuthCode(QString code, QString state,
                                                               CancellationToken token = {});
    // POST "/auth/apple/callback", with the token when one is stored.
    QCoro::Task<BackendLoginResponse> loginWithApple(QString identityToken, std::optional<QString> email,
                                                     std::optional<BackendLoginRequest::FullName> fullName,
                                                     std::optional<QString> authorizationCode,
                                                     CancellationToken token = {});

    // The start path: letters, marks and digits (any script) and "-._~" stay; every other
    // character is written as its UTF-8 bytes, "%" and two upper-case hex digits each. None when
    // the scheme is not valid text.
    static std::optional<QString> webAuthStartPath(const QString& callbackScheme);

private:
    NetworkClient& m_networkClient;
};

} // namespace quorvane
