/*
 * Records from one named PulseAudio source and hands the sound on in blocks of a fixed byte size.
 * start() runs on the caller's thread: it connects, asks the source for its format, opens a stream
 * and sleeps until that is ready. From then on libpulse calls onRead on the loop thread, where
 * fragments of any length gather in pending and deliverBlocks() cuts them up. Both threads share
 * State under the loop's lock, which start() and stop() take and callbacks already have.
 */
#include "platform/linux/PulseAudioInput.h"

#include "platform/linux/PulseConnection.h"

#include <cstring>
#include <vector>

namespace quorvane {

struct PulseAudioInput::State {
    PulseConnection connection{QStringLiteral("Quorvane voice input")};
    pa_stream* stream = nullptr;
    BlockHandler onBlock;
    InterruptionHandler onInterrupted;
    AudioInputFormat format;
    // Frame size times framesPerBlock. It must be above zero before data arrives, or the loop in
    // deliverBlocks() would not end; start() refuses a frame count of zero or less.
    std::size_t blockBytes = 0;
    std::int64_t framesPerBlock = 0;
    std::vector<char> pending;
    bool interrupted = false;

    static void onRead(pa_stream* stream, std::size_t, void* userdata);
    static void onStreamState(pa_stream* stream, void* userdata);

    // With blockBytes 1920 and 4500 bytes pending, blocks start at 0 and 1920, and the last 660
    // bytes move to the front to wait for more. A block points into pending, so its data holds
    // only during the handler's call. The handler runs on the loop thread and must not call
    // start() or stop(), which take the lock.
    void deliverBlocks() {
        std::size_t offset = 0;
        while (pending.size() - offset >= blockBytes) {
            AudioBlock block;
            block.data = pending.data() + offset;
            block.frameCount = framesPerBlock;
            block.format = format;
            if (onBlock) {
                onBlock(block);
            }
            offset += blockBytes;
        }
        if (offset > 0) {
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(offset));
        }
    }

    void closeStream() {
        if (!stream) {
            return;
        }
        // The callbacks go first, so that a stream we close ourselves is not reported as an
        // interruption.
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
        pending.clear();
    }
};

void PulseAudioInput::State::onRead(pa_stream* stream, std::size_t, void* userdata) {
    auto* state = static_cast<State*>(userdata);
    // One call may find several fragments. On an error the readable size is the largest size_t,
    // which passes this test; the failing peek then ends the loop.
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            break;
        }
        const std::size_t old = state->pending.size();
        state->pending.resize(old + bytes);
        if (data) {
            std::memcpy(state->pending.data() + old, data, bytes);
        } else {
            // A hole in the stream: the time passed, so it counts as silence.
            std::memset(state->pending.data() + old, 0, bytes);
        }
        pa_stream_drop(stream);
    }
    state->deliverBlocks();
}

void PulseAudioInput::State::onStreamState(pa_stream* stream, void* userdata) {
    auto* state = static_cast<State*>(userdata);
    const pa_stream_state_t streamState = pa_stream_get_state(stream);
    // Signalled on each change, since start() sleeps until the stream is ready or has failed.
    state->connection.signal();
    if ((streamState == PA_STREAM_FAILED || streamState == PA_STREAM_TERMINATED) && !state->interrupted &&
        state->onInterrupted) {
        // Set before the call, so that a stream which fails and then terminates is reported once.
        state->interrupted = true;
        const char* reason = pa_strerror(pa_context_errno(pa_stream_get_context(stream)));
        state->onInterrupted(QString::fromUtf8(reason ? reason : "stream ended"));
    }
}

namespace {

struct SourceSpec {
    PulseConnection* connection = nullptr;
    bool found = false;
    pa_sample_spec spec{};
    pa_channel_map map{};
};

// Called with the source's details and then with a positive eol; an unknown name brings only a
// negative eol, which leaves found false.
void readSourceSpec(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* result = static_cast<SourceSpec*>(userdata);
    if (eol) {
        result->connection->signal();
        return;
    }
    if (info) {
        result->found = true;
        result->spec = info->sample_spec;
        result->map = info->channel_map;
    }
}

} // namespace

PulseAudioInput::PulseAudioInput() : m_state(std::make_unique<State>()) {}

PulseAudioInput::~PulseAudioInput() {
    stop();
}

