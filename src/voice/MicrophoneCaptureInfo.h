#pragma once

// What an audio capture opened, as the recorder attaches it to its analytics events.

#include <QString>
#include <cstdint>

namespace quorvane {

struct MicrophoneCaptureInfo {
    // MicrophoneDevices::transportName of the device in use ("built_in", "usb", "virtual", ...).
    QString transport;
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    // "system" (no saved microphone), "selected" (the saved one) or "selected_missing" (the
    // saved one is not connected; the default input records instead).
    QString deviceSelection;

    bool operator==(const MicrophoneCaptureInfo&) const = default;
};

} // namespace quorvane
