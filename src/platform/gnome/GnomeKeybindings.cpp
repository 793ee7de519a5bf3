/*
 * Translates between chords and the text GNOME stores for a keybinding, without touching the
 * settings. accelerator() writes a chord in GTK's spelling, and canonicalAccelerator() reduces
 * that or one of GNOME's own to a form that can be compared as a plain string. hotKeyId() and
 * command() give the id and command line through which a press finds its way back, and
 * withOurEntries() merges our paths into the user's list.
 */
#include "platform/gnome/GnomeKeybindings.h"

#include "platform/KeyVocabulary.h"
#include "platform/sway/SwayBindings.h"

#include <algorithm>
#include <utility>

namespace quorvane::GnomeKeybindings {

namespace {

// The modifiers as GTK's accelerator parser knows them (case ignored), by the name we compare.
constexpr std::pair<const char*, const char*> modifierNames[] = {
    {"control", "Control"}, {"ctrl", "Control"}, {"ctl", "Control"}, {"primary", "Control"},
    {"shift", "Shift"},     {"shft", "Shift"},   {"alt", "Alt"},     {"mod1", "Alt"},
    {"super", "Super"},     {"mod4", "Super"},   {"meta", "Meta"},   {"hyper", "Hyper"},
};

std::optional<QString> modifierName(const QString& written) {
    const QString lower = written.toLower();
    for (const auto& [spelling, name] : modifierNames) {
        if (lower == QLatin1String(spelling)) {
            return QString::fromLatin1(name);
        }
    }
    return std::nullopt;
}

// The keysyms of the modifier keys themselves: an accelerator of one binds no chord of ours.
bool isModifierKeysym(const QString& key) {
    // The names are in lower case, so the key has to be lowered before the call.
    static const QStringList names{
        QStringLiteral("control_l"), QStringLiteral("control_r"), QStringLiteral("shift_l"),
        QStringLiteral("shift_r"),   QStringLiteral("alt_l"),     QStringLiteral("alt_r"),
        QStringLiteral("super_l"),   QStringLiteral("super_r"),   QStringLiteral("meta_l"),
        QStringLiteral("meta_r"),    QStringLiteral("hyper_l"),   QStringLiteral("hyper_r"),
    };
    return names.contains(key);
}

// Inside single quotes a shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

std::optional<QString> accelerator(const HotKeyChord& chord) {
    if (chord.storedModifiers & StoredModifier::function) {
        return std::nullopt;
    }
    const auto key = SwayBindings::keysymName(chord.keyCode);
    if (!key) {
        return std::nullopt;
    }
    QString text;
    // Modifiers are written in this order whatever the chord: command with option and the key k
    // gives "<Control><Alt>k".
    const std::pair<std::uint32_t, const char*> roles[] = {
        {StoredModifier::command, "<Control>"},
        {StoredModifier::shift, "<Shift>"},
        {StoredModifier::option, "<Alt>"},
        {StoredModifier::control, "<Super>"},
    };
    for (const auto& [mask, name] : roles) {
        if (chord.storedModifiers & mask) {
            text += QLatin1String(name);
        }
    }
    return text + *key;
}

std::optional<QString> canonicalAccelerator(const QString& accelerator) {
    QStringList modifiers;
    qsizetype at = 0;
    while (at < accelerator.size() && accelerator.at(at) == QLatin1Char('<')) {
        const qsizetype end = accelerator.indexOf(QLatin1Char('>'), at);
        if (end < 0) {
            return std::nullopt;
        }
        const auto name = modifierName(accelerator.mid(at + 1, end - at - 1));
        if (!name) {
            return std::nullopt;
        }
        // Two spellings of one modifier count once: "<Ctrl><Primary>k" gives "Control+k".
        if (!modifiers.contains(*name)) {
            modifiers.append(*name);
        }
        at = end + 1;
    }
    // Whatever follows the last modifier is the key. For "<Super>" nothing is left, so the result
    // is none.
    const QString key = accelerator.mid(at).trimmed().toLower();
    if (key.isEmpty() || key == QLatin1String("disabled") || isModifierKeysym(key)) {
        return std::nullopt;
    }
    // Sorting makes the written order irrelevant: "<Shift><Primary>K" and "<Ctrl><Shift>k" both
    // end as "Control+Shift+k".
    modifiers.sort();
    modifiers.append(key);
    return modifiers.join(QLatin1Char('+'));
}

QString hotKeyId(const HotKeyChord& chord) {
    return QStringLiteral("%1-%2").arg(chord.keyCode).arg(chord.storedModifiers, 0, 16);
}

// The id needs no quotes: it consists of digits, a hyphen and hexadecimal digits.
QString command(const QString& programPath, const QString& id) {
    return shellQuoted(programPath) + QStringLiteral(" --hot-key ") + id;
}

QStringList withOurEntries(const QStringList& current, const QString& ourPrefix, const QStringList& ours) {
    QStringList entries;
    std::copy_if(current.begin(), current.end(), std::back_inserter(entries),
                 [&](const QString& path) { return !path.startsWith(ourPrefix); });
    return entries + ours;
}

} // namespace quorvane::GnomeKeybindings
