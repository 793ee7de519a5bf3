#pragma once

#include "platform/HotKeyEventSource.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <set>

namespace quorvane {

// How our hot keys are written as sway bindings, and which bindings the user's own config holds.
// Pure functions; any thread.
namespace SwayBindings {

// The keysym name sway knows the key by, for a key of the stored vocabulary, as a standard "us"
// layout names the key at that position (the stored hot keys are positional). None for a key with
// no keysym there (the function key, keys of other keyboards).
std::optional<QString> keysymName(std::uint32_t virtualKeyCode);

// "Ctrl+Shift+k" for a chord: modifiers by role (command = Ctrl, control = Mod4, option = Mod1,
// shift = Shift), sides dropped since sway binds either side. None when the chord has a key with
// no name or the function modifier, which sway cannot bind.
std::optional<QString> chordCombo(const HotKeyChord& chord);

// The modifier keysyms whose lone tap is the gesture: one per side the gesture names ("Control_R"),
// both for a generic identity. Empty when sway cannot bind it: more than one modifier, or the
// function key.
QStringList gestureKeysyms(const HotKeyModifierGesture& gesture);

// A combination in one spelling ("Ctrl+k", "control+K" and "$mod+k" with $mod set to Ctrl all
// meet): modifiers by their canonical names, sorted, then the key in lower case.
QString canonicalCombo(const QString& combo);

// The key combinations the config text binds in the default mode (bindsym and bindcode, flags
// ignored, $variables expanded, binding blocks read; bindings of other modes and of bar blocks
// are not active while our hot keys are used and are left out). Canonical spelling.
std::set<QString> boundCombos(const QString& configText);

} // namespace SwayBindings
} // namespace quorvane
