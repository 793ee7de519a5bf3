#pragma once

// The key events that make a chord on a Wayland keyboard device, in evdev codes. Modifiers map by
// role as everywhere (command = Ctrl, control = Super, option = Alt, shift = Shift) and are
// pressed on the left side; the key maps by position (NativeKeyCodes.h: X keycodes are evdev
// codes + 8). Pure functions; any thread.

#include "platform/KeyEventPoster.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane {

struct KeyStep {
    std::uint32_t evdevCode = 0;
    bool press = true;
    bool operator==(const KeyStep&) const = default;
};

// The evdev code of a virtual key code; none for a key without one.
std::optional<std::uint32_t> evdevCodeForVirtualKeyCode(std::uint32_t virtualKeyCode);

// The chord's modifiers pressed, the key pressed and released, the modifiers released in reverse.
// None when the key has no evdev code.
std::optional<std::vector<KeyStep>> chordSteps(const KeyChord& chord);

// For a keyboard state shared with the user's keyboard (KWin): after the chord's modifiers are
// down, every modifier key of the other roles (both sides) is released, so a modifier the user
// still holds does not join the chord. Releasing a key that is not down leaves the state as it
// was (the focused client does see a release of a key it never saw pressed, and Qt and GTK pass
// over it). The
// releases come after our own presses so that no moment has every key up: a held modifier that
// went up alone would read as a lone tap of it (KWin's modifier-only shortcuts fire on that).
// The chord's own roles are left alone for the same reason: a user's held Ctrl stays down.
std::optional<std::vector<KeyStep>> chordStepsReleasingOtherModifiers(const KeyChord& chord);

} // namespace quorvane
