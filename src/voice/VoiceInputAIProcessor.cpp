/*
 * Ties one speech client to one voice session and treats the pointer in m_client as the session's
 * identity. start() builds the client and leaves monitorConnection waiting beside it, appendAudio
 * feeds it, and process() hands it to the AI service and lets go of it at the end. Code that
 * resumes after a wait, or is called back by the client, first compares its own client with
 * m_client and does nothing to the session if they differ. cancel() may come at any point and
 * empties m_client before it stops the client.
 */
#include "voice/VoiceInputAIProcessor.h"

#include "history/GenerationHistoryStore.h"
#include "shared/SpeechRealtimeClientError.h"
#include "textio/TextReplacementService.h"
#include "voice/VoiceInputRealtimeAudio.h"

namespace quorvane {

VoiceInputAIProcessor::VoiceInputAIProcessor(AIService& aiService, OptionsProvider generationOptionsProvider,
                                             QObject* parent)
    : QObject(parent), m_aiService(aiService),
      m_generationOptionsProvider(std::move(generationOptionsProvider)) {}

VoiceInputAIProcessor::~VoiceInputAIProcessor() {
    cancel();
}

// Null for a null client and for one that does not take audio, so a caller must test the result
// unless the same client has passed this cast before.
VoiceInputRealtimeAudio* VoiceInputAIProcessor::audioOf(SpeechRealtimeClientInterface* client) {
    return dynamic_cast<VoiceInputRealtimeAudio*>(client);
}

void VoiceInputAIProcessor::start() {
    const AIServiceGenerationOptions options =
        m_generationOptionsProvider ? m_generationOptionsProvider() : AIServiceGenerationOptions{};
    std::shared_ptr<SpeechRealtimeClientInterface> client =
        m_aiService.makeRealtimeSpeechClient(std::nullopt, options);
    m_client = client;
    // cancel() leaves the token cancelled, so a new session needs a fresh one or its processing
    // would start out cancelled.
    m_processToken = CancellationToken();

    QPointer<VoiceInputAIProcessor> self(this);
    std::weak_ptr<SpeechRealtimeClientInterface> weakClient = client;
    if (VoiceInputRealtimeAudio* audio = audioOf(client.get())) {
        // The handler is given to the client itself, so it holds that client weakly: a strong
        // reference stored there would keep the client alive for good.
        audio->setOnConnectionFailure([self, weakClient](std::exception_ptr error) {
            auto current = weakClient.lock();
            if (!self || !current || self->m_client != current) {
                return;
            }
            // A failed ping leaves the recording usable: it surfaces when the speech is processed.
            if (audioOf(current.get())->recordingError() && self->m_onStreamingFailure) {
                self->m_onStreamingFailure(error);
            }
        });
    }

    if (m_connectionMonitor) {
        m_connectionMonitor->cancel();
    }
    m_connectionMonitor = CancellationToken();
    // A QCoro task starts at once and runs on after its task object is dropped. It can outlive the
    // processor, which is why the function is static and takes weak handles by value.
    monitorConnection(self, weakClient, *m_connectionMonitor);
}

QCoro::Task<void>
VoiceInputAIProcessor::monitorConnection(QPointer<VoiceInputAIProcessor> self,
                                         std::weak_ptr<SpeechRealtimeClientInterface> client,
                                         CancellationToken token) {
    std::exception_ptr failure;
    {
        auto current = client.lock();
        VoiceInputRealtimeAudio* audio = current ? audioOf(current.get()) : nullptr;
        if (!audio) {
            co_return;
        }
        try {
            auto connecting = audio->waitUntilConnected();
            // The strong reference is needed for the call only. Kept across the wait, it would
            // hold a client that the session has already let go of.
            current.reset();
            co_await std::move(connecting);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    auto current = client.lock();
    // Anything may have changed during the wait, so all conditions are tested again. No failure
    // means that the connection opened and there is nothing to report.
    if (!failure || token.isCancelled() || !self || !current || self->m_client != current) {
        co_return;
    }
    // A connection that merely failed to open is not reported while the user speaks: the
    // recording may still be uploaded when it is processed.
    if (audioOf(current.get())->recordingError() && self->m_onStreamingFailure) {
        self->m_onStreamingFailure(failure);
    }
}

// True also when there is no history record to attach to; false means only that the write failed.
// failHistory relies on that difference.
bool VoiceInputAIProcessor::attachAction(const VoiceInputProcessingAction& action) {
    const auto identity = m_client->historyIdentity();
    GenerationHistoryStore* store = m_client->historyStore();
    if (!identity || !store) {
        return true;
    }
    VoiceInputProcessingAction attached = action;
    attached.inputLanguage = m_client->inputLanguage();
    try {
        store->withLock([&](const QString&) { store->attachAction(attached, std::nullopt, *identity); });
    } catch (...) {
        // The record keeps no action; the voice input goes on.
        return false;
    }
    return true;
}

void VoiceInputAIProcessor::configureHistory(const VoiceInputProcessingAction& action) {
    if (m_client) {
        attachAction(action);
    }
}

void VoiceInputAIProcessor::failHistory(const std::exception_ptr& error,
                                        const VoiceInputProcessingAction& action) {
    if (!m_client) {
        return;
    }
    // With a record whose action could not be written, the settling is skipped too. Without a
    // record, settleHistory is still called.
    if (m_client->historyIdentity() && !attachAction(action)) {
        return;
    }
    m_client->settleHistory(QString(), SpeechHistoryFailure{describeError(error), QString()});
}

QCoro::Task<void> VoiceInputAIProcessor::process(VoiceInputProcessingAction action,
                                                 std::shared_ptr<TextReplacementStream> output) {
    if (!m_client) {
        throw SpeechRealtimeClientError::notConnected();
    }
    // Local copies, because cancel() or another start() can replace the members while this
    // coroutine waits.
    std::shared_ptr<SpeechRealtimeClientInterface> client = m_client;
    const CancellationToken token = m_processToken;
    QPointer<VoiceInputAIProcessor> self(this);
    const AIServiceGenerationOptions options =
        m_generationOptionsProvider ? m_generationOptionsProvider() : AIServiceGenerationOptions{};
    PreviewHandler onPreview = [output](const QString& piece) {
        if (output) {
            output->append(piece);
        }
    };
    // The failure is held back so that the client is cancelled and the session state cleared
    // before the caller sees it.
    std::exception_ptr failure;
    try {
        auto processing =
            m_aiService.processVoiceInput(client, std::move(action), options, std::move(onPreview), token);
        co_await std::move(processing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        client->cancel();
    }
    // If cancel() or start() has changed m_client meanwhile, the members belong to someone else:
    // clearing them here would end the newer session.
    if (self && self->m_client == client) {
        if (self->m_connectionMonitor) {
            self->m_connectionMonitor->cancel();
            self->m_connectionMonitor.reset();
        }
        self->m_client.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void VoiceInputAIProcessor::cancel() {
    if (m_connectionMonitor) {
        m_connectionMonitor->cancel();
        m_connectionMonitor.reset();
    }
    m_processToken.cancel();
    if (m_client) {
        // Moved out first, so that a failure handler called from within client->cancel() finds
        // m_client empty and reports nothing.
        std::shared_ptr<SpeechRealtimeClientInterface> client = std::move(m_client);
        m_client.reset();
        client->cancel();
    }
}

void VoiceInputAIProcessor::appendAudio(const QByteArray& chunk) {
    if (!m_client) {
        return;
    }
    if (VoiceInputRealtimeAudio* audio = audioOf(m_client.get())) {
        audio->appendAudio(chunk);
    }
}

} // namespace quorvane
