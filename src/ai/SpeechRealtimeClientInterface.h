#pragma once

#include "ai/StreamedText.h"
#include "core/CancellationToken.h"
#include "history/GenerationHistoryRecord.h"
#include "shared/VoiceInputProcessingAction.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

class GenerationHistoryStore;

// How a voice input's history attempt failed: the user's message and the error-contract code.
struct SpeechHistoryFailure {
    QString message;
    QString code;
};

// One realtime speech session as the AI service drives it. The voice subsystem implements it
// over its WebSocket client; the AI service only builds it (through a builder the program
// installs), hands it the history attempt, and finishes it. Main thread only.
class SpeechRealtimeClientInterface {
public:
    virtual ~SpeechRealtimeClientInterface() = default;

    // The input language the client was built with.
    virtual QString inputLanguage() const = 0;
    // The store the client writes its history through.
    virtual GenerationHistoryStore* historyStore() const = 0;
    virtual void setHistoryStore(GenerationHistoryStore* store) = 0;
    // The attempt attached by attachHistory, while the client has one.
    virtual std::optional<GenerationHistoryIdentity> historyIdentity() const = 0;

    // Keeps the newly begun record's identity and opens a fresh audio file for the record on
    // `store`; the record's raw audio then grows while audio is appended.
    virtual void attachHistory(const GenerationHistoryRecord& record, GenerationHistoryStore& store) = 0;
    // Idle only: moves to connecting and opens the socket at once; audio appended before the
    // server is ready is buffered.
    virtual void start() = 0;

    // Stops accepting audio, sends the stop message carrying `action`'s wire form and receives
    // the answer: every content piece is appended to `text` and handed to `onContent`. Returns
    // on "done" after content; throws SpeechRealtimeClientError (emptyResult for done without
    // content, server for an error event, responseTimedOut, cancelled, the stored failure ...).
    virtual QCoro::Task<void> finish(VoiceInputProcessingAction action, std::shared_ptr<StreamedText> text,
                                     std::function<void(const QString&)> onContent) = 0;
    // Whether the recording may be uploaded instead after the realtime leg failed with `error`:
    // never after a recording error, once the stop message was submitted, when `caller` is
    // cancelled or the client was cancelled.
    virtual bool shouldFallBackToUpload(const std::exception_ptr& error,
                                        const CancellationToken& caller) const = 0;
    // Ends the realtime leg and writes the audio recorded so far as a temporary AAC upload file
    // (makeUploadAudioFile); returns its path. No audio: SpeechRealtimeClientError::emptyResult.
    virtual QCoro::Task<QString> prepareUploadFallback() = 0;

    // Ends the history attempt once: finished with `result` (failed when `failure` is given) when
    // audio was written to the record, discarded otherwise. Store errors are swallowed.
    virtual void settleHistory(const QString& result, const std::optional<SpeechHistoryFailure>& failure) = 0;
    // Deletes the history attempt (record and audio) once, unless it was settled already.
    virtual void discardHistory() = 0;
    // Ends the client; discards the history attempt unless it was settled.
    virtual void cancel() = 0;
};

// What the AI service asks of a new realtime client.
struct SpeechRealtimeClientConfiguration {
    QString baseURL;
    qint64 maximumBufferedAudioBytes = 10'485'760;
    // Empty: a failed connection is not retried.
    QList<std::chrono::milliseconds> connectRetryDelays;
    std::chrono::milliseconds stopResponseTimeout{60'000};
    std::chrono::milliseconds heartbeatInterval{15'000};
    // Of the transport's own network session.
    std::chrono::milliseconds requestTimeout{30'000};
    std::chrono::milliseconds resourceTimeout{600'000};
    // Tags the client's debug log fields only.
    QString debugSessionID;
    QString inputLanguage;
    // The serial queue the history audio is written on.
    QString historyAudioQueueLabel = QStringLiteral("com.quorvane.speech.history-audio");
};

// Makes an idle client (transport, send channel and history-audio queue of its own) from the
// configuration. The program installs the voice subsystem's builder on the AI service.
using SpeechRealtimeClientBuilder =
    std::function<std::shared_ptr<SpeechRealtimeClientInterface>(const SpeechRealtimeClientConfiguration&)>;

} // namespace quorvane
