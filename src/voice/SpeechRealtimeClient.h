#pragma once

// One voice session over the realtime speech protocol: opens the socket as soon as it starts,
// keeps the audio until the service is ready, streams it in recording order, sends the stop
// frame with the processing action and gathers the processed text. It also records every
// accepted chunk, into the history record's raw audio and in memory for the upload fallback.
// One client serves one session and is never reused.
//
// Thread: main thread for every call; the history audio is written on a serial queue of its
// own, whose failures come back to the main thread. Ownership: held in a shared_ptr by the
// voice session; its tasks hold it through a QPointer and check it after every await, so
// dropping the client ends them (the sends of frames already made hold only the channel).
//
// Errors: SpeechRealtimeClientError for the protocol's own failures; socket failures as
// URLError; CancellationError never (cancel() is silent, later calls fail with `cancelled`).
//
// Safety: the bearer token goes only over TLS or to a loopback host; otherwise the connection
// fails with invalidURL before anything is sent. Nothing of the token or the audio is logged.

#include "ai/SpeechRealtimeClientInterface.h"
#include "ai/aacmodule/AacEncoderModule.h"
#include "core/Async.h"
#include "core/SharedTask.h"
#include "shared/DebugLogger.h"
#include "voice/SpeechRealtimeProtocol.h"
#include "voice/SpeechRealtimeSendChannel.h"
#include "voice/VoiceInputRealtimeAudio.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

class GenerationHistoryAudioFile;

class SpeechRealtimeClient final : public QObject,
                                   public SpeechRealtimeClientInterface,
                                   public VoiceInputRealtimeAudio {
    Q_OBJECT
public:
    enum class State { idle, connecting, ready, cancelled, finished, failed };

    // 300 s of 16 kHz mono 16-bit audio: what a session keeps at most.
    static constexpr qsizetype maximumRecordedBytes = 9'600'000;

    // Reads the backend token afresh for each connection attempt; none or empty: no header.
    using TokenReader = std::function<std::optional<QString>()>;

    // `uploadEncoder` writes the upload fallback's file.
    SpeechRealtimeClient(SpeechRealtimeClientConfiguration configuration,
                         std::shared_ptr<SpeechRealtimeTransporting> transport, TokenReader readToken,
                         UploadAudioEncoder uploadEncoder, QObject* parent = nullptr);
    ~SpeechRealtimeClient() override;

    // --- SpeechRealtimeClientInterface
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

    // --- VoiceInputRealtimeAudio: what the voice session's processor uses besides the interface.
    // One chunk of 16 kHz mono 16-bit little-endian PCM, as the recorder delivered it. Empty
    // chunks, chunks after stop, cancel or a fatal failure, and whatever passes 300 s are
    // ignored (the chunk that passes is cut to fit).
    void appendAudio(const QByteArray& chunk) override;
    // Returns once the service is ready. Never started: notConnected; cancelled or finished:
    // cancelled; failed: the failure.
    QCoro::Task<void> waitUntilConnected() override;
    // Told of a failure nobody awaits (a failed ping, a history write failure, the pre-ready
    // buffer overflowing), once per failure, on the main thread.
    void setOnConnectionFailure(std::function<void(std::exception_ptr)> handler) override {
        m_onConnectionFailure = std::move(handler);
    }
    // The history write failure or pre-ready overflow that made the recording unusable.
    std::exception_ptr recordingError() const override { return m_recordingError; }

    State state() const { return m_state; }
    // The failure of the failed state, else null.
    std::exception_ptr failure() const { return m_failure; }
    bool acceptsAudio() const { return m_acceptsAudio; }
    bool processingSubmitted() const { return m_processingSubmitted; }
    bool historySettled() const { return m_historySettled; }
    qsizetype recordedBytes() const { return m_recordedPCM.size(); }
    const QString& debugSessionID() const { return m_configuration.debugSessionID; }

private:
    static QCoro::Task<void> runConnection(QPointer<SpeechRealtimeClient> self, CancellationToken token);
    static QCoro::Task<void> connectWithRetries(QPointer<SpeechRealtimeClient> self, CancellationToken token);
    static QCoro::Task<void> connectOnce(QPointer<SpeechRealtimeClient> self);
    static QCoro::Task<SpeechRealtimeServerEvent>
    receiveEvent(std::shared_ptr<SpeechRealtimeTransporting> transport);
    static QCoro::Task<void> runHeartbeat(QPointer<SpeechRealtimeClient> self, CancellationToken token);
    static QCoro::Task<void> runStopDeadline(QPointer<SpeechRealtimeClient> self, CancellationToken token);

    void becomeReady();
    void bufferAudio(const QByteArray& chunk);
    void sendAudio(const QByteArray& chunk);
    void writeHistoryAudio(const QByteArray& chunk);
    void startHeartbeat();
    void stopHeartbeat();
    void startStopDeadline();
    void stopStopDeadline();
    void fail(std::exception_ptr error);
    void failSession(std::exception_ptr error);
    void closeSocket();
    void closeHistoryAudio();

    SpeechRealtimeClientConfiguration m_configuration;
    std::shared_ptr<SpeechRealtimeTransporting> m_transport;
    std::shared_ptr<SpeechRealtimeSendChannel> m_channel;
    TokenReader m_readToken;
    UploadAudioEncoder m_uploadEncoder;
    DebugLogger m_logger;

    std::optional<GenerationHistoryIdentity> m_historyIdentity;
    GenerationHistoryStore* m_historyStore = nullptr;
    bool m_historySettled = false;
    qint64 m_historyAudioBytes = 0;
    std::shared_ptr<GenerationHistoryAudioFile> m_historyAudioFile;

    QByteArray m_recordedPCM;
    std::exception_ptr m_recordingError;
    bool m_processingSubmitted = false;
    State m_state = State::idle;
    std::exception_ptr m_failure;

    std::optional<SharedTask<void>> m_connectionTask;
    CancellationToken m_connectionToken;
    std::optional<SharedTask<void>> m_lastSendTask;
    std::vector<QByteArray> m_bufferedAudioFrames;
    qint64 m_bufferedAudioBytes = 0;
    bool m_didReceiveContent = false;
    bool m_acceptsAudio = true;
    std::optional<CancellationToken> m_stopDeadlineToken;
    std::optional<CancellationToken> m_heartbeatToken;
    std::function<void(std::exception_ptr)> m_onConnectionFailure;

    // Last, so it is built last and its worker is the first thing to go.
    std::unique_ptr<SerialQueue> m_historyAudioQueue;
};

} // namespace quorvane
