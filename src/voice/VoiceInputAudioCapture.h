#pragma once

// Runs the microphone for one recording: opens the saved microphone (or the desktop's default
// input), takes blocks of exactly 1024 frames in the device's own format, measures each
// block's level and converts it to 16 kHz mono 16-bit, and hands both on. When the stream dies
// (its device was removed) or the device the selection names changes (the saved microphone
// came back, the default input moved), it opens the stream again and reports the restart.
//
// Threads: start() and stop() on the main thread. Opening, closing and restarting run one
// after another on the serial queue "com.quorvane.mac.audio-capture", in the order they were
// asked for, so a stop asked after a start always runs after it. Measuring and conversion run
// inside the block handler on the audio delivery thread, which never waits for another thread.
// Errors: start() throws VoiceInputRecordingError::microphoneUnavailable (no usable device or
// format) or the AudioInputError of the stream.
// Ownership: owns its AudioInput; holds references to the device list and the settings
// database, which outlive it.

#include "voice/VoiceInputAudioCapturing.h"

#include "core/Async.h"
#include "core/Published.h"

#include <memory>

namespace quorvane {

class AudioInput;
class DefaultsDatabase;
class MicrophoneDevices;
struct MicrophoneDevice;

class VoiceInputAudioCapture final : public VoiceInputAudioCapturing {
public:
    static inline const QString microphoneDeviceUIDKey = QStringLiteral("mac.settings.microphoneDeviceUID");
    static constexpr int framesPerBlock = 1024;

    VoiceInputAudioCapture(std::unique_ptr<AudioInput> input, MicrophoneDevices& devices,
                           DefaultsDatabase& defaults);
    ~VoiceInputAudioCapture() override;

    QCoro::Task<MicrophoneCaptureInfo> start(FrameHandler onFrame, RestartHandler onRestart) override;
    void stop() override;

    // Blocks until every queued open, close and restart has run (tests, shutdown).
    void drain() { m_queue.drain(); }

private:
    struct Choice;
    Choice choose() const;
    // Queue only.
    MicrophoneCaptureInfo startStream();
    void teardown();
    void restart();
    void restartAfterInterruption(int epoch);
    void reconsiderDevice();

    std::unique_ptr<AudioInput> m_input;
    MicrophoneDevices& m_devices;
    DefaultsDatabase& m_defaults;
    Subscription m_deviceSubscription;

    // Queue only.
    FrameHandler m_onFrame;
    RestartHandler m_onRestart;
    bool m_isRunning = false;
    int m_epoch = 0;
    QString m_currentUID;
    QString m_currentSelection;

    // Last: destroyed first, so no job outlives the members it uses.
    SerialQueue m_queue{QStringLiteral("com.quorvane.mac.audio-capture")};
};

} // namespace quorvane
