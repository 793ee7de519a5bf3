/*
 * Translates between hot key chords and the text a shortcuts portal works with. It builds an id
 * and a preferred trigger for a chord, and reads a trigger description back to tell whether it
 * names the same chord. Comparison goes through Trigger, a normal form that both the chord and the
 * description are brought into.
 */
#include "platform/linux/PortalShortcutTriggers.h"

#include "platform/sway/SwayBindings.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>
#include <set>
#include <utility>

namespace quorvane::PortalShortcutTriggers {

namespace {

// The format's modifier names, in the order a trigger of ours lists them, by stored mask.
const std::array<std::pair<std::uint32_t, const char*>, 4> triggerModifiers = {{
    {StoredModifier::command, "CTRL"},
    {StoredModifier::option, "ALT"},
    {StoredModifier::shift, "SHIFT"},
    {StoredModifier::control, "LOGO"},
}};

// The words a description may name a modifier by, lower case, with the format's name.
std::optional<QString> modifierName(const QString& word) {
    // Several spellings lead to one name. NUM has no counterpart in triggerModifiers, so a
    // description with it is understood but matches no chord.
    static const std::array<std::pair<const char*, const char*>, 13> names = {{
        {"ctrl", "CTRL"},
        {"control", "CTRL"},
        {"primary", "CTRL"},
        {"alt", "ALT"},
        {"mod1", "ALT"},
        {"shift", "SHIFT"},
        {"logo", "LOGO"},
        {"super", "LOGO"},
        {"meta", "LOGO"},
        {"win", "LOGO"},
        {"windows", "LOGO"},
        {"mod4", "LOGO"},
        {"num", "NUM"},
    }};
    for (const auto& [spelling, name] : names) {
        if (word == QLatin1String(spelling)) {
            return QString::fromLatin1(name);
        }
    }
    return std::nullopt;
}

struct Trigger {
    // A set, so order and repetition do not matter: "Shift+Ctrl+A" equals "Ctrl+Shift+A".
    std::set<QString> modifiers;
    QString key; // lower case
    bool operator==(const Trigger&) const = default;
};

std::optional<Trigger> chordTrigger(const HotKeyChord& chord) {
    // The function modifier has no name in the table above; dropping it silently would describe a
    // different chord.
    if (chord.storedModifiers & StoredModifier::function) {
        return std::nullopt;
    }
    const auto key = SwayBindings::keysymName(chord.keyCode);
    if (!key) {
        return std::nullopt;
    }
    Trigger trigger;
    for (const auto& [mask, name] : triggerModifiers) {
        if (chord.storedModifiers & mask) {
            trigger.modifiers.insert(QString::fromLatin1(name));
        }
    }
    trigger.key = key->toLower();
    return trigger;
}

} // namespace

// The key code is decimal and the modifiers are hexadecimal: key code 12 with modifiers 0x900
// gives "hotkey-12-900". Equal chords therefore get equal ids.
QString shortcutId(const HotKeyChord& chord) {
    return QStringLiteral("hotkey-%1-%2").arg(chord.keyCode).arg(chord.storedModifiers, 0, 16);
}

std::optional<QString> preferredTrigger(const HotKeyChord& chord) {
    // Passing this check also means that keysymName has a result, which the dereference below
    // relies on.
    if (!chordTrigger(chord)) {
        return std::nullopt;
    }
    QStringList parts;
    for (const auto& [mask, name] : triggerModifiers) {
        if (chord.storedModifiers & mask) {
            parts.append(QString::fromLatin1(name));
        }
    }
    parts.append(*SwayBindings::keysymName(chord.keyCode));
    return parts.join(QLatin1Char('+'));
}

// "<Control><Shift>F5" becomes "Control+Shift+F5", then the modifiers CTRL and SHIFT with the key
// f5. Empty text counts as another trigger, while text that cannot be parsed is reported as
// unreadable.
TriggerMatch describedTrigger(const QString& description, const HotKeyChord& chord) {
    QString text = description.trimmed();
    if (text.isEmpty()) {
        return TriggerMatch::other;
    }
    // GTK's accelerator spelling: each "<Modifier>" becomes "Modifier+".
    static const QRegularExpression gtkModifier(QStringLiteral("<([^<>]+)>"));
    text.replace(gtkModifier, QStringLiteral("\\1+"));
    const QStringList words = text.split(QLatin1Char('+'));
    Trigger described;
    // Stops before the last word, which is the key; a lone "F5" has no modifiers to read.
    for (qsizetype at = 0; at + 1 < words.size(); ++at) {
        const auto name = modifierName(words.at(at).trimmed().toLower());
        if (!name) {
            return TriggerMatch::unreadable;
        }
        described.modifiers.insert(*name);
    }
    described.key = words.constLast().trimmed().toLower();
    // The format's key names are letters, digits and underscores; anything else is a label.
    static const QRegularExpression keysym(QStringLiteral("^[a-z0-9_]+$"));
    if (!keysym.match(described.key).hasMatch()) {
        return TriggerMatch::unreadable;
    }
    // A chord that has no trigger yields an empty optional, which equals no description and so
    // gives `other`.
    return chordTrigger(chord) == described ? TriggerMatch::same : TriggerMatch::other;
}

} // namespace quorvane::PortalShortcutTriggers
