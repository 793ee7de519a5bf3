#pragma once

#include <cstdint>
#include <optional>

namespace quorvane {

// Hot keys are stored and matched in the stored key vocabulary's virtual key codes (40 is K, 53 is
// Escape, 54 is the right command key). The window system numbers keys its own way; these map
// between the two by key position, so a stored hot key means the same physical key everywhere.
// On X11 the native keycode is the evdev code + 8 (K = 45, Escape = 9, Control_R = 105).
std::optional<std::uint32_t> virtualKeyCodeForNativeKeycode(std::uint32_t nativeKeycode);
std::optional<std::uint32_t> nativeKeycodeForVirtualKeyCode(std::uint32_t virtualKeyCode);

} // namespace quorvane
