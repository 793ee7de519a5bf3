// Timing curves, springs, animated values and the frame ticker, all on exact times.
#include "ui/Animation.h"
#include "ui/FrameTicker.h"

#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quorvane;
using quorvane::test::FakeClock;

namespace {

// One row of the reference table. The name goes only into the failure trace, since several rows
// share a curve and the trace tells them apart by name and x together.
struct CurveSample {
    const char* name;
    // The four constructor numbers are the inner control points (x1, y1) and (x2, y2) of a cubic
    // Bézier from (0, 0) to (1, 1). For (0.4, 0, 0.2, 1) the parameter t = 0.5 gives x = 0.15 +
    // 0.075 + 0.125 = 0.35 and y = 0.375 + 0.125 = 0.5, which is the row at x = 0.35.
    TimingCurve curve;
    // Progress along the time axis, not the Bézier parameter: the curve has to find the t that
    // belongs to this x before it can compute y.
    double x;
    double expected;
};

// Reference values from an independent 200-step bisection of each curve.
const std::vector<CurveSample> curveSamples = {
    {"easeInOut", TimingCurve::easeInOut(), 0.1, 0.0197224535},
    {"easeInOut", TimingCurve::easeInOut(), 0.25, 0.129161931},
    {"easeInOut", TimingCurve::easeInOut(), 0.5, 0.5},
    {"easeInOut", TimingCurve::easeInOut(), 0.75, 0.870838069},
    {"easeOut", TimingCurve::easeOut(), 0.1, 0.1605721542},
    {"easeOut", TimingCurve::easeOut(), 0.5, 0.6846431874},
    {"easeOut", TimingCurve::easeOut(), 0.9, 0.9829733903},
    {"easeIn", TimingCurve::easeIn(), 0.25, 0.0934646507},
    {"easeIn", TimingCurve::easeIn(), 0.5, 0.3153568126},
    {"easeIn", TimingCurve::easeIn(), 0.9, 0.8394278458},
    {"sweep (0.4, 0, 0.2, 1)", TimingCurve(0.4, 0, 0.2, 1), 0.1, 0.0258630149},
    {"sweep (0.4, 0, 0.2, 1)", TimingCurve(0.4, 0, 0.2, 1), 0.35, 0.5},
    {"sweep (0.4, 0, 0.2, 1)", TimingCurve(0.4, 0, 0.2, 1), 0.5, 0.7755613111},
    {"sweep (0.4, 0, 0.2, 1)", TimingCurve(0.4, 0, 0.2, 1), 0.9, 0.9943539287},
    // x1 at 0: the curve is flat in x at the start, where Newton's method alone stalls.
    {"width (0.2, 0, 0, 1)", TimingCurve(0.2, 0, 0, 1), 0.1, 0.15625},
    {"width (0.2, 0, 0, 1)", TimingCurve(0.2, 0, 0, 1), 0.5, 0.8778336048},
    {"width (0.2, 0, 0, 1)", TimingCurve(0.2, 0, 0, 1), 0.9, 0.9964590405},
    // y1 = 1: a curve that shoots up and settles long.
    {"voice (0.23, 1, 0.32, 1)", TimingCurve(0.23, 1, 0.32, 1), 0.1, 0.3981241047},
    {"voice (0.23, 1, 0.32, 1)", TimingCurve(0.23, 1, 0.32, 1), 0.5, 0.9659825603},
    {"linear", TimingCurve::linear(), 0.3, 0.3},
    // Progress outside 0...1 is clamped.
    {"easeInOut below", TimingCurve::easeInOut(), -0.5, 0.0},
    {"easeInOut above", TimingCurve::easeInOut(), 1.5, 1.0},
    {"sweep below", TimingCurve(0.4, 0, 0.2, 1), -1.0, 0.0},
    {"sweep at end", TimingCurve(0.4, 0, 0.2, 1), 1.0, 1.0},
};

} // namespace

TEST(TimingCurveTest, EasingSamples) {
    for (const auto& sample : curveSamples) {
        SCOPED_TRACE(testing::Message() << sample.name << " at " << sample.x);
        // Inexact table values carry nine or ten decimals, so their own rounding is at most 5e-10.
        // The tolerance of 1e-8 therefore measures the solver and not the table.
        EXPECT_NEAR(sample.curve.value(sample.x), sample.expected, 1e-8);
    }
}

// NaN compares false with everything, so a clamp built from plain comparisons can let it through
// into the solver. The result has to be exactly 0, not merely close.
TEST(TimingCurveTest, NaNProgressCountsAsStart) {
    EXPECT_EQ(TimingCurve::easeInOut().value(std::nan("")), 0.0);
}

