// The AAC encoder module: FFmpeg's native "aac" encoder and its mp4 muxer behind the function
// table of AacEncoderModuleApi.h. No Qt and no exception leaves this file.
#include "ai/aacmodule/AacEncoderModuleApi.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

// Stands in when the opened encoder reports a frame_size of 0.
constexpr int defaultFrameSamples = 1'024;

// Thrown by the helpers below and turned into a status and a reason by encodeEntry; fileErrno
// stays 0 unless a write to the caller's descriptor failed.
struct Failure {
    QuorvaneAacStatus status;
    std::string reason;
    int fileErrno = 0;
};

// Joins the failed step and FFmpeg's text for the code, so AVERROR(EINVAL) from avcodec_open2
// reads "avcodec_open2: Invalid argument".
[[noreturn]] void fail(const char* step, int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    throw Failure{QUORVANE_AAC_ENCODER_FAILED, std::string(step) + ": " + buffer};
}

// The caller's file; the muxer reaches it through these callbacks and seeks back to finish the
// header, so FFmpeg never opens or truncates a path itself.
struct OutputFile {
    // Borrowed from the request: nothing here closes it, not even ~Encoder.
    int fd = -1;
    // The errno of a failed write, kept because FFmpeg buffers output and may report the failure
    // at a later call, or from avio_flush not at all.
    int error = 0;

    static int writePacket(void* opaque, uint8_t* data, int size) {
        auto* self = static_cast<OutputFile*>(opaque);
        int written = 0;
        // write() may take fewer bytes than asked, so the loop continues from what was taken:
        // 32768 asked and 20000 written leaves 12768 for the next round.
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
        // With AVSEEK_SIZE the muxer asks for the file's size and expects the position to stay
        // where it is.
        if (whence & AVSEEK_SIZE) {
            struct stat info {};
            if (::fstat(self->fd, &info) != 0) {
                return AVERROR(errno);
            }
            return info.st_size;
        }
        // AVSEEK_FORCE is an FFmpeg flag that lseek doesn't know, so it is masked out of whence
        // first.
        const auto result = ::lseek(self->fd, offset, whence & ~AVSEEK_FORCE);
        return result < 0 ? AVERROR(errno) : result;
    }
};

// Owns the FFmpeg objects of one run. The pointers start out null and the free calls accept that,
// so a throw at any step of encode() releases just what exists by then. The stream belongs to the
// format context and has no free call of its own.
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
        // With custom I/O, avformat_free_context leaves pb alone, so it is freed here. The buffer
        // is reached through io->buffer because FFmpeg may have replaced the one that encode()
        // allocated.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // A write error of our own callbacks outranks the muxer's echo of it.
    [[noreturn]] void failWriting(const char* step, int code) {
        if (file.error != 0) {
            throw Failure{QUORVANE_AAC_FILE_FAILED, std::strerror(file.error), file.error};
        }
        fail(step, code);
    }

    // Sends everything the encoder has ready to the muxer.
    void drain() {
        for (;;) {
            // EAGAIN means the encoder wants another frame first; EOF comes once the null frame
            // has flushed it. Both end the drain normally.
            const int received = avcodec_receive_packet(codec, packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return;
            }
            if (received < 0) {
                fail("avcodec_receive_packet", received);
            }
            // avformat_write_header may change the stream's time base, so timestamps are converted
            // from the codec's. With 1/16000 in the codec and 1/48000 in the stream, 1024 would
            // become 3072.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, which is why one AVPacket
            // serves the whole run.
            const int written = av_interleaved_write_frame(format, packet);
            if (written < 0) {
                failWriting("av_interleaved_write_frame", written);
            }
        }
    }
};

