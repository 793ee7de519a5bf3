#pragma once

// How our hot keys are written as GNOME custom keybindings, and how GNOME's own accelerators are
// read. gnome-settings-daemon lists its custom keybindings as paths in
// org.gnome.settings-daemon.plugins.media-keys "custom-keybindings"; each path holds a name, a
// command it runs on the press and a GTK accelerator ("<Control><Alt>k"). Modifiers map by role as
// everywhere on Linux (command = Control, control = Super, option = Alt); GNOME knows no side of
// a modifier in a chord, nor the function key. Pure functions; any thread.

#include "platform/HotKeyEventSource.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace quorvane::GnomeKeybindings {

// The accelerator gnome-settings-daemon binds for the chord ("<Control><Shift>k"); none when the
// chord names the function key or a key without a keysym on a "us" layout.
std::optional<QString> accelerator(const HotKeyChord& chord);

// An accelerator in one spelling, so that two that GNOME treats alike compare equal:
// "<Primary>K", "<Ctrl>k" and "<control>k" all become "Control+k" (modifiers by canonical name,
// sorted, then the key in lower case). None for what binds no chord: "", "disabled", a modifier
// GNOME does not know, a lone modifier ("<Super>").
std::optional<QString> canonicalAccelerator(const QString& accelerator);

// The chord's id on the command line and over the instance channel ("40-100": the virtual key
// code, then the stored modifier masks in hexadecimal). Chords that differ only in the sides of
// their modifiers share one id, as they share one GNOME binding.
QString hotKeyId(const HotKeyChord& chord);

// The command a binding runs: the program, quoted for the shell-like split GNOME applies, with
// "--hot-key <id>".
QString command(const QString& programPath, const QString& id);

// The custom-keybindings list with our entries (paths starting with `ourPrefix`) replaced by
// `ours`: every other entry stays as it was, in its place; ours follow them.
QStringList withOurEntries(const QStringList& current, const QString& ourPrefix, const QStringList& ours);

} // namespace quorvane::GnomeKeybindings
