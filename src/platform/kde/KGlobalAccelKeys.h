#pragma once

// How KDE names the hot keys of the stored key vocabulary (KeyVocabulary.h): kglobalaccel takes
// a chord as one Qt key code with its modifier bits (Ctrl+K is 0x0400004B), KWin's modifier-only
// shortcuts take the name of a modifier role ("Control", "Alt", "Shift", "Meta"). Modifiers map by
// role as everywhere on Linux: command = Ctrl, control = Super (Meta), option = Alt. Neither knows
// a side, nor the function key. Pure functions; any thread.

#include "platform/HotKeyEventSource.h"

#include <QString>
#include <optional>

namespace quorvane {

// The Qt key of the chord's key on a US layout with the chord's modifiers; none when the key has
// no Qt key or a modifier has no KDE counterpart (function).
std::optional<int> kdeShortcutKey(const HotKeyChord& chord);

// The [ModifierOnlyShortcuts] entry of kwinrc that answers the gesture: one modifier role, either
// side. None for a gesture of several modifiers or of function.
std::optional<QString> kwinModifierOnlyShortcutName(const HotKeyModifierGesture& gesture);

// The virtual key code of the modifier key a gesture's event names (the first side it gives,
// else the left key of its role).
std::uint32_t gestureModifierKeyCode(const HotKeyModifierGesture& gesture);

} // namespace quorvane
