// The speech side of the AI service: the speech-to-text upload and the two ends of a realtime
// voice input (building the client, finishing the session).
#include "ai/AIService.h"

#include "ai/AacUploadFileWriter.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "history/GenerationHistoryStore.h"
#include "shared/AIServiceError.h"
#include "shared/AppSettings.h"
#include "shared/BackendAPIError.h"
#include "shared/ErrorContract.h"
#include "shared/NetworkError.h"
#include "shared/StoredKeys.h"

#include <QFile>
#include <QPointer>
#include <QUuid>

namespace quorvane {

namespace {

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

// Upload files hold the user's voice: each goes as soon as its upload ends, whatever the outcome.
void removeUploadFile(const QString& path) {
    QFile::remove(path);
}

} // namespace

// --- Upload ---

std::exception_ptr AIService::mapUploadError(const std::exception_ptr& error) {
    // Cancellation is sorted out first; otherwise it would fall through to the unknown backend
    // error and look like a failed upload.
    if (isCancellation(error)) {
        return std::make_exception_ptr(CancellationError());
    }
    // The unknown error is the fallback and carries the description of the original. It is
    // replaced when the exception is a network error, which gets converted, or already a backend
    // error, which is taken as it is.
    BackendAPIError backend = BackendAPIError::unknownError(describeError(error));
    if (const auto* network = errorAs<NetworkError>(error)) {
        backend = BackendAPIError::fromNetworkError(*network);
    } else if (const auto* direct = errorAs<BackendAPIError>(error)) {
        backend = *direct;
    }
    // Transport trouble gets its own AIServiceError with the backend error nested inside; the
    // other kinds are wrapped as backend answers. A NetworkError may land on either side,
    // depending on the kind that its conversion yields.
    if (backend.kind() == BackendAPIError::Kind::networkError) {
        return std::make_exception_ptr(AIServiceError::networkError(std::make_exception_ptr(backend)));
    }
    return std::make_exception_ptr(AIServiceError::backend(backend));
}

// Sends the recording as one multipart request and collects the streamed answer in `text`. The
// parameters are taken by value because the coroutine can outlive the caller's expressions. The
// audio file stays the caller's: it is not deleted here, whatever the outcome.
QCoro::Task<void> AIService::uploadSpeechToText(QString audioFilePath, VoiceInputProcessingAction action,
                                                AIServiceGenerationOptions options,
                                                std::shared_ptr<StreamedText> text, PreviewHandler onPreview,
                                                CancellationToken token) {
    Q_UNUSED(options);
    QPointer<AIService> self(this);
    // The content callback dereferences the text for each piece, so a caller that passes none gets
    // a private one.
    if (!text) {
        text = std::make_shared<StreamedText>();
    }
    // The same boundary must go into the body and into the content type, or the server cannot
    // split the parts. A fresh UUID for each upload makes a clash with the audio bytes practically
    // impossible.
    QString boundary =
        QStringLiteral("Boundary-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    std::exception_ptr failure;
    try {
        token.throwIfCancelled();
        // A missing function is thrown inside the try block, so it is mapped and reported like any
        // other upload failure.
        if (!m_dependencies.makeSpeechToTextBody || !m_dependencies.streamUpload) {
            throw NetworkError::invalidURL();
        }
        QByteArray body = m_dependencies.makeSpeechToTextBody(audioFilePath, action, boundary);
        auto onContent = [text, onPreview](const QString& piece) {
            accumulateChunkAndForward(piece, *text, onPreview);
        };
        // Arguments as named values: GCC 12 mishandles temporaries inside co_await expressions.
        QString path = QStringLiteral("/api/speech-to-text");
        QString contentType = QStringLiteral("multipart/form-data; boundary=") + boundary;
        PreviewHandler handler = std::move(onContent);
        auto upload = m_dependencies.streamUpload(std::move(path), std::move(body), std::move(contentType),
                                                  std::move(handler), token);
        co_await std::move(upload);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        std::exception_ptr mapped = mapUploadError(failure);
        // The mapped error is what gets tested for a refused credential, and just while the
        // service still exists. The caller receives the same mapped error either way.
        if (self) {
            self->endSessionIfCredentialRefused(mapped);
        }
        std::rethrow_exception(mapped);
    }
    // A finished upload starts the status refresh itself, so callers such as processVoiceInput
    // must not start a second one.
    if (self) {
        self->startRefreshUserStatusTask();
    }
}

// --- Realtime client factory ---

std::shared_ptr<SpeechRealtimeClientInterface>
AIService::makeRealtimeSpeechClient(std::optional<QString> inputLanguage,
                                    const AIServiceGenerationOptions& options) {
    // The order matters here: refusals come first, then the client is built, then its history
    // record is attached, and it is started last.
    AppSettings& settings = *m_dependencies.settings;
    // While the cleanup of a deleted account is pending, no new voice input may begin, so this
    // stops before a client exists.
    if (settings.userDefaults().boolValue(StoredKeys::accountDeletionCleanupPending)) {
        throw BackendAPIError::coded(QStringLiteral("ACCOUNT_DELETED"));
    }
    if (!m_dependencies.makeRealtimeClient) {
        throw SpeechRealtimeClientError::notConnected();
    }
    SpeechRealtimeClientConfiguration configuration;
    // A language given by the caller wins; without one the setting for speech input applies.
    configuration.inputLanguage = inputLanguage.value_or(settings.speechInputLanguageCode.get());
    configuration.baseURL = m_dependencies.baseURL ? m_dependencies.baseURL() : QString();
    // A short label for debugging: of a UUID such as "3F2504E0-4F89-41D3-9A0C-0305E82C3301" the
    // first eight characters remain, "3F2504E0".
    configuration.debugSessionID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    std::shared_ptr<SpeechRealtimeClientInterface> client = m_dependencies.makeRealtimeClient(configuration);
    if (!client) {
        throw SpeechRealtimeClientError::notConnected();
    }

    // The pointer is null when the options ask for no history or no store is set, and the whole
    // block is then skipped.
    if (GenerationHistoryStore* store = options.recordsHistory ? m_dependencies.historyStore : nullptr) {
        std::optional<GenerationHistoryRecord> record;
        std::exception_ptr failure;
        // Three outcomes are possible: a record, no record because the store skipped it, or an
        // exception. Only a deleted account stops the voice input; the others let it run.
        try {
            // beginRecord takes the lock itself, and skips the record (telling the user) when
            // the folder cannot take it, where a lock taken here would fail without a word.
            record = store->beginRecord(std::nullopt, std::nullopt, m_dependencies.clock->now());
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const auto* backend = errorAs<BackendAPIError>(failure);
            if (backend && backend->code() == QStringLiteral("ACCOUNT_DELETED")) {
                // The client is dropped unstarted: no socket for a deleted account.
                throw BackendAPIError::coded(QStringLiteral("ACCOUNT_DELETED"));
            }
            // Any other refusal (nobody signed in, a file error): the voice input runs without a
            // record.
        } else if (record) {
            // Store and record are attached before start(), so the client has them from its first
            // activity. The caller learns the identity at the same point.
            client->setHistoryStore(store);
            client->attachHistory(*record, *store);
            if (options.onHistoryStarted) {
                options.onHistoryStarted(record->identity());
            }
        }
    }
    // Nothing after this line can refuse the voice input, so a client that was started is also
    // returned to the caller.
    client->start();
    return client;
}

// --- Finishing a voice input ---

QCoro::Task<void> AIService::processVoiceInput(std::shared_ptr<SpeechRealtimeClientInterface> client,
                                               VoiceInputProcessingAction action,
                                               AIServiceGenerationOptions options, PreviewHandler onPreview,
                                               CancellationToken token) {
    // The coroutine holds the client through its shared pointer, but the service may go away
    // during an await. Calls on the service after one therefore go through this pointer.
    QPointer<AIService> self(this);
    auto text = std::make_shared<StreamedText>();
    // The client's language replaces whatever the action carried, before the action is stored in
    // the record or sent anywhere.
    action.inputLanguage = client->inputLanguage();

    if (const auto identity = client->historyIdentity(); identity && client->historyStore()) {
        GenerationHistoryStore* store = client->historyStore();
        try {
            store->withLock([&](const QString&) { store->attachAction(action, std::nullopt, *identity); });
        } catch (...) {
            // The voice input goes on; the record keeps no action.
        }
    }

    // The error is carried out of the catch block because C++ forbids co_await inside a handler,
    // and the upload fallback below has to await.
    std::exception_ptr failure;
    bool realtimeSucceeded = false;
    try {
        co_await client->finish(action, text, onPreview);
        realtimeSucceeded = true;
    } catch (...) {
        failure = std::current_exception();
    }

    if (realtimeSucceeded) {
        // Cancellation is tested before blank text, so a cancelled input without words is reported
        // as cancelled and not as an empty result.
        if (token.isCancelled()) {
            failure = std::make_exception_ptr(CancellationError());
        } else if (isBlank(text->value())) {
            failure = std::make_exception_ptr(SpeechRealtimeClientError::emptyResult());
        } else {
            // The record is settled before the status refresh starts, and this return skips the
            // whole failure section below.
            client->settleHistory(text->value(), std::nullopt);
            if (self) {
                self->startRefreshUserStatusTask();
            }
            co_return;
        }
    } else if (client->shouldFallBackToUpload(failure, token)) {
        if (token.isCancelled()) {
            failure = std::make_exception_ptr(CancellationError());
        } else {
            // The path and the error are tracked separately: a set path means that a file exists
            // and must be deleted, whether or not the upload then fails.
            std::optional<QString> uploadFile;
            std::exception_ptr fallbackFailure;
            try {
                QString prepared = co_await client->prepareUploadFallback();
                uploadFile = prepared;
            } catch (...) {
                fallbackFailure = std::current_exception();
            }
            // The upload needs the service. If that vanished while the file was being prepared,
            // the input ends as cancelled and the file is still removed below.
            if (uploadFile && self) {
                try {
                    QString file = *uploadFile;
                    co_await self->uploadSpeechToText(file, action, options, text, onPreview, token);
                } catch (...) {
                    fallbackFailure = std::current_exception();
                }
            } else if (uploadFile) {
                fallbackFailure = std::make_exception_ptr(CancellationError());
            }
            // Runs after success, failure and a skipped upload alike, before the outcome is
            // judged, so no branch below can leave the recording on disk.
            if (uploadFile) {
                removeUploadFile(*uploadFile);
            }
            // An error from the fallback replaces the realtime error that led to it. A fallback
            // without an error must still pass the tests for cancellation and blank text.
            if (fallbackFailure) {
                failure = fallbackFailure;
            } else if (token.isCancelled()) {
                failure = std::make_exception_ptr(CancellationError());
            } else if (isBlank(text->value())) {
                failure = std::make_exception_ptr(SpeechRealtimeClientError::emptyResult());
            } else {
                // The upload started its own status refresh.
                client->settleHistory(text->value(), std::nullopt);
                co_return;
            }
        }
    }

    // From here on `failure` is set. Realtime errors are turned into an AIServiceError for the
    // caller, while others, such as an upload error that is already mapped, are rethrown as they
    // are.
    if (const auto* speech = errorAs<SpeechRealtimeClientError>(failure)) {
        if (speech->kind() == SpeechRealtimeClientError::Kind::emptyResult) {
            // Blank text, or done without content: nothing worth keeping, so the record goes
            // rather than staying "processing".
            client->discardHistory();
        } else {
            // The record stores the transport message with the contract code of the original
            // error, whereas the caller gets the mapped error made below.
            client->settleHistory(
                QString(), SpeechHistoryFailure{mapTransportError(*speech), errorContractCode(failure)});
        }
        AIServiceError mapped = makeBackendError(*speech);
        if (self) {
            self->endSessionIfCredentialRefused(std::make_exception_ptr(mapped));
        }
        throw mapped;
    }
    if (self) {
        self->endSessionIfCredentialRefused(failure);
    }
    // With a cancelled token the record is left as it stands. Otherwise the message and code are
    // stored before the error goes on to the caller.
    if (!token.isCancelled()) {
        client->settleHistory(
            QString(), SpeechHistoryFailure{localizedErrorMessage(failure), errorContractCode(failure)});
    }
    std::rethrow_exception(failure);
}

} // namespace quorvane