AudioInputFormat PulseAudioInput::start(const QString& uid, int framesPerBlock, BlockHandler onBlock,
                                        InterruptionHandler onInterrupted) {
    State& state = *m_state;
    PulseConnection::Lock lock(state.connection);
    // An earlier recording ends here even when the new start is refused below. Each throw leaves
    // no stream and no handlers.
    state.closeStream();
    state.onBlock = nullptr;
    state.onInterrupted = nullptr;
    if (framesPerBlock <= 0) {
        throw AudioInputError(AudioInputError::Code::unusableFormat, QStringLiteral("no block size"));
    }
    if (!state.connection.connect()) {
        throw AudioInputError(AudioInputError::Code::serverUnavailable,
                              QStringLiteral("the sound server cannot be reached"));
    }
    const QByteArray name = uid.toUtf8();
    SourceSpec source{&state.connection};
    // The callback writes into a local variable, which works because wait() returns only once the
    // operation has ended. A failed query needs no test of its own, as found stays false.
    state.connection.wait(pa_context_get_source_info_by_name(state.connection.context(), name.constData(),
                                                             readSourceSpec, &source));
    if (!source.found) {
        throw AudioInputError(AudioInputError::Code::deviceUnavailable, QStringLiteral("no source ") + uid);
    }
    if (source.spec.rate == 0 || source.spec.channels == 0) {
        throw AudioInputError(AudioInputError::Code::unusableFormat,
                              QStringLiteral("source without a format"));
    }

    AudioInputFormat format;
    format.sampleRate = source.spec.rate;
    format.channelCount = source.spec.channels;
    pa_sample_spec spec{};
    spec.rate = source.spec.rate;
    spec.channels = source.spec.channels;
    // A 16000 Hz mono S16LE source is taken as it is; a 48000 Hz stereo S16LE one becomes float at
    // the same rate and channel count.
    const bool isTarget =
        source.spec.format == PA_SAMPLE_S16LE && source.spec.rate == 16000 && source.spec.channels == 1;
    format.sampleFormat = isTarget ? AudioSampleFormat::int16 : AudioSampleFormat::float32;
    spec.format = isTarget ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE;
    if (!pa_sample_spec_valid(&spec)) {
        throw AudioInputError(AudioInputError::Code::unusableFormat,
                              QStringLiteral("unsupported source format"));
    }
    // A null map lets libpulse choose its default for the channel count; a map with another count
    // would make pa_stream_new fail.
    const pa_channel_map* map =
        pa_channel_map_valid(&source.map) && source.map.channels == spec.channels ? &source.map : nullptr;

    state.stream = pa_stream_new(state.connection.context(), "Voice input", &spec, map);
    if (!state.stream) {
        throw AudioInputError(AudioInputError::Code::streamFailed,
                              QStringLiteral("cannot make a record stream"));
    }
    state.format = format;
    state.framesPerBlock = framesPerBlock;
    state.blockBytes = pa_frame_size(&spec) * static_cast<std::size_t>(framesPerBlock);
    state.pending.clear();
    state.pending.reserve(state.blockBytes * 4);
    state.interrupted = false;
    pa_stream_set_state_callback(state.stream, State::onStreamState, &state);
    pa_stream_set_read_callback(state.stream, State::onRead, &state);

    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // One block per fragment keeps the delay to the level display at about one block.
    attributes.fragsize = static_cast<std::uint32_t>(state.blockBytes);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(state.stream, name.constData(), &attributes, flags) < 0) {
        state.closeStream();
        throw AudioInputError(AudioInputError::Code::streamFailed,
                              QStringLiteral("cannot open the record stream"));
    }
    // The state is read before each sleep, as it may have changed already and other callbacks
    // signal too. Sleeping releases the lock, without which onStreamState could not run.
    for (;;) {
        const pa_stream_state_t streamState = pa_stream_get_state(state.stream);
        if (streamState == PA_STREAM_READY) {
            break;
        }
        if (!PA_STREAM_IS_GOOD(streamState)) {
            // Read before closeStream(), whose calls can change the context's last error.
            const QString reason =
                QString::fromUtf8(pa_strerror(pa_context_errno(state.connection.context())));
            state.closeStream();
            throw AudioInputError(AudioInputError::Code::streamFailed, reason);
        }
        state.connection.waitForSignal();
    }
    // Handlers only now: a failure while opening is the start's error, not an interruption.
    state.onBlock = std::move(onBlock);
    state.onInterrupted = std::move(onInterrupted);
    return format;
}

void PulseAudioInput::stop() {
    State& state = *m_state;
    PulseConnection::Lock lock(state.connection);
    // While we hold the lock no callback is running, and once they are removed none follows, so no
    // handler runs after stop() returns. The connection stays up for the next start().
    state.closeStream();
    state.onBlock = nullptr;
    state.onInterrupted = nullptr;
}

} // namespace quorvane
