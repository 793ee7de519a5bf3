/*
 * Turns hot keys stored as virtual key codes, modifier masks and modifier identities into sway's
 * key names, and reads from a sway config's text which combinations it binds. A chord goes through
 * keysymName into chordCombo. Config lines go through words, expandVariables and comboOfBinding
 * into the set that boundCombos returns. That set holds combinations in canonicalCombo's form,
 * while chordCombo keeps an order of its own, so its result needs canonicalCombo before it is
 * looked up there. The only state kept between calls is constant lookup tables.
 */
#include "platform/sway/SwayBindings.h"

#include "platform/NativeKeyCodes.h"

#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace quorvane::SwayBindings {

namespace {

using Id = HotKeyModifierIdentity;

// evdev code → the keysym a "us" layout gives the key without modifiers.
const std::map<std::uint32_t, const char*>& usKeysyms() {
    // Built at the first call and only read afterwards. The codes have gaps, such as 70 and 84,
    // and a key in a gap has no name here. The keypad digits carry the keysyms they have while Num
    // Lock is off: KP_Home, not KP_7.
    static const std::map<std::uint32_t, const char*> table = {
        {1, "Escape"},
        {2, "1"},
        {3, "2"},
        {4, "3"},
        {5, "4"},
        {6, "5"},
        {7, "6"},
        {8, "7"},
        {9, "8"},
        {10, "9"},
        {11, "0"},
        {12, "minus"},
        {13, "equal"},
        {14, "BackSpace"},
        {15, "Tab"},
        {16, "q"},
        {17, "w"},
        {18, "e"},
        {19, "r"},
        {20, "t"},
        {21, "y"},
        {22, "u"},
        {23, "i"},
        {24, "o"},
        {25, "p"},
        {26, "bracketleft"},
        {27, "bracketright"},
        {28, "Return"},
        {29, "Control_L"},
        {30, "a"},
        {31, "s"},
        {32, "d"},
        {33, "f"},
        {34, "g"},
        {35, "h"},
        {36, "j"},
        {37, "k"},
        {38, "l"},
        {39, "semicolon"},
        {40, "apostrophe"},
        {41, "grave"},
        {42, "Shift_L"},
        {43, "backslash"},
        {44, "z"},
        {45, "x"},
        {46, "c"},
        {47, "v"},
        {48, "b"},
        {49, "n"},
        {50, "m"},
        {51, "comma"},
        {52, "period"},
        {53, "slash"},
        {54, "Shift_R"},
        {55, "KP_Multiply"},
        {56, "Alt_L"},
        {57, "space"},
        {58, "Caps_Lock"},
        {59, "F1"},
        {60, "F2"},
        {61, "F3"},
        {62, "F4"},
        {63, "F5"},
        {64, "F6"},
        {65, "F7"},
        {66, "F8"},
        {67, "F9"},
        {68, "F10"},
        {69, "Num_Lock"},
        {71, "KP_Home"},
        {72, "KP_Up"},
        {73, "KP_Prior"},
        {74, "KP_Subtract"},
        {75, "KP_Left"},
        {76, "KP_Begin"},
        {77, "KP_Right"},
        {78, "KP_Add"},
        {79, "KP_End"},
        {80, "KP_Down"},
        {81, "KP_Next"},
        {82, "KP_Insert"},
        {83, "KP_Delete"},
        {86, "less"},
        {87, "F11"},
        {88, "F12"},
        {96, "KP_Enter"},
        {97, "Control_R"},
        {98, "KP_Divide"},
        {100, "Alt_R"},
        {102, "Home"},
        {103, "Up"},
        {104, "Prior"},
        {105, "Left"},
        {106, "Right"},
        {107, "End"},
        {108, "Down"},
        {109, "Next"},
        {110, "Insert"},
        {111, "Delete"},
        {113, "XF86AudioMute"},
        {114, "XF86AudioLowerVolume"},
        {115, "XF86AudioRaiseVolume"},
        {117, "KP_Equal"},
        {125, "Super_L"},
        {126, "Super_R"},
        {127, "Menu"},
        {183, "F13"},
        {184, "F14"},
        {185, "F15"},
        {186, "F16"},
        {187, "F17"},
        {188, "F18"},
        {189, "F19"},
        {190, "F20"},
    };
    return table;
}

// X keycodes are evdev codes + 8 (bindcode speaks X keycodes).
constexpr std::uint32_t evdevOffset = 8;

// Takes an evdev code, so callers holding an X keycode subtract evdevOffset first. A code outside
// the table gives none, which the callers pass on instead of building a combination without its
// key.
std::optional<QString> keysymForEvdev(std::uint32_t evdev) {
    const auto& table = usKeysyms();
    const auto found = table.find(evdev);
    if (found == table.end()) {
        return std::nullopt;
    }
    return QString::fromLatin1(found->second);
}

// sway's modifier names and their aliases, by the canonical name.
std::optional<QString> canonicalModifier(const QString& name) {
    // The keys must be lower case, since the lookup lower-cases the name it is given: "Super",
    // "SUPER" and "mod4" all end as "Mod4".
    static const std::map<QString, QString> aliases = {
        {QStringLiteral("shift"), QStringLiteral("Shift")},
        {QStringLiteral("lock"), QStringLiteral("Lock")},
        {QStringLiteral("ctrl"), QStringLiteral("Ctrl")},
        {QStringLiteral("control"), QStringLiteral("Ctrl")},
        {QStringLiteral("mod1"), QStringLiteral("Mod1")},
        {QStringLiteral("alt"), QStringLiteral("Mod1")},
        {QStringLiteral("mod2"), QStringLiteral("Mod2")},
        {QStringLiteral("mod3"), QStringLiteral("Mod3")},
        {QStringLiteral("mod4"), QStringLiteral("Mod4")},
        {QStringLiteral("super"), QStringLiteral("Mod4")},
        {QStringLiteral("mod5"), QStringLiteral("Mod5")},
    };
    const auto found = aliases.find(name.toLower());
    if (found == aliases.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Command maps to the Control keys and control to the Super keys, the same roles chordCombo gives
// them as Ctrl and Mod4; change both together or gestures and chords will disagree. An identity
// without a side yields both keys, left first.
QStringList sidesOf(Id identity) {
    auto one = [](const char* keysym) { return QStringList{QString::fromLatin1(keysym)}; };
    auto both = [](const char* left, const char* right) {
        return QStringList{QString::fromLatin1(left), QString::fromLatin1(right)};
    };
    switch (identity) {
    case Id::command:
        return both("Control_L", "Control_R");
    case Id::leftCommand:
        return one("Control_L");
    case Id::rightCommand:
        return one("Control_R");
    case Id::control:
        return both("Super_L", "Super_R");
    case Id::leftControl:
        return one("Super_L");
    case Id::rightControl:
        return one("Super_R");
    case Id::option:
        return both("Alt_L", "Alt_R");
    case Id::leftOption:
        return one("Alt_L");
    case Id::rightOption:
        return one("Alt_R");
    case Id::shift:
        return both("Shift_L", "Shift_R");
    case Id::leftShift:
        return one("Shift_L");
    case Id::rightShift:
        return one("Shift_R");
    // No keysym stands for the function key here, so the empty list tells the caller that the
    // gesture cannot be expressed.
    case Id::function:
        return {};
    }
    return {};
}

// Splits a config line into words; a double-quoted word keeps its spaces.
QStringList words(const QString& line) {
    QStringList result;
    QString current;
    bool quoted = false;
    bool inWord = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            // The quote itself is dropped and may stand in mid-word: a"b c"d becomes the single
            // word ab cd.
            quoted = !quoted;
            // Set even though nothing was appended, so that "" counts as an empty word and the
            // words after it keep their positions.
            inWord = true;
        } else if (!quoted && c.isSpace()) {
            if (inWord) {
                result.append(current);
                current.clear();
                inWord = false;
            }
        } else {
            current.append(c);
            inWord = true;
        }
    }
    // The last word has no blank after it to end it. A quote left open also ends here, with the
    // rest of the line in its word.
    if (inWord) {
        result.append(current);
    }
    return result;
}

// Relies on the caller for the order of `variables`; boundCombos sorts them after each set. With
// $mod as Mod4 and $mod_alt as Mod1, "$mod_alt+x" becomes "Mod1+x"; the other order would give
// "Mod4_alt+x".
QString expandVariables(QString text, const std::vector<std::pair<QString, QString>>& variables) {
    // Longest names first, so $mod never eats the start of $mod_alt.
    for (const auto& [name, value] : variables) {
        text.replace(name, value);
    }
    return text;
}

// The combination a binding's words name (after the command word and the flags), for bindsym
// or bindcode.
std::optional<QString> comboOfBinding(const QString& combo, bool byCode) {
    if (!byCode) {
        return canonicalCombo(combo);
    }
    QStringList parts = combo.split(QLatin1Char('+'));
    bool isNumber = false;
    const std::uint32_t keycode = parts.last().toUInt(&isNumber);
    // The keycode is unsigned: below 8 the subtraction that follows would wrap to a huge number.
    if (!isNumber || keycode < evdevOffset) {
        return std::nullopt;
    }
    // For bindcode, "Mod4+38" gives 38 - 8 = 30, which is "a", so it ends as "Mod4+a" and equals
    // the bindsym spelling of the same key.
    const auto keysym = keysymForEvdev(keycode - evdevOffset);
    if (!keysym) {
        return std::nullopt;
    }
    parts.last() = *keysym;
    return canonicalCombo(parts.join(QLatin1Char('+')));
}

} // namespace

