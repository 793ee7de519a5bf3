// The capture against the test sound server: a 48 kHz stereo virtual microphone recorded as
// 16 kHz mono, the device selection, and the restart when the chosen source goes away.
#include "voice/VoiceInputAudioCapture.h"
#include "PulseTestPeer.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseMicrophoneDevices.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"
#include "voice/VoiceInputRecordingError.h"

#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>

namespace quorvane {
namespace {

using test::PulseTestPeer;

// What the capture handed on, filled on the delivery thread.
struct CaptureLog {
    // Guards the fields below, since the handlers write them on the delivery thread while the test
    // reads them on its own. The tests read the unconverted count and the peak without it, but not
    // before stop() and drain().
    std::mutex mutex;
    // Counts each call of the frame handler, including those that bring no samples, so it also
    // serves as a clock for how much audio has gone by.
    int blocks = 0;
    int unconvertedBlocks = 0;
    QByteArray samples;
    // Starts far below the levels expected in dB, so the first audible block replaces it.
    float loudestPeak = -200;
    // Holds either the description of the capture after the restart or the error that prevented
    // it.
    std::vector<std::variant<MicrophoneCaptureInfo, std::exception_ptr>> restarts;

    VoiceInputAudioCapturing::FrameHandler frameHandler() {
        // The handler keeps a pointer to this log, so the log must outlive the delivery; the tests
        // stop and drain the capture before the log goes out of scope.
        return [this](std::optional<QByteArray> pcm, float, float peak) {
            std::lock_guard lock(mutex);
            blocks += 1;
            if (pcm) {
                samples += *pcm;
            } else {
                unconvertedBlocks += 1;
            }
            loudestPeak = std::max(loudestPeak, peak);
        };
    }
    VoiceInputAudioCapturing::RestartHandler restartHandler() {
        return [this](std::variant<MicrophoneCaptureInfo, std::exception_ptr> result) {
            std::lock_guard lock(mutex);
            restarts.push_back(std::move(result));
        };
    }
    int blockCount() {
        std::lock_guard lock(mutex);
        return blocks;
    }
    std::vector<std::int16_t> pcm() {
        std::lock_guard lock(mutex);
        // Two bytes make one sample, so 640 bytes give 320 values. The bytes are read as
        // little-endian whatever the host's own order is.
        std::vector<std::int16_t> values(std::size_t(samples.size() / 2));
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = qFromLittleEndian<std::int16_t>(samples.constData() + 2 * i);
        }
        return values;
    }
};

// The tone's frequency from its zero crossings, over the part of the recording where it sounds.
double measuredFrequency(const std::vector<std::int16_t>& pcm, int sampleRate) {
    int loudest = 0;
    for (std::int16_t value : pcm) {
        // Widened to int first, because the magnitude of -32768 doesn't fit in 16 bits.
        loudest = std::max(loudest, std::abs(int(value)));
    }
    // A third of the loudest sample separates the tone from the quiet before and after it without
    // assuming a fixed level.
    const int threshold = loudest / 3;
    // The range starts out reversed, so an empty or fully silent recording leaves first at or
    // above last and the function returns 0 instead of dividing by an empty span.
    std::size_t first = pcm.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        if (std::abs(int(pcm[i])) > threshold) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first >= last) {
        return 0;
    }
    // Leave the edges out (fade-in of the stream).
    first += sampleRate / 20;
    // At 16 kHz this takes 800 samples, or 50 ms, off each end, so the sound has to last well over
    // 100 ms to be measured.
    last -= sampleRate / 20;
    int crossings = 0;
    for (std::size_t i = first + 1; i <= last; ++i) {
        // Zero counts as positive, so a wave passing through -1, 0, 1 is one crossing and not two.
        if ((pcm[i - 1] < 0) != (pcm[i] < 0)) {
            crossings += 1;
        }
    }
    const double seconds = double(last - first) / sampleRate;
    // A period has two crossings: 1232 of them in 1.4 s are 616 periods, which is 440 Hz.
    return crossings / 2.0 / seconds;
}

class VoiceInputAudioCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { QUORVANE_SKIP_WITHOUT(.soundServer = true); }
    void TearDown() override {
        // The capture goes first, so it has let go of its source before the modules behind the
        // sources are unloaded.
        capture.reset();
        for (int module : modules) {
            PulseTestPeer::unloadModule(module);
        }
    }
    void makeCapture() {
        capture =
            std::make_unique<VoiceInputAudioCapture>(std::make_unique<PulseAudioInput>(), devices, *defaults);
    }

    PulseMicrophoneDevices devices;
    std::shared_ptr<test::InMemoryDefaultsDatabase> defaults =
        std::make_shared<test::InMemoryDefaultsDatabase>();
    std::unique_ptr<VoiceInputAudioCapture> capture;
    std::vector<int> modules;
};

TEST_F(VoiceInputAudioCaptureTest, RecordsA48kStereoToneAs16kMonoAtItsFrequency) {
    defaults->setString(PulseTestPeer::micSource(), VoiceInputAudioCapture::microphoneDeviceUIDKey);
    makeCapture();
    const QString tone = PulseTestPeer::makeTone(QStringLiteral("tone440"), 440, 1.5);
    ASSERT_FALSE(tone.isEmpty());

    CaptureLog log;
    const MicrophoneCaptureInfo info = test::run(capture->start(log.frameHandler(), log.restartHandler()));
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.channelCount, 2u);
    EXPECT_EQ(info.deviceSelection, QStringLiteral("selected"));
    EXPECT_EQ(info.transport, QStringLiteral("virtual"));

    // Played after the capture has started, so the beginning of the tone is recorded too.
    auto player = PulseTestPeer::play(tone);
    ASSERT_TRUE(
        test::waitUntil([&] { return player->state() == QProcess::NotRunning; }, std::chrono::seconds(10)));
    // Some silence after the tone, so the whole tone is inside the recording.
    const int blocksAfterTone = log.blockCount() + 10;
    // Ten blocks of 1024 frames at 48 kHz are about 213 ms of extra recording.
    ASSERT_TRUE(test::waitUntil([&] { return log.blockCount() >= blocksAfterTone; }));
    capture->stop();
    capture->drain();

    // Read after stop() and drain(), because the block count and the samples are compared with
    // each other and must cover the same blocks.
    const int blocks = log.blockCount();
    const std::vector<std::int16_t> pcm = log.pcm();
    // A block without samples would still be counted, which would make the expected length below
    // too large.
    EXPECT_EQ(log.unconvertedBlocks, 0);
    // Every block is 1024 frames at 48 kHz; the output is a third of that, less the
    // resampler's delay of a few samples.
    const double expected = blocks * 1024.0 / 3.0;
    // 100 blocks, for example, should give about 34133 samples; the tolerance of 64 is 4 ms at 16
    // kHz.
    EXPECT_NEAR(double(pcm.size()), expected, 64.0);
    // Also catches a wrong output rate: samples left at 48 kHz but measured as 16 kHz would read
    // as about 147 Hz.
    EXPECT_NEAR(measuredFrequency(pcm, 16000), 440.0, 4.0);
    // A tone at half scale: about -6 dB at the peak, far above silence.
    EXPECT_GT(log.loudestPeak, -12.0f);
}

TEST_F(VoiceInputAudioCaptureTest, DeviceSelectionFollowsTheSavedMicrophone) {
    struct Case {
        const char* name;
        std::optional<QString> saved;
        const char* selection;
    };
    const std::vector<Case> cases = {
        {"nothing saved", std::nullopt, "system"},
        {"empty value", QString(), "system"},
        {"the virtual microphone", PulseTestPeer::micSource(), "selected"},
        {"a microphone that is not connected", QStringLiteral("alsa_input.usb-gone"), "selected_missing"},
    };
    // One capture serves all the rows, so the saved microphone has to be read at each start and
    // not just at construction.
    makeCapture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.saved) {
            defaults->setString(*c.saved, VoiceInputAudioCapture::microphoneDeviceUIDKey);
        } else {
            // Removing the key differs from storing an empty value, which is the next row; both
            // must select the system input.
            defaults->removeObject(VoiceInputAudioCapture::microphoneDeviceUIDKey);
        }
        CaptureLog log;
        const MicrophoneCaptureInfo info =
            test::run(capture->start(log.frameHandler(), log.restartHandler()));
        EXPECT_EQ(info.deviceSelection, QString::fromLatin1(c.selection));
        EXPECT_EQ(info.sampleRate, 48000);
        // The selection is reported when the start completes, so waiting for blocks shows that the
        // chosen input really delivers audio.
        ASSERT_TRUE(test::waitUntil([&] { return log.blockCount() >= 2; }));
        capture->stop();
        capture->drain();
    }
}

