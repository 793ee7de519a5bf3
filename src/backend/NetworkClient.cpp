#include "backend/NetworkClient.h"

#include "backend/StreamLineReader.h"
#include "core/Async.h"
#include "core/BundleInfo.h"
#include "shared/BackendAPIError.h"
#include "shared/URLError.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <coroutine>
#include <utility>

namespace quorvane {
namespace {

const QString builtInStagingBaseURL = QStringLiteral("https://staging-api.quorvane.app");
const QString builtInProductionBaseURL = QStringLiteral("https://api.quorvane.app");
const QString localBaseURL = QStringLiteral("http://127.0.0.1:8787");

// What Qt may hold of a reply that we have not read yet; past it Qt stops reading the socket
// until we catch up.
constexpr qint64 replyBufferBytes = 256 * 1024;
// What the stream reader gets in one turn of the event loop.
constexpr qint64 streamSliceBytes = 64 * 1024;

bool isLoopbackHost(const QString& host) {
    QHostAddress address;
    if (address.setAddress(host)) {
        return address.isLoopback();
    }
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

bool isSafeHeaderText(const QByteArray& text) {
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

void setHeader(HTTPHeaders& headers, const QByteArray& name, const QByteArray& value) {
    for (auto& [existing, existingValue] : headers) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0) {
            existing = name;
            existingValue = value;
            return;
        }
    }
    headers.append({name, value});
}

// HTTP answers whose status is an error still come with one of QNetworkReply's content, protocol
// or server error codes (400 is ProtocolInvalidOperationError); only the network and proxy
// codes, a protocol failure, or an error without any HTTP head mean the transfer itself failed.
// A successful status has no error code of its own: any error on it is Qt ending the body
// (a failed decompression is UnknownContentError, so is the decompression-bomb limit), and the
// bytes are not the answer the status promised.
// No proxy is ever configured, so a 407 (which Qt reports as a proxy error) is the server's own
// answer, like any other refusal.
bool isTransportError(const QNetworkReply* reply) {
    const auto error = reply->error();
    if (error == QNetworkReply::NoError) {
        return false;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || (status.toInt() >= 200 && status.toInt() <= 299)) {
        return true;
    }
    if (status.toInt() == 407 && error == QNetworkReply::ProxyAuthenticationRequiredError) {
        return false;
    }
    return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure;
}

// Qt ended the body of a successful answer for what the server sent, not for the link: a body
// that does not decode (bad gzip, the decompression-bomb limit) or breaks the HTTP framing. The
// server's answer is invalid; the network is fine.
bool isInvalidBody(const QNetworkReply* reply) {
    const auto error = reply->error();
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure);
}

// The values of a header. Qt joins repeated headers into one with ", " ("2, 2"), so the joined
// text is split again; each value is trimmed of the blanks around it.
QList<QByteArray> headerValues(const QNetworkReply* reply, const QByteArray& name) {
    QList<QByteArray> values;
    for (const QByteArray& value : reply->rawHeader(name).split(',')) {
        values.append(value.trimmed());
    }
    return values;
}

// Wakes the one coroutine that reads a transfer. Reply signals may come several at a time; they
// fold into one pending wake-up, delivered on a later turn of the event loop and dropped when
// the transfer is gone.
class Wakeup {
public:
    QObject context;

    void fire() {
        m_pending = true;
        if (m_waiter && !m_scheduled) {
            m_scheduled = true;
            QMetaObject::invokeMethod(
                &context,
                [this] {
                    m_scheduled = false;
                    if (m_waiter) {
                        std::exchange(m_waiter, {}).resume();
                    }
                },
                Qt::QueuedConnection);
        }
    }

    auto operator co_await() {
        struct Awaiter {
            Wakeup& wakeup;
            bool await_ready() const noexcept { return wakeup.m_pending; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { wakeup.m_waiter = handle; }
            void await_resume() noexcept { wakeup.m_pending = false; }
        };
        return Awaiter{*this};
    }

    // Resumes the reader on a later turn of the event loop whatever arrives meanwhile, so that
    // timers, cancellation and the rest of the program run between slices of a long answer.
    auto nextTurn() {
        struct Awaiter {
            QObject& context;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) {
                QMetaObject::invokeMethod(
                    &context, [handle] { handle.resume(); }, Qt::QueuedConnection);
            }
            void await_resume() noexcept {}
        };
        return Awaiter{context};
    }

private:
    std::coroutine_handle<> m_waiter;
    bool m_pending = false;
    bool m_scheduled = false;
};

// One transfer in flight: its reply and what wakes the coroutine that reads it. The reply goes
// with its network manager when the client itself goes mid-transfer: the reader is woken then
// too, and ends as cancelled (see throwIfGone) instead of waiting for ever on a reply that is no
// more.
struct Transfer {
    QPointer<QNetworkReply> reply;
    Wakeup progress;
    QTimer idleTimer;
    QTimer resourceTimer;
    bool timedOut = false;

