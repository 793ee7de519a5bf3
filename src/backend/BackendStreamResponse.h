#pragma once

#include "backend/WireRecord.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace quorvane {

// One JSON chunk of a streamed answer (the payload of one "data:" line). Every member is
// optional; a chunk holding "error" or "code" is a failure.
struct BackendStreamResponse {
    std::optional<QString> content;
    std::optional<QString> transcript;
    std::optional<QString> languageCode; // "language_code"
    std::optional<QString> error;
    std::optional<QString> code;
    std::optional<QString> status;

    OrderedJson toJson() const;
    static BackendStreamResponse fromJson(const QJsonObject& object);

    // Decodes one "data:" payload. Throws NetworkError::invalidResponse when it does not decode,
    // and NetworkError::apiFailure (status 500, no message, the chunk's code) for an error chunk.
    static BackendStreamResponse fromStreamLine(const QString& payload);
    // The same from the payload's UTF-8 bytes, as the stream reader hands them on.
    static BackendStreamResponse fromStreamLineUtf8(QByteArrayView payload);
};

} // namespace quorvane
