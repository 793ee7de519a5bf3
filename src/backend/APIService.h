#pragma once

#include "backend/BackendGenerateRequest.h"
#include "backend/NetworkClient.h"
#include "core/CancellationToken.h"
#include "shared/VoiceInputProcessingAction.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace quorvane {

// The two AI endpoints: text generation (POST "/api/generate") and the upload of recorded
// speech (POST "/api/speech-to-text", multipart). Both answer as streams; each chunk's text
// reaches `onContent` as it arrives, on the main thread, never after the call has ended.
// Errors leave as BackendAPIError or CancellationError.
class APIService {
public:
    struct SpeechToTextMultipartPayload {
        // Local file with the recorded audio; read whole when the body is built.
        QString audioFilePath;
        // Sent as "language_code" when non-empty after trimming.
        std::optional<QString> languageCode;
        // Its inputLanguage, when present (even empty), is sent as "input_language".
        VoiceInputProcessingAction processingAction;
        // Sent as "model_id" when non-empty after trimming.
        std::optional<QString> modelId;
        // Sent as "reasoning_enabled" ("true"/"false") when present.
        std::optional<bool> reasoningEnabled;
    };

    struct MultipartFilePart {
        QString name;
        QString filename;
        QString contentType;
        QByteArray data;
    };

    explicit APIService(NetworkClient& networkClient);
    NetworkClient& networkClient() const { return m_networkClient; }

    // Streams a rewrite or translation. A chunk with "status" exactly "thinking" calls
    // `onThinking` (when given) first; a non-empty "content" goes to `onContent` unchanged.
    QCoro::Task<void> generate(BackendGenerateRequest request, std::function<void()> onThinking,
                               std::function<void(const QString&)> onContent, CancellationToken token = {});

    // Uploads recorded speech with a fresh boundary; non-empty "content" goes to `onContent`.
    // An unreadable audio file fails as unknownError before anything is sent.
    QCoro::Task<void> speechToText(SpeechToTextMultipartPayload payload,
                                   std::function<void(const QString&)> onContent,
                                   CancellationToken token = {});

    // The multipart/form-data body of an upload ("input_language", "language_code",
    // "processing_action", "model_id", "reasoning_enabled", "file", each under its condition).
    // Names and file names in part headers are stripped of quotes, CR and LF. Throws FileError
    // when the audio file cannot be read.
    static QByteArray makeSpeechToTextMultipartBody(const SpeechToTextMultipartPayload& payload,
                                                    const QString& boundary);
    // "Boundary-" followed by a new upper-case UUID (45 characters).
    static QString makeBoundary();

private:
    NetworkClient& m_networkClient;
};

} // namespace quorvane
