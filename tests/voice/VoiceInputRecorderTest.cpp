// The recorder's speech gate, meter and analytics, over a capture the test drives.
#include "voice/VoiceInputRecorder.h"
#include "ScriptedAudioCapture.h"
#include "ScriptedMicrophonePermission.h"
#include "platform/AudioInput.h"
#include "platform/MicrophonePermission.h"
#include "shared/AnalyticsService.h"
#include "support/FakeClock.h"
#include "support/TestSupport.h"
#include "support/analytics/RecordingAnalyticsClient.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"
#include "voice/VoiceInputRecordingError.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quorvane {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
// NaN compares false with everything, so a plain threshold test can let it through or stop it
// depending on how it is written; the tables below pin the outcome. Within this namespace `nan` is
// this float, which is why the double case spells out std::nan.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The verdicts are tried in a fixed order: length, missing signal, loudness, then active speech.
// Rows that break two rules at once show it: 0.5 s at -160 dB is too_short, and -100.5 dB with no
// active ticks is no_input_signal rather than not_enough_active_speech.
TEST(SpeechGateTest, VerdictsAtTheirBoundaries) {
    struct Case {
        const char* name;
        // Both counts are meter ticks, not audio samples, and a tick stands for 0.1 s of speech.
        // Active speech must pass an absolute minimum and a share of all ticks: 4 of 80 is exactly
        // 1/20 and passes, while 4 of 81 is about 0.049 and fails although the 0.4 s alone would
        // do.
        int samples;
        int active;
        double duration;
        float peak;
        const char* verdict;
    };
    const std::vector<Case> cases = {
        {"exactly 1.2 s passes the length test", 20, 10, 1.2, -20, "upload"},
        {"just under 1.2 s", 20, 10, 1.19, -20, "too_short"},
        {"duration not a number", 20, 10, std::nan(""), -20, "too_short"},
        {"too short beats no signal", 20, 0, 0.5, -160, "too_short"},
        {"peak below -100 dB", 20, 0, 2.0, -100.5f, "no_input_signal"},
        {"peak of exactly -100 dB is only quiet", 20, 0, 2.0, -100, "too_quiet"},
        {"peak between -100 and -48 dB", 20, 10, 2.0, -60, "too_quiet"},
        {"peak of exactly -48 dB passes", 20, 10, 2.0, -48, "upload"},
        {"non-finite peak", 20, 10, 2.0, nan, "too_quiet"},
        {"infinite peak", 20, 10, 2.0, inf, "too_quiet"},
        {"4 active ticks (0.4 s) pass", 20, 4, 2.0, -20, "upload"},
        {"3 active ticks (0.3 s) do not", 20, 3, 2.0, -20, "not_enough_active_speech"},
        {"80 ticks need 4 active for the ratio", 80, 4, 8.0, -20, "upload"},
        {"81 ticks with 4 active fall under 1/20", 81, 4, 8.1, -20, "not_enough_active_speech"},
        {"no ticks", 0, 0, 2.0, -20, "not_enough_active_speech"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VoiceInputRecorder::classifyRecording(c.samples, c.active, c.duration, c.peak),
                  QString::fromLatin1(c.verdict));
    }
}

