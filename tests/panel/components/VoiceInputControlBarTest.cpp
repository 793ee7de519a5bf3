// The voice control bar: its phase rule, the thumb's moves between phases on exact times,
// reduce motion, and clicks.
#include "panel/ui/VoiceInputControlBar.h"

#include "ComponentTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvane;
using Phase = PanelVoiceControlPhase;
using Thumb = VoiceInputPersistentThumb;

namespace {

// The fields go by position: level, preparing, recording, processing, collapsing, then the phase a
// collapse began in, which is empty unless the bar is collapsing.
VoiceControlBarInputs preparing() {
    return {0.0, true, false, false, false, std::nullopt};
}
VoiceControlBarInputs recording(double level = 0.5) {
    return {level, false, true, false, false, std::nullopt};
}
VoiceControlBarInputs processing() {
    return {0.0, false, false, true, false, std::nullopt};
}

// Takes the share of a transition's time that has passed and gives the share of the distance
// covered. Expected values come from the thumb's own curve, so the tests pin end points and
// durations, not the curve's shape.
double curve(double x) {
    return Thumb::phaseCurve().value(x);
}

} // namespace

// The flags can overlap, so the cases fix their order: collapsing comes first, then processing,
// then recording, which counts only once preparing is off. With no flag set the phase is
// Preparing.
TEST(VoiceInputControlBarTest, ControlPhaseRule) {
    struct Case {
        const char* name;
        VoiceControlBarInputs inputs;
        Phase expected;
    };
    const std::vector<Case> cases = {
        {"nothing set", {}, Phase::Preparing},
        {"preparing", preparing(), Phase::Preparing},
        {"recording", recording(), Phase::Recording},
        {"recording while still preparing", {0, true, true, false, false, {}}, Phase::Preparing},
        {"processing", processing(), Phase::Processing},
        {"processing wins over recording", {0, false, true, true, false, {}}, Phase::Processing},
        {"collapsing wins over everything",
         {0, false, true, true, true, VoiceInputCollapseOrigin::recording},
         Phase::Preparing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VoiceInputControlBar::controlPhase(c.inputs), c.expected);
    }
}

