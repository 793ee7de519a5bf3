/*
 * Turns a text request or a recording into one streamed POST through NetworkClient and hands the
 * text of the answer to callbacks. The text request travels as JSON; the speech request is packed,
 * audio included, into one multipart body held in memory. Both coroutines take the same path:
 * build the body, start the stream with a lambda that filters chunks, then await its end. A
 * failure on that path is stored and leaves through throwAsBackendError. The service keeps only a
 * reference to the network client, which must outlive it.
 */
#include "backend/APIService.h"

#include "backend/BackendErrorConversion.h"
#include "backend/BackendSpeechProcessingAction.h"
#include "core/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace quorvane {
namespace {

QByteArray headerSafe(const QString& text) {
    QString cleaned = text;
    cleaned.remove(QLatin1Char('"'));
    cleaned.remove(QLatin1Char('\r'));
    cleaned.remove(QLatin1Char('\n'));
    return cleaned.toUtf8();
}

// Only the name is cleaned; the value is written byte for byte. The CRLF after the value belongs
// to the next delimiter, so the receiver does not count it as part of the value.
void appendTextPart(QByteArray& body, const QByteArray& boundary, const QString& name,
                    const QByteArray& value) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + headerSafe(name) + "\"\r\n";
    body += "\r\n";
    body += value + "\r\n";
}

void appendFilePart(QByteArray& body, const QByteArray& boundary, const APIService::MultipartFilePart& part) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + headerSafe(part.name) + "\"; filename=\"" +
            headerSafe(part.filename) + "\"\r\n";
    body += "Content-Type: " + headerSafe(part.contentType) + "\r\n";
    body += "\r\n";
    body += part.data + "\r\n";
}

} // namespace

APIService::APIService(NetworkClient& networkClient) : m_networkClient(networkClient) {}

// The UUID has 36 characters without braces, and the prefix adds 9. The body is not searched for
// the boundary; that it does not occur there rests on the UUID being random.
QString APIService::makeBoundary() {
    return QStringLiteral("Boundary-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QByteArray APIService::makeSpeechToTextMultipartBody(const SpeechToTextMultipartPayload& payload,
                                                     const QString& boundaryText) {
    const QByteArray boundary = boundaryText.toUtf8();
    QByteArray body;
    if (payload.processingAction.inputLanguage) {
        appendTextPart(body, boundary, QStringLiteral("input_language"),
                       payload.processingAction.inputLanguage->toUtf8());
    }
    if (payload.languageCode) {
        const QString code = payload.languageCode->trimmed();
        // " en " is sent as "en", while a value of blanks alone adds no part.
        if (!code.isEmpty()) {
            appendTextPart(body, boundary, QStringLiteral("language_code"), code.toUtf8());
        }
    }
    appendTextPart(body, boundary, QStringLiteral("processing_action"),
                   BackendSpeechProcessingAction::from(payload.processingAction).toJson().serialize());
    if (payload.modelId) {
        const QString model = payload.modelId->trimmed();
        if (!model.isEmpty()) {
            appendTextPart(body, boundary, QStringLiteral("model_id"), model.toUtf8());
        }
    }
    if (payload.reasoningEnabled) {
        appendTextPart(body, boundary, QStringLiteral("reasoning_enabled"),
                       *payload.reasoningEnabled ? QByteArray("true") : QByteArray("false"));
    }
    QFile file(payload.audioFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(payload.audioFilePath, file.errorString());
    }
    MultipartFilePart part;
    part.name = QStringLiteral("file");
    part.filename = QFileInfo(payload.audioFilePath).fileName();
    if (part.filename.isEmpty()) {
        part.filename = QStringLiteral("speech.m4a");
    }
    // The suffix is what follows the last dot, compared in lower case: "Take.WAV" gives audio/wav,
    // "take.wav.tmp" and a name without a suffix give audio/mp4.
    part.contentType = QFileInfo(payload.audioFilePath).suffix().toLower() == QLatin1String("wav")
                           ? QStringLiteral("audio/wav")
                           : QStringLiteral("audio/mp4");
    part.data = file.readAll();
    // readAll has no error result of its own, so a read that breaks off shows only here. Without
    // this check a truncated recording would be uploaded as if complete.
    if (file.error() != QFileDevice::NoError) {
        throw FileError(payload.audioFilePath, file.errorString());
    }
    appendFilePart(body, boundary, part);
    // The two extra dashes mark the end of the whole body, so no part may be added after this.
    body += "--" + boundary + "--\r\n";
    return body;
}

// The parameters are taken by value so that they live in the coroutine frame while the call is
// suspended. onContent is called without a check and must hold a function; onThinking may be
// empty.
QCoro::Task<void> APIService::generate(BackendGenerateRequest request, std::function<void()> onThinking,
                                       std::function<void(const QString&)> onContent,
                                       CancellationToken token) {
    std::exception_ptr failure;
    try {
        QByteArray body;
        try {
            body = request.toJson().serialize();
        } catch (...) {
            // Wrapped as a NetworkError so that the conversion below goes through fromNetworkError
            // instead of ending in unknownError.
            throw NetworkError::encodingError(std::current_exception());
        }
        auto stream = m_networkClient.streamRequest(
            QStringLiteral("/api/generate"), HTTPMethod::POST, body, {}, true,
            [onThinking, onContent](const BackendStreamResponse& chunk) {
                if (chunk.status && *chunk.status == QLatin1String("thinking") && onThinking) {
                    onThinking();
                }
                if (chunk.content && !chunk.content->isEmpty()) {
                    onContent(*chunk.content);
                }
            },
            token);
        co_await std::move(stream);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only from the handler, since success has already left by co_return; failure is
    // therefore set here.
    throwAsBackendError(failure);
}

QCoro::Task<void> APIService::speechToText(SpeechToTextMultipartPayload payload,
                                           std::function<void(const QString&)> onContent,
                                           CancellationToken token) {
    std::exception_ptr failure;
    try {
        // One string serves both the body and the Content-Type header. The receiver splits the
        // body by the header's value, so the two must be identical.
        const QString boundary = makeBoundary();
        const QByteArray body = makeSpeechToTextMultipartBody(payload, boundary);
        HTTPHeaders headers;
        headers.append(
            {QByteArray("Content-Type"), QByteArray("multipart/form-data; boundary=") + boundary.toUtf8()});
        auto stream = m_networkClient.streamRequest(
            QStringLiteral("/api/speech-to-text"), HTTPMethod::POST, body, headers, true,
            [onContent](const BackendStreamResponse& chunk) {
                if (chunk.content && !chunk.content->isEmpty()) {
                    onContent(*chunk.content);
                }
            },
            token);
        co_await std::move(stream);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    throwAsBackendError(failure);
}

} // namespace quorvane
