// The waveform's smoothing and bar heights.
#include "panel/ui/VoiceInputWaveform.h"

#include "ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvane;

namespace {

// Steps the follower in frames of `frame` seconds for `duration` seconds.
double run(VoiceInputLevelFollower& follower, double target, double& time, double duration,
           double frame = 1.0 / 60) {
    // Starting from the current value makes a run of zero frames return the level unchanged.
    double value = follower.current();
    // Rounding matters: a quotient such as 0.05 / 0.01 can come out just under a whole number, and
    // cutting it off would lose a frame.
    const int frames = static_cast<int>(std::lround(duration / frame));
    for (int i = 0; i < frames; ++i) {
        // The caller's clock is moved on, so runs that follow each other continue on one timeline.
        time += frame;
        value = follower.step(target, time);
    }
    return value;
}

} // namespace

// The level closes in exponentially, with a time constant of 0.05 s rising and 0.22 s falling.
// After one constant it has risen to about 0.632, or fallen to about 0.368. Small steps multiply
// up to the same result as one long step, so the frame length does not matter.
TEST(VoiceInputLevelFollowerTest, RisesFastFallsSlowly) {
    VoiceInputLevelFollower follower;
    double time = 100.0;
    EXPECT_EQ(follower.step(1.0, time), 0.0); // the first step has no time to move
    EXPECT_NEAR(run(follower, 1.0, time, 0.05, 0.01), 1 - std::exp(-1.0), 1e-9);
    run(follower, 1.0, time, 2.0);
    EXPECT_NEAR(follower.current(), 1.0, 1e-9);
    EXPECT_NEAR(run(follower, 0.0, time, 0.22, 0.01), std::exp(-1.0), 1e-9);
}

TEST(VoiceInputLevelFollowerTest, GapsAreCappedAndBackwardsClocksAddNothing) {
    struct Case {
        const char* name;
        double gap;
        double expected;
    };
    const std::vector<Case> cases = {
        {"two-second gap advances 0.1 s only", 2.0, 1 - std::exp(-0.1 / 0.05)},
        {"clock going backwards", -1.0, 0.0},
        {"same time", 0.0, 0.0},
        {"short frame", 0.02, 1 - std::exp(-0.02 / 0.05)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceInputLevelFollower follower;
        // The first step only sets the clock and leaves the level at 0, so the second step alone
        // shows what the gap does.
        follower.step(1.0, 50.0);
        EXPECT_NEAR(follower.step(1.0, 50.0 + c.gap), c.expected, 1e-12);
    }
}

TEST(VoiceInputLevelFollowerTest, TargetsOutsideTheRangeAreClamped) {
    VoiceInputLevelFollower follower;
    double time = 0.0;
    follower.step(5.0, time);
    run(follower, 5.0, time, 3.0);
    EXPECT_NEAR(follower.current(), 1.0, 1e-9);
    run(follower, -3.0, time, 5.0);
    EXPECT_NEAR(follower.current(), 0.0, 1e-9);
    // The tolerance above would let a tiny negative level through; this does not.
    EXPECT_GE(follower.current(), 0.0);
    // The clock moves on by 0.05 s, so the step has time to act and a NaN target could reach the
    // stored level.
    follower.step(std::nan(""), time + 0.05);
    EXPECT_TRUE(std::isfinite(follower.current()));
}

TEST(VoiceInputWaveformTest, BarAmplitudeRanges) {
    struct Range {
        int index;
        double low;
        double high;
    };
    // Bar 5 is the middle of the eleven; the outer bars reach only 40% of its height.
    const std::vector<Range> ranges = {{5, 0.1, 1.0}, {0, 0.04, 0.4}, {10, 0.04, 0.4}};
    for (const auto& range : ranges) {
        SCOPED_TRACE(range.index);
        // Both start outside any possible amplitude, so the first sample replaces them.
        double minimum = 10;
        double maximum = -10;
        for (int i = 0; i < 200000; ++i) {
            const double amplitude = VoiceInputWaveform::barAmplitude(range.index, i * 0.001, 1.0);
            minimum = std::min(minimum, amplitude);
            maximum = std::max(maximum, amplitude);
        }
        EXPECT_GE(minimum, range.low - 1e-9);
        EXPECT_LE(maximum, range.high + 1e-9);
        // Staying within the limits is not enough: over the 200 s sampled, each bar must also come
        // within 0.02 of both ends of its range.
        EXPECT_LT(minimum, range.low + 0.02);
        EXPECT_GT(maximum, range.high - 0.02);
    }
    for (int i = 0; i < VoiceInputWaveform::barCount; ++i) {
        EXPECT_EQ(VoiceInputWaveform::barAmplitude(i, 12.3, 0.0), 0.0);
    }
}

TEST(VoiceInputWaveformTest, MetricsAtThreeQuarters) {
    test::ComponentEnvironment env;
    VoiceInputWaveform waveform(env.look, 0, false, {}, 0.75);
    EXPECT_EQ(waveform.sizeHint(), QSize(39, 20)); // 11 bars and 10 gaps; tallest bar 19.5
    // The bars are painted centred: at rest they are 3m dots at opacity 0.36.
    waveform.resize(57, 24);
    QImage image(waveform.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    waveform.render(&image);
    int inkRows = 0;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width(); ++x) {
            ink = ink || qAlpha(image.pixel(x, y)) > 0;
        }
        inkRows += ink ? 1 : 0;
    }
    // A dot is 3 * 0.75 = 2.25 high. Centred on 12 it spans 10.875 to 13.125, which touches four
    // pixel rows.
    EXPECT_LE(inkRows, 4);
    EXPECT_EQ(qAlpha(image.pixel(7, 12)), 0);  // left of the row, which starts at (57 - 39) / 2 = 9
    EXPECT_GT(qAlpha(image.pixel(28, 12)), 0); // the middle bar
}

TEST(VoiceInputWaveformTest, InactiveLevelDecaysAndFramesStopWhenSettled) {
    test::ComponentEnvironment env;
    VoiceInputWaveform waveform(env.look, 0.8, true);
    waveform.resize(57, 24);
    waveform.show();
    QImage frame(waveform.size(), QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 30; ++i) {
        env.advance(1.0 / 30);
        waveform.render(&frame);
    }
    // The level must really have risen first, or the decay check below would pass on a level that
    // never moved.
    EXPECT_GT(waveform.follower().current(), 0.75);
    waveform.setActive(false);
    // 200 frames are about 6.7 s, some thirty fall constants, and each 1/30 s step is below the
    // 0.1 s cap, so all of that time counts.
    for (int i = 0; i < 200; ++i) {
        env.advance(1.0 / 30);
        waveform.render(&frame);
    }
    EXPECT_LT(waveform.follower().current(), 1e-4);
    env.advance(1.0 / 30);
    EXPECT_EQ(env.look.ticker().frameHandlerCount(), 0u);
}
