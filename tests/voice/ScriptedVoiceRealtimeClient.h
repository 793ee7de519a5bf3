#pragma once

// The scripted realtime client of the AI service's tests, with the recording side a voice
// session uses: appended audio goes into the scripted client's recording and history audio,
// the connection is ready at once unless the test holds it, and the test can report a failure
// nobody awaits (with or without spoiling the recording). Main thread only.

#include "core/Async.h"
#include "support/ai/ScriptedSpeechRealtimeClient.h"
#include "voice/Completion.h"
#include "voice/VoiceInputRealtimeAudio.h"

#include <memory>

namespace quorvane::test {

class ScriptedVoiceRealtimeClient final : public SpeechRealtimeClientInterface,
                                          public VoiceInputRealtimeAudio {
public:
    explicit ScriptedVoiceRealtimeClient(SpeechRealtimeClientConfiguration configuration)
        : inner(std::move(configuration)) {}
    // A connection still held when the client goes ends as cancelled: its awaiter is not left
    // waiting for ever.
    ~ScriptedVoiceRealtimeClient() override {
        m_connection.fail(std::make_exception_ptr(SpeechRealtimeClientError::cancelled()));
    }

    ScriptedSpeechRealtimeClient inner;
    // While true, waitUntilConnected() waits for resolveConnection().
    bool holdsConnection = false;

    void resolveConnection(std::exception_ptr failure) {
        m_connectionFailure = failure;
        m_connectionResolved = true;
        if (failure) {
            m_connection.fail(failure);
        } else {
            m_connection.resolve();
        }
    }
    // A failure nobody awaits; `spoilsRecording` as a failed history write would.
    void reportFailure(std::exception_ptr error, bool spoilsRecording) {
        if (spoilsRecording) {
            m_recordingError = error;
        }
        if (m_onConnectionFailure) {
            m_onConnectionFailure(error);
        }
    }
    int appendedChunks() const { return m_appendedChunks; }

    // --- VoiceInputRealtimeAudio
    void appendAudio(const QByteArray& chunk) override {
        m_appendedChunks += 1;
        inner.feedAudio(chunk);
    }
    QCoro::Task<void> waitUntilConnected() override {
        if (holdsConnection && !m_connectionResolved) {
            // Awaited through a copy: the client may be gone when the wait ends.
            Completion<void> connection = m_connection;
            co_await connection;
            co_return;
        }
        if (m_connectionFailure) {
            std::rethrow_exception(m_connectionFailure);
        }
    }
    void setOnConnectionFailure(std::function<void(std::exception_ptr)> handler) override {
        m_onConnectionFailure = std::move(handler);
    }
    std::exception_ptr recordingError() const override { return m_recordingError; }

    // --- SpeechRealtimeClientInterface: the scripted client's.
    QString inputLanguage() const override { return inner.inputLanguage(); }
    GenerationHistoryStore* historyStore() const override { return inner.historyStore(); }
    void setHistoryStore(GenerationHistoryStore* store) override { inner.setHistoryStore(store); }
    std::optional<GenerationHistoryIdentity> historyIdentity() const override {
        return inner.historyIdentity();
    }
    void attachHistory(const GenerationHistoryRecord& record, GenerationHistoryStore& store) override {
        inner.attachHistory(record, store);
    }
    void start() override { inner.start(); }
    QCoro::Task<void> finish(VoiceInputProcessingAction action, std::shared_ptr<StreamedText> text,
                             std::function<void(const QString&)> onContent) override {
        return inner.finish(std::move(action), std::move(text), std::move(onContent));
    }
    bool shouldFallBackToUpload(const std::exception_ptr& error,
                                const CancellationToken& caller) const override {
        return inner.shouldFallBackToUpload(error, caller);
    }
    QCoro::Task<QString> prepareUploadFallback() override { return inner.prepareUploadFallback(); }
    void settleHistory(const QString& result, const std::optional<SpeechHistoryFailure>& failure) override {
        inner.settleHistory(result, failure);
    }
    void discardHistory() override { inner.discardHistory(); }
    void cancel() override { inner.cancel(); }

private:
    Completion<void> m_connection;
    bool m_connectionResolved = false;
    std::exception_ptr m_connectionFailure;
    std::exception_ptr m_recordingError;
    std::function<void(std::exception_ptr)> m_onConnectionFailure;
    int m_appendedChunks = 0;
};

} // namespace quorvane::test
