/*
 * Translates a chord into the ordered evdev key presses and releases that type it. Both public
 * step builders go through around(), which wraps the main key in the chord's modifiers; they
 * differ only in the releases placed before that key. A key without an evdev code yields no steps
 * at all.
 */
#include "platform/wayland/KeyChordSteps.h"

#include "platform/NativeKeyCodes.h"

namespace quorvane {

namespace {
constexpr std::uint32_t evdevOffset = 8;

struct ModifierRole {
    std::uint32_t mask = 0;
    std::uint32_t leftKey = 0;
    std::uint32_t rightKey = 0;
};
// In the order a chord presses them. Evdev: Ctrl 29/97, Shift 42/54, Alt 56/100, Super 125/126.
constexpr ModifierRole modifierRoles[] = {
    {KeyChord::command, 29, 97},
    {KeyChord::shift, 42, 54},
    {KeyChord::option, 56, 100},
    {KeyChord::control, 125, 126},
};

std::vector<std::uint32_t> chordModifierKeys(const KeyChord& chord) {
    std::vector<std::uint32_t> keys;
    for (const ModifierRole& role : modifierRoles) {
        if (chord.modifiers & role.mask) {
            // Only the left key is pressed, as either side gives the same modifier.
            keys.push_back(role.leftKey);
        }
    }
    return keys;
}

// Around `middle`: the chord's modifiers pressed first and released last, in reverse.
std::optional<std::vector<KeyStep>> around(const KeyChord& chord, const std::vector<KeyStep>& middle) {
    const auto key = evdevCodeForVirtualKeyCode(chord.virtualKeyCode);
    if (!key) {
        return std::nullopt;
    }
    const std::vector<std::uint32_t> modifiers = chordModifierKeys(chord);
    std::vector<KeyStep> steps;
    steps.reserve(2 * modifiers.size() + middle.size() + 2);
    for (std::uint32_t modifier : modifiers) {
        steps.push_back({modifier, true});
    }
    steps.insert(steps.end(), middle.begin(), middle.end());
    steps.push_back({*key, true});
    steps.push_back({*key, false});
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        steps.push_back({*it, false});
    }
    return steps;
}
} // namespace

std::optional<std::uint32_t> evdevCodeForVirtualKeyCode(std::uint32_t virtualKeyCode) {
    const auto native = nativeKeycodeForVirtualKeyCode(virtualKeyCode);
    // Native codes lie 8 above evdev ones, so 55 becomes 47. A code below 8 is refused because the
    // unsigned subtraction would wrap to a huge number.
    if (!native || *native < evdevOffset) {
        return std::nullopt;
    }
    return *native - evdevOffset;
}

std::optional<std::vector<KeyStep>> chordSteps(const KeyChord& chord) {
    return around(chord, {});
}

std::optional<std::vector<KeyStep>> chordStepsReleasingOtherModifiers(const KeyChord& chord) {
    std::vector<KeyStep> releases;
    // Both sides are released, since it is unknown which one is held. For a command chord the
    // steps are 29 down, then 42, 54, 56, 100, 125 and 126 up, the key down and up, and 29 up.
    for (const ModifierRole& role : modifierRoles) {
        if (!(chord.modifiers & role.mask)) {
            releases.push_back({role.leftKey, false});
            releases.push_back({role.rightKey, false});
        }
    }
    return around(chord, releases);
}

} // namespace quorvane
