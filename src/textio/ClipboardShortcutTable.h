#pragma once

#include "platform/KeyEventPoster.h"

#include <QHash>
#include <QString>
#include <optional>

namespace quorvane {

// How one kind of application copies and pastes. A plain Ctrl+C in a terminal interrupts the
// program running there, so terminals get their own chords, and where no safe chord is known
// none is posted.
struct ClipboardShortcuts {
    std::optional<KeyChord> copy;
    std::optional<KeyChord> paste;
    // The application hands out its selection as the primary selection (xterm): a copy
    // capture reads that instead of posting a chord.
    bool copyFromPrimarySelection = false;
    bool operator==(const ClipboardShortcuts&) const = default;
};

// WM_CLASS class name -> chords; every other application gets Ctrl+C and Ctrl+V.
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
