/*
 * Resamples and downmixes microphone blocks with libswresample and measures their loudness. The
 * constructor settles on one of three outcomes: invalid, pass-through for input that already
 * matches, or a configured resampler. Conversion follows that choice and accepts only blocks of
 * the format given at construction. Samples the resampler holds back come out with later blocks,
 * so blocks must be passed in stream order. Measuring levels is separate and keeps no state.
 */
#include "voice/Pcm16kConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// Lower bound before a logarithm is taken, since log10(0) is minus infinity; 20 × log10(1e-7) is
// -140 dB.
constexpr double silenceFloor = 0.0000001;

} // namespace

Pcm16kConverter::Pcm16kConverter(AudioInputFormat input) : m_input(input) {
    // A NaN rate fails the first test. The upper bounds keep the casts to int below in range.
    if (!(input.sampleRate > 0) || input.channelCount == 0 || input.sampleRate > 1'000'000 ||
        input.channelCount > 64) {
        return;
    }
    if (input.sampleFormat == AudioSampleFormat::int16 && input.sampleRate == targetSampleRate &&
        input.channelCount == 1) {
        m_isPassThrough = true;
        m_isValid = true;
        return;
    }
    AVChannelLayout inputLayout;
    av_channel_layout_default(&inputLayout, static_cast<int>(input.channelCount));
    AVChannelLayout outputLayout = AV_CHANNEL_LAYOUT_MONO;
    const AVSampleFormat inputFormat =
        input.sampleFormat == AudioSampleFormat::float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    const int result =
        swr_alloc_set_opts2(&m_resampler, &outputLayout, AV_SAMPLE_FMT_S16, targetSampleRate, &inputLayout,
                            inputFormat, static_cast<int>(input.sampleRate), 0, nullptr);
    // The resampler has its own copy of the layout, so this one is released whether or not the
    // call worked.
    av_channel_layout_uninit(&inputLayout);
    if (result < 0 || !m_resampler || swr_init(m_resampler) < 0) {
        // swr_free also sets the pointer to null, so the destructor can call it again without
        // effect.
        swr_free(&m_resampler);
        return;
    }
    m_isValid = true;
}

Pcm16kConverter::~Pcm16kConverter() {
    swr_free(&m_resampler);
}

std::int64_t Pcm16kConverter::outputCapacity(double inputRate, std::int64_t frames) {
    if (!(inputRate > 0) || frames < 0) {
        return 0;
    }
    // 480 frames at 48,000 Hz give 160 + 32 = 192; a fraction is cut off.
    return static_cast<std::int64_t>(
        static_cast<std::uint32_t>(targetSampleRate / inputRate * double(frames) + 32));
}

std::optional<QByteArray> Pcm16kConverter::convert(const AudioBlock& block) {
    if (!m_isValid || !block.data || block.frameCount <= 0 || !(block.format == m_input)) {
        return std::nullopt;
    }
    if (m_isPassThrough) {
        // Two bytes per mono frame. QByteArray copies them, so the result does not depend on the
        // block's buffer.
        return QByteArray(static_cast<const char*>(block.data), qsizetype(block.frameCount * 2));
    }
    const std::int64_t capacity = outputCapacity(m_input.sampleRate, block.frameCount);
    QByteArray output(qsizetype(capacity * 2), Qt::Uninitialized);
    auto* out = reinterpret_cast<std::uint8_t*>(output.data());
    const auto* in = static_cast<const std::uint8_t*>(block.data);
    // Capacity is counted in samples here, but in bytes for the buffer above.
    const int converted =
        swr_convert(m_resampler, &out, static_cast<int>(capacity), &in, static_cast<int>(block.frameCount));
    if (converted < 0) {
        return std::nullopt;
    }
    // Cuts off the part that was not written. Zero converted frames give an empty array, not
    // nullopt.
    output.truncate(qsizetype(converted) * 2);
    return output;
}

AudioLevels Pcm16kConverter::levels(const AudioBlock& block) {
    AudioLevels levels;
    if (block.frameCount <= 0 || !block.data || block.format.channelCount == 0) {
        return levels;
    }
    // Samples are interleaved, so in stereo this step visits indices 0, 2, 4 and stays on channel
    // 0.
    const std::size_t stride = block.format.channelCount;
    double sumOfSquares = 0;
    double peak = 0;
    if (block.format.sampleFormat == AudioSampleFormat::float32) {
        const float* samples = block.floats();
        for (std::int64_t frame = 0; frame < block.frameCount; ++frame) {
            const double value = samples[std::size_t(frame) * stride];
            sumOfSquares += value * value;
            peak = std::max(peak, std::abs(value));
        }
    } else {
        const std::int16_t* samples = block.int16s();
        for (std::int64_t frame = 0; frame < block.frameCount; ++frame) {
            // Brings 16-bit samples to the float scale: -32768 becomes -1.0.
            const double value = samples[std::size_t(frame) * stride] / 32768.0;
            sumOfSquares += value * value;
            peak = std::max(peak, std::abs(value));
        }
    }
    const double rms = std::sqrt(sumOfSquares / double(block.frameCount));
    levels.peakPower = float(20 * std::log10(std::max(peak, silenceFloor)));
    levels.averagePower = rms <= silenceFloor ? -140.0f : float(20 * std::log10(rms));
    return levels;
}

} // namespace quorvane
