/*
 * Opens, closes and reopens the microphone stream as jobs on one serial queue, so the state those
 * jobs share needs no lock. startStream does the opening for both a first start and a restart, and
 * teardown brings the state back to idle. Interruptions and device changes only queue a check,
 * which decides on the queue whether a restart is still called for. Audio blocks bypass the queue:
 * they are measured, converted and handed on directly on the delivery thread.
 */
#include "voice/VoiceInputAudioCapture.h"

#include "platform/AudioInput.h"
#include "platform/DefaultsDatabase.h"
#include "platform/MicrophoneDevices.h"
#include "voice/Pcm16kConverter.h"
#include "voice/VoiceInputRecordingError.h"

#include <QCoroFuture>

namespace quorvane {

// The device to open, empty if there is none, and a label for how it was picked. The label is
// reported with the stream and compared when devices change.
struct VoiceInputAudioCapture::Choice {
    std::optional<MicrophoneDevice> device;
    QString selection;
};

VoiceInputAudioCapture::VoiceInputAudioCapture(std::unique_ptr<AudioInput> input, MicrophoneDevices& devices,
                                               DefaultsDatabase& defaults)
    : m_input(std::move(input)), m_devices(devices), m_defaults(defaults) {}

VoiceInputAudioCapture::~VoiceInputAudioCapture() {
    // Ended first so that device changes queue no further jobs; the drain below then lets the last
    // ones finish while the members still exist.
    m_deviceSubscription.reset();
    m_queue.run([this] {
        teardown();
        m_onFrame = nullptr;
        m_onRestart = nullptr;
    });
    m_queue.drain();
}

// With "a" saved and "a" and "b" connected, the result is "a" as "selected"; with only "b"
// connected, it is the default input as "selected_missing". Nothing saved, or an empty string,
// gives "system".
VoiceInputAudioCapture::Choice VoiceInputAudioCapture::choose() const {
    const std::optional<QString> saved = m_defaults.string(microphoneDeviceUIDKey);
    if (!saved || saved->isEmpty()) {
        return {m_devices.defaultInputDevice(), QStringLiteral("system")};
    }
    for (const MicrophoneDevice& device : m_devices.inputDevices()) {
        if (device.uid == *saved) {
            return {device, QStringLiteral("selected")};
        }
    }
    // The saved microphone is not connected: record from the default input meanwhile.
    return {m_devices.defaultInputDevice(), QStringLiteral("selected_missing")};
}

MicrophoneCaptureInfo VoiceInputAudioCapture::startStream() {
    teardown();
    const Choice choice = choose();
    if (!choice.device) {
        throw VoiceInputRecordingError::microphoneUnavailable();
    }
    // Numbers the stream before it opens, so that its interruption handler carries the number from
    // the start.
    const int epoch = ++m_epoch;

    // One converter per stream, made on the delivery thread from the first block's format.
    auto converter = std::make_shared<std::unique_ptr<Pcm16kConverter>>();
    // A copy for the delivery thread, which must not read m_onFrame while a queue job may be
    // clearing it.
    FrameHandler onFrame = m_onFrame;
    auto onBlock = [converter, onFrame](const AudioBlock& block) {
        // Levels come from the device's own block, so they are delivered even when the conversion
        // yields no samples.
        const AudioLevels levels = Pcm16kConverter::levels(block);
        if (!*converter) {
            *converter = std::make_unique<Pcm16kConverter>(block.format);
        }
        std::optional<QByteArray> samples = (*converter)->convert(block);
        if (onFrame) {
            onFrame(std::move(samples), levels.averagePower, levels.peakPower);
        }
    };
    auto onInterrupted = [this, epoch](const QString&) {
        // Delivery thread: only queue the restart.
        m_queue.run([this, epoch] { restartAfterInterruption(epoch); });
    };
    const AudioInputFormat format =
        m_input->start(choice.device->uid, framesPerBlock, std::move(onBlock), std::move(onInterrupted));
    // A throwaway converter tests the format now, while an error can still reach the caller. The
    // real one is made with the first block, too late for that.
    if (!Pcm16kConverter(format).isValid()) {
        m_input->stop();
        throw VoiceInputRecordingError::microphoneUnavailable();
    }
    m_isRunning = true;
    m_currentUID = choice.device->uid;
    m_currentSelection = choice.selection;

    MicrophoneCaptureInfo info;
    info.transport = m_devices.transportName(choice.device->deviceID);
    info.sampleRate = format.sampleRate;
    info.channelCount = format.channelCount;
    info.deviceSelection = choice.selection;
    return info;
}

void VoiceInputAudioCapture::teardown() {
    m_input->stop();
    m_isRunning = false;
    m_currentUID.clear();
    m_currentSelection.clear();
}

void VoiceInputAudioCapture::restart() {
    if (!m_onFrame || !m_onRestart) {
        return;
    }
    std::variant<MicrophoneCaptureInfo, std::exception_ptr> result;
    try {
        result = startStream();
    } catch (...) {
        // Nobody awaits a restart, so the error travels to the handler as a value.
        teardown();
        result = std::current_exception();
    }
    m_onRestart(std::move(result));
}

void VoiceInputAudioCapture::restartAfterInterruption(int epoch) {
    // Only the stream that is running now may ask for a restart.
    if (!m_isRunning || epoch != m_epoch) {
        return;
    }
    restart();
}

void VoiceInputAudioCapture::reconsiderDevice() {
    if (!m_isRunning) {
        return;
    }
    const Choice choice = choose();
    const QString uid = choice.device ? choice.device->uid : QString();
    // The label counts as well: the same microphone going from "system" to "selected" is reopened,
    // and the restart report carries the new label.
    if (uid != m_currentUID || choice.selection != m_currentSelection) {
        restart();
    }
}

QCoro::Task<MicrophoneCaptureInfo> VoiceInputAudioCapture::start(FrameHandler onFrame,
                                                                 RestartHandler onRestart) {
    // Subscribed before opening, so a change that happens meanwhile is queued behind the opening
    // and compared with its outcome. A second start keeps the one listener.
    if (!m_deviceSubscription.isActive()) {
        m_deviceSubscription =
            m_devices.addChangeListener([this] { m_queue.run([this] { reconsiderDevice(); }); });
    }
    auto opening =
        m_queue.run([this, onFrame = std::move(onFrame), onRestart = std::move(onRestart)]() mutable {
            // Stored before startStream, which copies the frame handler into the stream.
            m_onFrame = std::move(onFrame);
            m_onRestart = std::move(onRestart);
            try {
                return startStream();
            } catch (...) {
                teardown();
                m_onFrame = nullptr;
                m_onRestart = nullptr;
                throw;
            }
        });
    MicrophoneCaptureInfo info = co_await std::move(opening);
    co_return info;
}

void VoiceInputAudioCapture::stop() {
    m_deviceSubscription.reset();
    m_queue.run([this] {
        teardown();
        m_onFrame = nullptr;
        m_onRestart = nullptr;
    });
}

} // namespace quorvane