TEST_F(VoiceInputAudioCaptureTest, RemovingTheChosenSourceRestartsOnTheDefaultInput) {
    // This source is mono at 44.1 kHz, unlike the default input at 48 kHz stereo, so the
    // description after the restart shows which of the two is being recorded.
    const auto module = PulseTestPeer::loadModule(
        {QStringLiteral("module-remap-source"), QStringLiteral("source_name=quorvane_test_headset"),
         QStringLiteral("master=") + PulseTestPeer::feedSink() + QStringLiteral(".monitor"),
         QStringLiteral("channels=1"), QStringLiteral("rate=44100")});
    ASSERT_TRUE(module);
    // Noted right away so that TearDown unloads the module if the test stops early.
    modules.push_back(*module);
    defaults->setString(QStringLiteral("quorvane_test_headset"),
                        VoiceInputAudioCapture::microphoneDeviceUIDKey);
    makeCapture();

    CaptureLog log;
    const MicrophoneCaptureInfo info = test::run(capture->start(log.frameHandler(), log.restartHandler()));
    EXPECT_EQ(info.deviceSelection, QStringLiteral("selected"));
    EXPECT_EQ(info.channelCount, 1u);
    ASSERT_TRUE(test::waitUntil([&] { return log.blockCount() >= 2; }));

    ASSERT_TRUE(PulseTestPeer::unloadModule(*module));
    // The module is already gone, and TearDown must not unload it a second time.
    modules.clear();
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(log.mutex);
        return !log.restarts.empty();
    }));
    {
        // Held in its own scope, because blockCount() below takes the same non-recursive mutex and
        // the frame handler needs it to count further blocks.
        std::lock_guard lock(log.mutex);
        const auto* restarted = std::get_if<MicrophoneCaptureInfo>(&log.restarts.front());
        ASSERT_NE(restarted, nullptr);
        // The saved name is still set but its source no longer exists, so the capture reports the
        // fallback and not an ordinary system selection.
        EXPECT_EQ(restarted->deviceSelection, QStringLiteral("selected_missing"));
        EXPECT_EQ(restarted->sampleRate, 48000);
        EXPECT_EQ(restarted->channelCount, 2u);
    }
    // The stream goes on from the default input.
    const int before = log.blockCount();
    ASSERT_TRUE(test::waitUntil([&] { return log.blockCount() >= before + 3; }));
    capture->stop();
    capture->drain();
    std::lock_guard lock(log.mutex);
    // Checked at the very end, so a second restart while the default input was recording would be
    // noticed.
    EXPECT_EQ(log.restarts.size(), 1u);
}

TEST_F(VoiceInputAudioCaptureTest, NoUsableDefaultInputFailsTheStart) {
    // The default source is a monitor, which is never recorded.
    ASSERT_TRUE(PulseTestPeer::run(
        QStringLiteral("pactl"),
        {QStringLiteral("set-default-source"), PulseTestPeer::feedSink() + QStringLiteral(".monitor")}));
    // No microphone is saved in this test, so the start depends on the default input.
    makeCapture();
    CaptureLog log;
    const std::exception_ptr failure =
        test::thrownBy([&] { test::run(capture->start(log.frameHandler(), log.restartHandler())); });
    // Restored before the assertions, because the default source belongs to the whole sound server
    // and a fatal failure below would leave the monitor in place for later tests.
    PulseTestPeer::run(QStringLiteral("pactl"),
                       {QStringLiteral("set-default-source"), PulseTestPeer::micSource()});
    const auto* error = errorAs<VoiceInputRecordingError>(failure);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), VoiceInputRecordingError::Code::microphoneUnavailable);
}

} // namespace
} // namespace quorvane