// The native keycode counts as an X keycode, 8 above the evdev code. None when the key has no
// native code or the table has no name for it.
std::optional<QString> keysymName(std::uint32_t virtualKeyCode) {
    const auto native = nativeKeycodeForVirtualKeyCode(virtualKeyCode);
    if (!native || *native < evdevOffset) {
        return std::nullopt;
    }
    return keysymForEvdev(*native - evdevOffset);
}

std::optional<QString> chordCombo(const HotKeyChord& chord) {
    // Refuses the whole chord: dropping the function modifier would yield a different combination,
    // which the user did not choose.
    if (chord.storedModifiers & StoredModifier::function) {
        return std::nullopt;
    }
    const auto key = keysymName(chord.keyCode);
    if (!key) {
        return std::nullopt;
    }
    QStringList parts;
    // Fixes the order of the modifiers in the result: control and command with the A key give
    // "Mod4+Ctrl+a", which canonicalCombo would turn into "Ctrl+Mod4+a".
    const std::pair<std::uint32_t, const char*> roles[] = {
        {StoredModifier::control, "Mod4"},
        {StoredModifier::command, "Ctrl"},
        {StoredModifier::option, "Mod1"},
        {StoredModifier::shift, "Shift"},
    };
    for (const auto& [mask, name] : roles) {
        if (chord.storedModifiers & mask) {
            parts.append(QString::fromLatin1(name));
        }
    }
    parts.append(*key);
    return parts.join(QLatin1Char('+'));
}