// The average alone decides whether a tick is speech, while the peak only feeds the running
// maximum. A tick counts if at least one of the two is finite, and a non-finite value leaves its
// own part of the statistics as it was.
TEST(SpeechGateTest, MeterTicksCountSpeechFromMinus55Decibels) {
    struct Tick {
        float average;
        float peak;
    };
    struct Case {
        const char* name;
        std::vector<Tick> ticks;
        // In order: ticks, active ticks, loudest peak. For the last row, {-60, -10} counts a tick
        // without speech and sets the peak to -10; {-50, -30} adds an active tick but is quieter,
        // giving {2, 1, -10}.
        VoiceInputRecordingMeterStats expected;
    };
    const std::vector<Case> cases = {
        {"exactly -55 dB is speech", {{-55, -30}}, {1, 1, -30}},
        {"just below is not", {{-55.01f, -30}}, {1, 0, -30}},
        {"neither value finite: not a tick", {{nan, inf}}, {0, 0, -160}},
        {"average missing, peak kept", {{nan, -20}}, {1, 0, -20}},
        {"peak missing, average counted", {{-40, nan}}, {1, 1, -160}},
        {"the loudest peak stays", {{-60, -10}, {-50, -30}}, {2, 1, -10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh statistics for each row start with no ticks and a peak of -160, which is what
        // remains when no finite peak arrives.
        VoiceInputRecordingMeterStats stats;
        for (const Tick& tick : c.ticks) {
            stats.record(tick.average, tick.peak);
        }
        EXPECT_EQ(stats, c.expected);
    }
}

// The range is 41 dB wide and clamped at both ends. -34.5 lies 20.5 dB above the bottom, so t =
// 0.5, and the smooth step t * t * (3 - 2t) gives 0.25 * 2 = 0.5. NaN shows as an empty meter
// instead of reaching the display.
TEST(SpeechGateTest, DisplayLevelIsASmoothStepFromMinus55ToMinus14) {
    EXPECT_EQ(VoiceInputRecorder::displayLevel(-160), 0);
    EXPECT_EQ(VoiceInputRecorder::displayLevel(-55), 0);
    EXPECT_DOUBLE_EQ(VoiceInputRecorder::displayLevel(-34.5f), 0.5);
    EXPECT_EQ(VoiceInputRecorder::displayLevel(-14), 1);
    EXPECT_EQ(VoiceInputRecorder::displayLevel(0), 1);
    EXPECT_EQ(VoiceInputRecorder::displayLevel(nan), 0);
    EXPECT_LT(VoiceInputRecorder::displayLevel(-40), VoiceInputRecorder::displayLevel(-30));
}

// Drives the real recorder from both ends: blocks and restarts go in through `script`, and
// signals, results and analytics events are checked as they come out. Blocks reach the recorder's
// signals through the event loop, so a test must wait or spin before it relies on one. Reported
// durations come from `clock` and move only when a test advances it.
class VoiceInputRecorderTest : public ::testing::Test {
protected:
    VoiceInputRecorderTest() {
        // Deliberately not the panel surface: the finished event is expected to carry mac_panel,
        // so a surface taken from this configuration would be noticed.
        analytics.configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
        recorder = std::make_unique<VoiceInputRecorder>(QStringLiteral("voice_input"),
                                                        std::make_unique<test::ScriptedAudioCapture>(script),
                                                        permission, &analytics, clock);
        // Ticks only at start and stop, so tests count them exactly.
        recorder->meterInterval = std::chrono::hours(1);
        QObject::connect(recorder.get(), &VoiceInputRecorder::pcmFrame,
                         [this](const QByteArray& samples) { forwarded.push_back(samples); });
        QObject::connect(recorder.get(), &VoiceInputRecorder::audioLevelChanged,
                         [this](double level) { levels.push_back(level); });
    }

    // Returns copies in the order they were recorded. The client keeps events across several
    // recordings in one test, so back() is the latest and a size check covers the whole test so
    // far.
    std::vector<test::RecordingAnalyticsClient::Event> events(const QString& name) const {
        std::vector<test::RecordingAnalyticsClient::Event> matching;
        for (const auto& event : client->events()) {
            if (event.name == name) {
                matching.push_back(event);
            }
        }
        return matching;
    }

    // `db` and `client` must stay above `analytics`, whose initialiser uses them, because members
    // are initialised in declaration order. The recorder is created in the constructor body, when
    // everything it is given exists.
    std::shared_ptr<test::InMemoryDefaultsDatabase> db = std::make_shared<test::InMemoryDefaultsDatabase>();
    std::shared_ptr<test::RecordingAnalyticsClient> client =
        std::make_shared<test::RecordingAnalyticsClient>();
    AnalyticsService analytics{{.userDefaults = db, .client = client}};
    // Shared with the capture, which moves into the recorder; this handle is how a test still
    // reaches it.
    std::shared_ptr<test::ScriptedAudioCapture::Script> script =
        std::make_shared<test::ScriptedAudioCapture::Script>();
    test::ScriptedMicrophonePermission permission;
    test::FakeClock clock;
    std::unique_ptr<VoiceInputRecorder> recorder;
    std::vector<QByteArray> forwarded;
    std::vector<double> levels;
};

// The start tick comes before any block and counts as a tick without speech. The stop tick
// measures the block of -30 dB average, which is above -55, so the result is 2 ticks, 1 active and
// a peak of -6.
TEST_F(VoiceInputRecorderTest, ARecordingCountsTheStartTickAndTheLatestBlockAtStop) {
    test::run(recorder->start());
    ASSERT_TRUE(recorder->isCapturing());
    EXPECT_EQ(events(QStringLiteral("mac_voice_recording_started")).size(), 1u);
    script->frame(QByteArray(640, '\1'), -30, -6);
    // The block has to be delivered before stop(), as one still on its way would be dropped and
    // the stop tick would not measure it.
    ASSERT_TRUE(test::waitUntil([&] { return !forwarded.empty(); }));
    clock.advance(2500);

    const VoiceInputRecordingResult result = recorder->stop();
    EXPECT_EQ(result.sampleCount, 2);
    EXPECT_EQ(result.activeSampleCount, 1);
    EXPECT_DOUBLE_EQ(result.duration, 2.5);
    EXPECT_EQ(result.maxPeakPower, -6);
    EXPECT_EQ(forwarded.front().size(), 640);
    EXPECT_FALSE(script->isRunning);
    // Stopping sends a final level of 0, so a meter bound to the signal does not freeze at its
    // last value.
    EXPECT_EQ(levels.back(), 0);

    const auto finished = events(QStringLiteral("mac_voice_recording_finished"));
    ASSERT_EQ(finished.size(), 1u);
    const auto& properties = finished.front().properties;
    EXPECT_EQ(properties.value("source").toString(), QStringLiteral("voice_input"));
    EXPECT_EQ(properties.value("surface").toString(), QStringLiteral("mac_panel"));
    // 2 ticks with 1 active is not yet 0.35 s of speech.
    EXPECT_EQ(properties.value("result").toString(), QStringLiteral("not_enough_active_speech"));
    EXPECT_EQ(properties.value("durationMs").toLongLong(), 2500);
    EXPECT_EQ(properties.value("maxPeakDb").toLongLong(), -6);
    EXPECT_EQ(properties.value("inputTransport").toString(), QStringLiteral("built_in"));
    EXPECT_EQ(properties.value("sampleRate").toLongLong(), 48000);
    EXPECT_EQ(properties.value("channelCount").toLongLong(), 1);
    EXPECT_EQ(properties.value("deviceSelection").toString(), QStringLiteral("system"));
    EXPECT_EQ(properties.value("restartCount").toLongLong(), 0);

    // Stopping twice is an error for the caller, not a silent no-op, and it must not report the
    // same recording again.
    const auto second = test::thrownBy([&] { recorder->stop(); });
    const auto* error = errorAs<VoiceInputRecordingError>(second);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), VoiceInputRecordingError::Code::notRecording);
    EXPECT_EQ(events(QStringLiteral("mac_voice_recording_finished")).size(), 1u);
}

