#pragma once

// The stored key vocabulary, written once: stored hot keys, the synthetic paste and copy chords
// and the key tables all speak these virtual key codes (40 is K, 53 Escape, 54 the right command
// key) and the stored modifier masks of our settings format (command 0x100, shift 0x200, option 0x800,
// control 0x1000, function 0x20000), so the values stored by every earlier version keep their meaning. The
// X11 edge maps them by key position (NativeKeyCodes.h) and modifiers by role: command = Ctrl, control =
// Super, option = Alt, shift = Shift, function = none. Constants and pure functions; any thread.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

// The modifiers of hot keys. Stored hot keys keep these names. Generic cases stand for either
// side; side cases name one physical key. Declaration order matters (it is the stored order of
// `allHotKeyModifierIdentities`).
enum class HotKeyModifierIdentity : std::uint8_t {
    control,
    leftControl,
    rightControl,
    option,
    leftOption,
    rightOption,
    command,
    leftCommand,
    rightCommand,
    shift,
    leftShift,
    rightShift,
    function,
};

// Stored modifier masks, as stored chords carry them ("modifierFlags" of a stored hot key).
namespace StoredModifier {
inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;
inline constexpr std::uint32_t function = 0x20000;
} // namespace StoredModifier

// The virtual key codes of the modifier keys.
namespace ModifierKeyCode {
inline constexpr std::uint32_t rightCommand = 54;
inline constexpr std::uint32_t leftCommand = 55;
inline constexpr std::uint32_t leftShift = 56;
inline constexpr std::uint32_t leftOption = 58;
inline constexpr std::uint32_t leftControl = 59;
inline constexpr std::uint32_t rightShift = 60;
inline constexpr std::uint32_t rightOption = 61;
inline constexpr std::uint32_t rightControl = 62;
inline constexpr std::uint32_t function = 63;
} // namespace ModifierKeyCode

// The modifier a virtual key code stands for (a side identity, or function); none for every
// other key.
constexpr std::optional<HotKeyModifierIdentity> modifierIdentityForKeyCode(std::uint32_t keyCode) {
    using Id = HotKeyModifierIdentity;
    namespace K = ModifierKeyCode;
    switch (keyCode) {
    case K::leftCommand:
        return Id::leftCommand;
    case K::rightCommand:
        return Id::rightCommand;
    case K::leftShift:
        return Id::leftShift;
    case K::rightShift:
        return Id::rightShift;
    case K::leftOption:
        return Id::leftOption;
    case K::rightOption:
        return Id::rightOption;
    case K::leftControl:
        return Id::leftControl;
    case K::rightControl:
        return Id::rightControl;
    case K::function:
        return Id::function;
    default:
        return std::nullopt;
    }
}

// The generic (either side) identities a stored modifier mask names, in declaration order: what
// a hot key stored without identities means.
inline std::vector<HotKeyModifierIdentity> genericModifierIdentities(std::uint32_t storedModifiers) {
    using Id = HotKeyModifierIdentity;
    std::vector<Id> identities;
    const std::pair<std::uint32_t, Id> families[] = {
        {StoredModifier::control, Id::control},   {StoredModifier::option, Id::option},
        {StoredModifier::command, Id::command},   {StoredModifier::shift, Id::shift},
        {StoredModifier::function, Id::function},
    };
    for (const auto& [mask, identity] : families) {
        if (storedModifiers & mask) {
            identities.push_back(identity);
        }
    }
    return identities;
}

} // namespace quorvane
