#include "ai/AacUploadFileWriter.h"

#include "core/Files.h"
#include "core/Localization.h"
#include "shared/SpeechRealtimeClientError.h"

#include <QCoroFuture>
#include <QFile>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace quorvane {

QString AudioEncodingError::localizedDescription() const {
    return L(QStringLiteral("ai.error.audio_encoding"));
}

namespace {

QString ffmpegReason(const char* step, int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(step), QString::fromLocal8Bit(buffer));
}

[[noreturn]] void fail(const char* step, int code) {
    throw AudioEncodingError(ffmpegReason(step, code));
}

// The output file, opened by us (O_EXCL, 0600, no symlink) so FFmpeg never creates or truncates a
// path itself; the muxer reaches it through these callbacks and seeks back to finish the header.
struct OutputFile {
    int fd = -1;
    int error = 0;

    static int writePacket(void* opaque, uint8_t* data, int size) {
        auto* self = static_cast<OutputFile*>(opaque);
        int written = 0;
        while (written < size) {
            const auto n = ::write(self->fd, data + written, static_cast<size_t>(size - written));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                self->error = errno;
                return AVERROR(errno);
            }
            written += static_cast<int>(n);
        }
        return size;
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<OutputFile*>(opaque);
        if (whence & AVSEEK_SIZE) {
            struct stat info {};
            if (::fstat(self->fd, &info) != 0) {
                return AVERROR(errno);
            }
            return info.st_size;
        }
        const auto result = ::lseek(self->fd, offset, whence & ~AVSEEK_FORCE);
        return result < 0 ? AVERROR(errno) : result;
    }
};

struct Encoder {
    OutputFile file;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVStream* stream = nullptr;

    ~Encoder() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            avformat_free_context(format);
        }
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (file.fd >= 0) {
            ::close(file.fd);
        }
    }

    // Sends everything the encoder has ready to the muxer.
    void drain() {
        for (;;) {
            const int received = avcodec_receive_packet(codec, packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return;
            }
            if (received < 0) {
                fail("avcodec_receive_packet", received);
            }
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(format, packet);
            if (written < 0) {
                fail("av_interleaved_write_frame", written);
            }
        }
    }
};

} // namespace