// Halves go away from zero: -47.5 becomes -48 and -0.5 becomes -1. Rounding by adding 0.5 and
// taking the floor would give -47 and 0 instead.
TEST_F(VoiceInputRecorderTest, PeaksAreReportedRoundedHalvesAwayFromZero) {
    struct Case {
        float peak;
        qint64 reported;
    };
    for (const Case& c : std::vector<Case>{{-47.5f, -48}, {-47.4f, -47}, {-0.5f, -1}}) {
        SCOPED_TRACE(c.peak);
        test::run(recorder->start());
        // The levels are passed beside the samples, so zero bytes can still carry a loud peak.
        script->frame(QByteArray(2, '\0'), -30, c.peak);
        // Waiting for `forwarded` to fill would only work in the first round, because it is not
        // cleared between recordings.
        test::spin();
        clock.advance(1500);
        recorder->stop();
        EXPECT_EQ(events(QStringLiteral("mac_voice_recording_finished"))
                      .back()
                      .properties.value("maxPeakDb")
                      .toLongLong(),
                  c.reported);
    }
    // A recording without a finite peak reports -160.
    test::run(recorder->start());
    // No block was sent this time, so the peak stays at its starting value. It also shows that the
    // -0.5 of the previous recording is not carried over.
    clock.advance(1500);
    recorder->stop();
    EXPECT_EQ(events(QStringLiteral("mac_voice_recording_finished"))
                  .back()
                  .properties.value("maxPeakDb")
                  .toLongLong(),
              -160);
}

