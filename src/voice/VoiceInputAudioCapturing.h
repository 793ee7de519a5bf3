#pragma once

// The audio capture as the recorder drives it: start with two handlers, stop. The real one is
// VoiceInputAudioCapture; tests hand the recorder a scripted one.
//
// Threads: start() and stop() on the main thread. `onFrame` arrives on the audio delivery
// thread, `onRestart` on the capture's queue; both must only hand their values on (the
// recorder posts them to the main thread). Errors: start() throws what opening the microphone
// threw (VoiceInputRecordingError::microphoneUnavailable, AudioInputError).

#include "voice/MicrophoneCaptureInfo.h"

#include <QByteArray>
#include <QCoroTask>
#include <exception>
#include <functional>
#include <optional>
#include <variant>

namespace quorvane {

class VoiceInputAudioCapturing {
public:
    // Converted samples (none when a block could not be converted), average and peak dB.
    using FrameHandler =
        std::function<void(std::optional<QByteArray> samples, float averagePower, float peakPower)>;
    // After every automatic restart: the new capture information, or why no stream runs now.
    using RestartHandler =
        std::function<void(std::variant<MicrophoneCaptureInfo, std::exception_ptr> result)>;

    virtual ~VoiceInputAudioCapturing() = default;
    virtual QCoro::Task<MicrophoneCaptureInfo> start(FrameHandler onFrame, RestartHandler onRestart) = 0;
    // Returns at once; the stream is torn down after any start submitted before it.
    virtual void stop() = 0;
};

} // namespace quorvane
