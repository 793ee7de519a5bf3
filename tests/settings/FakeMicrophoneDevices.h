/*
 * Stands in for the system's microphone list, so tests can plug devices in and out without a sound
 * server. Editing the public fields changes what the next read returns but tells nobody; a test
 * must call announce() afterwards to reach the listeners.
 */
#pragma once

#include "platform/MicrophoneDevices.h"

namespace quorvane::test {

// A device list the test edits; listeners hear every change as from the audio server.
class FakeMicrophoneDevices final : public MicrophoneDevices {
public:
    std::vector<MicrophoneDevice> devices;
    std::optional<QString> defaultUID;

    std::vector<MicrophoneDevice> inputDevices() const override {
        ++reads;
        return devices;
    }
    std::optional<MicrophoneDevice> defaultInputDevice() const override {
        for (const auto& device : devices) {
            if (defaultUID && device.uid == *defaultUID) {
                return device;
            }
        }
        return std::nullopt;
    }
    [[nodiscard]] Subscription addChangeListener(std::function<void()> handler) override {
        // ChangesOnly keeps the handler from running at subscription; it first hears the next
        // announce().
        return m_changes.subscribe([handler](const int&) { handler(); },
                                   Published<int>::Delivery::ChangesOnly);
    }
    QString transportName(std::uint32_t) const override { return QStringLiteral("virtual"); }

    void announce() { m_changes.set(m_changes.get() + 1); }
    std::size_t listenerCount() const { return m_changes.subscriberCount(); }
    // Counts calls of inputDevices() only; looking up the default device leaves it unchanged.
    mutable int reads = 0;

private:
    Published<int> m_changes{0};
};

inline MicrophoneDevice device(std::uint32_t id, const char* uid, const char* name) {
    return {id, QString::fromUtf8(uid), QString::fromUtf8(name)};
}

} // namespace quorvane::test