TEST(VoiceInputControlBarTest, SweepOffsetSamples) {
    struct Case {
        double elapsed;
        double expected;
    };
    // One lap takes 1.76 s: from the right end (60) to the left (0) in 0.88 s, then back. Each leg
    // is eased, with the middle (30) reached after 35% of its time, 0.308 s. Negative times stay
    // at the start, and 2.64 s lands on 0 again because laps repeat.
    const std::vector<Case> cases = {
        {0.0, 60.0},         {-1.0, 60.0}, {0.88 * 0.35, 30.0}, {0.88, 0.0},
        {0.88 * 1.35, 30.0}, {1.76, 60.0}, {1.76 + 0.88, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_NEAR(Thumb::sweepOffset(c.elapsed), c.expected, 1e-4);
    }
}

TEST(VoiceInputControlBarTest, PreparingToRecordingEasesTheThumbToTheRightEnd) {
    test::ComponentEnvironment env;
    VoiceInputControlBar bar(env.look, preparing(), [] {});
    bar.show();
    EXPECT_DOUBLE_EQ(bar.thumb().offset(env.now()), 30.0);
    EXPECT_DOUBLE_EQ(bar.thumb().spinnerOpacity(env.now()), 1.0);
    EXPECT_DOUBLE_EQ(bar.thumb().stopOpacity(env.now()), 0.0);
    EXPECT_DOUBLE_EQ(bar.meterScale(env.now()), 0.84);

    // The 0.36 s transition starts at this call. The test clock moves only through advance(), so
    // the start read on the next line is the same instant, and 0.18 s later is exactly half time.
    bar.setInputs(recording());
    const double start = env.now();
    env.advance(0.18);
    const double half = curve(0.5);
    EXPECT_NEAR(bar.thumb().offset(env.now()), 30 + 30 * half, 1e-4);
    EXPECT_NEAR(bar.thumb().spinnerOpacity(env.now()), 1 - half, 1e-4);
    EXPECT_NEAR(bar.thumb().stopOpacity(env.now()), half, 1e-4);
    EXPECT_NEAR(bar.meterOpacity(env.now()), half, 1e-4);
    EXPECT_NEAR(bar.meterScale(env.now()), 0.84 + 0.16 * half, 1e-4);
    env.advance(0.18);
    EXPECT_NEAR(bar.thumb().offset(start + 0.36), 60.0, 1e-4);
    EXPECT_DOUBLE_EQ(bar.meterScale(env.now()), 1.0);
    EXPECT_DOUBLE_EQ(bar.thumb().stopOpacity(env.now()), 1.0);
}

// The sweep begins at 60, where recording leaves the thumb, so the change of phase causes no jump.
// The stop, meter and label fades all take 0.16 s, but the stop is already down to a quarter at
// half time.
TEST(VoiceInputControlBarTest, RecordingToProcessingFadesTheStopAndSweeps) {
    test::ComponentEnvironment env;
    VoiceInputControlBar bar(env.look, recording(), [] {});
    bar.show();
    bar.setInputs(processing());
    EXPECT_NEAR(bar.thumb().offset(env.now()), 60.0, 1e-4);
    EXPECT_DOUBLE_EQ(bar.thumb().stopOpacity(env.now()), 1.0);
    env.advance(0.08);
    EXPECT_NEAR(bar.thumb().stopOpacity(env.now()), 0.25, 1e-4);
    EXPECT_NEAR(bar.labelOpacity(env.now()), 0.5, 1e-4);
    EXPECT_NEAR(bar.meterOpacity(env.now()), 0.5, 1e-4);
    env.advance(0.08);
    EXPECT_DOUBLE_EQ(bar.thumb().stopOpacity(env.now()), 0.0);
    EXPECT_DOUBLE_EQ(bar.labelOpacity(env.now()), 1.0);
    // The sweep is timed from the phase change, not from the end of the fade: 0.16 + 0.72 = 0.88
    // s, one full leg.
    env.advance(0.88 - 0.16);
    EXPECT_NEAR(bar.thumb().offset(env.now()), 0.0, 1e-4);
    env.advance(0.88);
    EXPECT_NEAR(bar.thumb().offset(env.now()), 60.0, 1e-4);
}

TEST(VoiceInputControlBarTest, ProcessingToPreparingStartsWhereTheSweepWas) {
    test::ComponentEnvironment env;
    VoiceInputControlBar bar(env.look, processing(), [] {});
    bar.show();
    env.advance(0.3);
    const double onScreen = bar.thumb().offset(env.now());
    // The thumb must be well away from both ends here, or a jump to an end could pass for a smooth
    // start.
    ASSERT_GT(onScreen, 5.0);
    ASSERT_LT(onScreen, 55.0);
    bar.setInputs({0, false, false, false, true, VoiceInputCollapseOrigin::processing});
    EXPECT_EQ(bar.phase(), Phase::Preparing);
    EXPECT_NEAR(bar.thumb().offset(env.now()), onScreen, 1e-9); // no jump
    // Collapsing from processing hides spinner and stop at once.
    EXPECT_DOUBLE_EQ(bar.thumb().spinnerOpacity(env.now()), 0.0);
    EXPECT_DOUBLE_EQ(bar.thumb().stopOpacity(env.now()), 0.0);
    // Going back to the centre takes 0.28 s, so this is half time, and the distance is measured
    // from where the sweep was caught.
    env.advance(0.14);
    EXPECT_NEAR(bar.thumb().offset(env.now()), onScreen + (30 - onScreen) * curve(0.5), 1e-4);
    env.advance(0.14);
    EXPECT_DOUBLE_EQ(bar.thumb().offset(env.now()), 30.0);
}

// Recording is still set in the inputs, but collapsing wins, so the thumb heads for the centre.
// The Preparing phase would normally show the spinner; a collapse must not.
TEST(VoiceInputControlBarTest, CollapseFromRecordingFadesTheStopAndKeepsTheSpinnerHidden) {
    test::ComponentEnvironment env;
    VoiceInputControlBar bar(env.look, recording(), [] {});
    bar.show();
    bar.setInputs({0, false, true, false, true, VoiceInputCollapseOrigin::recording});
    env.advance(0.14);
    EXPECT_NEAR(bar.thumb().stopOpacity(env.now()), 1 - curve(0.5), 1e-4);
    EXPECT_DOUBLE_EQ(bar.thumb().spinnerOpacity(env.now()), 0.0);
    // 0.14 + 0.2 = 0.34 s, past the 0.28 s move, so the values must rest exactly on their ends.
    env.advance(0.2);
    EXPECT_DOUBLE_EQ(bar.thumb().stopOpacity(env.now()), 0.0);
    EXPECT_DOUBLE_EQ(bar.thumb().offset(env.now()), 30.0);
}

// With no earlier phase to fade from, the label is full at once, while the stop still runs its
// 0.16 s fade, counted from construction.
TEST(VoiceInputControlBarTest, FirstShownInProcessingShowsTheStopThenFadesIt) {
    test::ComponentEnvironment env;
    VoiceInputControlBar bar(env.look, processing(), [] {});
    EXPECT_DOUBLE_EQ(bar.thumb().stopOpacity(env.now()), 1.0);
    EXPECT_DOUBLE_EQ(bar.labelOpacity(env.now()), 1.0);
    env.advance(0.16);
    EXPECT_DOUBLE_EQ(bar.thumb().stopOpacity(env.now()), 0.0);
}

TEST(VoiceInputControlBarTest, ReduceMotionJumpsAndStaysCentredWhileProcessing) {
    test::ComponentEnvironment env;
    env.appearance.setReduceMotion(true);
    VoiceInputControlBar bar(env.look, preparing(), [] {});
    bar.show();
    EXPECT_DOUBLE_EQ(bar.meterScale(env.now()), 1.0); // the meter never shrinks
    bar.setInputs(recording());
    EXPECT_DOUBLE_EQ(bar.thumb().offset(env.now()), 60.0);
    bar.setInputs(processing());
    // The normal sweep passes close to the centre at about 0.3 s, so one sample would say little;
    // five of them cover 1.5 s of a 1.76 s lap.
    for (int i = 0; i < 5; ++i) {
        env.advance(0.3);
        EXPECT_DOUBLE_EQ(bar.thumb().offset(env.now()), 30.0);
    }
    bar.setInputs(preparing());
    EXPECT_DOUBLE_EQ(bar.meterScale(env.now()), 1.0);
    EXPECT_DOUBLE_EQ(bar.thumb().offset(env.now()), 30.0);
    env.advance(1.0);
    EXPECT_EQ(env.look.ticker().frameHandlerCount(), 0u); // the spinner stands still too
}

TEST(VoiceInputControlBarTest, OnlyAClickWhileRecordingStops) {
    test::ComponentEnvironment env;
    int stops = 0;
    VoiceInputControlBar bar(env.look, preparing(), [&] { ++stops; });
    bar.show();
    // The rectangle is read anew for each click, since the thumb moves with the phase.
    const auto clickThumb = [&] {
        const QPointF centre = bar.thumbCircleRect().center();
        test::press(&bar, centre);
        test::release(&bar, centre);
    };
    clickThumb();
    EXPECT_EQ(stops, 0);
    bar.setInputs(recording());
    env.advance(0.5);
    // At offset 60 the 24-wide circle starts at 60 + 6, which leaves a margin of 6 on every side
    // of the 96 by 36 bar.
    EXPECT_EQ(bar.thumbCircleRect(), QRectF(66, 6, 24, 24));
    clickThumb();
    EXPECT_EQ(stops, 1);
    // A click beside the thumb does nothing and is left to the panel behind the bar.
    struct PressWatcher : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } panel;
    // Qt hides a widget when its parent changes, so the bar has to be shown again below. A press
    // that the bar ignores then goes on to this parent, which counts it.
    bar.setParent(&panel);
    panel.show();
    bar.show();
    test::press(&bar, QPointF(20, 18));
    test::release(&bar, QPointF(20, 18));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(panel.presses, 1);
    // A press while recording that is released after the phase changed is no stop either.
    test::press(&bar, bar.thumbCircleRect().center());
    // No time passes between press and release, so the thumb is still at the right end and the
    // release lands on it. Only the changed phase can keep this from being a stop.
    bar.setInputs(processing());
    test::release(&bar, bar.thumbCircleRect().center());
    EXPECT_EQ(stops, 1);
    // The panel is declared after the bar and so is destroyed first. It would delete the bar, a
    // stack object, if it were still its parent.
    bar.setParent(nullptr);
    bar.setInputs(processing());
    clickThumb();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(bar.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(bar.size(), QSize(96, 36));
}
