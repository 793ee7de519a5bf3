// The recorder and its speech gate against the test sound server: spoken text passes, a muted
// microphone has no input signal, a short clip is too short.
#include "PulseTestPeer.h"
#include "core/Clock.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseMicrophoneDevices.h"
#include "platform/linux/UnsandboxedMicrophonePermission.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"
#include "voice/VoiceInputAudioCapture.h"
#include "voice/VoiceInputRecorder.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::PulseTestPeer;

// Runs the real recorder against live sound: a test makes an audio file, recordWhilePlaying()
// starts the recorder, plays the file and stops, and the numbers of the result go to
// classifyRecording(). The PCM the recorder emits on the way gathers in `recorded`, so its length
// can be held against the reported duration.
class VoiceInputRecorderAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // When a test is skipped here its body does not run but TearDown() still does, with
        // `recorder` null; resetting a null pointer does nothing.
        QUORVANE_SKIP_WITHOUT(.soundServer = true);
        recorder = std::make_unique<VoiceInputRecorder>(
            QStringLiteral("voice_input"),
            std::make_unique<VoiceInputAudioCapture>(std::make_unique<PulseAudioInput>(), devices, *defaults),
            permission, nullptr, Clock::system());
        QObject::connect(recorder.get(), &VoiceInputRecorder::pcmFrame,
                         [this](const QByteArray& samples) { recorded += samples; });
    }
    // The mute belongs to the sound server's source and would outlast the test, so it is lifted
    // here, where it also happens after a failed ASSERT has left the body early. Resetting the
    // recorder first also ends its signals before `recorded`, which they append to, is destroyed.
    void TearDown() override {
        recorder.reset();
        PulseTestPeer::setSourceMute(PulseTestPeer::micSource(), false);
    }

    // Records while `file` plays (and `extra` after it), then stops.
    VoiceInputRecordingResult recordWhilePlaying(const QString& file, std::chrono::milliseconds extra) {
        // Recording has to run before the player starts, or the beginning of the sound would be
        // lost. The duration therefore covers the player's start-up, the file and `extra`.
        test::run(recorder->start());
        auto player = PulseTestPeer::play(file);
        // ASSERT_TRUE cannot be used in a function that returns a value. After a timeout the test
        // is marked as failed, but the recorder is still stopped.
        EXPECT_TRUE(test::waitUntil([&] { return player->state() == QProcess::NotRunning; },
                                    std::chrono::seconds(20)));
        test::spin(extra);
        return recorder->stop();
    }

    PulseMicrophoneDevices devices;
    std::shared_ptr<test::InMemoryDefaultsDatabase> defaults =
        std::make_shared<test::InMemoryDefaultsDatabase>();
    UnsandboxedMicrophonePermission permission;
    std::unique_ptr<VoiceInputRecorder> recorder;
    QByteArray recorded;
};

TEST_F(VoiceInputRecorderAudioTest, SpokenTextPassesTheGate) {
    const QString speech = PulseTestPeer::makeSpeech(
        QStringLiteral("speech"), QStringLiteral("Please send the report to the whole team before Friday."));
    ASSERT_FALSE(speech.isEmpty());
    const VoiceInputRecordingResult result = recordWhilePlaying(speech, std::chrono::milliseconds(200));
    EXPECT_EQ(VoiceInputRecorder::classifyRecording(result.sampleCount, result.activeSampleCount,
                                                    result.duration, result.maxPeakPower),
              QStringLiteral("upload"));
    ASSERT_TRUE(recorder->captureInfo().has_value());
    EXPECT_EQ(recorder->captureInfo()->deviceSelection, QStringLiteral("system"));
    // 16 kHz mono 16-bit for about as long as the recording ran.
    EXPECT_NEAR(recorded.size() / 32000.0, result.duration, 0.3);
}

TEST_F(VoiceInputRecorderAudioTest, AMutedMicrophoneHasNoInputSignal) {
    // Muting comes before the recording, since the result keeps the loudest peak: a single audible
    // moment at the start would lift it above -100 dB.
    ASSERT_TRUE(PulseTestPeer::setSourceMute(PulseTestPeer::micSource(), true));
    const QString tone = PulseTestPeer::makeTone(QStringLiteral("tone-muted"), 440, 1.6);
    const VoiceInputRecordingResult result = recordWhilePlaying(tone, std::chrono::milliseconds(100));
    // The length test comes first in the verdict, so a recording under 1.2 s would be called too
    // short however silent it was.
    EXPECT_GE(result.duration, 1.2);
    EXPECT_LT(result.maxPeakPower, -100);
    EXPECT_EQ(VoiceInputRecorder::classifyRecording(result.sampleCount, result.activeSampleCount,
                                                    result.duration, result.maxPeakPower),
              QStringLiteral("no_input_signal"));
}

TEST_F(VoiceInputRecorderAudioTest, AShortClipIsTooShort) {
    const QString tone = PulseTestPeer::makeTone(QStringLiteral("tone-short"), 440, 0.4);
    const VoiceInputRecordingResult result = recordWhilePlaying(tone, std::chrono::milliseconds(0));
    EXPECT_LT(result.duration, 1.2);
    // The tone was heard well enough to pass the loudness tests, which leaves the length as the
    // reason for the verdict.
    EXPECT_GT(result.maxPeakPower, -48);
    EXPECT_EQ(VoiceInputRecorder::classifyRecording(result.sampleCount, result.activeSampleCount,
                                                    result.duration, result.maxPeakPower),
              QStringLiteral("too_short"));
}

} // namespace
} // namespace quorvane