TEST(TimingCurveTest, ValueIsMonotonicForMonotonicCurves) {
    for (const auto& curve :
         {TimingCurve::easeInOut(), TimingCurve(0.4, 0, 0.2, 1), TimingCurve(0.2, 0, 0, 1)}) {
        double previous = 0.0;
        for (int i = 1; i <= 1000; ++i) {
            const double value = curve.value(i / 1000.0);
            // Each x is solved separately, so two neighbours may differ by rounding in the wrong
            // direction; the slack of 1e-12 covers that and nothing visible. Since previous starts
            // at 0, the first sample also may not dip below the start.
            ASSERT_GE(value, previous - 1e-12) << "at " << i / 1000.0;
            previous = value;
        }
    }
}

TEST(SpringTest, CriticallyDampedSpringNeverOvershootsAndSettles) {
    // The second argument is the damping fraction: 1.0 is critical, below it the spring swings
    // past the target, above it the spring creeps.
    const Spring spring(0.4, 1.0);
    double previous = 0.0;
    for (int i = 1; i <= 400; ++i) {
        // Samples every 5 ms from 0.005 s to 2 s.
        const double value = spring.value(i / 200.0);
        ASSERT_LE(value, 1.0 + 1e-12);
        ASSERT_GE(value, previous);
        previous = value;
    }
    const double settle = spring.settlingDuration();
    EXPECT_GT(settle, 0.2);
    EXPECT_LT(settle, 2.0);
    // This and the next check bound the settling time from both sides. At the reported time the
    // rest is within a thousandth, and at half of it the rest is still larger, so a duration that
    // is merely generous does not pass.
    EXPECT_NEAR(spring.value(settle), 1.0, 1e-3);
    EXPECT_GT(std::abs(1.0 - spring.value(settle * 0.5)), 1e-3);
}

TEST(SpringTest, BouncySpringOvershootsThenSettlesLaterThanACriticalOne) {
    const Spring bouncy(0.4, 0.3);
    double peak = 0.0;
    for (int i = 1; i <= 800; ++i) {
        // Sampling every 2.5 ms can only miss the top from below. For a damping of 0.3 the formula
        // gives an overshoot of about 0.372, so the peak lies near 1.372, and the 2e-3 tolerance
        // leaves room for the grid.
        peak = std::max(peak, bouncy.value(i / 400.0));
    }
    // Overshoot of an underdamped oscillator: e^(-πζ/√(1-ζ²)).
    EXPECT_NEAR(peak - 1.0, std::exp(-M_PI * 0.3 / std::sqrt(1 - 0.09)), 2e-3);
    EXPECT_GT(bouncy.settlingDuration(), Spring(0.4, 1.0).settlingDuration());
    EXPECT_NEAR(bouncy.value(bouncy.settlingDuration() + 0.5), 1.0, 1e-3);
}

TEST(SpringTest, OverdampedSpringCreepsAndInitialVelocityIsKept) {
    const Spring slow(0.4, 2.0);
    EXPECT_LT(slow.value(0.2), Spring(0.4, 1.0).value(0.2));
    // Underdamped, critical and overdamped motion follow different closed formulas, so the
    // starting conditions are checked once in each of the three.
    for (const auto& spring : {Spring(0.4, 0.5), Spring(0.4, 1.0), Spring(0.4, 2.0)}) {
        SCOPED_TRACE(spring.dampingFraction());
        // The second argument is the velocity at time zero. It must come back unchanged as the
        // speed at that moment, while the position there is still exactly 0; retargeting a moving
        // spring relies on both.
        EXPECT_NEAR(spring.velocity(0.0, 3.0), 3.0, 1e-9);
        EXPECT_NEAR(spring.velocity(0.0, 0.0), 0.0, 1e-9);
        EXPECT_EQ(spring.value(0.0, 3.0), 0.0);
    }
}

TEST(AnimationTest, RepeatingAutoreversedCurvePlaysBackwardsOnOddPasses) {
    const TimingCurve sweep(0.4, 0, 0.2, 1);
    // The true asks for every second pass to run in reverse. Without it the fraction would jump
    // from 1 back to 0 at each multiple of 0.88 s.
    const auto animation = Animation::curve(sweep, 0.88).repeatingForever(true);
    struct Case {
        double elapsed;
        double expected;
    };
    // The pass number is the whole part of elapsed / 0.88. At 1.10 s the second pass is 0.22 s
    // old, a quarter of the way, so it shows the curve at 1 - 0.25 = 0.75. At 2.068 s the third
    // pass is 0.308 s old, which is 0.35 of a pass going forwards.
    const std::vector<Case> cases = {
        {0.0, 0.0},
        {0.44, sweep.value(0.5)},
        {0.88, 1.0},                      // the turn
        {0.88 + 0.22, sweep.value(0.75)}, // backwards: same curve in reverse time
        {1.76, 0.0},
        {1.76 + 0.308, sweep.value(0.35)}, // third pass forwards again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_NEAR(animation.fraction(c.elapsed), c.expected, 1e-9);
    }
    EXPECT_FALSE(animation.isFinished(1000.0));
}

