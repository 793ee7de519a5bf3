#pragma once

// The modifier keys the user holds now, as far as AT-SPI tells: GTK 3 and Qt applications with
// their accessibility bridge report each key they get to the registry, which hands it to every
// keystroke listener (org.a11y.atspi.DeviceEventController). On GNOME under Wayland nothing else
// tells a client which keys are down (MutterRemoteDesktopKeyEventPoster.h).
//
// What it cannot see:
// - keys that went to an application without a bridge, or to the shell itself: a release there
//   leaves a key "held", so a key held longer than `forgetAfter` counts as up again;
// - GNOME's overlay key (the left Super by default): mutter keeps its press from the focused
//   client until it knows the key was not a tap, so only its release is reported.
// A Qt application sends its keys only while somebody on the bus listens to some event
// (AtSpiAccessibilityClient registers for the focus events).
//
// The listener asks for the modifier keys alone: the registry hands it no other key, so nothing
// the user types reaches the program. Each modifier key of a bridged application waits for our
// answer, so the listener answers on a thread of its own and never on the main thread, which may
// be busy. Any thread may ask; the registry
// drops the listener with our connection.

#include <QDBusConnection>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace quorvane {

class AtSpiHeldKeys {
public:
    static constexpr std::chrono::seconds defaultForgetAfter{10};

    // `accessibilityBus`: a connection to the accessibility bus, such as the AT-SPI client's.
    explicit AtSpiHeldKeys(QDBusConnection accessibilityBus,
                           std::chrono::milliseconds forgetAfter = defaultForgetAfter);
    ~AtSpiHeldKeys();
    AtSpiHeldKeys(const AtSpiHeldKeys&) = delete;
    AtSpiHeldKeys& operator=(const AtSpiHeldKeys&) = delete;

    // Registers the keystroke listener. False when the bus is not connected or our listener's
    // path is taken.
    bool start();

    // Whether a modifier key is down now.
    bool anyHeld() const;
    // How many keys the registry handed us that are no modifier: none, since the listener asks
    // for the modifiers alone (the user's typing is none of the program's business).
    std::uint64_t otherKeysHanded() const;

    // Returns once no modifier key is down, or after `bound` (blocking the calling thread), and
    // whether none is down then.
    bool waitUntilReleased(std::chrono::milliseconds bound) const;

private:
    class Listener;
    using Clock = std::chrono::steady_clock;

    void note(std::uint32_t keycode, bool press);
    void noteOther();
    bool anyHeldLocked(Clock::time_point now) const;

    QDBusConnection m_bus;
    std::atomic<std::uint64_t> m_otherKeys{0};
    std::chrono::milliseconds m_forgetAfter;
    QThread m_thread;
    std::unique_ptr<Listener> m_listener;
    bool m_started = false;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_released;
    // The modifier keys down, by hardware keycode, with the time of their press.
    std::map<std::uint32_t, Clock::time_point> m_held;
};

} // namespace quorvane