TEST_F(VoiceInputRecorderTest, ChunksOfAStoppedRecordingAreDropped) {
    test::run(recorder->start());
    // This copy keeps the callback of the first recording, so the test can call it after stop()
    // and during the next recording, as a slow capture thread might. Each block is filled with its
    // own byte value to tell them apart.
    auto lateFrame = script->onFrame;
    script->frame(QByteArray(4, '\2'), -20, -10);
    // The block is on its way to the main thread when the recording stops.
    clock.advance(1000);
    // Nothing runs the event loop between the frame and this call, so the first block is still
    // queued when the recording ends.
    recorder->stop();
    lateFrame(QByteArray(4, '\3'), -20, -10);
    // There is no condition to wait for when nothing should arrive, so the loop simply runs for a
    // while to give a stray block its chance.
    test::spin(std::chrono::milliseconds(20));
    EXPECT_TRUE(forwarded.empty());

    // The next recording does not get the old one's blocks either.
    test::run(recorder->start());
    // The old block is sent ahead of the new one. If only the running state were checked, it would
    // be accepted here, since a recording is active again; blocks must be matched to the recording
    // they came from.
    lateFrame(QByteArray(4, '\4'), -20, -10);
    script->frame(QByteArray(4, '\5'), -20, -10);
    ASSERT_TRUE(test::waitUntil([&] { return !forwarded.empty(); }));
    // A further spin after the first arrival catches a stale block delivered behind it, which the
    // size check below would then count.
    test::spin(std::chrono::milliseconds(20));
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded.front(), QByteArray(4, '\5'));
}

TEST_F(VoiceInputRecorderTest, CancelReportsTheDurationOnlyWhenSomethingRan) {
    // Cancelling while idle still moves the generation on by one, but reports nothing, as there
    // was no recording to finish.
    const int before = recorder->generation();
    recorder->cancel();
    EXPECT_EQ(recorder->generation(), before + 1);
    EXPECT_TRUE(events(QStringLiteral("mac_voice_recording_finished")).empty());

    test::run(recorder->start());
    clock.advance(2000);
    recorder->cancel();
    const auto finished = events(QStringLiteral("mac_voice_recording_finished"));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished.front().properties.value("result").toString(), QStringLiteral("cancelled"));
    EXPECT_EQ(finished.front().properties.value("durationMs").toLongLong(), 2000);
    EXPECT_FALSE(recorder->isCapturing());
}

