#pragma once

// Posts chords through a virtual keyboard of our own (VirtualKeyboard.h) on wlroots compositors
// (sway). The keyboard is made once, with the poster, and lives as long as it: one device for the
// program's life. Modifiers the user holds on the physical keyboard stay on that keyboard (wlroots
// keeps modifiers per device), so nothing has to be released first.
//
// Main thread: the thread that dispatches the connection, which must outlive the poster. When the
// compositor offers no virtual keyboard, or the connection is lost, postChord reports false and
// posts nothing.

#include "platform/KeyEventPoster.h"
#include "platform/wayland/VirtualKeyboard.h"
#include "platform/wayland/WaylandBindingQueue.h"

#include <memory>

struct wl_display;

namespace quorvane {

class VirtualKeyboardKeyEventPoster final : public KeyEventPoster {
public:
    explicit VirtualKeyboardKeyEventPoster(wl_display* display);
    ~VirtualKeyboardKeyEventPoster() override;

    // A poster when the compositor offers a virtual-keyboard manager and a seat; none otherwise.
    static std::unique_ptr<VirtualKeyboardKeyEventPoster> create(wl_display* display);

    bool isAvailable() const { return m_keyboard != nullptr && m_queue.isAlive(); }
    bool postChord(const KeyChord& chord) override;

private:
    WaylandBindingQueue m_queue;
    std::unique_ptr<VirtualKeyboard> m_keyboard;
};

} // namespace quorvane