// Runs the whole conversion: muxer, custom I/O, codec, header, frames, flush, trailer. It relies
// on encodeEntry having checked the request, and reports every failure by throwing Failure.
void encode(const QuorvaneAacRequest& request) {
    // Throws instead of returning a flag, so a cancelled run unwinds through ~Encoder like a
    // failed one. The callback is optional and is asked before each frame and once before the
    // flush.
    auto checkCancelled = [&] {
        if (request.is_cancelled && request.is_cancelled(request.context)) {
            throw Failure{QUORVANE_AAC_CANCELLED, "cancelled"};
        }
    };
    Encoder e;
    e.file.fd = request.fd;

    // The program writes no log lines of its own, and the encoder's statistics are not ours to print.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!aac) {
        throw Failure{QUORVANE_AAC_ENCODER_FAILED, "the AAC encoder is not available"};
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
    // The context keeps the address of e.file as its opaque pointer, so e must stay where it is
    // while io is in use. The 1 opens it for writing, hence no read callback.
    e.io = avio_alloc_context(ioBuffer, ioBufferSize, 1, &e.file, nullptr, &OutputFile::writePacket,
                              &OutputFile::seek);
    if (!e.io) {
        // ~Encoder reaches the buffer only through io, which doesn't exist here, so it is freed by
        // hand.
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
    e.codec->sample_rate = request.sample_rate;
    e.codec->bit_rate = request.bit_rate;
    // One tick per sample, which lets the loop below use the sample offset as the pts.
    e.codec->time_base = AVRational{1, request.sample_rate};
    av_channel_layout_default(&e.codec->ch_layout, 1);
    // Mp4 stores the codec's configuration in its header, not in the packets. The flag has to be
    // set before avcodec_open2, which produces that configuration.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER) {
        e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    // The "fast" coder: the user waits for this file before the fallback upload starts, and it
    // encodes speech at this bit rate faster than the default coder (bench/ai) with the same
    // levels on decoding (tests/ai).
    AVDictionary* codecOptions = nullptr;
    av_dict_set(&codecOptions, "aac_coder", "fast", 0);
    status = avcodec_open2(e.codec, aac, &codecOptions);
    // avcodec_open2 leaves the options it didn't use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&codecOptions);
    if (status < 0) {
        fail("avcodec_open2", status);
    }
    // Must follow avcodec_open2, since the extradata copied here is filled in when the codec
    // opens.
    if ((status = avcodec_parameters_from_context(e.stream->codecpar, e.codec)) < 0) {
        fail("avcodec_parameters_from_context", status);
    }
    e.stream->time_base = e.codec->time_base;
    if ((status = avformat_write_header(e.format, nullptr)) < 0) {
        e.failWriting("avformat_write_header", status);
    }

    // The native encoder takes frames of exactly frame_size samples; only the last may be shorter.
    const int frameSize = e.codec->frame_size > 0 ? e.codec->frame_size : defaultFrameSamples;
    const bool shortLastFrame = (aac->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.frame || !e.packet) {
        fail("av_frame_alloc", AVERROR(ENOMEM));
    }
    e.frame->format = AV_SAMPLE_FMT_FLTP;
    e.frame->sample_rate = request.sample_rate;
    // av_frame_get_buffer sizes the buffer from these fields, so nb_samples has to be a full frame
    // here even though the last frame may set it lower.
    e.frame->nb_samples = frameSize;
    av_channel_layout_default(&e.frame->ch_layout, 1);
    if ((status = av_frame_get_buffer(e.frame, 0)) < 0) {
        fail("av_frame_get_buffer", status);
    }

    const unsigned char* bytes = request.pcm;
    const auto totalSamples = static_cast<int64_t>(request.pcm_bytes / 2);
    // With frames of 1024, 2500 samples give offsets 0, 1024 and 2048 with counts 1024, 1024 and
    // 452.
    for (int64_t offset = 0; offset < totalSamples; offset += frameSize) {
        checkCancelled();
        // The encoder may still hold a reference to the previous data; this gives the frame a
        // buffer of its own before samples are overwritten.
        if ((status = av_frame_make_writable(e.frame)) < 0) {
            fail("av_frame_make_writable", status);
        }
        const int count = static_cast<int>(std::min<int64_t>(frameSize, totalSamples - offset));
        auto* samples = reinterpret_cast<float*>(e.frame->data[0]);
        for (int i = 0; i < count; ++i) {
            const int64_t at = (offset + i) * 2;
            // Joins two little-endian bytes whatever the host's byte order or the buffer's
            // alignment. Bytes 00 80 give 0x8000, that is -32768 and -1.0 after scaling; FF 7F
            // gives 32767, just under 1.0.
            const auto value = static_cast<int16_t>(static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
            samples[i] = static_cast<float>(value) / 32768.0f;
        }
        int frameLength = count;
        // An encoder without the short-frame capability gets silence up to a full frame: a count
        // of 452 is followed by 572 zeros, which also clears samples left from the previous frame.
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
    // A null frame starts the flush; the drain after it collects the packets that the encoder was
    // still holding back.
    if ((status = avcodec_send_frame(e.codec, nullptr)) < 0) {
        fail("avcodec_send_frame", status);
    }
    e.drain();
    if ((status = av_write_trailer(e.format)) < 0) {
        e.failWriting("av_write_trailer", status);
    }
    // avio_flush returns nothing, so an error while writing the last buffered bytes shows only in
    // file.error.
    avio_flush(e.io);
    if (e.file.error != 0) {
        throw Failure{QUORVANE_AAC_FILE_FAILED, std::strerror(e.file.error), e.file.error};
    }
}

// The table's entry point. It clears the result first, so a successful call leaves errno 0 and an
// empty reason, and it turns every exception into a status because none may cross the C interface.
QuorvaneAacStatus encodeEntry(const QuorvaneAacRequest* request, QuorvaneAacResult* result) {
    result->file_errno = 0;
    result->reason[0] = '\0';
    if (!request->pcm || request->pcm_bytes == 0 || request->pcm_bytes % 2 != 0 ||
        request->sample_rate <= 0) {
        std::snprintf(result->reason, sizeof result->reason, "the audio must hold whole 16-bit samples");
        return QUORVANE_AAC_ENCODER_FAILED;
    }
    try {
        encode(*request);
    } catch (const Failure& failure) {
        result->file_errno = failure.fileErrno;
        // The "%s" keeps percent signs in the reason literal, and snprintf cuts a long text to the
        // field and terminates it.
        std::snprintf(result->reason, sizeof result->reason, "%s", failure.reason.c_str());
        return failure.status;
    } catch (...) {
        std::snprintf(result->reason, sizeof result->reason, "the encoder ran out of memory");
        return QUORVANE_AAC_ENCODER_FAILED;
    }
    return QUORVANE_AAC_OK;
}

constexpr QuorvaneAacModule module{QUORVANE_AAC_MODULE_VERSION, sizeof(QuorvaneAacModule), &encodeEntry};

} // namespace

// C linkage keeps the symbol's name unmangled for a lookup by name. The table is static, so the
// caller must not free it, and the pointer holds while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const QuorvaneAacModule* quorvane_aac_module(void) {
    return &module;
}