// Callers and analytics see different detail. The caller always gets a VoiceInputRecordingError
// here, so a failed stream arrives as microphoneUnavailable, while the event keeps the audio
// input's own code and separates it from a microphone that was missing.
TEST_F(VoiceInputRecorderTest, StartFailuresAreReportedWithTheirCode) {
    struct Case {
        const char* name;
        bool granted;
        std::exception_ptr captureFailure;
        VoiceInputRecordingError::Code thrown;
        const char* errorCode;
    };
    const std::vector<Case> cases = {
        {"permission refused", false, nullptr, VoiceInputRecordingError::Code::permissionDenied,
         "permission_denied"},
        {"no usable microphone", true,
         std::make_exception_ptr(VoiceInputRecordingError::microphoneUnavailable()),
         VoiceInputRecordingError::Code::microphoneUnavailable, "microphone_unavailable"},
        {"the stream failed", true,
         std::make_exception_ptr(
             AudioInputError(AudioInputError::Code::streamFailed, QStringLiteral("gone"))),
         VoiceInputRecordingError::Code::microphoneUnavailable, "audio_input:3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        permission.granted = c.granted;
        // Set in every round, including to null, so no row inherits the failure of another. In the
        // refused row the capture has nothing to throw, which leaves the permission as the sole
        // cause.
        script->startFailure = c.captureFailure;
        const auto failure = test::thrownBy([&] { test::run(recorder->start()); });
        const auto* error = errorAs<VoiceInputRecordingError>(failure);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), c.thrown);
        const auto failed = events(QStringLiteral("mac_voice_recording_failed"));
        // Failures add up over the rows, so the check is for a non-empty list and back() picks
        // this row's event.
        ASSERT_FALSE(failed.empty());
        EXPECT_EQ(failed.back().properties.value("stage").toString(), QStringLiteral("start"));
        EXPECT_EQ(failed.back().properties.value("errorCode").toString(), QString::fromLatin1(c.errorCode));
        EXPECT_FALSE(recorder->isCapturing());
    }
    // The started event waits for the capture to run: none of the three failed attempts may have
    // sent one.
    EXPECT_TRUE(events(QStringLiteral("mac_voice_recording_started")).empty());
}

TEST_F(VoiceInputRecorderTest, RestartsUpdateTheInformationOrMeasureSilence) {
    test::run(recorder->start());
    // Loud enough to count as speech at the stop tick, so the zero expected at the end can only
    // hold if the failed restart replaces these levels.
    script->frame(QByteArray(2, '\0'), -20, -3);
    test::spin();
    script->restart(MicrophoneCaptureInfo{QStringLiteral("usb"), 44100, 2, QStringLiteral("selected")});
    ASSERT_TRUE(test::waitUntil([&] { return recorder->restartCount() == 1; }));
    EXPECT_EQ(recorder->captureInfo()->transport, QStringLiteral("usb"));

    // A failed restart counts like a successful one and is reported, but it does not end the
    // recording. The event names the usb transport because the information from the last
    // successful restart is kept.
    script->restart(std::make_exception_ptr(
        AudioInputError(AudioInputError::Code::deviceUnavailable, QStringLiteral("x"))));
    ASSERT_TRUE(test::waitUntil([&] { return recorder->restartCount() == 2; }));
    const auto failed = events(QStringLiteral("mac_voice_recording_failed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed.front().properties.value("stage").toString(), QStringLiteral("restart"));
    EXPECT_EQ(failed.front().properties.value("inputTransport").toString(), QStringLiteral("usb"));
    EXPECT_TRUE(recorder->isCapturing());

    clock.advance(1500);
    const VoiceInputRecordingResult result = recorder->stop();
    // The stop tick measured the silence of the failed restart, not the last block.
    EXPECT_EQ(result.activeSampleCount, 0);
    EXPECT_EQ(events(QStringLiteral("mac_voice_recording_finished"))
                  .back()
                  .properties.value("restartCount")
                  .toLongLong(),
              2);
}

TEST_F(VoiceInputRecorderTest, TheMaximumDurationIsReported) {
    // Set before start(). The test never advances the fake clock, so the limit has to be reached
    // without its help while waitUntil() runs the event loop.
    recorder->maximumDuration = std::chrono::milliseconds(10);
    int reached = 0;
    QObject::connect(recorder.get(), &VoiceInputRecorder::maximumDurationReached, [&] { reached += 1; });
    test::run(recorder->start());
    ASSERT_TRUE(test::waitUntil([&] { return reached == 1; }));
    // The limit only reports; the owner decides to stop.
    EXPECT_TRUE(recorder->isCapturing());
}

} // namespace
} // namespace quorvane
