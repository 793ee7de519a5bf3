/*
 * Carries one voice input over a WebSocket: connects with retries, sends audio frames in order,
 * asks for the result and reads text events until the server is done. Audio arriving before the
 * connection is ready is buffered and flushed later. Up to a limit, audio is also kept in memory
 * for the upload fallback and, with history attached, written to a file on a serial queue. The
 * state member decides what a call may do; it can change during any await, so coroutines check it
 * and a weak self pointer afterwards. Start and append audio first, then finish; cancel or the
 * fallback ends the session instead.
 */
#include "voice/SpeechRealtimeClient.h"

#include "ai/AacUploadFileWriter.h"
#include "core/Error.h"
#include "history/GenerationHistoryAudioFile.h"
#include "history/GenerationHistoryStore.h"
#include "shared/URLError.h"

namespace quorvane {

using Kind = SpeechRealtimeClientError::Kind;

namespace {

// Waits for the previous frame, then sends this one: frames leave one at a time, in order, and
// a failed send fails every later one of the session without sending it.
QCoro::Task<void> sendAfter(std::optional<SharedTask<void>> previous,
                            std::shared_ptr<SpeechRealtimeSendChannel> channel, QByteArray text) {
    // Only the first frame has no predecessor. result() rethrows the predecessor's failure, and
    // leaving this coroutine by that exception is what hands it on to the next frame.
    if (previous) {
        auto waiting = previous->result();
        co_await std::move(waiting);
    }
    auto sending = channel->send(std::move(text));
    co_await std::move(sending);
}

// The cancel frame goes after every pending audio frame (whatever became of them), then the
// socket closes.
QCoro::Task<void> sendCancel(std::optional<SharedTask<void>> previous,
                             std::shared_ptr<SpeechRealtimeSendChannel> channel) {
    // Works only on its own copies of the previous task and the channel, so it does not need the
    // client once it has begun.
    if (previous) {
        try {
            auto waiting = previous->result();
            co_await std::move(waiting);
        } catch (...) {
        }
    }
    auto closing = channel->sendAndClose(SpeechRealtimeOutboundMessage::cancel());
    co_await std::move(closing);
}

// True for a cancellation in either form, the task's own or a URLError marked as cancelled. The
// heartbeat then ends without failing the session.
bool isQuietEnd(const std::exception_ptr& error) {
    if (isCancellation(error)) {
        return true;
    }
    const auto* url = errorAs<URLError>(error);
    return url && url->isCancelled();
}

} // namespace

// Members are initialised in the order they are declared, so m_transport and m_configuration must
// be declared ahead of the channel and the queue that read them; the parameters have been moved
// from by then. Sends of messages go through the channel, while connecting, receiving, pings and
// closing use the transport directly.
SpeechRealtimeClient::SpeechRealtimeClient(SpeechRealtimeClientConfiguration configuration,
                                           std::shared_ptr<SpeechRealtimeTransporting> transport,
                                           TokenReader readToken, UploadAudioEncoder uploadEncoder,
                                           QObject* parent)
    : QObject(parent), m_configuration(std::move(configuration)), m_transport(std::move(transport)),
      m_channel(std::make_shared<SpeechRealtimeSendChannel>(m_transport)), m_readToken(std::move(readToken)),
      m_uploadEncoder(std::move(uploadEncoder)),
      m_historyAudioQueue(std::make_unique<SerialQueue>(m_configuration.historyAudioQueueLabel)) {}

SpeechRealtimeClient::~SpeechRealtimeClient() {
    // First: no history write may still be running when the rest goes.
    m_historyAudioQueue->drain();
    // The queue has run dry, so the file can be closed here without going through it.
    if (auto file = std::move(m_historyAudioFile)) {
        file->close();
    }
    // Suspended coroutines hold copies of the tokens and a weak pointer, so they can see the
    // cancellation after this object is gone.
    m_connectionToken.cancel();
    stopHeartbeat();
    stopStopDeadline();
    // A cancel in flight closes the socket itself once the cancel frame is out.
    if (m_state != State::cancelled) {
        closeSocket();
    }
}

// --- History

void SpeechRealtimeClient::attachHistory(const GenerationHistoryRecord& record,
                                         GenerationHistoryStore& store) {
    // Call this before the first appendAudio: audio appended earlier is not written to the file
    // afterwards. The store is not owned.
    m_historyIdentity = record.identity();
    m_historyStore = &store;
    m_historyAudioFile = std::make_shared<GenerationHistoryAudioFile>(store, record.id);
}

void SpeechRealtimeClient::writeHistoryAudio(const QByteArray& chunk) {
    // The queued write shares ownership of the file, so the client can let go of its own pointer
    // while writes are still waiting.
    std::shared_ptr<GenerationHistoryAudioFile> file = m_historyAudioFile;
    SpeechRealtimeClient* context = this;
    m_historyAudioQueue->run([file, chunk, context] {
        try {
            file->append(chunk);
        } catch (...) {
            // The destructor drains this queue before the object goes, so `context` is alive
            // here; the posted call is dropped if it is gone by the time it runs.
            std::exception_ptr error = std::current_exception();
            postToMain(context, [context, error] {
                // While audio is accepted, a failed history write ends the whole session. After
                // recording has ended or the record is settled, the error is dropped.
                if (!context->m_historySettled && context->m_acceptsAudio) {
                    context->failSession(error);
                }
            });
        }
    });
}

void SpeechRealtimeClient::closeHistoryAudio() {
    // Moving the pointer out makes a second call do nothing and stops appendAudio from queueing
    // more writes.
    if (auto file = std::move(m_historyAudioFile)) {
        // After every queued write.
        m_historyAudioBytes = m_historyAudioQueue->run([file] { return file->close(); }).result();
    }
}

void SpeechRealtimeClient::settleHistory(const QString& result,
                                         const std::optional<SpeechHistoryFailure>& failure) {
    if (!m_historyIdentity || m_historySettled) {
        return;
    }
    closeHistoryAudio();
    // A recording without any bytes is removed instead of being finished. discardHistory closes
    // again, which has no effect by now, and sets the settled flag itself.
    if (m_historyAudioBytes <= 0) {
        discardHistory();
        return;
    }
    if (GenerationHistoryStore* store = m_historyStore) {
        try {
            store->withLock([&](const QString&) {
                store->finishAttempt(*m_historyIdentity, result,
                                     failure ? std::optional(failure->message) : std::nullopt,
                                     failure ? std::optional(failure->code) : std::nullopt);
            });
        } catch (...) {
            // The voice input goes on without its record.
        }
    }
    // Set even when the store threw: the first settle or discard is final, and later calls return
    // at the top.
    m_historySettled = true;
}

void SpeechRealtimeClient::discardHistory() {
    if (!m_historyIdentity || m_historySettled) {
        return;
    }
    // Closed before the attempt is discarded, so no queued write is left to reach its file
    // afterwards.
    closeHistoryAudio();
    if (GenerationHistoryStore* store = m_historyStore) {
        try {
            store->withLock([&](const QString&) { store->discardAttempt(*m_historyIdentity); });
        } catch (...) {
        }
    }
    m_historySettled = true;
}

// --- Connection

void SpeechRealtimeClient::start() {
    // One session per object: a second start, or a start after cancel, does nothing.
    if (m_state != State::idle) {
        return;
    }
    // Set before the task starts, because runConnection makes the session ready only from this
    // state.
    m_state = State::connecting;
    QPointer<SpeechRealtimeClient> self(this);
    CancellationToken token = m_connectionToken;
    // Kept as a shared task so that waitUntilConnected can await this same connection instead of
    // opening another.
    m_connectionTask = SharedTask<void>::start([self, token] { return runConnection(self, token); });
}

// Turns the outcome of connecting into a change of state. The state may have moved while the
// connection was pending, so the outcome is judged against the state found now: a success that
// comes after cancel closes the socket and reports cancelled, and an error that comes after the
// session failed gives way to the stored m_failure.
QCoro::Task<void> SpeechRealtimeClient::runConnection(QPointer<SpeechRealtimeClient> self,
                                                      CancellationToken token) {
    if (!self) {
        throw SpeechRealtimeClientError::cancelled();
    }
    std::exception_ptr failure;
    if (token.isCancelled()) {
        failure = std::make_exception_ptr(CancellationError());
    } else {
        try {
            auto connecting = connectWithRetries(self, token);
            co_await std::move(connecting);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self) {
        throw SpeechRealtimeClientError::cancelled();
    }
    if (!failure) {
        switch (self->m_state) {
        case State::connecting:
            self->becomeReady();
            co_return;
        case State::idle:
        case State::ready:
            co_return;
        case State::cancelled:
        case State::finished:
            self->closeSocket();
            throw SpeechRealtimeClientError::cancelled();
        case State::failed:
            std::rethrow_exception(self->m_failure);
        }
        co_return;
    }
    switch (self->m_state) {
    case State::idle:
    case State::connecting:
    case State::ready:
        // Comes before the rethrow, so whoever the error resumes already finds the state failed
        // and m_failure set.
        self->fail(failure);
        std::rethrow_exception(failure);
    case State::cancelled:
    case State::finished:
        throw SpeechRealtimeClientError::cancelled();
    case State::failed:
        std::rethrow_exception(self->m_failure);
    }
    std::rethrow_exception(failure);
}

// Makes one attempt at once and one more after each configured delay: delays of 500 and 1000 ms
// allow three attempts at most. An error that is not retryable ends the loop early, and the latest
// failure is the one thrown.
QCoro::Task<void> SpeechRealtimeClient::connectWithRetries(QPointer<SpeechRealtimeClient> self,
                                                           CancellationToken token) {
    std::exception_ptr failure;
    try {
        auto connecting = connectOnce(self);
        co_await std::move(connecting);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        throw SpeechRealtimeClientError::cancelled();
    }
    const QList<std::chrono::milliseconds> delays = self->m_configuration.connectRetryDelays;
    if (!isRetryableConnectError(failure) || token.isCancelled() || delays.isEmpty()) {
        std::rethrow_exception(failure);
    }
    for (qsizetype attempt = 0; attempt < delays.size(); ++attempt) {
        self->m_logger.log(
            QStringLiteral("speech.realtime.reconnect"),
            {DebugLogField::value(QStringLiteral("attempt"), QString::number(attempt + 1)),
             DebugLogField::value(QStringLiteral("delayMs"), QString::number(delays[attempt].count()))});
        auto sleeping = sleepFor(delays[attempt], token);
        co_await std::move(sleeping);
        // The client may have been destroyed during the sleep, and the next step needs it alive.
        if (!self || token.isCancelled()) {
            throw SpeechRealtimeClientError::cancelled();
        }
        // The same transport object serves every attempt, so what the failed one left open is
        // closed before connecting again.
        self->closeSocket();
        try {
            auto connecting = connectOnce(self);
            co_await std::move(connecting);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            throw SpeechRealtimeClientError::cancelled();
        }
        if (!isRetryableConnectError(failure)) {
            break;
        }
    }
    std::rethrow_exception(failure);
}

// An open socket is not enough: this returns only when the server has sent its ready event. An
// error event before that is thrown with the server's own retry flag, which the retry loop can
// then act on.
QCoro::Task<void> SpeechRealtimeClient::connectOnce(QPointer<SpeechRealtimeClient> self) {
    const auto url = realtimeEndpointURL(self->m_configuration.baseURL, self->m_configuration.inputLanguage);
    if (!url) {
        throw SpeechRealtimeClientError::invalidURL();
    }
    WebSocketHeaders headers;
    // Read anew for each attempt, so a retry can pick up a changed token. Without a reader, or
    // with no token or an empty one, the header is left out.
    const std::optional<QString> bearer = self->m_readToken ? self->m_readToken() : std::nullopt;
    if (bearer && !bearer->isEmpty()) {
        const QByteArray value = "Bearer " + bearer->toUtf8();
        // The token never travels in the clear to another machine, and never splits a header.
        if (!mayCarryToken(*url) || !isSafeHeaderText(value)) {
            throw SpeechRealtimeClientError::invalidURL();
        }
        headers.append({QByteArrayLiteral("Authorization"), value});
    }
    // A local reference keeps the transport alive during the awaits below, in which the client may
    // go away.
    std::shared_ptr<SpeechRealtimeTransporting> transport = self->m_transport;
    transport->connect(*url, headers);
    for (;;) {
        auto receiving = receiveEvent(transport);
        const SpeechRealtimeServerEvent event = co_await std::move(receiving);
        if (!self) {
            throw SpeechRealtimeClientError::cancelled();
        }
        if (event.type == SpeechRealtimeServerEvent::Type::ready) {
            co_return;
        }
        if (event.type == SpeechRealtimeServerEvent::Type::error) {
            throw SpeechRealtimeClientError::server(event.text, event.retryable, event.code);
        }
        // Content and done before ready belong to nothing: dropped.
    }
}

// Text that does not parse as an event is skipped and the next message awaited. Apart from an
// event, only an exception, such as a failed receive, ends the loop.
QCoro::Task<SpeechRealtimeServerEvent>
SpeechRealtimeClient::receiveEvent(std::shared_ptr<SpeechRealtimeTransporting> transport) {
    for (;;) {
        auto receiving = transport->receive();
        const QString text = co_await std::move(receiving);
        if (auto event = parseServerEvent(text)) {
            co_return *event;
        }
    }
}

void SpeechRealtimeClient::becomeReady() {
    m_state = State::ready;
    // Empties the member before the frames go out. They are all chained through sendAudio before
    // this method returns, so audio appended later follows them.
    std::vector<QByteArray> frames = std::exchange(m_bufferedAudioFrames, {});
    m_bufferedAudioBytes = 0;
    m_logger.log(QStringLiteral("speech.realtime.ready"),
                 {DebugLogField::value(QStringLiteral("session"), m_configuration.debugSessionID),
                  DebugLogField::value(QStringLiteral("flushedFrames"), QString::number(frames.size()))});
    for (const QByteArray& frame : frames) {
        sendAudio(frame);
    }
    startHeartbeat();
}

// Waits for a connection that start has begun and does not begin one itself: in the idle state it
// throws notConnected.
QCoro::Task<void> SpeechRealtimeClient::waitUntilConnected() {
    QPointer<SpeechRealtimeClient> self(this);
    switch (m_state) {
    case State::idle:
        throw SpeechRealtimeClientError::notConnected();
    case State::ready:
        co_return;
    case State::cancelled:
    case State::finished:
        throw SpeechRealtimeClientError::cancelled();
    case State::failed:
        std::rethrow_exception(m_failure);
    case State::connecting:
        break;
    }
    // A copy in this coroutine's frame, since the client and its member may be gone before the
    // wait ends.
    SharedTask<void> connection = *m_connectionTask;
    std::exception_ptr failure;
    try {
        auto waiting = connection.result();
        co_await std::move(waiting);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // failSession cancels the connection and records the cause. That recorded cause is reported in
    // place of whatever the cancelled task threw.
    if (self && self->m_state == State::failed && self->m_failure) {
        std::rethrow_exception(self->m_failure);
    }
    std::rethrow_exception(failure);
}

// --- Audio

void SpeechRealtimeClient::appendAudio(const QByteArray& chunk) {
    if (!m_acceptsAudio || chunk.isEmpty()) {
        return;
    }
    // The chunk is cut to the room left, and the recording, the history file and the connection
    // all get the same cut bytes. With 100 bytes of room, a 320-byte chunk gives its first 100 and
    // later chunks are dropped.
    const qsizetype room = maximumRecordedBytes - m_recordedPCM.size();
    if (room <= 0) {
        return;
    }
    const QByteArray kept = chunk.size() > room ? chunk.left(room) : chunk;
    m_recordedPCM.append(kept);
    if (m_historyAudioFile && !m_historySettled) {
        writeHistoryAudio(kept);
    }
    switch (m_state) {
    // Audio may come before start is called, so the idle state buffers just as connecting does.
    case State::idle:
    case State::connecting:
        bufferAudio(kept);
        break;
    case State::ready:
        sendAudio(kept);
        break;
    default:
        // Kept for the upload fallback only.
        break;
    }
}

void SpeechRealtimeClient::bufferAudio(const QByteArray& chunk) {
    // Going over the limit fails the session instead of dropping single frames. With a limit of
    // 1,000 bytes and 900 held, a chunk of 100 still fits and one of 101 does not.
    if (m_bufferedAudioBytes + chunk.size() > m_configuration.maximumBufferedAudioBytes) {
        m_bufferedAudioFrames.clear();
        m_bufferedAudioBytes = 0;
        failSession(std::make_exception_ptr(SpeechRealtimeClientError::bufferLimitExceeded()));
        return;
    }
    m_bufferedAudioFrames.push_back(chunk);
    m_bufferedAudioBytes += chunk.size();
}

void SpeechRealtimeClient::sendAudio(const QByteArray& chunk) {
    QByteArray text = SpeechRealtimeOutboundMessage::audio(chunk);
    // Each task holds the one before it, and m_lastSendTask is the end of that chain: waiting for
    // it waits for all frames so far. The task captures the channel and not the client.
    std::optional<SharedTask<void>> previous = m_lastSendTask;
    std::shared_ptr<SpeechRealtimeSendChannel> channel = m_channel;
    m_lastSendTask =
        SharedTask<void>::start([previous, channel, text] { return sendAfter(previous, channel, text); });
}

// --- Heartbeat and stop deadline

void SpeechRealtimeClient::startHeartbeat() {
    // Cancels an earlier loop first, so that one heartbeat at most holds a live token.
    stopHeartbeat();
    CancellationToken token;
    m_heartbeatToken = token;
    // The task object is not kept. The coroutine runs on by itself and ends through its token, the
    // weak pointer or the state.
    auto heartbeat = runHeartbeat(QPointer<SpeechRealtimeClient>(this), token);
    Q_UNUSED(heartbeat);
}

void SpeechRealtimeClient::stopHeartbeat() {
    // The exchange leaves the member empty, so stopping twice is harmless.
    if (auto token = std::exchange(m_heartbeatToken, std::nullopt)) {
        token->cancel();
    }
}

QCoro::Task<void> SpeechRealtimeClient::runHeartbeat(QPointer<SpeechRealtimeClient> self,
                                                     CancellationToken token) {
    for (;;) {
        if (!self || token.isCancelled()) {
            co_return;
        }
        // The sleep comes before the ping, so the first ping leaves one full interval after the
        // session became ready.
        const std::chrono::milliseconds interval = self->m_configuration.heartbeatInterval;
        try {
            auto sleeping = sleepFor(interval, token);
            co_await std::move(sleeping);
        } catch (...) {
            co_return;
        }
        if (!self || self->m_state != State::ready) {
            co_return;
        }
        std::shared_ptr<SpeechRealtimeTransporting> transport = self->m_transport;
        std::exception_ptr failure;
        try {
            auto pinging = transport->sendPing();
            co_await std::move(pinging);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            continue;
        }
        // While the ping was pending, finish may have stopped the heartbeat, or the session may
        // have been cancelled or have failed elsewhere. The ping's error must not overwrite that
        // outcome.
        if (isQuietEnd(failure) || token.isCancelled() || !self || self->m_state != State::ready) {
            co_return;
        }
        self->fail(failure);
        if (self->m_onConnectionFailure) {
            // Called through a copy, since the handler may replace the member or destroy the
            // client while it runs. Nothing of the client is touched afterwards.
            auto handler = self->m_onConnectionFailure;
            handler(failure);
        }
        co_return;
    }
}

void SpeechRealtimeClient::startStopDeadline() {
    stopStopDeadline();
    CancellationToken token;
    m_stopDeadlineToken = token;
    auto deadline = runStopDeadline(QPointer<SpeechRealtimeClient>(this), token);
    Q_UNUSED(deadline);
}

void SpeechRealtimeClient::stopStopDeadline() {
    if (auto token = std::exchange(m_stopDeadlineToken, std::nullopt)) {
        token->cancel();
    }
}

QCoro::Task<void> SpeechRealtimeClient::runStopDeadline(QPointer<SpeechRealtimeClient> self,
                                                        CancellationToken token) {
    // QCoro tasks run at once up to their first suspension, so the client is still alive here;
    // after the sleep it has to be checked.
    const std::chrono::milliseconds timeout = self->m_configuration.stopResponseTimeout;
    try {
        auto sleeping = sleepFor(timeout, token);
        co_await std::move(sleeping);
    } catch (...) {
        co_return;
    }
    // A response that ended in time has moved the state away from ready, so a late deadline does
    // nothing.
    if (!self || self->m_state != State::ready) {
        co_return;
    }
    self->m_logger.log(QStringLiteral("speech.realtime.stop_timeout"),
                       {DebugLogField::value(QStringLiteral("timeoutMs"), QString::number(timeout.count()))});
    // The pending receive fails when the socket closes; finish then reports this failure.
    self->fail(std::make_exception_ptr(SpeechRealtimeClientError::responseTimedOut()));
}

// --- Finishing

QCoro::Task<void> SpeechRealtimeClient::finish(VoiceInputProcessingAction action,
                                               std::shared_ptr<StreamedText> text,
                                               std::function<void(const QString&)> onContent) {
    // The order is fixed: refuse new audio, wait for the connection, wait for the last audio
    // frame, send the stop frame, then read events until done or an error. A second call finds
    // m_acceptsAudio false and throws.
    QPointer<SpeechRealtimeClient> self(this);
    if (!m_acceptsAudio) {
        if (m_state == State::failed && m_failure) {
            std::rethrow_exception(m_failure);
        }
        throw SpeechRealtimeClientError::cancelled();
    }
    // Cleared before the first await, so audio arriving during the waits cannot be queued behind
    // the stop frame.
    m_acceptsAudio = false;
    {
        auto connecting = waitUntilConnected();
        co_await std::move(connecting);
    }
    if (!self) {
        throw SpeechRealtimeClientError::cancelled();
    }
    stopHeartbeat();
    // Read only after connecting, because the flush in becomeReady may have created the sends. The
    // last task stands for all earlier ones, as a failed frame fails those after it.
    if (std::optional<SharedTask<void>> pending = m_lastSendTask) {
        std::exception_ptr sendFailure;
        try {
            auto waiting = pending->result();
            co_await std::move(waiting);
        } catch (...) {
            sendFailure = std::current_exception();
        }
        if (!self) {
            throw SpeechRealtimeClientError::cancelled();
        }
        if (sendFailure) {
            // If something else has already failed the session, that first cause is reported and
            // not the send error that followed from it.
            if (m_state == State::failed && m_failure) {
                std::rethrow_exception(m_failure);
            }
            fail(sendFailure);
            std::rethrow_exception(sendFailure);
        }
    }
    // The session may have been cancelled, or have failed, while the last frame was awaited.
    if (m_state != State::ready) {
        if (m_state == State::failed && m_failure) {
            std::rethrow_exception(m_failure);
        }
        throw SpeechRealtimeClientError::cancelled();
    }

    QByteArray stopFrame = SpeechRealtimeOutboundMessage::stop(action);
    // Set before the send and left set if it fails: the server may have received the stop frame
    // even so, and shouldFallBackToUpload refuses from here on.
    m_processingSubmitted = true;
    std::shared_ptr<SpeechRealtimeSendChannel> channel = m_channel;
    std::shared_ptr<SpeechRealtimeTransporting> transport = m_transport;
    {
        std::exception_ptr sendFailure;
        try {
            auto sending = channel->send(std::move(stopFrame));
            co_await std::move(sending);
        } catch (...) {
            sendFailure = std::current_exception();
        }
        if (!self) {
            throw SpeechRealtimeClientError::cancelled();
        }
        if (sendFailure) {
            if (m_state == State::failed && m_failure) {
                std::rethrow_exception(m_failure);
            }
            fail(sendFailure);
            std::rethrow_exception(sendFailure);
        }
    }
    // One deadline covers the whole response. Content events do not extend it.
    startStopDeadline();

    for (;;) {
        std::optional<SpeechRealtimeServerEvent> event;
        std::exception_ptr receiveFailure;
        try {
            auto receiving = receiveEvent(transport);
            event = co_await std::move(receiving);
        } catch (...) {
            receiveFailure = std::current_exception();
        }
        if (!self) {
            throw SpeechRealtimeClientError::cancelled();
        }
        if (receiveFailure) {
            stopStopDeadline();
            if (m_state == State::failed && m_failure) {
                std::rethrow_exception(m_failure);
            }
            std::rethrow_exception(receiveFailure);
        }
        switch (event->type) {
        case SpeechRealtimeServerEvent::Type::content:
            if (!m_didReceiveContent) {
                m_logger.log(
                    QStringLiteral("speech.realtime.first_content"),
                    {DebugLogField::value(QStringLiteral("length"), QString::number(event->text.size()))});
            }
            m_didReceiveContent = true;
            if (text) {
                text->append(event->text);
            }
            if (onContent) {
                onContent(event->text);
            }
            // onContent is the caller's code and may have destroyed the client, so this comes
            // before the loop touches a member again.
            if (!self) {
                throw SpeechRealtimeClientError::cancelled();
            }
            break;
        case SpeechRealtimeServerEvent::Type::ready:
            break;
        case SpeechRealtimeServerEvent::Type::done:
            // The state leaves ready before the socket closes, so a heartbeat or deadline that
            // wakes up now finds nothing to fail.
            m_state = State::finished;
            closeSocket();
            stopStopDeadline();
            // A content event counts even when its text is empty; only a response without any such
            // event is an empty result.
            if (!m_didReceiveContent) {
                throw SpeechRealtimeClientError::emptyResult();
            }
            co_return;
        case SpeechRealtimeServerEvent::Type::error:
            m_state = State::finished;
            closeSocket();
            stopStopDeadline();
            throw SpeechRealtimeClientError::server(event->text, event->retryable, event->code);
        }
    }
}

// --- Ending

void SpeechRealtimeClient::cancel() {
    // An attempt that was settled earlier keeps its record; an open one is removed.
    if (!m_historySettled) {
        discardHistory();
    }
    m_acceptsAudio = false;
    m_recordedPCM.clear();
    m_bufferedAudioFrames.clear();
    m_bufferedAudioBytes = 0;
    m_connectionToken.cancel();
    stopHeartbeat();
    stopStopDeadline();
    switch (m_state) {
    // Only a ready session tells the server. sendCancel takes over the end of the send chain and
    // closes the socket after its frame, so closing it here would cut that frame off.
    case State::ready: {
        m_state = State::cancelled;
        std::optional<SharedTask<void>> previous = std::exchange(m_lastSendTask, std::nullopt);
        auto cancelling = sendCancel(previous, m_channel);
        Q_UNUSED(cancelling);
        break;
    }
    case State::cancelled:
    case State::finished:
        break;
    // There is no ready session to send a cancel frame to, so the socket closes at once. A failed
    // session becomes cancelled too, which rules out the upload fallback.
    case State::idle:
    case State::connecting:
    case State::failed:
        m_state = State::cancelled;
        closeSocket();
        break;
    }
}

void SpeechRealtimeClient::fail(std::exception_ptr error) {
    // State and cause are stored before the socket closes, because closing can make a pending
    // receive fail, and finish then looks for m_failure.
    m_state = State::failed;
    m_failure = std::move(error);
    closeSocket();
}

void SpeechRealtimeClient::failSession(std::exception_ptr error) {
    // Marks the recording itself as broken, not just the connection: shouldFallBackToUpload then
    // returns false and prepareUploadFallback rethrows this error.
    m_recordingError = error;
    m_acceptsAudio = false;
    m_connectionToken.cancel();
    m_lastSendTask.reset();
    stopHeartbeat();
    fail(error);
    if (m_onConnectionFailure) {
        // A copy, because the handler may change the member or destroy the client while it runs.
        auto handler = m_onConnectionFailure;
        handler(error);
    }
}

void SpeechRealtimeClient::closeSocket() {
    m_transport->close();
}

// --- Upload fallback

bool SpeechRealtimeClient::shouldFallBackToUpload(const std::exception_ptr& error,
                                                  const CancellationToken& caller) const {
    // These rule out an upload whatever the error is. After the stop frame was submitted, the
    // server may already be processing this audio, and an upload could have it processed a second
    // time.
    if (m_recordingError || m_processingSubmitted || caller.isCancelled() || m_state == State::cancelled) {
        return false;
    }
    if (const auto* url = errorAs<URLError>(error)) {
        // A URL error other than a cancellation points to the connection, and the recorded audio
        // can still go by upload.
        return !url->isCancelled();
    }
    if (const auto* speech = errorAs<SpeechRealtimeClientError>(error)) {
        switch (speech->kind()) {
        case Kind::server:
            // The server's own flag decides: an error it marks as not retryable gives no upload.
            return speech->isRetryable();
        case Kind::notConnected:
        case Kind::responseTimedOut:
            return true;
        case Kind::invalidURL:
        case Kind::emptyResult:
        case Kind::cancelled:
        case Kind::bufferLimitExceeded:
            return false;
        }
    }
    return false;
}

QCoro::Task<QString> SpeechRealtimeClient::prepareUploadFallback() {
    if (m_recordingError) {
        std::rethrow_exception(m_recordingError);
    }
    // Everything the live session may still be doing is stopped before the recording is handed to
    // the encoder.
    m_acceptsAudio = false;
    m_connectionToken.cancel();
    m_lastSendTask.reset();
    stopHeartbeat();
    stopStopDeadline();
    closeSocket();
    // A cancelled session stays cancelled, so later checks can still tell it from one that ended
    // here.
    if (m_state != State::cancelled) {
        m_state = State::finished;
    }
    m_bufferedAudioFrames.clear();
    m_bufferedAudioBytes = 0;
    // The recording is moved out, not copied, so it serves one fallback only; a second call would
    // start from an empty one.
    QByteArray pcm = std::exchange(m_recordedPCM, {});
    auto writing = makeUploadAudioFile(m_uploadEncoder, std::move(pcm));
    QString path = co_await std::move(writing);
    co_return path;
}

} // namespace quorvane
