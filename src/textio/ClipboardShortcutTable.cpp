#include "textio/ClipboardShortcutTable.h"

namespace quorvane {

ClipboardShortcutTable ClipboardShortcutTable::standard() {
    ClipboardShortcutTable table;
    const ClipboardShortcuts shifted{KeyChord{keyC, KeyChord::command | KeyChord::shift},
                                     KeyChord{keyV, KeyChord::command | KeyChord::shift}, true};
    for (const char* name : {"gnome-terminal",
                             "gnome-terminal-server",
                             "xfce4-terminal",
                             "konsole",
                             "yakuake",
                             "tilix",
                             "terminator",
                             "alacritty",
                             "kitty",
                             "lxterminal",
                             "mate-terminal",
                             "qterminal",
                             "terminology",
                             "guake",
                             "sakura",
                             "tilda",
                             "st",
                             "st-256color",
                             "kgx",
                             "org.gnome.console",
                             "org.wezfurlong.wezterm",
                             "wezterm",
                             "cool-retro-term",
                             "deepin-terminal",
                             "io.elementary.terminal",
                             "pantheon-terminal",
                             "roxterm",
                             "ptyxis",
                             "org.gnome.ptyxis",
                             "ghostty",
                             "com.mitchellh.ghostty",
                             "blackbox",
                             "com.raggesilver.blackbox",
                             "tabby",
                             "contour",
                             "org.contourterminal.contour",
                             "rio"}) {
        table.set(QString::fromLatin1(name), shifted);
    }
    // xterm, rxvt and mlterm: the selection is the primary selection already; they take no paste
    // chord for the clipboard that could not also reach the shell.
    const ClipboardShortcuts primary{std::nullopt, std::nullopt, true};
    for (const char* name :
         {"xterm", "uxterm", "urxvt", "rxvt", "urxvt-unicode", "aterm", "eterm", "mlterm"}) {
        table.set(QString::fromLatin1(name), primary);
    }
    return table;
}

ClipboardShortcuts
ClipboardShortcutTable::shortcutsFor(const std::optional<QString>& bundleIdentifier) const {
    if (bundleIdentifier) {
        const auto found = m_entries.constFind(bundleIdentifier->toLower());
        if (found != m_entries.constEnd()) {
            return *found;
        }
    }
    return fallback;
}

void ClipboardShortcutTable::set(const QString& bundleIdentifier, ClipboardShortcuts shortcuts) {
    m_entries.insert(bundleIdentifier.toLower(), shortcuts);
}

} // namespace quorvane
