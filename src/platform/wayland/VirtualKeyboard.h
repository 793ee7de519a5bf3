#pragma once

// One wlroots virtual keyboard (zwp_virtual_keyboard_v1) on the first seat, with the standard
// "us" keymap handed to the compositor once at creation. Each key goes out as a real key event
// followed by the modifier state it leaves: GTK 3 takes a Ctrl chord only from a real Control key
// event, and clients read the modifiers from the modifiers request. On wlroots each keyboard keeps
// its own modifiers, so a key the user holds on another keyboard does not mix into ours.
//
// Keep one for the program's life: a keyboard that comes and goes makes the seat gain and lose
// its keyboard, and the focused client sees a focus-out each time. Not thread-safe; the thread of
// the binding queue. The queue must outlive the keyboard.

#include "platform/wayland/UsKeymap.h"

#include <cstdint>
#include <memory>

struct xkb_state;
struct zwp_virtual_keyboard_v1;

namespace quorvane {

class WaylandBindingQueue;

class VirtualKeyboard {
public:
    static constexpr const char* managerInterface = "zwp_virtual_keyboard_manager_v1";

    // None when the compositor offers no virtual-keyboard manager or no seat, or the keymap
    // cannot be made or handed over.
    static std::unique_ptr<VirtualKeyboard> create(WaylandBindingQueue& queue);
    ~VirtualKeyboard();
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    const UsKeymap& keymap() const { return m_keymap; }
    // Queues a key event (an evdev code) and the modifier state after it; the queue's flush
    // sends them.
    void key(std::uint32_t evdevCode, bool press);

private:
    VirtualKeyboard() = default;

    UsKeymap m_keymap;
    xkb_state* m_state = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
};

// Milliseconds of the monotonic clock, the time stamps of synthetic input events.
std::uint32_t inputEventTime();

} // namespace quorvane
