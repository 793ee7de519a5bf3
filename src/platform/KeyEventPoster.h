#pragma once

#include "platform/KeyVocabulary.h"

#include <cstdint>

namespace quorvane {

// A key with modifiers, in the stored key vocabulary (KeyVocabulary.h): a virtual key code
// (8 = C, 9 = V, 114 = Help/Insert) and StoredModifier masks.
struct KeyChord {
    std::uint32_t virtualKeyCode = 0;
    std::uint32_t modifiers = 0;

    static constexpr std::uint32_t command = StoredModifier::command;
    static constexpr std::uint32_t shift = StoredModifier::shift;
    static constexpr std::uint32_t option = StoredModifier::option;
    static constexpr std::uint32_t control = StoredModifier::control;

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