void AacUploadFileWriter::write(const QString& path, const QByteArray& pcm,
                                const std::function<bool()>& isCancelled, bool* created) {
    if (created) {
        *created = false;
    }
    auto checkCancelled = [&] {
        if (isCancelled && isCancelled()) {
            throw CancellationError();
        }
    };
    checkCancelled();
    if (pcm.isEmpty() || pcm.size() % 2 != 0) {
        throw AudioEncodingError(QStringLiteral("the audio must hold whole 16-bit samples"));
    }

    Encoder e;
    const QByteArray native = QFile::encodeName(path);
    e.file.fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (e.file.fd < 0) {
        throw FileError(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (created) {
        *created = true;
    }

    // The program writes no log lines of its own, and the encoder's statistics are not ours to print.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!aac) {
        throw AudioEncodingError(QStringLiteral("the AAC encoder is not available"));
    }
    int status = avformat_alloc_output_context2(&e.format, nullptr, "mp4", nullptr);
    if (status < 0 || !e.format) {
        fail("avformat_alloc_output_context2", status < 0 ? status : AVERROR_MUXER_NOT_FOUND);
    }

    constexpr int ioBufferSize = 32 * 1024;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (!ioBuffer) {
        fail("av_malloc", AVERROR(ENOMEM));
    }
    e.io = avio_alloc_context(ioBuffer, ioBufferSize, 1, &e.file, nullptr, &OutputFile::writePacket,
                              &OutputFile::seek);
    if (!e.io) {
        av_free(ioBuffer);
        fail("avio_alloc_context", AVERROR(ENOMEM));
    }
    e.format->pb = e.io;
    e.format->flags |= AVFMT_FLAG_CUSTOM_IO;

    e.stream = avformat_new_stream(e.format, nullptr);
    e.codec = avcodec_alloc_context3(aac);
    if (!e.stream || !e.codec) {
        fail("avformat_new_stream", AVERROR(ENOMEM));
    }
    e.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e.codec->sample_rate = sampleRate;
    e.codec->bit_rate = bitRate;
    e.codec->time_base = AVRational{1, sampleRate};
    av_channel_layout_default(&e.codec->ch_layout, 1);
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER) {
        e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    // The "fast" coder: the user waits for this file before the fallback upload starts, and it
    // encodes speech at this bit rate faster than the default coder (bench/ai) with the same
    // levels on decoding (tests/ai).
    AVDictionary* codecOptions = nullptr;
    av_dict_set(&codecOptions, "aac_coder", "fast", 0);
    status = avcodec_open2(e.codec, aac, &codecOptions);
    av_dict_free(&codecOptions);
    if (status < 0) {
        fail("avcodec_open2", status);
    }
    if ((status = avcodec_parameters_from_context(e.stream->codecpar, e.codec)) < 0) {
        fail("avcodec_parameters_from_context", status);
    }
    e.stream->time_base = e.codec->time_base;
    if ((status = avformat_write_header(e.format, nullptr)) < 0) {
        fail("avformat_write_header", status);
    }

    // The native encoder takes frames of exactly frame_size samples; only the last may be shorter.
    const int frameSize = e.codec->frame_size > 0 ? e.codec->frame_size : frameSamples;
    const bool shortLastFrame = (aac->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.frame || !e.packet) {
        fail("av_frame_alloc", AVERROR(ENOMEM));
    }
    e.frame->format = AV_SAMPLE_FMT_FLTP;
    e.frame->sample_rate = sampleRate;
    e.frame->nb_samples = frameSize;
    av_channel_layout_default(&e.frame->ch_layout, 1);
    if ((status = av_frame_get_buffer(e.frame, 0)) < 0) {
        fail("av_frame_get_buffer", status);
    }

    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.constData());
    const qsizetype totalSamples = pcm.size() / 2;
    for (qsizetype offset = 0; offset < totalSamples; offset += frameSize) {
        checkCancelled();
        if ((status = av_frame_make_writable(e.frame)) < 0) {
            fail("av_frame_make_writable", status);
        }
        const int count = static_cast<int>(std::min<qsizetype>(frameSize, totalSamples - offset));
        auto* samples = reinterpret_cast<float*>(e.frame->data[0]);
        for (int i = 0; i < count; ++i) {
            const qsizetype at = (offset + i) * 2;
            const auto value = static_cast<int16_t>(static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
            samples[i] = static_cast<float>(value) / 32768.0f;
        }
        int frameLength = count;
        if (count < frameSize && !shortLastFrame) {
            std::fill(samples + count, samples + frameSize, 0.0f);
            frameLength = frameSize;
        }
        e.frame->nb_samples = frameLength;
        e.frame->pts = offset;
        if ((status = avcodec_send_frame(e.codec, e.frame)) < 0) {
            fail("avcodec_send_frame", status);
        }
        e.drain();
    }
    checkCancelled();
    if ((status = avcodec_send_frame(e.codec, nullptr)) < 0) {
        fail("avcodec_send_frame", status);
    }
    e.drain();
    if ((status = av_write_trailer(e.format)) < 0) {
        fail("av_write_trailer", status);
    }
    avio_flush(e.io);
    if (e.file.error != 0) {
        throw FileError(path, QString::fromLocal8Bit(std::strerror(e.file.error)));
    }
    // No fsync: the file lives only until its upload ends, so waiting for the disk buys nothing.
    const int fd = std::exchange(e.file.fd, -1);
    if (::close(fd) != 0) {
        throw FileError(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
}

namespace {

// Deletes a file the writer may have left. Throws the FileError of a deletion that failed.
void removeLeftover(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) != 0 && errno != ENOENT) {
        throw FileError(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
}

} // namespace

namespace {

struct WriteOutcome {
    bool created = false;
    std::exception_ptr failure;
};

// The blocking encoder on a worker thread. Kept out of the coroutine: GCC 12 mishandles
// temporaries (a capturing lambda among them) inside co_await expressions.
QFuture<WriteOutcome> startWriting(QString path, QByteArray pcm, CancellationToken token) {
    return QtConcurrent::run([path, pcm, token]() {
        WriteOutcome result;
        try {
            AacUploadFileWriter::write(
                path, pcm, [token] { return token.isCancelled(); }, &result.created);
        } catch (...) {
            result.failure = std::current_exception();
        }
        return result;
    });
}

QString newUploadFilePath() {
    return AppPaths::privateTemporaryDirectory() + QStringLiteral("/speech-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
}

} // namespace

QCoro::Task<QString> makeUploadAudioFile(QByteArray pcm, CancellationToken token) {
    if (pcm.isEmpty() || pcm.size() % 2 != 0) {
        throw SpeechRealtimeClientError::emptyResult();
    }
    QString path = newUploadFilePath();
    QFuture<WriteOutcome> writing = startWriting(path, pcm, token);
    WriteOutcome outcome = co_await writing;
    if (!outcome.failure && token.isCancelled()) {
        outcome.failure = std::make_exception_ptr(CancellationError());
    }
    if (outcome.failure) {
        if (outcome.created) {
            removeLeftover(path);
        }
        std::rethrow_exception(outcome.failure);
    }
    co_return path;
}

} // namespace quorvane
