#pragma once

// The voice session's link to the AI service: for each session it has the service build a
// realtime speech client (which connects at once while the user speaks), watches that
// connection and reports a failure that makes the recording unusable, attaches the processing
// action to the session's history record, and when the recording is done asks the service to
// finish the voice input with that client, appending every text piece to the paste stream.
//
// Threads: main thread only; every handler and task holds the processor and the client weakly
// and drops reports of a client that is no longer the current one.
// Errors: start() throws what building the client threw (a BackendAPIError coded
// "ACCOUNT_DELETED", SpeechRealtimeClientError::notConnected); process() throws
// notConnected without a client, else what the service threw (CancellationError after
// cancel()). configureHistory and failHistory never fail.
// Ownership: made by the voice panel controller together with the session model, which drives
// it; the AI service outlives it.

#include "ai/AIService.h"
#include "shared/VoiceInputProcessingAction.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace quorvane {

class TextReplacementStream;
class VoiceInputRealtimeAudio;

class VoiceInputAIProcessor final : public QObject {
    Q_OBJECT
public:
    using OptionsProvider = std::function<AIServiceGenerationOptions()>;

    VoiceInputAIProcessor(AIService& aiService, OptionsProvider generationOptionsProvider,
                          QObject* parent = nullptr);
    ~VoiceInputAIProcessor() override;

    // Set by the session model: a realtime failure that makes the recording unusable.
    void setOnStreamingFailure(std::function<void(std::exception_ptr)> handler) {
        m_onStreamingFailure = std::move(handler);
    }

    void start();
    void configureHistory(const VoiceInputProcessingAction& action);
    void failHistory(const std::exception_ptr& error, const VoiceInputProcessingAction& action);
    QCoro::Task<void> process(VoiceInputProcessingAction action,
                              std::shared_ptr<TextReplacementStream> output);
    void cancel();

    // Hands a recorded chunk to the current client; nothing without one.
    void appendAudio(const QByteArray& chunk);
    const std::shared_ptr<SpeechRealtimeClientInterface>& client() const { return m_client; }

private:
    static QCoro::Task<void> monitorConnection(QPointer<VoiceInputAIProcessor> self,
                                               std::weak_ptr<SpeechRealtimeClientInterface> client,
                                               CancellationToken token);
    bool attachAction(const VoiceInputProcessingAction& action);
    static VoiceInputRealtimeAudio* audioOf(SpeechRealtimeClientInterface* client);

    AIService& m_aiService;
    OptionsProvider m_generationOptionsProvider;
    std::function<void(std::exception_ptr)> m_onStreamingFailure;
    std::shared_ptr<SpeechRealtimeClientInterface> m_client;
    std::optional<CancellationToken> m_connectionMonitor;
    // Cancels the processing of the current client.
    CancellationToken m_processToken;
};

} // namespace quorvane