    Transfer(QNetworkReply* r, std::chrono::milliseconds idle, std::chrono::milliseconds resource)
        : reply(r) {
        reply->setReadBufferSize(replyBufferBytes);
        auto wake = [this] {
            idleTimer.start();
            progress.fire();
        };
        // Qt hands the limit set before sending to the transfer only for a request without a
        // body; a POST (a generation, a speech upload) would read its answer unbounded. Set
        // again once a head is in, it holds for every method.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &progress.context, [this, wake] {
            reply->setReadBufferSize(replyBufferBytes);
            wake();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &progress.context, wake);
        // A request body still going out is activity too: the answer starts only once a long
        // upload (recorded speech on a slow link) is all sent.
        QObject::connect(reply, &QNetworkReply::uploadProgress, &progress.context,
                         [this] { idleTimer.start(); });
        QObject::connect(reply, &QNetworkReply::finished, &progress.context, [this] { progress.fire(); });
        QObject::connect(reply, &QObject::destroyed, &progress.context, [this] { progress.fire(); });
        auto expire = [this] {
            if (!reply->isFinished()) {
                timedOut = true;
                reply->abort();
            }
        };
        idleTimer.setSingleShot(true);
        idleTimer.setInterval(idle);
        resourceTimer.setSingleShot(true);
        resourceTimer.setInterval(resource);
        QObject::connect(&idleTimer, &QTimer::timeout, &progress.context, expire);
        QObject::connect(&resourceTimer, &QTimer::timeout, &progress.context, expire);
        idleTimer.start();
        resourceTimer.start();
    }

    ~Transfer() {
        if (!reply) {
            return;
        }
        QObject::disconnect(reply, nullptr, &progress.context, nullptr);
        if (!reply->isFinished()) {
            reply->abort();
        }
        reply->deleteLater();
    }

    bool hasStatus() const { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); }
    int status() const { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
    // A head that Qt may follow: a redirect status with a target. (Qt sets its redirect target
    // attribute only once it follows, after the head has been announced.)
    bool isRedirect() const {
        const int code = status();
        return (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) &&
               !reply->rawHeader("Location").isEmpty();
    }

    // An informational head (100...199) announces the answer and is not it. Qt 6.4 skips only
    // 100 over HTTP/1.1: any other 1xx head ends the reply there, and Qt drops the answer that
    // follows it on the connection, so such a reply is an answer we cannot read.
    bool isInformational() const { return status() >= 100 && status() <= 199; }

    Wakeup& nextEvent() { return progress; }

    // After every wake-up: a reply deleted with its manager ends the transfer.
    void throwIfGone() const {
        if (!reply) {
            throw CancellationError();
        }
    }

    // The error funnel for a transfer that ended without an HTTP answer to read.
    [[noreturn]] void throwTransportFailure(const CancellationToken& token) const {
        if (token.isCancelled()) {
            throw CancellationError();
        }
        if (timedOut) {
            throw NetworkError::networkFailure(std::make_exception_ptr(
                URLError(QNetworkReply::TimeoutError, QStringLiteral("the transfer took too long"))));
        }
        if (reply->error() == QNetworkReply::OperationCanceledError) {
            throw CancellationError();
        }
        if (hasStatus() && isInvalidBody(reply)) {
            throw NetworkError::invalidResponse();
        }
        throw NetworkError::networkFailure(
            std::make_exception_ptr(URLError(reply->error(), reply->errorString())));
    }
};

} // namespace

NetworkClient::NetworkClient() : NetworkClient(Options{}) {}

NetworkClient::NetworkClient(Options options) : m_options(std::move(options)) {
    if (!m_options.baseURL) {
        m_options.baseURL = [] { return NetworkClient::baseURL(); };
    }
    if (!m_options.readToken) {
        m_options.readToken = [](const QString&) { return std::optional<QString>(); };
    }
}

NetworkClient::~NetworkClient() = default;

QString NetworkClient::stagingBaseURL() {
    static const QString url =
        BundleInfo::value(QStringLiteral("QuorvaneStagingURL")).value_or(builtInStagingBaseURL);
    return url;
}

QString NetworkClient::productionBaseURL() {
    static const QString url =
        BundleInfo::value(QStringLiteral("QuorvaneProductionURL")).value_or(builtInProductionBaseURL);
    return url;
}

