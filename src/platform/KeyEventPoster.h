#pragma once

#include <cstdint>

namespace quorvane {

// A key with modifiers, in the stored vocabulary: a virtual key code of the original desktop
// (8 = C, 9 = V, 114 = Help/Insert) and Carbon modifier masks (command 0x100, shift 0x200,
// option 0x800, control 0x1000). The X11 edge maps command to Ctrl, control to Super and
// option to Alt.
struct KeyChord {
    std::uint32_t virtualKeyCode = 0;
    std::uint32_t modifiers = 0;

    static constexpr std::uint32_t command = 0x100;
    static constexpr std::uint32_t shift = 0x200;
    static constexpr std::uint32_t option = 0x800;
    static constexpr std::uint32_t control = 0x1000;

    bool operator==(const KeyChord&) const = default;
};

// Posts synthetic key chords into whatever window has the keyboard focus. Main thread.
class KeyEventPoster {
public:
    virtual ~KeyEventPoster() = default;
    // Releases modifiers the user still holds, then presses and releases the chord. False when
    // the events cannot be made or posted; nothing is posted then.
    virtual bool postChord(const KeyChord& chord) = 0;
};

} // namespace quorvane
