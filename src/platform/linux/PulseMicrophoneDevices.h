#pragma once

// The microphones of the PulseAudio server: its sources without the monitors of outputs, the
// server's default source, and change notices from the SOURCE and SERVER subscriptions. A
// device's uid is the source name, its name the source description, its condition read from the
// source's mute and volume, its active port's availability and its state.
//
// Threads and errors as MicrophoneDevices says. The server connection is made on first use and
// made again by the next read after the server went away (notices resume from then on);
// listeners are delivered on the thread that made this object (the main thread), through its
// event loop. Owned by the composition root.

#include "platform/MicrophoneDevices.h"

#include <QMap>
#include <QString>
#include <memory>

namespace quorvane {

// The transport name of a source from its properties ("device.bus", "device.api",
// "device.form_factor", "device.class") and whether the server marks it as hardware.
QString pulseTransportName(const QMap<QString, QString>& properties, bool isHardware);

class PulseMicrophoneDevices final : public MicrophoneDevices {
public:
    PulseMicrophoneDevices();
    ~PulseMicrophoneDevices() override;

    std::vector<MicrophoneDevice> inputDevices() const override;
    std::optional<MicrophoneDevice> defaultInputDevice() const override;
    [[nodiscard]] Subscription addChangeListener(std::function<void()> handler) override;
    QString transportName(std::uint32_t deviceID) const override;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quorvane
