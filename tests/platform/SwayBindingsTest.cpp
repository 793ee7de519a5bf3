/*
 * These tests cover the translation between hot keys and the text of sway bindings, in both
 * directions. Key codes, chords and modifier gestures are turned into keysym names and combos, and
 * a config text is read for the combos it already binds. The two directions meet in the canonical
 * spelling, which lets a combo built from a chord be compared with one a user wrote.
 */
#include "platform/sway/SwayBindings.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Id = HotKeyModifierIdentity;
using namespace SwayBindings;

TEST(SwayBindings, KeysAreNamedAsAUsLayoutNamesTheirPosition) {
    struct Case {
        const char* name;
        std::uint32_t virtualKeyCode;
        std::optional<QString> keysym;
    };
    const Case cases[] = {
        {"K", 40, QStringLiteral("k")},
        {"V", 9, QStringLiteral("v")},
        {"M", 46, QStringLiteral("m")},
        {"1", 18, QStringLiteral("1")},
        {"minus", 27, QStringLiteral("minus")},
        {"Escape", 53, QStringLiteral("Escape")},
        {"Return", 36, QStringLiteral("Return")},
        {"Space", 49, QStringLiteral("space")},
        {"F1", 122, QStringLiteral("F1")},
        {"F13", 105, QStringLiteral("F13")},
        {"Left Arrow", 123, QStringLiteral("Left")},
        {"Keypad Enter", 76, QStringLiteral("KP_Enter")},
        {"right command", 54, QStringLiteral("Control_R")},
        {"control", 59, QStringLiteral("Super_L")},
        {"function", 63, std::nullopt},
        {"beyond the table", 200, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keysymName(c.virtualKeyCode), c.keysym);
    }
}

TEST(SwayBindings, ChordsBindModifiersByRoleOnEitherSide) {
    struct Case {
        const char* name;
        HotKeyChord chord;
        std::optional<QString> combo;
    };
    // The modifiers are bits: 0x300 is 0x100 for Ctrl plus 0x200 for Shift, and 0x1800 is 0x1000
    // for Super (Mod4) plus 0x800 for Alt (Mod1). The side is dropped, so Right Ctrl gives plain
    // Ctrl. One modifier or key that cannot be named voids the whole chord, as 0x20100 shows,
    // rather than binding what is left of it.
    const Case cases[] = {
        {"Right Ctrl + K", {40, 0x100, true, {Id::rightCommand}}, QStringLiteral("Ctrl+k")},
        {"Ctrl + Shift + J", {38, 0x300, true, {}}, QStringLiteral("Ctrl+Shift+j")},
        {"Super + Alt + M", {46, 0x1800, true, {}}, QStringLiteral("Mod4+Mod1+m")},
        {"plain Escape", {53, 0, false, {}}, QStringLiteral("Escape")},
        {"the function modifier", {40, 0x20100, true, {}}, std::nullopt},
        {"a key with no name", {63, 0x100, true, {}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chordCombo(c.chord), c.combo);
    }
}

TEST(SwayBindings, AGestureIsTheTapOfOneModifierKeysym) {
    struct Case {
        const char* name;
        std::vector<Id> identities;
        QStringList keysyms;
    };
    // An identity without a side yields both keysyms, left first. Two modifiers, the function key
    // or an empty gesture yield an empty list, which means there is nothing to bind.
    const Case cases[] = {
        {"Right Ctrl", {Id::rightCommand}, {QStringLiteral("Control_R")}},
        {"either Ctrl", {Id::command}, {QStringLiteral("Control_L"), QStringLiteral("Control_R")}},
        {"Left Super", {Id::leftControl}, {QStringLiteral("Super_L")}},
        {"Right Alt", {Id::rightOption}, {QStringLiteral("Alt_R")}},
        {"Right Shift", {Id::rightShift}, {QStringLiteral("Shift_R")}},
        {"two modifiers", {Id::rightCommand, Id::rightShift}, {}},
        {"function", {Id::function}, {}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gestureKeysyms(HotKeyModifierGesture{c.identities}), c.keysyms);
    }
}

TEST(SwayBindings, TheConfigsOwnBindingsAreFoundInAnySpelling) {
    const QString config = QStringLiteral(R"(# the user's config
set $mod Mod4
set $mod_alt Mod1
set $term foot
bindsym $mod+Return exec $term
bindsym --release --no-repeat control+K exec grim
  bindsym $mod_alt+Shift+q kill
bindcode Mod1+45 exec something        # 45 is X: evdev 37 (k) + 8
bindsym Control_R exec tap
mode "resize" {
    bindsym Left resize shrink width 10px
    bindsym Return mode "default"
}
bindsym {
    Ctrl+j focus down
    $mod+h focus left
}
bar {
    bindsym button1 nop
    colors {
        background #000000
    }
}
bindsym --to-code Super+Escape exec "swaynag -t warning -m 'Exit?'"
)");
    // Variables are replaced before a combo is read, and $mod_alt must not be taken for $mod
    // followed by "_alt". The bindcode line becomes Mod1+k through its keycode. The bindings
    // inside the resize mode and the bar are absent from the set, while those in the plain bindsym
    // block count.
    const std::set<QString> expected = {
        QStringLiteral("Mod4+return"), QStringLiteral("Ctrl+k"),      QStringLiteral("Mod1+Shift+q"),
        QStringLiteral("Mod1+k"),      QStringLiteral("control_r"),   QStringLiteral("Ctrl+j"),
        QStringLiteral("Mod4+h"),      QStringLiteral("Mod4+escape"),
    };
    EXPECT_EQ(boundCombos(config), expected);
    // Our own spelling meets theirs.
    EXPECT_EQ(canonicalCombo(*chordCombo({40, 0x100, true, {}})), QStringLiteral("Ctrl+k"));
    // Modifiers get a fixed order and the key goes to lower case, so the order and case a user
    // chose do not matter.
    EXPECT_EQ(canonicalCombo(QStringLiteral("Shift+Mod1+Q")), QStringLiteral("Mod1+Shift+q"));
    EXPECT_EQ(canonicalCombo(QStringLiteral("Control_R")), QStringLiteral("control_r"));
}

} // namespace
} // namespace quorvane
