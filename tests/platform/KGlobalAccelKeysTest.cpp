/*
 * Turns stored chords into single Qt key numbers and lone-modifier gestures into the names KWin's
 * settings use, and compares both with fixed tables. A chord goes through kdeShortcutKey alone; a
 * gesture goes through two functions, one for the setting's name, which has no side, and one for
 * the key code, which keeps it. Rows share no state, so their order does not matter.
 */
#include "platform/kde/KGlobalAccelKeys.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Id = HotKeyModifierIdentity;

TEST(KGlobalAccelKeys, ChordsBecomeQtKeysWithModifiersByRole) {
    struct Case {
        const char* name;
        HotKeyChord chord;
        // Qt keeps modifiers and key in separate bits of one int, so OR-ing them loses nothing.
        // Key code 10 gives nullopt even with Ctrl held, never a number holding just the modifier.
        std::optional<int> key;
    };
    const Case cases[] = {
        {"Right Ctrl + K",
         {40, StoredModifier::command, true, {Id::rightCommand}},
         Qt::ControlModifier | Qt::Key_K},
        {"mask only: Ctrl + Shift + V",
         {9, StoredModifier::command | StoredModifier::shift, true, {}},
         Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_V},
        {"Super + Alt + F1",
         {122, StoredModifier::control | StoredModifier::option, true, {Id::leftControl, Id::rightOption}},
         Qt::MetaModifier | Qt::AltModifier | Qt::Key_F1},
        {"plain Escape", {53, 0, false, {}}, Qt::Key_Escape},
        {"Ctrl + Space",
         {49, StoredModifier::command, true, {Id::command}},
         Qt::ControlModifier | Qt::Key_Space},
        {"the function modifier has no KDE key",
         {40, StoredModifier::function, true, {Id::function}},
         std::nullopt},
        {"a key without a Qt key", {10, StoredModifier::command, true, {}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kdeShortcutKey(c.chord), c.key);
    }
}

// Both Ctrl keys together are still one role and give Control, while Ctrl with Shift spans two
// roles and has no name.
TEST(KGlobalAccelKeys, AGestureOfOneRoleIsAModifierOnlyShortcut) {
    struct Case {
        const char* name;
        std::vector<Id> identities;
        std::optional<QString> entry;
        // Not optional: a gesture without a setting name still has a key code. A gesture naming no
        // side, {Id::command}, takes the left key, and Ctrl with Shift takes the Ctrl key listed
        // first.
        std::uint32_t keyCode;
    };
    const Case cases[] = {
        {"Right Ctrl", {Id::rightCommand}, QStringLiteral("Control"), ModifierKeyCode::rightCommand},
        {"either Ctrl", {Id::command}, QStringLiteral("Control"), ModifierKeyCode::leftCommand},
        {"Right Super", {Id::rightControl}, QStringLiteral("Meta"), ModifierKeyCode::rightControl},
        {"Left Alt", {Id::leftOption}, QStringLiteral("Alt"), ModifierKeyCode::leftOption},
        {"Right Shift", {Id::rightShift}, QStringLiteral("Shift"), ModifierKeyCode::rightShift},
        {"both Ctrls",
         {Id::leftCommand, Id::rightCommand},
         QStringLiteral("Control"),
         ModifierKeyCode::leftCommand},
        {"Ctrl and Shift", {Id::rightCommand, Id::rightShift}, std::nullopt, ModifierKeyCode::rightCommand},
        {"function", {Id::function}, std::nullopt, ModifierKeyCode::function},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HotKeyModifierGesture gesture{c.identities};
        EXPECT_EQ(kwinModifierOnlyShortcutName(gesture), c.entry);
        EXPECT_EQ(gestureModifierKeyCode(gesture), c.keyCode);
    }
}

} // namespace
} // namespace quorvane
