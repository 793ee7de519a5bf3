// The loop driver on a hand-stepped ticker over a fake clock: it follows the pure timeline,
// stands still with reduce motion, resumes where it stopped, forgets its place off screen and
// leaves nothing scheduled behind.
#include "tutorial/TutorialSceneLoop.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvane;

namespace {

class SceneLoopTest : public testing::Test {
protected:
    test::FakeClock clock;
    FrameTicker ticker{clock, FrameTicker::Mode::Manual};
    std::vector<std::size_t> entered;

    std::unique_ptr<TutorialSceneLoop> makeLoop(std::vector<double> holds) {
        return std::make_unique<TutorialSceneLoop>(ticker, std::move(holds),
                                                   [this](std::size_t index) { entered.push_back(index); });
    }
    // Moves the clock and delivers one tick.
    void advance(double seconds) {
        clock.advance(static_cast<qint64>(std::llround(seconds * 1000.0)));
        ticker.step();
    }
};

} // namespace

TEST_F(SceneLoopTest, PlaysTheTimelineRoundAndRound) {
    const std::vector<double> holds{0.5, 0.25, 1.25};
    auto loop = makeLoop(holds);
    loop->setOnScreen(true);
    // The first phase is shown at once, without an entry.
    EXPECT_EQ(loop->shownIndex(), 0u);
    EXPECT_TRUE(entered.empty());

    // Step in 50 ms ticks over three passes: the shown phase always matches the pure timeline.
    double elapsed = 0;
    for (int tick = 0; tick < 120; ++tick) {
        advance(0.05);
        elapsed += 0.05;
        SCOPED_TRACE(elapsed);
        ASSERT_EQ(loop->shownIndex(), sceneLoopPosition(holds, elapsed + 1e-6).index);
    }
    // Three passes of three entries (the first phase shown at the start is no entry).
    const std::vector<std::size_t> expected{1, 2, 0, 1, 2, 0, 1, 2, 0};
    EXPECT_EQ(entered, expected);
}

TEST_F(SceneLoopTest, EachHoldCountsFromItsEntry) {
    auto loop = makeLoop({1.0, 0.18, 2.2});
    loop->setOnScreen(true);
    advance(0.99);
    EXPECT_EQ(loop->index(), 0u);
    advance(0.01);
    EXPECT_EQ(loop->index(), 1u);
    // A late tick enters late; the next hold counts from that moment.
    advance(0.30);
    EXPECT_EQ(loop->index(), 2u);
    const double enteredAt = loop->enteredAt();
    EXPECT_DOUBLE_EQ(enteredAt, ticker.now());
    advance(2.19);
    EXPECT_EQ(loop->index(), 2u);
    advance(0.01);
    EXPECT_EQ(loop->index(), 0u);
}

TEST_F(SceneLoopTest, ReduceMotionShowsTheFinalPhaseAndSchedulesNothing) {
    auto loop = makeLoop({0.5, 0.25, 1.25});
    loop->setAnimated(false);
    loop->setOnScreen(true);
    EXPECT_EQ(loop->shownIndex(), 2u);
    EXPECT_FALSE(loop->isRunning());
    EXPECT_EQ(ticker.scheduledCount(), 0u);
    for (int i = 0; i < 10; ++i) {
        advance(7.0);
    }
    EXPECT_EQ(loop->shownIndex(), 2u);
    EXPECT_EQ(loop->index(), 0u);
    EXPECT_TRUE(entered.empty());

    // Motion allowed again: a loop that never ran starts at phase 0 and runs.
    loop->setAnimated(true);
    EXPECT_EQ(loop->shownIndex(), 0u);
    advance(0.5);
    EXPECT_EQ(loop->shownIndex(), 1u);
}

TEST_F(SceneLoopTest, ChangingAnimatedKeepsThePosition) {
    auto loop = makeLoop({0.5, 0.25, 1.25});
    loop->setOnScreen(true);
    advance(0.5);
    advance(0.25);
    ASSERT_EQ(loop->index(), 2u);
    loop->setAnimated(false);
    // Frozen on the final phase at once; the stored position stays.
    EXPECT_EQ(loop->shownIndex(), 2u);
    EXPECT_FALSE(loop->isRunning());
    advance(0.2);
    loop->setAnimated(true);
    EXPECT_EQ(loop->index(), 2u);
    // Resumed: the hold of the stored phase counts from the resume.
    advance(1.2);
    EXPECT_EQ(loop->index(), 2u);
    advance(0.05);
    EXPECT_EQ(loop->index(), 0u);
}

TEST_F(SceneLoopTest, LeavingTheScreenStopsAndForgets) {
    auto loop = makeLoop({0.5, 0.25, 1.25});
    loop->setOnScreen(true);
    advance(0.5);
    ASSERT_EQ(loop->index(), 1u);
    const auto generation = loop->generation();
    loop->setOnScreen(false);
    EXPECT_GT(loop->generation(), generation);
    EXPECT_FALSE(ticker.hasPendingWork());
    const auto before = entered.size();
    advance(10);
    EXPECT_EQ(entered.size(), before);
    // Coming on screen anew starts at the first phase.
    loop->setOnScreen(true);
    EXPECT_EQ(loop->index(), 0u);
    advance(0.5);
    EXPECT_EQ(loop->index(), 1u);
}

TEST_F(SceneLoopTest, QuickRestartsLeaveOneTimer) {
    auto loop = makeLoop({0.5, 0.25, 1.25});
    loop->setOnScreen(true);
    advance(0.2);
    // Off and on again inside a hold: the new start's hold counts from now, and the old timer
    // of the replaced generation never fires.
    loop->setAnimated(false);
    loop->setAnimated(true);
    loop->setAnimated(false);
    loop->setAnimated(true);
    EXPECT_EQ(ticker.scheduledCount(), 1u);
    advance(0.3);
    EXPECT_EQ(loop->index(), 0u);
    advance(0.2);
    EXPECT_EQ(loop->index(), 1u);
    EXPECT_EQ(entered, std::vector<std::size_t>{1});
}

TEST_F(SceneLoopTest, OneElementLoopReentersItsOnlyPhase) {
    auto loop = makeLoop({0.4});
    loop->setOnScreen(true);
    advance(0.4);
    advance(0.4);
    advance(0.4);
    EXPECT_EQ(entered, (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(loop->shownIndex(), 0u);
}

TEST_F(SceneLoopTest, DestroyedLoopLeavesNothingScheduled) {
    auto loop = makeLoop({0.5, 0.25});
    loop->setOnScreen(true);
    EXPECT_TRUE(ticker.hasPendingWork());
    loop.reset();
    EXPECT_FALSE(ticker.hasPendingWork());
    advance(1.0);
    EXPECT_TRUE(entered.empty());
}
