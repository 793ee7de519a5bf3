// The microphone check's state over a real recorder and a scripted capture: the detection
// threshold, the meter rule, start failures with their texts, stale starts dropped by the
// generation, and a start that finishes after the model is gone.
#include "PermissionStageFakes.h"

#include "core/Error.h"
#include "onboarding/OnboardingMicrophoneCheckModel.h"
#include "support/TestSupport.h"
#include "voice/VoiceInputRecordingError.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quorvane {
namespace {

TEST(OnboardingMicrophoneMeterTest, LitBarsFollowTheLevel) {
    struct Case {
        double level;
        int lit;
    };
    // The edges matter most here. Any level above zero lights a bar, exact fractions such as 17/18
    // must not gain one through rounding, while 0.0556 lies just past 1/18 and lights a second.
    // Levels above 1 stay at 18; negative and NaN levels light none.
    const Case cases[] = {
        {0.0, 0},   {0.12, 3},       {0.5, 9},    {1.0, 18},
        {1e-9, 1},  {1.0 / 18.0, 1}, {0.0556, 2}, {17.0 / 18.0, 17},
        {0.99, 18}, {1.7, 18},       {-0.3, 0},   {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        EXPECT_EQ(OnboardingMicrophoneCheckModel::litBarCount(c.level), c.lit);
    }
}

// Takes the task by value, so this coroutine's frame owns it across the suspension. The flag is
// set after the awaited task has completed without throwing, and must outlive this coroutine.
QCoro::Task<void> awaitThenMark(QCoro::Task<void> task, bool* finished) {
    co_await std::move(task);
    *finished = true;
}

class OnboardingMicrophoneCheckModelTest : public ::testing::Test {
protected:
    OnboardingMicrophoneCheckModelTest() {
        // The interval is set while the test still holds the recorder, before ownership moves into
        // the model.
        auto recorder = desktop.services().makeMicrophoneCheckRecorder();
        recorder->meterInterval = std::chrono::hours(1); // levels only when the test sends them
        model = std::make_unique<OnboardingMicrophoneCheckModel>(std::move(recorder));
    }
    // As the recorder's meter would report it.
    void level(double value) { Q_EMIT model->recorder().audioLevelChanged(value); }
    // Runs a start to its end. Tests that hold back the permission answer call startMicrophoneTest
    // themselves, so they can act while it is pending.
    void start() { test::run(model->startMicrophoneTest()); }

    // Declared before the model and so destroyed after it: the model's recorder is made from this
    // desktop's services.
    test::FakePermissionDesktop desktop;
    std::unique_ptr<OnboardingMicrophoneCheckModel> model;
};

TEST_F(OnboardingMicrophoneCheckModelTest, DetectsFromTheThresholdOnAndKeepsItUntilTheNextStart) {
    start();
    ASSERT_TRUE(model->isTesting());
    ASSERT_TRUE(model->recorder().isCapturing());

    // Just under the threshold: the meter shows the level, but it does not count as heard. Exactly
    // 0.12 does.
    level(0.1199);
    EXPECT_DOUBLE_EQ(model->level(), 0.1199);
    EXPECT_FALSE(model->hasDetectedInput());
    level(0.12);
    EXPECT_TRUE(model->hasDetectedInput());
    level(0.01); // quiet again: still heard
    EXPECT_TRUE(model->hasDetectedInput());
    EXPECT_DOUBLE_EQ(model->level(), 0.01);

    model->stopMicrophoneTest();
    EXPECT_FALSE(model->isTesting());
    EXPECT_FALSE(model->recorder().isCapturing());
    EXPECT_EQ(model->level(), 0.0);
    EXPECT_TRUE(model->hasDetectedInput()) << "a stop keeps the detection (Confirm stays enabled)";

    start();
    EXPECT_FALSE(model->hasDetectedInput()) << "a new test listens afresh";
    EXPECT_TRUE(model->isTesting());
}

TEST_F(OnboardingMicrophoneCheckModelTest, ALevelWhileNoTestRunsChangesNothing) {
    level(0.9);
    EXPECT_EQ(model->level(), 0.0);
    EXPECT_FALSE(model->hasDetectedInput());
    start();
    model->stopMicrophoneTest();
    // Calls the handler directly, so the level must be ignored by the model's own state, whatever
    // the recorder signals after a stop.
    model->handleInputLevel(0.5);
    EXPECT_EQ(model->level(), 0.0);
    EXPECT_FALSE(model->hasDetectedInput());
}

TEST_F(OnboardingMicrophoneCheckModelTest, StartFailuresShowTheRecordersText) {
    struct Case {
        const char* name;
        bool permissionGranted;
        std::exception_ptr captureFailure;
        QString expected;
    };
    // A refusal and a missing microphone keep their own texts. A foreign exception is shown as an
    // unavailable microphone, so "pulse gone" never reaches the user.
    const Case cases[] = {
        {"permission refused", false, nullptr,
         VoiceInputRecordingError::permissionDenied().localizedDescription()},
        {"no microphone", true, std::make_exception_ptr(VoiceInputRecordingError::microphoneUnavailable()),
         VoiceInputRecordingError::microphoneUnavailable().localizedDescription()},
        {"capture broke otherwise", true, std::make_exception_ptr(std::runtime_error("pulse gone")),
         VoiceInputRecordingError::microphoneUnavailable().localizedDescription()},
    };
    // One model goes through all the cases, so a failed start must leave it able to start again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.recordingPermission.granted = c.permissionGranted;
        desktop.capture->startFailure = c.captureFailure;
        start();
        EXPECT_FALSE(model->isTesting());
        EXPECT_FALSE(model->hasDetectedInput());
        EXPECT_EQ(model->level(), 0.0);
        ASSERT_TRUE(model->errorMessage().has_value());
        EXPECT_FALSE(model->errorMessage()->isEmpty());
        EXPECT_EQ(*model->errorMessage(), c.expected);
    }
    // The next start clears the error before it asks.
    desktop.recordingPermission.granted = true;
    desktop.capture->startFailure = nullptr;
    // Holding the answer suspends the start at the permission request, which makes the state in
    // between observable: already testing, with the old error gone.
    desktop.recordingPermission.holds = true;
    auto starting = model->startMicrophoneTest();
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_TRUE(model->isTesting());
    desktop.recordingPermission.release();
    test::run(std::move(starting));
    EXPECT_TRUE(model->recorder().isCapturing());
}

TEST_F(OnboardingMicrophoneCheckModelTest, AFailureAfterALaterStopIsDropped) {
    desktop.recordingPermission.holds = true;
    desktop.recordingPermission.granted = false; // the prompt will be refused
    auto starting = model->startMicrophoneTest();
    // Read after the start, so the difference of one below comes from the stop alone.
    const auto generation = model->generation();
    model->stopMicrophoneTest(); // the user went to the sound settings meanwhile
    EXPECT_EQ(model->generation(), generation + 1);
    desktop.recordingPermission.release();
    test::run(std::move(starting));
    EXPECT_FALSE(model->isTesting());
    EXPECT_FALSE(model->errorMessage().has_value()) << "the stopped test's refusal is stale";
    // Dropping the late refusal must not advance the generation either.
    EXPECT_EQ(model->generation(), generation + 1);
}

TEST_F(OnboardingMicrophoneCheckModelTest, AStartReplacedByALaterOneLeavesTheLaterRunning) {
    desktop.recordingPermission.holds = true;
    auto first = model->startMicrophoneTest();
    // The first start keeps waiting; the second is no longer held and can finish before it.
    desktop.recordingPermission.holds = false;
    auto second = model->startMicrophoneTest();
    test::run(std::move(second));
    ASSERT_TRUE(model->recorder().isCapturing());
    desktop.recordingPermission.release(); // the first start's answer comes last
    test::run(std::move(first));
    // The first start resumes with an outdated generation, so it must neither end the running test
    // nor stop the capture that now belongs to the second.
    EXPECT_TRUE(model->isTesting());
    EXPECT_TRUE(model->recorder().isCapturing());
    EXPECT_FALSE(model->errorMessage().has_value());
}

TEST_F(OnboardingMicrophoneCheckModelTest, ACancelledStartLeavesNoMessage) {
    desktop.recordingPermission.holds = true;
    CancellationToken token;
    auto starting = model->startMicrophoneTest(token);
    // Cancelled while the permission answer is still held. A cancellation is not a failure: the
    // test ends without a message and without a capture.
    token.cancel();
    desktop.recordingPermission.release();
    test::run(std::move(starting));
    EXPECT_FALSE(model->isTesting());
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_FALSE(model->recorder().isCapturing());
}

TEST_F(OnboardingMicrophoneCheckModelTest, TheMaximumDurationStopsTheTestAndKeepsTheDetection) {
    start();
    level(0.4);
    // Emitted by hand, so the test need not wait for the real limit. The 0.4 before it has passed
    // the threshold.
    Q_EMIT model->recorder().maximumDurationReached();
    EXPECT_FALSE(model->isTesting());
    EXPECT_FALSE(model->recorder().isCapturing());
    EXPECT_TRUE(model->hasDetectedInput());
}

TEST_F(OnboardingMicrophoneCheckModelTest, RecordingsReportTheChecksSource) {
    start();
    model->stopMicrophoneTest();
    const auto started = desktop.analytics.named(QStringLiteral("mac_voice_recording_started"));
    const auto finished = desktop.analytics.named(QStringLiteral("mac_voice_recording_finished"));
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(started[0].properties.value(QStringLiteral("source")).toString(),
              QStringLiteral("onboarding_check"));
    EXPECT_EQ(finished[0].properties.value(QStringLiteral("source")).toString(),
              QStringLiteral("onboarding_check"));
    // Stopping the check reports its recording as cancelled.
    EXPECT_EQ(finished[0].properties.value(QStringLiteral("result")).toString(), QStringLiteral("cancelled"));
}

TEST_F(OnboardingMicrophoneCheckModelTest, AStartThatEndsAfterTheModelIsGoneTouchesNothing) {
    desktop.recordingPermission.holds = true;
    bool finished = false;
    auto waiting = awaitThenMark(model->startMicrophoneTest(), &finished);
    // Destroys the model while its start is suspended. On resuming, the coroutine must notice this
    // before it touches any member or begins capturing.
    model.reset();
    desktop.recordingPermission.release();
    // The flag shows that the start really ended; without it, zero captures could just mean it was
    // still waiting.
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    EXPECT_EQ(desktop.capture->starts, 0) << "no capture starts for a check that is gone";
}

} // namespace
} // namespace quorvane
