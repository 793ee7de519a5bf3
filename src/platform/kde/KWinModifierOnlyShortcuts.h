#pragma once

#include <QString>
#include <map>
#include <optional>

namespace quorvane {

// The [ModifierOnlyShortcuts] group of the user's kwinrc: for each modifier role ("Control",
// "Alt", "Shift", "Meta") KWin calls the D-Bus method named there
// ("<service>,<path>,<interface>,<method>") when the modifier is tapped alone. It is the user's
// own setting, so what was there before is written down in a record of ours before the first
// change, and put back when we let go.
//
// The record is written before kwinrc and removed after it, so a run that ends at any point in
// between (a crash) leaves a state the next apply() settles: an entry that still holds our
// target gets the recorded value back (or is taken over again if still wanted), and an entry the
// user changed since is left as the user set it. Our own target is never recorded as the user's
// value. Entries marked immutable ([$i]) are not touched. The file is edited line by line under
// KConfig's own lock file, every other line kept as it was, and replaced atomically.
//
// Plain file work on the calling thread; bounded by the lock wait. Nothing throws.
class KWinModifierOnlyShortcuts {
public:
    // `kwinrcPath` empty: $XDG_CONFIG_HOME/kwinrc. `recordPath`: a file of ours (made 0600).
    KWinModifierOnlyShortcuts(QString kwinrcPath, QString recordPath);

    // Makes the entries of `wanted` (role -> target) hold their targets and gives back every
    // entry taken before that is no longer wanted. Returns the roles it could not set (immutable,
    // or the files could not be written); `changed` tells whether kwinrc was rewritten.
    struct Outcome {
        std::map<QString, QString> refused;
        bool changed = false;
    };
    Outcome apply(const std::map<QString, QString>& wanted);

    // The raw value of an entry now, as KWin would read it; none when absent.
    std::optional<QString> value(const QString& role) const;

    const QString& kwinrcPath() const { return m_kwinrcPath; }

private:
    QString m_kwinrcPath;
    QString m_recordPath;
};

} // namespace quorvane