QStringList gestureKeysyms(const HotKeyModifierGesture& gesture) {
    // Only a gesture of exactly one modifier has keysyms; none or several give an empty list. The
    // check also ensures that front() has an element.
    if (gesture.modifierIdentities.size() != 1) {
        return {};
    }
    return sidesOf(gesture.modifierIdentities.front());
}

// Makes two spellings of one combination compare equal: "Shift+super+Return" and
// "mod4+shift+return" both become "Mod4+Shift+return". The last part is taken as the key, the
// others as modifiers; a modifier with no known alias stays as written.
QString canonicalCombo(const QString& combo) {
    const QStringList parts = combo.split(QLatin1Char('+'));
    QStringList modifiers;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        modifiers.append(canonicalModifier(parts[i]).value_or(parts[i]));
    }
    modifiers.sort();
    // Must follow the alias step, since "ctrl+control+a" shows its duplicate only once both are
    // "Ctrl".
    modifiers.removeDuplicates();
    modifiers.append(parts.last().toLower());
    return modifiers.join(QLatin1Char('+'));
}

// Reads the text line by line in one pass, so a variable counts only from its set line on. Only
// bindings outside other blocks are collected: those of a mode are left out, and an include line
// is passed over like any other command. A line whose key cannot be resolved adds nothing.
std::set<QString> boundCombos(const QString& configText) {
    std::set<QString> combos;
    std::vector<std::pair<QString, QString>> variables;
    // What each open brace opened: a binding block (its lines are combinations and commands,
    // `byCode` telling which kind), or anything else (mode, bar, input, output…), whose
    // lines are skipped.
    struct Block {
        // The defaults describe a block to skip, which is what push_back({}) below relies on.
        bool bindings = false;
        bool byCode = false;
    };
    std::vector<Block> blocks;
    for (QString line : configText.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line == QLatin1String("}")) {
            // A closing brace with no open block is ignored; pop_back on an empty vector is
            // undefined.
            if (!blocks.empty()) {
                blocks.pop_back();
            }
            continue;
        }
        // Split before expansion, because a set line must keep its variable's name: expanded
        // first, a second "set $mod Mod1" would begin with the old value instead of $mod.
        const QStringList raw = words(line);
        if (blocks.empty() && raw.size() >= 3 && raw[0] == QLatin1String("set") &&
            raw[1].startsWith(QLatin1Char('$'))) {
            // Expanded now, with the values known so far: after "set $a Mod4" and "set $b
            // $a+Shift", $b stays "Mod4+Shift" even if $a is set again.
            QString value = expandVariables(raw.mid(2).join(QLatin1Char(' ')), variables);
            const auto known = std::find_if(variables.begin(), variables.end(),
                                            [&](const auto& variable) { return variable.first == raw[1]; });
            if (known != variables.end()) {
                known->second = std::move(value);
            } else {
                variables.emplace_back(raw[1], std::move(value));
            }
            // Restores the order expandVariables needs. Names of equal length may fall either way,
            // since each name is held once and neither can be the start of the other.
            std::sort(variables.begin(), variables.end(),
                      [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
            continue;
        }
        // Expansion comes before splitting, so a value of several words counts as several words.
        const QStringList parts = words(expandVariables(line, variables));
        if (parts.isEmpty()) {
            continue;
        }
        const bool opensBlock = parts.last() == QLatin1String("{");
        if (!blocks.empty()) {
            // A copy, since push_back may move the vector's elements.
            const Block inner = blocks.back();
            if (opensBlock) {
                // A nested block is recorded only so that its closing brace does not end the outer
                // one.
                blocks.push_back({});
            } else if (inner.bindings && blocks.size() == 1) {
                // Inside a binding block the line starts with the combination itself; the command
                // word and flags stood on the block's opening line.
                if (auto combo = comboOfBinding(parts.first(), inner.byCode)) {
                    combos.insert(*combo);
                }
            }
            continue;
        }
        const QString& command = parts.first();
        const bool byCode = command == QLatin1String("bindcode");
        if (command != QLatin1String("bindsym") && !byCode) {
            // Other blocks are tracked too; otherwise the bindsym lines within a mode would be
            // taken for top-level ones.
            if (opensBlock) {
                blocks.push_back({});
            }
            continue;
        }
        // Steps over flags such as --release, which do not affect the result: the combination
        // counts as bound with or without them.
        qsizetype index = 1;
        while (index < parts.size() && parts[index].startsWith(QLatin1String("--"))) {
            ++index;
        }
        if (index >= parts.size()) {
            continue;
        }
        // Only a brace in the combination's place opens a block, as in "bindsym --to-code {"; one
        // at the end of a bound command does not.
        if (parts[index] == QLatin1String("{")) {
            blocks.push_back({true, byCode});
        } else if (auto combo = comboOfBinding(parts[index], byCode)) {
            combos.insert(*combo);
        }
    }
    return combos;
}

} // namespace quorvane::SwayBindings
