// Retries of stored generations: the record turns back into a processing attempt, runs again
// (text through a rewrite or translation, recorded audio through the upload), and the outcome
// is written into the same record.
#include "ai/AIService.h"

#include "ai/AacUploadFileWriter.h"
#include "history/GenerationHistoryStore.h"
#include "shared/AIServiceError.h"
#include "shared/ErrorContract.h"

#include <QFile>
#include <QPointer>

namespace quorvane {

// The variant without a preview hands runRetry an empty handler, so both public overloads follow
// the same path.
QCoro::Task<QString>
AIService::retryGeneration(QUuid id, bool allowSucceeded,
                           std::function<void(const GenerationHistoryIdentity&)> onHistoryStarted,
                           CancellationToken token) {
    PreviewHandler noPreview;
    QString result =
        co_await runRetry(id, allowSucceeded, std::move(onHistoryStarted), std::move(noPreview), token);
    co_return result;
}

QCoro::Task<QString>
AIService::retryGeneration(QUuid id, bool allowSucceeded,
                           std::function<void(const GenerationHistoryIdentity&)> onHistoryStarted,
                           PreviewHandler onPreview, CancellationToken token) {
    QString result =
        co_await runRetry(id, allowSucceeded, std::move(onHistoryStarted), std::move(onPreview), token);
    co_return result;
}

// Claims the record, runs the stored action on its text or audio, and holds any error until the
// outcome is written back. After the claim, an error from the run reaches the caller unchanged,
// even when the store cannot record it.
QCoro::Task<QString>
AIService::runRetry(QUuid id, bool allowSucceeded,
                    std::function<void(const GenerationHistoryIdentity&)> onHistoryStarted,
                    PreviewHandler onPreview, CancellationToken token) {
    // The service may be destroyed while this coroutine is suspended, so the audio branch checks
    // this pointer before it calls a member again. The store is bound to a local reference up
    // front and needs no access through the service later.
    QPointer<AIService> self(this);
    GenerationHistoryStore& store = *m_dependencies.historyStore;

    // A failure here writes nothing: the record is not ours yet.
    GenerationHistoryRecord record =
        store.withLock([&](const QString&) { return store.prepareRetry(id, allowSucceeded); });
    // The identity names this one attempt. It is compared again before the upload and passed to
    // finishAttempt, so the outcome is written under the attempt that was started here.
    GenerationHistoryIdentity identity = record.identity();
    if (onHistoryStarted) {
        onHistoryStarted(identity);
    }

    // Shared with the streaming callbacks, which append to it piece by piece. The final result is
    // read from here, as neither kind of run returns its text.
    auto text = std::make_shared<StreamedText>();
    std::exception_ptr failure;
    std::optional<QString> uploadFile;

    try {
        // A record without a stored action cannot be repeated. Throwing inside the try block sends
        // this through the common failure path, so the record still gets its outcome.
        if (!record.action) {
            throw GenerationHistoryError(GenerationHistoryError::Code::unavailable);
        }
        VoiceInputProcessingAction action = *record.action;
        AIServiceGenerationOptions options;
        if (action.rewriteContext) {
            options.rewriteContext = *action.rewriteContext;
        }
        options.reservedWords = action.reservedWords;

        // Stored input text decides the route: with it the run is a rewrite or a translation,
        // without it the recorded audio is encoded and uploaded.
        if (record.input) {
            TextRun run;
            run.text = *record.input;
            run.options = options;
            // A translation must have its target language but may lack a rewrite configuration; a
            // rewrite must have the configuration. Either gap ends as "unavailable" before a
            // request is made.
            if (action.kind == VoiceInputProcessingAction::Kind::translate) {
                if (!action.translateLanguage) {
                    throw GenerationHistoryError(GenerationHistoryError::Code::unavailable);
                }
                run.action = AnalyticsGenerationAction::translate;
                run.targetLanguage = action.translateLanguage->code;
                run.configuration = action.rewriteConfig;
            } else {
                if (!action.rewriteConfig) {
                    throw GenerationHistoryError(GenerationHistoryError::Code::unavailable);
                }
                run.action = AnalyticsGenerationAction::rewrite;
                run.configuration = action.rewriteConfig;
            }
            auto onContent = [text, onPreview](const QString& piece) {
                accumulateChunkAndForward(piece, *text, onPreview);
            };
            co_await runText(std::move(run), std::move(onContent), token);
            // A run may return normally although the token fired in the meantime; that counts as
            // cancelled, not as a result.
            token.throwIfCancelled();
            // Whitespace alone is no result: a text of "  \n" trims to nothing and fails with
            // noData.
            if (text->value().trimmed().isEmpty()) {
                throw AIServiceError::noData();
            }
        } else {
            // The lock covers just the reading of the bytes. Encoding and upload run without it,
            // which is why the identity has to be compared again below.
            QByteArray audio = store.withLock([&](const QString&) { return store.audioData(record.id); });
            auto writing = makeUploadAudioFile(m_dependencies.uploadEncoder, audio, token);
            QString written = co_await std::move(writing);
            // Noted before the next check can throw, so that the cleanup after the try block knows
            // about the file.
            uploadFile = written;
            token.throwIfCancelled();
            auto current = store.withLock([&](const QString&) { return store.identity(record.id); });
            if (!current || *current != identity) {
                // Deleted or retried elsewhere meanwhile: this attempt no longer owns the audio.
                throw GenerationHistoryError(GenerationHistoryError::Code::unavailable);
            }
            if (!self) {
                throw CancellationError();
            }
            // The upload's error is parked so that the file is removed first on success and
            // failure alike, and is then thrown on to the outer handler.
            std::exception_ptr uploadFailure;
            try {
                QString file = *uploadFile;
                co_await self->uploadSpeechToText(file, action, options, text, onPreview, token);
            } catch (...) {
                uploadFailure = std::current_exception();
            }
            // The exchange empties the optional as it yields the path, so the cleanup further down
            // does not try to delete the same file again.
            QFile::remove(*std::exchange(uploadFile, std::nullopt));
            if (uploadFailure) {
                std::rethrow_exception(uploadFailure);
            }
            token.throwIfCancelled();
            if (text->value().trimmed().isEmpty()) {
                throw AIServiceError::noData();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached with a path when the attempt stopped between encoding and upload, for instance
    // because the token fired or the record had changed hands.
    if (uploadFile) {
        QFile::remove(*uploadFile);
    }

    if (!failure) {
        QString result = text->value();
        try {
            store.withLock(
                [&](const QString&) { store.finishAttempt(identity, result, std::nullopt, std::nullopt); });
        } catch (...) {
            // The text is still the caller's.
        }
        co_return result;
    }
    try {
        // The record gets back the result it held when prepareRetry returned it, together with the
        // new message and code. Text streamed before the failure is not stored.
        store.withLock([&](const QString&) {
            store.finishAttempt(identity, record.result, localizedErrorMessage(failure),
                                errorContractCode(failure));
        });
    } catch (...) {
        // The run's own error is what the caller needs.
    }
    std::rethrow_exception(failure);
}

} // namespace quorvane
