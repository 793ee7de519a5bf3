#pragma once

#include "ai/SpeechRealtimeClientInterface.h"
#include "history/GenerationHistoryAudioFile.h"

#include <QByteArray>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane::test {

// A realtime speech client that plays a script instead of talking to a server, with the
// history bookkeeping of the real one: audio fed to it grows the record's audio file and the
// recording, settle finishes the attempt only when audio was written (else discards it), and
// settle and discard act once. Main thread only.
//
//   auto client = std::make_shared<ScriptedSpeechRealtimeClient>(configuration);
//   client->script.pieces = {"Hello ", "world"};
//   client->feedAudio(pcm);          // after attachHistory, as the recorder would
class ScriptedSpeechRealtimeClient final : public SpeechRealtimeClientInterface {
public:
    enum class State { idle, connecting, finished, cancelled };

    struct Script {
        // Content pieces the server sends after the stop message.
        QStringList pieces;
        // Thrown by finish: before the stop message when `failsBeforeSubmit`, else after the pieces.
        std::exception_ptr failure;
        bool failsBeforeSubmit = false;
        // Thrown by prepareUploadFallback instead of writing the file.
        std::exception_ptr recordingError;
    };

    explicit ScriptedSpeechRealtimeClient(SpeechRealtimeClientConfiguration configuration);
    ~ScriptedSpeechRealtimeClient() override;

    Script script;

    // As the recorder would: appends to the recording and, while attached, to the history audio.
    void feedAudio(const QByteArray& pcm);

    QString inputLanguage() const override { return m_configuration.inputLanguage; }
    GenerationHistoryStore* historyStore() const override { return m_historyStore; }
    void setHistoryStore(GenerationHistoryStore* store) override { m_historyStore = store; }
    std::optional<GenerationHistoryIdentity> historyIdentity() const override { return m_historyIdentity; }
    void attachHistory(const GenerationHistoryRecord& record, GenerationHistoryStore& store) override;
    void start() override;
    QCoro::Task<void> finish(VoiceInputProcessingAction action, std::shared_ptr<StreamedText> text,
                             std::function<void(const QString&)> onContent) override;
    bool shouldFallBackToUpload(const std::exception_ptr& error,
                                const CancellationToken& caller) const override;
    QCoro::Task<QString> prepareUploadFallback() override;
    void settleHistory(const QString& result, const std::optional<SpeechHistoryFailure>& failure) override;
    void discardHistory() override;
    void cancel() override;

    // What happened, for assertions.
    const SpeechRealtimeClientConfiguration& configuration() const { return m_configuration; }
    State state() const { return m_state; }
    int startCount() const { return m_startCount; }
    const std::vector<VoiceInputProcessingAction>& submittedActions() const { return m_submitted; }
    bool processingSubmitted() const { return m_processingSubmitted; }
    const QStringList& preparedUploadFiles() const { return m_uploadFiles; }
    bool historySettled() const { return m_historySettled; }
    int settleCalls() const { return m_settleCalls; }
    int discardCalls() const { return m_discardCalls; }
    const QByteArray& recordedPCM() const { return m_recordedPCM; }

private:
    qint64 closeHistoryAudio();

    SpeechRealtimeClientConfiguration m_configuration;
    State m_state = State::idle;
    bool m_acceptsAudio = true;
    bool m_processingSubmitted = false;
    GenerationHistoryStore* m_historyStore = nullptr;
    std::optional<GenerationHistoryIdentity> m_historyIdentity;
    std::unique_ptr<GenerationHistoryAudioFile> m_historyAudioFile;
    qint64 m_historyAudioBytes = 0;
    bool m_historySettled = false;
    QByteArray m_recordedPCM;
    int m_startCount = 0;
    int m_settleCalls = 0;
    int m_discardCalls = 0;
    std::vector<VoiceInputProcessingAction> m_submitted;
    QStringList m_uploadFiles;
};

} // namespace quorvane::test
