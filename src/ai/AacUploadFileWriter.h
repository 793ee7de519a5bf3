#pragma once

#include "core/CancellationToken.h"
#include "core/Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

namespace quorvane {

class AacEncoderModule;
class AacEncoderModuleLoader;

// The audio encoder refused the recording or its file; `detail` keeps the encoder's own reason
// for debugging, the description stays a plain sentence for the user.
class AudioEncodingError final : public Error {
public:
    explicit AudioEncodingError(QString detail) : m_detail(std::move(detail)) {}
    const QString& detail() const { return m_detail; }
    QString localizedDescription() const override;

private:
    QString m_detail;
};

// Turns recorded speech (raw 16 kHz mono signed 16-bit little-endian PCM) into the file that the
// speech-to-text upload sends: AAC-LC at 16,000 Hz, one channel, 32,000 bit/s in an MPEG-4
// audio container (".m4a"). The encoder itself is a module loaded on the first write
// (aacmodule/AacEncoderModule.h); when it cannot be loaded, every write fails with an
// AudioEncodingError naming the module, and makes no file.
class AacUploadFileWriter final {
public:
    static constexpr int sampleRate = 16'000;
    static constexpr int bitRate = 32'000;
    static constexpr int frameSamples = 1'024;

    // Encodes `pcm` (even, non-empty) with the encoder of `module` into a new file at `path`,
    // created exclusively with mode 0600. `isCancelled` is asked before every frame; a
    // cancellation throws CancellationError. Throws AudioEncodingError or FileError. Leaves
    // whatever it wrote for the caller to delete; `created` (when given) tells whether the file
    // was made by this call, so a caller never deletes a file it does not own. Blocking: run it
    // off the main thread.
    static void write(const AacEncoderModule& module, const QString& path, const QByteArray& pcm,
                      const std::function<bool()>& isCancelled = {}, bool* created = nullptr);
};

// Writes `pcm` with `encoder` (loaded by the first write) to a new "speech-<UUID>.m4a" in the
// private temporary folder (0700) and returns its path. Empty or odd-sized audio fails with
// SpeechRealtimeClientError::emptyResult and makes no file. The encoding runs on a worker thread; when it
// fails, or `token` fires before the result is handed over, the file is deleted and the error
// (CancellationError) thrown. If that deletion itself fails, the deletion's FileError is thrown instead, so a
// left-over file holding the user's voice is never silent. The caller owns the file and deletes it after the
// upload.
QCoro::Task<QString> makeUploadAudioFile(std::shared_ptr<const AacEncoderModuleLoader> encoder,
                                         QByteArray pcm, CancellationToken token = {});

// Deletes the upload files ("speech-*.m4a") that a crash or a kill left in `folder` (the private
// temporary folder when empty): they hold the user's voice, and nothing but a running upload
// owns one. Call it at start, before anything uploads. Returns how many it deleted; a folder
// that cannot be had or read deletes nothing. Blocking (one listing of a small folder); any
// thread; nothing throws.
int sweepLeftoverUploadFiles(const QString& folder = {});

} // namespace quorvane