// Reduction drops the repeat but keeps the duration, so the looping animation is over after its
// single pass of 0.5 s.
TEST(AnimationTest, ReducedMotionStopsLoopingAndBouncing) {
    const auto looping = Animation::easeInOut(0.5).repeatingForever(true).reduced(true);
    EXPECT_FALSE(looping.isRepeating());
    EXPECT_TRUE(looping.isFinished(0.5));
    // With a damping of 0.2 the spring would overshoot by about 53 percent, so the bound of 1.0 in
    // the loop below would fail if the spring curve were kept under another label.
    const auto spring = Animation::spring(Spring(0.5, 0.2)).reduced(true);
    EXPECT_FALSE(spring.isSpring());
    for (int i = 0; i <= 100; ++i) {
        ASSERT_LE(spring.fraction(i / 100.0), 1.0);
    }
    // Without the setting nothing changes.
    EXPECT_TRUE(Animation::spring(Spring(0.5, 0.2)).reduced(false).isSpring());
}

// The delay comes on top of the duration: at 0.84 s only 0.5 s of the run have passed, and the end
// is at 0.34 + 1.0 = 1.34 s. During the delay the fraction is exactly 0.
TEST(AnimationTest, DelayHoldsTheStart) {
    const auto animation = Animation::linear(1.0).delayed(0.34);
    EXPECT_EQ(animation.fraction(0.2), 0.0);
    EXPECT_NEAR(animation.fraction(0.84), 0.5, 1e-12);
    EXPECT_FALSE(animation.isFinished(1.2));
    EXPECT_TRUE(animation.isFinished(1.34));
}

// Times are absolute clock seconds, so the start time is passed in and subtracted. The second run
// covers 50 to 0 in a full second of its own, which gives 25 at 11.0 and the exact target at 11.5.
TEST(AnimatedValueTest, RetargetStartsFromWhereTheValueIs) {
    AnimatedValue value(0.0);
    value.animateTo(100.0, Animation::linear(1.0), 10.0);
    EXPECT_NEAR(value.value(10.5), 50.0, 1e-9);
    value.animateTo(0.0, Animation::linear(1.0), 10.5);
    EXPECT_NEAR(value.value(10.5), 50.0, 1e-9); // no jump at the retarget
    EXPECT_NEAR(value.value(11.0), 25.0, 1e-9);
    EXPECT_EQ(value.value(11.5), 0.0);
    EXPECT_FALSE(value.isAnimating(11.5));
}

TEST(AnimatedValueTest, SpringRetargetKeepsTheSpeed) {
    AnimatedValue value(0.0);
    const auto spring = Animation::spring(Spring(0.5, 1.0));
    value.animateTo(1.0, spring, 0.0);
    const double speedBefore = value.velocity(0.1);
    // The tolerance below is a share of this speed, so the speed must be clearly above zero for
    // the comparison to mean anything.
    ASSERT_GT(speedBefore, 0.5);
    value.animateTo(2.0, spring, 0.1);
    // Read one millisecond after the retarget. A spring that started again from rest would have
    // hardly any speed by then, far outside the 5 percent allowed.
    EXPECT_NEAR(value.velocity(0.1 + 1e-3), speedBefore, speedBefore * 0.05);
    EXPECT_NEAR(value.value(5.0), 2.0, 1e-9);
}

TEST(AnimatedValueTest, SameTargetKeepsTheRunningAnimationAndNoneJumps) {
    AnimatedValue value(0.0);
    value.animateTo(1.0, Animation::linear(1.0), 0.0);
    // A repeated target leaves the first run alone. A restart here would go from 0.5 to 1 in
    // another second and show 0.625 at 0.75 instead of 0.75.
    value.animateTo(1.0, Animation::linear(1.0), 0.5);
    EXPECT_NEAR(value.value(0.75), 0.75, 1e-9);
    // Without an animation the value is at its target at the very moment of the call, and nothing
    // is left running.
    value.animateTo(5.0, Animation::none(), 0.75);
    EXPECT_EQ(value.value(0.75), 5.0);
    EXPECT_FALSE(value.isAnimating(0.75));
}

