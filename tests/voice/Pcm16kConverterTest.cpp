// Levels and the 16 kHz conversion of single blocks.
#include "voice/Pcm16kConverter.h"

#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace quorvane {
namespace {

// Levels are decibels relative to full scale. A half-scale signal gives 20 x log10(0.5) = -6.02,
// and because these samples all have the same magnitude, average and peak agree.
TEST(Pcm16kConverterTest, LevelsOfChannelZero) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::uint32_t channels;
        float average;
        float peak;
    };
    const std::vector<Case> cases = {
        {"digital silence", std::vector<float>(1024, 0.0f), 1, -140, -140},
        {"full scale square", std::vector<float>{1, -1, 1, -1}, 1, 0, 0},
        {"half scale, loud second channel ignored", std::vector<float>{0.5f, 1, -0.5f, 1}, 2, -6.0206f,
         -6.0206f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AudioBlock block{c.samples.data(),
                               std::int64_t(c.samples.size() / c.channels),
                               {48000, c.channels, AudioSampleFormat::float32}};
        const AudioLevels levels = Pcm16kConverter::levels(block);
        EXPECT_NEAR(levels.averagePower, c.average, 0.01);
        EXPECT_NEAR(levels.peakPower, c.peak, 0.01);
    }
    // With no frames the null pointer must not be read. The result of -160 differs from the -140
    // of real digital silence, so the two can be told apart.
    const AudioBlock empty{nullptr, 0, {48000, 1, AudioSampleFormat::float32}};
    EXPECT_EQ(Pcm16kConverter::levels(empty).averagePower, -160);
    EXPECT_EQ(Pcm16kConverter::levels(empty).peakPower, -160);
    // Integer samples are scaled by 32768, so 8192 is a quarter of full scale, or -12.04 dB.
    const std::vector<std::int16_t> quarter(256, 8192);
    const AudioBlock int16Block{quarter.data(), 256, {16000, 1, AudioSampleFormat::int16}};
    EXPECT_NEAR(Pcm16kConverter::levels(int16Block).peakPower, -12.04, 0.01);
}

TEST(Pcm16kConverterTest, OutputCapacityAllowsForTheResamplerDelay) {
    // The capacity is the whole part of frames x 16000 / rate, plus 32 spare: 341 + 32 = 373 here,
    // 371 + 32 = 403 and 1024 + 32 = 1056 below.
    EXPECT_EQ(Pcm16kConverter::outputCapacity(48000, 1024), 373);
    EXPECT_EQ(Pcm16kConverter::outputCapacity(44100, 1024), 403);
    EXPECT_EQ(Pcm16kConverter::outputCapacity(16000, 1024), 1056);
}

TEST(Pcm16kConverterTest, SixteenKilohertzMonoPassesThroughUnchanged) {
    const AudioInputFormat format{16000, 1, AudioSampleFormat::int16};
    Pcm16kConverter converter(format);
    ASSERT_TRUE(converter.isPassThrough());
    std::vector<std::int16_t> samples(1024);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Runs from -9000 to 22713, so it fits 16 bits and covers both signs. Nearly every sample
        // differs from its neighbours, which would expose shifted, swapped or rescaled data.
        samples[i] = std::int16_t(i * 31 - 9000);
    }
    const auto out = converter.convert({samples.data(), 1024, format});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, QByteArray(reinterpret_cast<const char*>(samples.data()), 2048));
}

TEST(Pcm16kConverterTest, ConvertsBlocksContinuously) {
    const AudioInputFormat format{48000, 2, AudioSampleFormat::float32};
    Pcm16kConverter converter(format);
    ASSERT_TRUE(converter.isValid());
    EXPECT_FALSE(converter.isPassThrough());
    std::vector<float> block(2048);
    double phase = 0;
    qsizetype total = 0;
    for (int n = 0; n < 30; ++n) {
        for (int frame = 0; frame < 1024; ++frame) {
            // Both channels carry the same 1 kHz tone. The phase runs on from block to block, so
            // the input has no jump at the seams.
            block[std::size_t(frame) * 2] = block[std::size_t(frame) * 2 + 1] = float(0.5 * std::sin(phase));
            phase += 2 * M_PI * 1000 / 48000;
        }
        // The same converter takes all the blocks, since the resampler holds back some input and
        // releases it with later ones.
        const auto out = converter.convert({block.data(), 1024, format});
        ASSERT_TRUE(out.has_value());
        // Capacity counts samples, while size() counts bytes of 16-bit mono: at most 373 x 2 =
        // 746.
        EXPECT_LE(out->size(), Pcm16kConverter::outputCapacity(48000, 1024) * 2);
        total += out->size() / 2;
    }
    // A third of 30 x 1024 frames, less the resampler's start-up delay.
    EXPECT_NEAR(double(total), 30 * 1024 / 3.0, 40);

    // A block in another format than the converter's is refused, not misread.
    EXPECT_FALSE(converter.convert({block.data(), 512, {48000, 1, AudioSampleFormat::float32}}).has_value());
    // A rate or channel count of zero still constructs an object, but one that reports itself
    // invalid, so callers must ask before converting.
    EXPECT_FALSE(Pcm16kConverter({0, 2, AudioSampleFormat::float32}).isValid());
    EXPECT_FALSE(Pcm16kConverter({48000, 0, AudioSampleFormat::float32}).isValid());
}

} // namespace
} // namespace quorvane