QString NetworkClient::baseURL(BackendEnvironment environment) {
    switch (environment.value()) {
    case BackendEnvironment::local:
        return localBaseURL;
    case BackendEnvironment::staging:
        return stagingBaseURL();
    case BackendEnvironment::production:
        return productionBaseURL();
    }
    return {};
}

QString NetworkClient::baseURL() {
    return baseURL(BackendEnvironment::current());
}

QString NetworkClient::currentBaseURL() const {
    return m_options.baseURL();
}

QNetworkAccessManager& NetworkClient::network() const {
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        m_network->setTransferTimeout(0);
    }
    return *m_network;
}

QNetworkRequest NetworkClient::makeRequest(const QString& path, HTTPMethod method, const HTTPHeaders& headers,
                                           bool requiresAuth, bool streamed) const {
    Q_UNUSED(method);
    const QUrl url(currentBaseURL() + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        throw NetworkError::invalidURL();
    }
    HTTPHeaders all;
    setHeader(all, "Content-Type", "application/json");
    if (streamed) {
        setHeader(all, "Accept", "text/event-stream");
    }
    for (const auto& [name, value] : headers) {
        setHeader(all, name, value);
    }
    if (requiresAuth) {
        if (const auto token = m_options.readToken(jwtKeychainKey)) {
            // The token never travels in the clear beyond this machine.
            if (url.scheme() != QLatin1String("https") && !isLoopbackHost(url.host())) {
                throw NetworkError::invalidURL();
            }
            setHeader(all, "Authorization", "Bearer " + token->toUtf8());
        }
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(0);
    for (const auto& [name, value] : all) {
        if (name.isEmpty() || !isSafeHeaderText(name) || !isSafeHeaderText(value)) {
            throw NetworkError::invalidURL();
        }
        request.setRawHeader(name, value);
    }
    return request;
}

std::optional<QString> NetworkClient::errorBodyCode(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    if (object.value(QLatin1String("code")).isString()) {
        return object.value(QLatin1String("code")).toString();
    }
    const QJsonValue inner = object.value(QLatin1String("error"));
    if (inner.isObject() && inner.toObject().value(QLatin1String("code")).isString()) {
        return inner.toObject().value(QLatin1String("code")).toString();
    }
    return std::nullopt;
}

void NetworkClient::validate(int statusCode, const QByteArray& data) {
    if (statusCode >= 200 && statusCode <= 299) {
        return;
    }
    throw NetworkError::apiFailure(BackendAPIError::fromStatus(statusCode, QString(), errorBodyCode(data)));
}

namespace {
QNetworkReply* send(QNetworkAccessManager& network, const QNetworkRequest& request, HTTPMethod method,
                    const std::optional<QByteArray>& body) {
    if (body) {
        return network.sendCustomRequest(request, rawValue(method), *body);
    }
    return network.sendCustomRequest(request, rawValue(method), static_cast<QIODevice*>(nullptr));
}
} // namespace

QCoro::Task<QByteArray> NetworkClient::requestData(QString path, HTTPMethod method,
                                                   std::optional<QByteArray> body, HTTPHeaders headers,
                                                   bool requiresAuth, CancellationToken token) {
    token.throwIfCancelled();
    const QNetworkRequest request = makeRequest(path, method, headers, requiresAuth);
    Transfer transfer(send(network(), request, method, body), m_options.requestTimeout,
                      m_options.resourceTimeout);
    const QPointer<QNetworkReply>& reply = transfer.reply;
    const QPointer<QNetworkReply> cancelled = transfer.reply;
    token.onCancel(&transfer.progress.context, [cancelled] {
        if (cancelled) {
            cancelled->abort();
        }
    });
    // Read as it arrives (Qt holds only a bounded part), up to one byte past the cap. Only what
    // has arrived: QIODevice::read(n) reserves n bytes first, and a freed block of the cap's
    // size makes the allocator keep that much heap for good.
    const qsizetype cap = m_options.maxResponseBytes;
    QByteArray data;
    while (true) {
        if (reply->isOpen() && data.size() <= cap) {
            data += reply->read(std::min<qint64>(reply->bytesAvailable(), cap + 1 - data.size()));
        }
        if (data.size() > cap || (reply->isFinished() && reply->bytesAvailable() == 0)) {
            break;
        }
        if (reply->bytesAvailable() == 0) {
            co_await transfer.nextEvent();
            transfer.throwIfGone();
        }
    }
    if (token.isCancelled()) {
        throw CancellationError();
    }
    if (data.size() > cap) {
        // Too large to be an answer of ours; an error status is still read from its head.
        if (!transfer.hasStatus() || (transfer.status() >= 200 && transfer.status() <= 299)) {
            throw NetworkError::invalidResponse();
        }
        data.truncate(cap);
    } else if (isTransportError(reply)) {
        transfer.throwTransportFailure(token);
    }
    if (!transfer.hasStatus() || transfer.isInformational()) {
        throw NetworkError::invalidResponse();
    }
    validate(transfer.status(), data);
    co_return data;
}

QCoro::Task<void> NetworkClient::streamRequest(QString path, HTTPMethod method,
                                               std::optional<QByteArray> body, HTTPHeaders headers,
                                               bool requiresAuth,
                                               std::function<void(const BackendStreamResponse&)> onChunk,
                                               CancellationToken token) {
    token.throwIfCancelled();
    const QNetworkRequest request = makeRequest(path, method, headers, requiresAuth, true);
    Transfer transfer(send(network(), request, method, body), m_options.requestTimeout,
                      m_options.resourceTimeout);
    const QPointer<QNetworkReply>& reply = transfer.reply;
    const QPointer<QNetworkReply> cancelled = transfer.reply;
    token.onCancel(&transfer.progress.context, [cancelled] {
        if (cancelled) {
            cancelled->abort();
        }
    });

    // The head first. A redirect that Qt follows (same origin only, by the policy) is not the
    // answer: Qt sends the request again and the next head replaces it, as the JSON path sees
    // only once the reply has finished. A redirect Qt refuses finishes the reply.
    while (!reply->isFinished() &&
           (!transfer.hasStatus() || transfer.isRedirect() || transfer.isInformational())) {
        co_await transfer.nextEvent();
        transfer.throwIfGone();
    }
    if (token.isCancelled()) {
        throw CancellationError();
    }
    if (!transfer.hasStatus() || transfer.isInformational()) {
        if (isTransportError(reply)) {
            transfer.throwTransportFailure(token);
        }
        throw NetworkError::invalidResponse();
    }
    const int status = transfer.status();
    if (status < 200 || status > 299) {
        QByteArray errorBody;
        while (true) {
            if (reply->isOpen()) {
                errorBody += reply->read(maxErrorBodyBytes - errorBody.size());
            }
            if (errorBody.size() >= maxErrorBodyBytes ||
                (reply->isFinished() && reply->bytesAvailable() == 0)) {
                break;
            }
            if (reply->bytesAvailable() == 0) {
                co_await transfer.nextEvent();
                transfer.throwIfGone();
            }
            if (token.isCancelled()) {
                throw CancellationError();
            }
        }
        if (reply->isFinished() && errorBody.size() < maxErrorBodyBytes && isTransportError(reply)) {
            transfer.throwTransportFailure(token);
        }
        validate(status, errorBody);
    }

    const bool requiresDone = headerValues(reply, "X-Quorvane-Stream-Version").contains("2");
    StreamLineReader reader(m_options.maxStreamLineBytes);
    const auto deliver = [&onChunk](QByteArrayView payload) {
        onChunk(BackendStreamResponse::fromStreamLineUtf8(payload));
    };
    qint64 received = 0;
    while (true) {
        const QByteArray bytes = reply->isOpen() ? reply->read(streamSliceBytes) : QByteArray();
        const bool finished = reply->isFinished() && reply->bytesAvailable() == 0;
        // What is read once Qt gave up on the body is not the body.
        if (isTransportError(reply)) {
            transfer.throwTransportFailure(token);
        }
        received += bytes.size();
        if (received > m_options.maxStreamBytes) {
            throw NetworkError::invalidResponse();
        }
        if (!bytes.isEmpty()) {
            const auto result = reader.feedUtf8(bytes, deliver);
            if (result == StreamLineReader::Result::done) {
                co_return;
            }
            if (result == StreamLineReader::Result::lineTooLong) {
                throw NetworkError::invalidResponse();
            }
        }
        if (token.isCancelled()) {
            throw CancellationError();
        }
        if (finished) {
            break;
        }
        if (reply->bytesAvailable() > 0) {
            co_await transfer.progress.nextTurn();
            transfer.throwIfGone();
        } else if (!reply->isFinished()) {
            co_await transfer.nextEvent();
            transfer.throwIfGone();
        }
        if (token.isCancelled()) {
            throw CancellationError();
        }
    }
    if (token.isCancelled()) {
        throw CancellationError();
    }
    if (isTransportError(reply)) {
        transfer.throwTransportFailure(token);
    }
    if (requiresDone || reader.hasPendingBytes()) {
        throw NetworkError::invalidResponse();
    }
}

} // namespace quorvane