TEST(FrameTickerTest, FramesCarryTheClockTimeAndStopWhenAsked) {
    FakeClock clock;
    FrameTicker ticker(clock, FrameTicker::Mode::Manual);
    std::vector<double> times;
    // The return value decides whether the handler stays. The size is read after the push, so the
    // calls return true, true and false, and the third frame is the last one delivered.
    auto frames = ticker.requestFrames([&](double now) {
        times.push_back(now);
        return times.size() < 3;
    });
    const double start = ticker.now();
    for (int i = 0; i < 5; ++i) {
        // Stepping before advancing gives the first frame the start time itself. The clock moves
        // in milliseconds while frames carry seconds, so the third frame is 2 x 16 ms = 0.032 s
        // later, and the last two steps find no handler.
        ticker.step();
        clock.advance(16);
    }
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[0], start, 1e-9);
    // Seconds since 2001 in a double resolve about a tenth of a microsecond.
    EXPECT_NEAR(times[2] - times[0], 0.032, 1e-6);
    EXPECT_FALSE(ticker.hasPendingWork());
}

TEST(FrameTickerTest, ScheduledActionsRunOnceWhenDueInDeadlineOrder) {
    FakeClock clock;
    FrameTicker ticker(clock, FrameTicker::Mode::Manual);
    std::vector<int> order;
    // Registered with the later deadline first, so running in registration order would give 2, 1
    // and fail the comparison.
    auto late = ticker.schedule(0.5, [&] { order.push_back(2); });
    auto early = ticker.schedule(0.2, [&] { order.push_back(1); });
    auto cancelled = ticker.schedule(0.3, [&] { order.push_back(99); });
    // Resetting the subscription withdraws the action. Its deadline lies between the other two, so
    // a 99 would show up in the order if it still ran.
    cancelled.reset();
    // One millisecond short of the earliest deadline, so nothing may run yet.
    clock.advance(199);
    ticker.step();
    EXPECT_TRUE(order.empty());
    // At 599 ms both remaining deadlines have passed, so a single step has to sort them. The step
    // after it shows that an action does not run twice.
    clock.advance(400);
    ticker.step();
    ticker.step();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(ticker.scheduledCount(), 0u);
}

TEST(FrameTickerTest, HandlersMaySubscribeAndCancelDuringAFrame) {
    FakeClock clock;
    FrameTicker ticker(clock, FrameTicker::Mode::Manual);
    int secondFrames = 0;
    bool added = false;
    Subscription second;
    Subscription first = ticker.requestFrames([&](double) {
        if (!added) {
            added = true;
            // Subscribes while the ticker is in the middle of calling its handlers, so the set of
            // handlers grows during the walk. The added flag limits this to the first frame;
            // otherwise each frame would replace the second handler with a new one.
            second = ticker.requestFrames([&](double) {
                ++secondFrames;
                return true;
            });
        }
        return true;
    });
    ticker.step(); // adds the second handler; it starts with the next frame
    EXPECT_EQ(secondFrames, 0);
    ticker.step();
    EXPECT_EQ(secondFrames, 1);
    second.reset();
    ticker.step();
    EXPECT_EQ(secondFrames, 1);
    // Only the first handler is left, as it keeps returning true.
    EXPECT_EQ(ticker.frameHandlerCount(), 1u);
}

TEST(FrameTickerTest, SubscriptionOutlivingTheTickerIsHarmless) {
    FakeClock clock;
    // Declared outside the block so that both outlive the ticker. The resets below then run with
    // the ticker already destroyed and must not reach into it.
    Subscription frames;
    Subscription action;
    {
        FrameTicker ticker(clock, FrameTicker::Mode::Manual);
        frames = ticker.requestFrames([](double) { return true; });
        action = ticker.schedule(1.0, [] {});
    }
    frames.reset();
    action.reset();
    EXPECT_FALSE(frames.isActive());
    EXPECT_FALSE(action.isActive());
}

TEST(FrameTickerTest, AutomaticModeDeliversFramesOnItsTimer) {
    FrameTicker ticker(Clock::system(), FrameTicker::Mode::Automatic);
    int frames = 0;
    bool ran = false;
    // The third call returns false and removes the handler, so the count stays at 3 even if the
    // loop below goes on waiting for the action.
    auto handler = ticker.requestFrames([&](double) { return ++frames < 3; });
    auto action = ticker.schedule(0.01, [&] { ran = true; });
    QElapsedTimer timer;
    timer.start();
    // The timer needs a running event loop, which this loop supplies. The limit of 3000 ms turns a
    // missing frame into a failed expectation instead of a hang.
    while ((frames < 3 || !ran) && timer.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(ticker.hasPendingWork());
}
