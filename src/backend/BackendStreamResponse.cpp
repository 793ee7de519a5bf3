/*
 * Maps one chunk of a streamed answer to and from JSON and turns a failed chunk into an exception.
 * Text payloads are converted to UTF-8 and take the byte path, so both entry points decode and
 * fail alike.
 */
#include "backend/BackendStreamResponse.h"

#include "shared/BackendAPIError.h"
#include "shared/NetworkError.h"

namespace quorvane {

OrderedJson BackendStreamResponse::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insertIfSet("content", content);
    object.insertIfSet("transcript", transcript);
    object.insertIfSet("language_code", languageCode);
    object.insertIfSet("error", error);
    object.insertIfSet("code", code);
    object.insertIfSet("status", status);
    return object;
}

BackendStreamResponse BackendStreamResponse::fromJson(const QJsonObject& object) {
    // Filled by position: all six members share one type, so a swapped pair would still compile
    // and put values under the wrong names.
    return {json::optionalString(object, "content"),       json::optionalString(object, "transcript"),
            json::optionalString(object, "language_code"), json::optionalString(object, "error"),
            json::optionalString(object, "code"),          json::optionalString(object, "status")};
}

BackendStreamResponse BackendStreamResponse::fromStreamLine(const QString& payload) {
    return fromStreamLineUtf8(payload.toUtf8());
}

BackendStreamResponse BackendStreamResponse::fromStreamLineUtf8(QByteArrayView payload) {
    BackendStreamResponse chunk;
    try {
        // Not copied: the bytes outlive the decoding.
        chunk =
            decodeWireRecord<BackendStreamResponse>(QByteArray::fromRawData(payload.data(), payload.size()));
    } catch (const JsonDecodingError&) {
        throw NetworkError::invalidResponse();
    }
    // Presence decides, not the text: {"error":""} throws too, while "status" alone does not.
    if (chunk.error || chunk.code) {
        // The chunk's error text is dropped; only its code goes on.
        throw NetworkError::apiFailure(BackendAPIError::fromStatus(500, QString(), chunk.code));
    }
    return chunk;
}

} // namespace quorvane
