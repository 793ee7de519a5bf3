#pragma once

// The microphones the user can choose: which input devices exist, which one is the desktop's
// default, and when either changes. Read by the audio capture (to find the saved microphone)
// and by the settings window's microphone section.
//
// Threads: the reads are synchronous and may be called from any thread except the one that
// delivers the audio server's own callbacks; listeners are called on the main thread (the
// thread that made the implementation). Errors: none are thrown; a server that cannot be
// reached reads as no devices, no default and the transport "unknown".
// Ownership: the composition root owns the implementation; users hold a reference.

#include "core/Published.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

// Whether a listed device can be heard, as the server tells without recording: a muted one (or
// one at zero volume) and one whose input has nothing plugged in record only silence; a failed
// one (the server cannot run it) records nothing.
enum class MicrophoneCondition : std::uint8_t { working, muted, unplugged, failed };

struct MicrophoneDevice {
    // The server's id of the device, valid while it stays connected.
    std::uint32_t deviceID = 0;
    // The persistent id; this is what "mac.settings.microphoneDeviceUID" stores.
    QString uid;
    // The name for display.
    QString name;
    MicrophoneCondition condition = MicrophoneCondition::working;

    bool operator==(const MicrophoneDevice&) const = default;
};

class MicrophoneDevices {
public:
    virtual ~MicrophoneDevices() = default;

    // The selectable input devices in the server's order: real sources only, never the monitor
    // of an output.
    virtual std::vector<MicrophoneDevice> inputDevices() const = 0;
    // The desktop's default input when it is one of inputDevices().
    virtual std::optional<MicrophoneDevice> defaultInputDevice() const = 0;
    // Main thread. Calls `handler` on the main thread after the device list, a device's
    // condition or the default input changed (once per changed property, so a change may be
    // reported twice). The listener ends with the returned subscription.
    [[nodiscard]] virtual Subscription addChangeListener(std::function<void()> handler) = 0;
    // How the device is attached, for analytics: "built_in", "usb", "bluetooth", "virtual",
    // "other", or "unknown" when it cannot be read.
    virtual QString transportName(std::uint32_t deviceID) const = 0;
};

} // namespace quorvane
