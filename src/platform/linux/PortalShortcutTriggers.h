#pragma once

// How our chords are written for the desktop portal's GlobalShortcuts interface, and how its
// answer is read. A trigger is the freedesktop shortcuts format: modifiers (CTRL, ALT, SHIFT,
// LOGO) and an xkbcommon keysym name, joined by '+' ("CTRL+SHIFT+k"). Modifiers map by role as
// everywhere on Linux (command = CTRL, control = LOGO, option = ALT); the format knows no side of a
// modifier, no function key and no lone modifier. The portal answers with a description of the
// trigger it gave, meant for people: it is read leniently. Pure functions; any thread.

#include "platform/HotKeyEventSource.h"

#include <QString>
#include <optional>

namespace quorvane::PortalShortcutTriggers {

// The shortcut's id in the session ("hotkey-40-100": the virtual key code, then the stored
// modifier masks in hexadecimal). Chords that differ only in sides share one id, as they share
// one trigger.
QString shortcutId(const HotKeyChord& chord);

// The preferred trigger for the chord; none when it names the function key or a key without a
// keysym on a "us" layout.
std::optional<QString> preferredTrigger(const HotKeyChord& chord);

// What the portal's "trigger_description" says of the chord.
enum class TriggerMatch : std::uint8_t {
    // The description names the chord's trigger.
    same,
    // It names another trigger, or none (empty).
    other,
    // It cannot be read as a trigger (a localized modifier name, a key written as its symbol):
    // the portal bound the shortcut, and we cannot tell to what.
    unreadable,
};
// Reads "CTRL+SHIFT+k", "Ctrl+Shift+K", "Shift + Ctrl + k" and GTK's "<Control><Shift>k" alike.
TriggerMatch describedTrigger(const QString& description, const HotKeyChord& chord);

} // namespace quorvane::PortalShortcutTriggers
