#pragma once

#include "platform/KeyEventPoster.h"

#include <QHash>
#include <QString>
#include <optional>

namespace quorvane {

// How one kind of application copies and pastes. A plain Ctrl+C in a terminal interrupts the
// program running there, so terminals get their own chords, and where no safe chord is known
// none is posted: the copy then reads the primary selection, and the paste is left to the user.
struct ClipboardShortcuts {
    std::optional<KeyChord> copy;
    std::optional<KeyChord> paste;
    // A terminal: what is pasted reaches the program running there.
    bool terminal = false;
    bool operator==(const ClipboardShortcuts&) const = default;
};

// WM_CLASS class name -> chords; every other application gets Ctrl+C and Ctrl+V. A terminal the
// table does not know is told by its pseudo-terminal (ClipboardTransactionService).
class ClipboardShortcutTable {
public:
    static constexpr std::uint32_t keyC = 8;
    static constexpr std::uint32_t keyV = 9;

    // The table of known terminals.
    static ClipboardShortcutTable standard();

    ClipboardShortcuts shortcutsFor(const std::optional<QString>& bundleIdentifier) const;
    // Case-insensitive on the class name.
    void set(const QString& bundleIdentifier, ClipboardShortcuts shortcuts);

    ClipboardShortcuts fallback{KeyChord{keyC, KeyChord::command}, KeyChord{keyV, KeyChord::command}, false};

private:
    QHash<QString, ClipboardShortcuts> m_entries;
};

} // namespace quorvane
