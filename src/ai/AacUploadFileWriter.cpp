/*
 * Turns raw PCM samples into a temporary audio file for an upload and clears away such files when
 * they are left behind. makeUploadAudioFile checks the audio, picks a fresh path and has a worker
 * thread run the blocking write, which passes an open descriptor to the encoder module. The
 * outcome comes back as a value that also tells whether a file was made, so the coroutine deletes
 * just what its own write created. The sweep recognises files by the name pattern that new paths
 * are built from, so both rely on the same prefix and suffix.
 */
#include "ai/AacUploadFileWriter.h"

#include "ai/aacmodule/AacEncoderModule.h"

#include "core/Files.h"
#include "core/Localization.h"
#include "shared/SpeechRealtimeClientError.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quorvane {

QString AudioEncodingError::localizedDescription() const {
    return L(QStringLiteral("ai.error.audio_encoding"));
}

void AacUploadFileWriter::write(const AacEncoderModule& module, const QString& path, const QByteArray& pcm,
                                const std::function<bool()>& isCancelled, bool* created) {
    if (created) {
        *created = false;
    }
    auto checkCancelled = [&] {
        if (isCancelled && isCancelled()) {
            throw CancellationError();
        }
    };
    // Cancellation, the input and the encoder are all checked before the file is opened, so a
    // refusal at this stage leaves `created` false.
    checkCancelled();
    // Each sample takes two bytes: 3,200 bytes are 1,600 samples, or 0.1 seconds at 16 kHz, while
    // 3,201 bytes would end in half a sample.
    if (pcm.isEmpty() || pcm.size() % 2 != 0) {
        throw AudioEncodingError(QStringLiteral("the audio must hold whole 16-bit samples"));
    }
    // Before the file: without its encoder the fallback leaves nothing behind to delete.
    const QuorvaneAacModule* encoder = module.functions();
    if (!encoder) {
        throw AudioEncodingError(module.failure());
    }

    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes an existing name fail instead of being overwritten, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw FileError(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Set directly after the open, so that whichever error follows, the caller knows there is a
    // file to delete.
    if (created) {
        *created = true;
    }

    // Zeroed first, so the callback stays null when no cancellation function was given. The
    // request merely borrows the samples and the function; both outlive the call because encode
    // runs synchronously.
    QuorvaneAacRequest request{};
    request.fd = fd;
    request.pcm = reinterpret_cast<const unsigned char*>(pcm.constData());
    request.pcm_bytes = static_cast<size_t>(pcm.size());
    request.sample_rate = sampleRate;
    request.bit_rate = bitRate;
    if (isCancelled) {
        // The module takes a plain function pointer, so the lambda captures nothing and gets the
        // std::function through `context`. The const_cast below is needed just to pass it as
        // void*; the lambda casts it back to const.
        request.is_cancelled = [](void* context) -> int32_t {
            return (*static_cast<const std::function<bool()>*>(context))() ? 1 : 0;
        };
        request.context = const_cast<std::function<bool()>*>(&isCancelled);
    }
    QuorvaneAacResult result{};
    const QuorvaneAacStatus status = encoder->encode(&request, &result);
    // Forces an end into the reason buffer, so that reading it as a string cannot run past the
    // array.
    result.reason[sizeof result.reason - 1] = '\0';
    // The descriptor is closed on each failure before throwing, but the partial file remains for
    // the caller to delete.
    if (status != QUORVANE_AAC_OK) {
        ::close(fd);
        switch (status) {
        case QUORVANE_AAC_CANCELLED:
            throw CancellationError();
        case QUORVANE_AAC_FILE_FAILED:
            // A file failure without an error number is reported as a general I/O error (EIO)
            // rather than as "success".
            throw FileError(path, QString::fromLocal8Bit(
                                      std::strerror(result.file_errno != 0 ? result.file_errno : EIO)));
        default:
            throw AudioEncodingError(QString::fromUtf8(result.reason));
        }
    }
    // No fsync: the file lives only until its upload ends, so waiting for the disk buys nothing.
    if (::close(fd) != 0) {
        throw FileError(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
}

namespace {

// Deletes a file the writer may have left. Throws the FileError of a deletion that failed.
void removeLeftover(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // A file that is already gone is as good as deleted; other errors are thrown.
    if (::unlink(native.constData()) != 0 && errno != ENOENT) {
        throw FileError(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
}

} // namespace

namespace {

// Carries the error as a value next to `created`. An exception thrown through the future would
// arrive without that flag.
struct WriteOutcome {
    bool created = false;
    std::exception_ptr failure;
};

// The blocking encoder on a worker thread. Kept out of the coroutine: GCC 12 mishandles
// temporaries (a capturing lambda among them) inside co_await expressions.
QFuture<WriteOutcome> startWriting(std::shared_ptr<const AacEncoderModuleLoader> encoder, QString path,
                                   QByteArray pcm, CancellationToken token) {
    // Everything is captured by value, and the shared pointer keeps the loader alive until the
    // worker ends. module() is called in here, so loading the encoder also happens on the worker
    // thread.
    return QtConcurrent::run([encoder, path, pcm, token]() {
        WriteOutcome result;
        try {
            AacUploadFileWriter::write(
                encoder->module(), path, pcm, [token] { return token.isCancelled(); }, &result.created);
        } catch (...) {
            result.failure = std::current_exception();
        }
        return result;
    });
}

const QString uploadFilePrefix = QStringLiteral("speech-");
const QString uploadFileSuffix = QStringLiteral(".m4a");

QString newUploadFilePath() {
    return AppPaths::privateTemporaryDirectory() + QLatin1Char('/') + uploadFilePrefix +
           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + uploadFileSuffix;
}

} // namespace

QCoro::Task<QString> makeUploadAudioFile(std::shared_ptr<const AacEncoderModuleLoader> encoder,
                                         QByteArray pcm, CancellationToken token) {
    // Checked before the writer does so, which makes unusable audio an empty result for the user
    // instead of an encoding error.
    if (pcm.isEmpty() || pcm.size() % 2 != 0) {
        throw SpeechRealtimeClientError::emptyResult();
    }
    if (!encoder) {
        throw AudioEncodingError(QStringLiteral("no encoder was handed in"));
    }
    QString path = newUploadFilePath();
    QFuture<WriteOutcome> writing = startWriting(std::move(encoder), path, pcm, token);
    WriteOutcome outcome = co_await writing;
    // The token may fire after the encoder last asked. The complete file is then treated as
    // cancelled, so it is deleted below and not handed over.
    if (!outcome.failure && token.isCancelled()) {
        outcome.failure = std::make_exception_ptr(CancellationError());
    }
    if (outcome.failure) {
        // Without this test a failed open on an existing name would delete a file that belongs to
        // someone else.
        if (outcome.created) {
            removeLeftover(path);
        }
        std::rethrow_exception(outcome.failure);
    }
    co_return path;
}

int sweepLeftoverUploadFiles(const QString& folder) {
    QString path = folder;
    if (path.isEmpty()) {
        try {
            path = AppPaths::privateTemporaryDirectory();
        } catch (const FileError&) {
            return 0;
        }
    }
    // QDir::System also lists a link whose target is gone; a link is removed, never followed. The
    // names are matched by hand: a name filter compiles a regular expression, and this runs at
    // every start.
    const QStringList names = QDir(path).entryList(QDir::Files | QDir::System);
    int swept = 0;
    for (const QString& name : names) {
        // Prefix and suffix have 7 and 4 characters, so a match needs at least 11: "speech-.m4a"
        // is the shortest. Letter case is ignored.
        const bool upload = name.size() >= uploadFilePrefix.size() + uploadFileSuffix.size() &&
                            name.startsWith(uploadFilePrefix, Qt::CaseInsensitive) &&
                            name.endsWith(uploadFileSuffix, Qt::CaseInsensitive);
        // A file that cannot be removed is left out of the count, and the loop goes on with the
        // next one.
        if (upload && QFile::remove(path + QLatin1Char('/') + name)) {
            ++swept;
        }
    }
    return swept;
}

} // namespace quorvane
