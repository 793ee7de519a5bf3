/*
 * Translates between the session's calls and the wire: one group of functions builds outgoing
 * frames, another turns an incoming payload into text and then into an event, and the rest decide
 * how to connect. A connection attempt takes its URL from realtimeEndpointURL and asks
 * mayCarryToken about that URL. If the upgrade is refused, refusedUpgradeError makes the error
 * whose retryable flag isRetryableConnectError later reads. No state is kept between calls, and
 * input that doesn't fit yields an empty optional, not an exception.
 */
#include "voice/SpeechRealtimeProtocol.h"

#include "backend/BackendSpeechProcessingAction.h"
#include "core/Error.h"
#include "shared/BackendAPIError.h"
#include "shared/ErrorContract.h"
#include "shared/URLError.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace quorvane {

namespace SpeechRealtimeOutboundMessage {

QByteArray audio(QByteArrayView pcm) {
    static constexpr char prefix[] = R"({"type":"audio","audio":")";
    // fromRawData borrows the caller's bytes without copying; toBase64 then builds its own array,
    // so the frame never refers to pcm.
    const QByteArray base64 = QByteArray::fromRawData(pcm.data(), pcm.size()).toBase64();
    QByteArray frame;
    // Every "/" of the Base64 alphabet is written "\/", as the service's other clients write it.
    frame.reserve(qsizetype(sizeof(prefix)) + base64.size() * 5 / 4 + 4);
    // sizeof counts the literal's closing zero byte, which must stay out of the JSON.
    frame.append(prefix, qsizetype(sizeof(prefix)) - 1);
    qsizetype start = 0;
    // Copies whole runs between slashes instead of single characters. For "ab/c", i = 2 appends
    // "ab" and the escaped slash and moves start to 3; the append after the loop adds "c".
    for (qsizetype i = 0; i < base64.size(); ++i) {
        if (base64[i] == '/') {
            frame.append(base64.constData() + start, i - start);
            frame.append("\\/", 2);
            start = i + 1;
        }
    }
    frame.append(base64.constData() + start, base64.size() - start);
    frame.append("\"}", 2);
    return frame;
}

QByteArray stop(const VoiceInputProcessingAction& action) {
    OrderedJson frame = OrderedJson::object();
    frame.insert(QStringLiteral("type"), QStringLiteral("stop"));
    frame.insert(QStringLiteral("processing_action"), BackendSpeechProcessingAction::from(action).toJson());
    // Only integers and strings: serialising cannot fail.
    return frame.serialize(JsonWriteOptions{.escapeSlashes = true});
}

QByteArray cancel() {
    return QByteArrayLiteral(R"({"type":"cancel"})");
}

} // namespace SpeechRealtimeOutboundMessage

QString decodeServerMessage(const QByteArray& payload) {
    return QString::fromUtf8(payload);
}

std::optional<SpeechRealtimeServerEvent> parseServerEvent(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!type.isString()) {
        return std::nullopt;
    }
    const QString name = type.toString();
    SpeechRealtimeServerEvent event;
    if (name == QLatin1String("ready")) {
        event.type = SpeechRealtimeServerEvent::Type::ready;
    } else if (name == QLatin1String("done")) {
        event.type = SpeechRealtimeServerEvent::Type::done;
    } else if (name == QLatin1String("content")) {
        const QJsonValue content = object.value(QStringLiteral("content"));
        if (!content.isString() || content.toString().isEmpty()) {
            return std::nullopt;
        }
        event.type = SpeechRealtimeServerEvent::Type::content;
        event.text = content.toString();
    } else if (name == QLatin1String("error")) {
        event.type = SpeechRealtimeServerEvent::Type::error;
        const QJsonValue message = object.value(QStringLiteral("error"));
        // A missing or non-string message becomes empty text, yet the event is still returned, so
        // a badly formed error frame still ends up as an error.
        event.text = message.isString() ? message.toString().trimmed() : QString();
        const QJsonValue retryable = object.value(QStringLiteral("retryable"));
        // Only a JSON true counts; a missing field or the string "true" means not retryable.
        event.retryable = retryable.isBool() && retryable.toBool();
        const QJsonValue code = object.value(QStringLiteral("code"));
        if (code.isString()) {
            event.code = code.toString();
        }
    } else {
        return std::nullopt;
    }
    return event;
}

std::optional<QUrl> realtimeEndpointURL(const QString& baseURL, const QString& inputLanguage) {
    // The parts are joined as text, so a path in the base survives: a base ending in /v1 gives
    // /v1/api/speech-to-text/realtime.
    QUrl url(baseURL + realtimeSpeechPath, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme();
    // QUrl stores the scheme in lower case, so exact comparison also accepts "HTTPS".
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http") &&
        scheme != QLatin1String("wss") && scheme != QLatin1String("ws")) {
        return std::nullopt;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("input_language"), inputLanguage);
    // Replaces the whole query, including one that came with the base URL.
    url.setQuery(query);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

bool mayCarryToken(const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) {
        return true;
    }
    QHostAddress address;
    if (address.setAddress(url.host())) {
        return address.isLoopback();
    }
    return url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

std::optional<SpeechRealtimeClientError> refusedUpgradeError(const HttpResponseHead& answer) {
    if (answer.status <= 399) {
        return std::nullopt;
    }
    std::optional<QString> serverCode;
    if (const auto header = answer.header("X-Quorvane-Error-Code")) {
        serverCode = QString::fromUtf8(*header);
    }
    const BackendAPIError backend = BackendAPIError::fromStatus(answer.status, QString(), serverCode);
    // The message stays empty, so the code carries the reason: 503 gives a retryable error, 401 or
    // 429 a final one.
    return SpeechRealtimeClientError::server(QString(), answer.status >= 500, errorContractCode(backend));
}

bool isRetryableConnectError(const std::exception_ptr& error) {
    if (const auto* speech = errorAs<SpeechRealtimeClientError>(error)) {
        return speech->kind() == SpeechRealtimeClientError::Kind::server && speech->isRetryable();
    }
    if (const auto* url = errorAs<URLError>(error)) {
        switch (url->code()) {
        case QNetworkReply::TimeoutError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
            return true;
        // Other network codes, such as a failed TLS handshake, are final.
        default:
            return false;
        }
    }
    return false;
}

} // namespace quorvane
