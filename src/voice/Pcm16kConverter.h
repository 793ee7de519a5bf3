#pragma once

// Turns blocks of microphone audio (any rate and channel count, float or 16-bit) into the
// voice format of the program: signed 16-bit little-endian, one channel, 16,000 samples per
// second; and measures a block's level. One converter serves all blocks of one stream in
// turn, keeping the resampler's state between them, so the output is continuous.
//
// Threads: one converter is used by one thread at a time (the audio delivery thread); the
// level functions are pure. Errors: none thrown; an unusable format makes an invalid
// converter, a failed conversion gives no samples.

#include "platform/AudioInput.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

struct SwrContext;

namespace quorvane {

struct AudioLevels {
    // dB relative to full scale: 20 log10(rms), -140 for silence; -160 for an empty block.
    float averagePower = -160;
    float peakPower = -160;
};

class Pcm16kConverter {
public:
    static constexpr int targetSampleRate = 16000;

    explicit Pcm16kConverter(AudioInputFormat input);
    ~Pcm16kConverter();
    Pcm16kConverter(const Pcm16kConverter&) = delete;
    Pcm16kConverter& operator=(const Pcm16kConverter&) = delete;

    bool isValid() const { return m_isValid; }
    // True when blocks are handed on unchanged (they already are 16 kHz mono 16-bit).
    bool isPassThrough() const { return m_isPassThrough; }

    // The samples of `block` in the voice format; none when the block's format is not the
    // converter's or the conversion failed. May be empty while the resampler fills up.
    std::optional<QByteArray> convert(const AudioBlock& block);

    // Output frames a block of `frames` frames at `inputRate` may give: 16000 / rate x frames,
    // plus 32 frames of the resampler's delay.
    static std::int64_t outputCapacity(double inputRate, std::int64_t frames);

    // Channel 0 only.
    static AudioLevels levels(const AudioBlock& block);

private:
    AudioInputFormat m_input;
    SwrContext* m_resampler = nullptr;
    bool m_isValid = false;
    bool m_isPassThrough = false;
};

} // namespace quorvane
