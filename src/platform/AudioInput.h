#pragma once

// A record stream from one input device of the audio server, in the device's own sample rate
// and channel count, handed on in blocks of an exact frame count.
//
// Threads: start() and stop() block briefly and are called from one thread at a time (the
// audio capture's serial queue), never from the thread that delivers the blocks. Blocks and the
// interruption notice arrive on the audio server's delivery thread; handlers must not wait for
// other threads. After stop() returns no handler runs any more.
// Errors: start() throws AudioInputError. A stream that dies later (its device was removed)
// is reported once through `onInterrupted`; the stream never moves to another device.
// Ownership: one instance per capture, owned by its user.

#include "core/Error.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace quorvane {

enum class AudioSampleFormat : std::uint8_t { float32, int16 };

struct AudioInputFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    AudioSampleFormat sampleFormat = AudioSampleFormat::float32;

    bool operator==(const AudioInputFormat&) const = default;
};

// Interleaved samples of `frameCount` frames in `format`; valid only during the call.
struct AudioBlock {
    const void* data = nullptr;
    std::int64_t frameCount = 0;
    AudioInputFormat format;

    const float* floats() const { return static_cast<const float*>(data); }
    const std::int16_t* int16s() const { return static_cast<const std::int16_t*>(data); }
};

class AudioInputError final : public Error {
public:
    enum class Code : std::uint8_t { serverUnavailable, deviceUnavailable, unusableFormat, streamFailed };
    AudioInputError(Code code, QString detail) : m_code(code), m_detail(std::move(detail)) {}
    Code code() const { return m_code; }
    // What the server said, for diagnostics; never user text or secrets.
    const QString& detail() const { return m_detail; }
    QString localizedDescription() const override { return m_detail; }

private:
    Code m_code;
    QString m_detail;
};

class AudioInput {
public:
    using BlockHandler = std::function<void(const AudioBlock&)>;
    using InterruptionHandler = std::function<void(const QString& reason)>;

    virtual ~AudioInput() = default;

    // Opens a record stream on the device `uid` (MicrophoneDevice::uid) in its own format and
    // returns that format. Any stream of this instance is stopped first.
    virtual AudioInputFormat start(const QString& uid, int framesPerBlock, BlockHandler onBlock,
                                   InterruptionHandler onInterrupted) = 0;
    // Ends the stream (harmless when none runs).
    virtual void stop() = 0;
};

} // namespace quorvane
