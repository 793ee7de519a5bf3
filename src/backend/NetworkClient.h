#pragma once

#include "backend/BackendStreamResponse.h"
#include "backend/HTTPMethod.h"
#include "backend/WireRecord.h"
#include "core/CancellationToken.h"
#include "shared/BackendEnvironment.h"
#include "shared/NetworkError.h"
#include "shared/StoredKeys.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quorvane {

// Extra request headers, applied in order; each replaces an earlier header of the same name
// (names compare case-insensitively).
using HTTPHeaders = QList<QPair<QByteArray, QByteArray>>;

// The program's one way to the backend: builds requests from the environment's base URL and a
// path, attaches the sign-in token, sends JSON requests and streamed requests over
// QNetworkAccessManager on the main thread, checks every status and turns error bodies into
// backend errors. Inside the client every failure is a NetworkError; cancellation (the token,
// which aborts the reply) is a CancellationError. Nothing is retried.
//
// Safety: only http and https URLs are requested; the token is attached only to https or to a
// loopback host over http (any other request that asks for it is refused as invalidURL, and
// nothing is sent); redirects must stay on the same origin; a streamed line, a streamed answer
// and a JSON answer are capped. Qt buffers a bounded part of a reply, and a streamed answer is
// read in slices with a turn of the event loop between them, so a huge or fast answer holds
// neither memory nor the main thread.
class NetworkClient {
public:
    struct Options {
        // The base URL of each request; the current environment's by default. Tests point it at
        // the local backend.
        std::function<QString()> baseURL;
        // Reads the sign-in token under a keychain account, afresh for every request (the
        // composition root reads its credential store); without it requests go without a token.
        std::function<std::optional<QString>(const QString& account)> readToken;
        // No byte for this long, received or sent, ends the transfer; so does the whole transfer
        // taking longer than the resource time-out. Both fail as networkFailure.
        std::chrono::milliseconds requestTimeout{60'000};
        std::chrono::milliseconds resourceTimeout{60'000};
        qsizetype maxStreamLineBytes = 1024 * 1024;
        // The most a streamed answer may carry (a generated text has no business being larger);
        // past it the answer fails as invalidResponse.
        qsizetype maxStreamBytes = 8 * 1024 * 1024;
        // The most a JSON answer may carry: a larger successful answer fails as invalidResponse,
        // a larger error body is read only this far.
        qsizetype maxResponseBytes = 4 * 1024 * 1024;
    };

    // Error bodies are read up to this many bytes.
    static constexpr qsizetype maxErrorBodyBytes = 65'536;

    NetworkClient();
    explicit NetworkClient(Options options);
    ~NetworkClient();
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;

    // The keychain account of the backend's sign-in token.
    static inline const QString jwtKeychainKey = StoredKeys::backendTokenAccount;

    // The build's "QuorvaneStagingURL" / "QuorvaneProductionURL" when set, else the built-in
    // origin; worked out once. An override is used verbatim (a trailing "/" gives "//" before
    // every path).
    static QString stagingBaseURL();
    static QString productionBaseURL();
    static QString baseURL(BackendEnvironment environment);
    // The base URL of BackendEnvironment::current().
    static QString baseURL();

    // The base URL this client sends to.
    QString currentBaseURL() const;

    // Builds the request for base URL + `path`. Throws NetworkError::invalidURL when that is no
    // http(s) URL, or when the token would go to a non-loopback host in the clear.
    QNetworkRequest makeRequest(const QString& path, HTTPMethod method, const HTTPHeaders& headers,
                                bool requiresAuth, bool streamed = false) const;

    // One JSON exchange; the whole body of a successful answer.
    QCoro::Task<QByteArray> requestData(QString path, HTTPMethod method, std::optional<QByteArray> body,
                                        HTTPHeaders headers, bool requiresAuth, CancellationToken token = {});

    // One JSON exchange decoded into `R` (a wire record); a body that does not decode is
    // NetworkError::decodingError.
    template <typename R>
    QCoro::Task<R> request(QString path, HTTPMethod method, std::optional<QByteArray> body,
                           HTTPHeaders headers, bool requiresAuth, CancellationToken token = {});

    // A streamed request: every decoded chunk reaches `onChunk` as soon as its line is complete,
    // in order, on the main thread. Returns after "[DONE]" or at an allowed end of the body;
    // throws NetworkError (or CancellationError) otherwise. Under "X-Quorvane-Stream-Version: 2"
    // an answer without "[DONE]" is invalidResponse.
    QCoro::Task<void> streamRequest(QString path, HTTPMethod method, std::optional<QByteArray> body,
                                    HTTPHeaders headers, bool requiresAuth,
                                    std::function<void(const BackendStreamResponse&)> onChunk,
                                    CancellationToken token = {});

    // Checks a received status: 200...299 passes; anything else throws apiFailure with the
    // backend error of the status and the error body's "code" (top level, else inside "error").
    static void validate(int statusCode, const QByteArray& data);
    // The code of an error body, if any.
    static std::optional<QString> errorBodyCode(const QByteArray& data);

private:
    QNetworkAccessManager& network() const;

    Options m_options;
    mutable std::unique_ptr<QNetworkAccessManager> m_network;
};

template <typename R>
QCoro::Task<R> NetworkClient::request(QString path, HTTPMethod method, std::optional<QByteArray> body,
                                      HTTPHeaders headers, bool requiresAuth, CancellationToken token) {
    auto exchange = requestData(std::move(path), method, std::move(body), std::move(headers), requiresAuth,
                                std::move(token));
    const QByteArray data = co_await std::move(exchange);
    try {
        co_return decodeWireRecord<R>(data);
    } catch (const JsonDecodingError&) {
        throw NetworkError::decodingError(std::current_exception());
    }
}

} // namespace quorvane
