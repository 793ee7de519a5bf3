/*
 * Plays a scripted answer in place of a server and keeps the books a voice input needs. Audio goes
 * into an in-memory recording and, once a history record is attached, into that record's audio
 * file. finish() then streams the script's pieces; if it fails before submission,
 * shouldFallBackToUpload() may allow prepareUploadFallback() to encode the recording instead.
 * settleHistory() or discardHistory() closes the attempt, and the settled flag makes the first of
 * them to act final.
 */
#include "support/ai/ScriptedSpeechRealtimeClient.h"

#include "ai/AacUploadFileWriter.h"
#include "ai/aacmodule/AacEncoderModule.h"
#include "core/Async.h"
#include "history/GenerationHistoryStore.h"
#include "shared/SpeechRealtimeClientError.h"
#include "shared/URLError.h"

namespace quorvane::test {

ScriptedSpeechRealtimeClient::ScriptedSpeechRealtimeClient(SpeechRealtimeClientConfiguration configuration)
    : m_configuration(std::move(configuration)) {}

// Closes the audio file but neither finishes nor discards the attempt; the owner does that
// beforehand.
ScriptedSpeechRealtimeClient::~ScriptedSpeechRealtimeClient() {
    if (m_historyAudioFile) {
        m_historyAudioFile->close();
    }
}

// Audio is accepted from construction on, even before start(), until finish(),
// prepareUploadFallback() or cancel() ends it. Once the history is settled, only the recording
// still grows.
void ScriptedSpeechRealtimeClient::feedAudio(const QByteArray& pcm) {
    if (!m_acceptsAudio) {
        return;
    }
    m_recordedPCM.append(pcm);
    if (m_historyAudioFile && !m_historySettled) {
        m_historyAudioFile->append(pcm);
    }
}

// The store given here serves the audio file only; settling and discarding go through the one from
// setHistoryStore().
void ScriptedSpeechRealtimeClient::attachHistory(const GenerationHistoryRecord& record,
                                                 GenerationHistoryStore& store) {
    m_historyIdentity = record.identity();
    m_historyAudioFile = std::make_unique<GenerationHistoryAudioFile>(store, record.id);
}

void ScriptedSpeechRealtimeClient::start() {
    if (m_state != State::idle) {
        return;
    }
    ++m_startCount;
    m_state = State::connecting;
}

QCoro::Task<void> ScriptedSpeechRealtimeClient::finish(VoiceInputProcessingAction action,
                                                       std::shared_ptr<StreamedText> text,
                                                       std::function<void(const QString&)> onContent) {
    // A second finish() also ends here, because the first one stopped the audio.
    if (!m_acceptsAudio || m_state == State::cancelled) {
        throw SpeechRealtimeClientError::cancelled();
    }
    m_acceptsAudio = false;
    // The server answers on later turns of the event loop, as a socket would.
    co_await sleepFor(std::chrono::milliseconds(1));
    // Leaves m_processingSubmitted false, which is what keeps the upload fallback open for this
    // failure.
    if (script.failure && script.failsBeforeSubmit) {
        std::rethrow_exception(script.failure);
    }
    // From here on shouldFallBackToUpload() answers false, so one recording is not processed
    // twice.
    m_processingSubmitted = true;
    m_submitted.push_back(action);
    bool receivedContent = false;
    for (const QString& piece : script.pieces) {
        co_await sleepFor(std::chrono::milliseconds(1));
        // cancel() may have run during the sleep. Pieces appended before it stay in the text.
        if (m_state == State::cancelled) {
            throw SpeechRealtimeClientError::cancelled();
        }
        receivedContent = true;
        text->append(piece);
        if (onContent) {
            onContent(piece);
        }
    }
    if (script.failure) {
        std::rethrow_exception(script.failure);
    }
    m_state = State::finished;
    // Counts pieces, not characters: an empty list is an empty result, while a single empty piece
    // is not. The state is already finished when this throws.
    if (!receivedContent) {
        throw SpeechRealtimeClientError::emptyResult();
    }
}

// The vetoes come first: a broken recording, a submitted action or a cancellation rules out the
// upload whatever the error. After that, connection errors qualify unless they are cancellations,
// and of the speech errors just a lost connection, a timeout or a retryable server error.
bool ScriptedSpeechRealtimeClient::shouldFallBackToUpload(const std::exception_ptr& error,
                                                          const CancellationToken& caller) const {
    if (script.recordingError || m_processingSubmitted || caller.isCancelled() ||
        m_state == State::cancelled) {
        return false;
    }
    if (const auto* url = errorAs<URLError>(error)) {
        return !url->isCancelled();
    }
    if (const auto* speech = errorAs<SpeechRealtimeClientError>(error)) {
        switch (speech->kind()) {
        case SpeechRealtimeClientError::Kind::notConnected:
        case SpeechRealtimeClientError::Kind::responseTimedOut:
            return true;
        case SpeechRealtimeClientError::Kind::server:
            return speech->isRetryable();
        default:
            return false;
        }
    }
    return false;
}

QCoro::Task<QString> ScriptedSpeechRealtimeClient::prepareUploadFallback() {
    if (script.recordingError) {
        std::rethrow_exception(script.recordingError);
    }
    m_acceptsAudio = false;
    m_state = State::finished;
    // Takes the recording out of the client, so recordedPCM() is empty afterwards.
    const QByteArray pcm = std::exchange(m_recordedPCM, {});
    // The encoder of the built module, as the program's composition hands it in.
    static const UploadAudioEncoder encoder = std::make_shared<const AacEncoderModuleLoader>();
    // The static encoder and the pcm in this coroutine's frame both outlive the awaited write.
    auto writing = makeUploadAudioFile(encoder, pcm);
    const QString path = co_await std::move(writing);
    m_uploadFiles.append(path);
    co_return path;
}

// Moving the file out leaves the member null, so the file is closed once and later calls return
// the remembered byte count; 0 when no file was ever attached.
qint64 ScriptedSpeechRealtimeClient::closeHistoryAudio() {
    if (auto file = std::move(m_historyAudioFile)) {
        m_historyAudioBytes = file->close();
    }
    return m_historyAudioBytes;
}

void ScriptedSpeechRealtimeClient::settleHistory(const QString& result,
                                                 const std::optional<SpeechHistoryFailure>& failure) {
    ++m_settleCalls;
    if (!m_historyIdentity || m_historySettled) {
        return;
    }
    // An attempt without audio is discarded instead of finished, and so raises both the settle and
    // the discard count.
    if (closeHistoryAudio() <= 0) {
        discardHistory();
        return;
    }
    // Without a store, or when the store throws, the attempt still counts as settled below and is
    // not tried again.
    if (m_historyStore) {
        try {
            m_historyStore->withLock([&](const QString&) {
                m_historyStore->finishAttempt(*m_historyIdentity, result,
                                              failure ? std::optional(failure->message) : std::nullopt,
                                              failure ? std::optional(failure->code) : std::nullopt);
            });
        } catch (...) {
        }
    }
    m_historySettled = true;
}

void ScriptedSpeechRealtimeClient::discardHistory() {
    ++m_discardCalls;
    if (!m_historyIdentity || m_historySettled) {
        return;
    }
    closeHistoryAudio();
    if (m_historyStore) {
        try {
            m_historyStore->withLock(
                [&](const QString&) { m_historyStore->discardAttempt(*m_historyIdentity); });
        } catch (...) {
        }
    }
    m_historySettled = true;
}

// A finish() waiting between pieces sees the new state at its next piece. A history already
// settled is left as it is.
void ScriptedSpeechRealtimeClient::cancel() {
    m_acceptsAudio = false;
    m_state = State::cancelled;
    discardHistory();
}

} // namespace quorvane::test
