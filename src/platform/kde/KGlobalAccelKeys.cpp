/*
 * Translates the program's chords and modifier gestures into the forms KDE expects: a Qt key
 * combination for kglobalaccel, or a role name for KWin's modifier-only shortcuts. Both
 * translations go through roleOf, so a modifier means the same in a chord and in a gesture. An
 * empty result means that KDE cannot express the request, and the caller then reports or skips it.
 * The last function goes the other way and picks the key code for the event made from a tap.
 */
#include "platform/kde/KGlobalAccelKeys.h"

#include <Qt>
#include <algorithm>
#include <utility>

namespace quorvane {

namespace {

using Id = HotKeyModifierIdentity;

enum class Role : std::uint8_t { ctrl, meta, alt, shift, function };

// Merges the left, right and unsided forms of a modifier into one role. The mapping is not by
// name: command acts as Ctrl, and control acts as Meta. Changing it moves every chord and gesture
// to other physical keys.
constexpr Role roleOf(Id id) {
    switch (id) {
    case Id::command:
    case Id::leftCommand:
    case Id::rightCommand:
        return Role::ctrl;
    case Id::control:
    case Id::leftControl:
    case Id::rightControl:
        return Role::meta;
    case Id::option:
    case Id::leftOption:
    case Id::rightOption:
        return Role::alt;
    case Id::shift:
    case Id::leftShift:
    case Id::rightShift:
        return Role::shift;
    case Id::function:
        return Role::function;
    }
    // Reached just for a value outside the enumerators. It is treated like function, which neither
    // translation below can bind.
    return Role::function;
}

// Virtual key code -> Qt key of the same position on a US layout.
constexpr std::pair<std::uint32_t, int> virtualToQtKey[] = {
    {0, Qt::Key_A},          {1, Qt::Key_S},          {2, Qt::Key_D},
    {3, Qt::Key_F},          {4, Qt::Key_H},          {5, Qt::Key_G},
    {6, Qt::Key_Z},          {7, Qt::Key_X},          {8, Qt::Key_C},
    {9, Qt::Key_V},          {11, Qt::Key_B},         {12, Qt::Key_Q},
    {13, Qt::Key_W},         {14, Qt::Key_E},         {15, Qt::Key_R},
    {16, Qt::Key_Y},         {17, Qt::Key_T},         {18, Qt::Key_1},
    {19, Qt::Key_2},         {20, Qt::Key_3},         {21, Qt::Key_4},
    {22, Qt::Key_6},         {23, Qt::Key_5},         {24, Qt::Key_Equal},
    {25, Qt::Key_9},         {26, Qt::Key_7},         {27, Qt::Key_Minus},
    {28, Qt::Key_8},         {29, Qt::Key_0},         {30, Qt::Key_BracketRight},
    {31, Qt::Key_O},         {32, Qt::Key_U},         {33, Qt::Key_BracketLeft},
    {34, Qt::Key_I},         {35, Qt::Key_P},         {36, Qt::Key_Return},
    {37, Qt::Key_L},         {38, Qt::Key_J},         {39, Qt::Key_Apostrophe},
    {40, Qt::Key_K},         {41, Qt::Key_Semicolon}, {42, Qt::Key_Backslash},
    {43, Qt::Key_Comma},     {44, Qt::Key_Slash},     {45, Qt::Key_N},
    {46, Qt::Key_M},         {47, Qt::Key_Period},    {48, Qt::Key_Tab},
    {49, Qt::Key_Space},     {50, Qt::Key_QuoteLeft}, {51, Qt::Key_Backspace},
    {53, Qt::Key_Escape},    {96, Qt::Key_F5},        {97, Qt::Key_F6},
    {98, Qt::Key_F7},        {99, Qt::Key_F3},        {100, Qt::Key_F8},
    {101, Qt::Key_F9},       {103, Qt::Key_F11},      {105, Qt::Key_F13},
    {106, Qt::Key_F16},      {107, Qt::Key_F14},      {109, Qt::Key_F10},
    {111, Qt::Key_F12},      {113, Qt::Key_F15},      {114, Qt::Key_Insert},
    {115, Qt::Key_Home},     {116, Qt::Key_PageUp},   {117, Qt::Key_Delete},
    {118, Qt::Key_F4},       {119, Qt::Key_End},      {120, Qt::Key_F2},
    {121, Qt::Key_PageDown}, {122, Qt::Key_F1},       {123, Qt::Key_Left},
    {124, Qt::Key_Right},    {125, Qt::Key_Down},     {126, Qt::Key_Up},
    {64, Qt::Key_F17},       {79, Qt::Key_F18},       {80, Qt::Key_F19},
    {90, Qt::Key_F20},
};

// Searches linearly because the table is not sorted by code: 64, 79, 80 and 90 come last. Codes
// without an entry, such as 10 or 52, give no key.
std::optional<int> qtKeyOf(std::uint32_t virtualKeyCode) {
    const auto* found = std::find_if(std::begin(virtualToQtKey), std::end(virtualToQtKey),
                                     [&](const auto& entry) { return entry.first == virtualKeyCode; });
    if (found == std::end(virtualToQtKey)) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace

// Combines the key with its modifier bits in one integer. Key code 49 with command gives Key_Space
// 0x20 | ControlModifier 0x04000000 = 0x04000020. Left and right forms of one modifier set the
// same bit, so the side is lost.
std::optional<int> kdeShortcutKey(const HotKeyChord& chord) {
    const auto key = qtKeyOf(chord.keyCode);
    if (!key) {
        return std::nullopt;
    }
    int modifiers = 0;
    for (const Id id : chordModifierIdentities(chord)) {
        switch (roleOf(id)) {
        case Role::ctrl:
            modifiers |= Qt::ControlModifier;
            break;
        case Role::meta:
            modifiers |= Qt::MetaModifier;
            break;
        case Role::alt:
            modifiers |= Qt::AltModifier;
            break;
        case Role::shift:
            modifiers |= Qt::ShiftModifier;
            break;
        case Role::function:
            // There is no Qt modifier for function here, so the whole chord is refused; leaving
            // the modifier out would bind a different, more common key.
            return std::nullopt;
        }
    }
    return *key | modifiers;
}

// Names the one role that all of the gesture's modifiers share. Left and right command together
// give "Control", while left command with left shift gives nothing, because the shortcut stands
// for a single modifier. The strings must match the slot names of the tap receiver.
std::optional<QString> kwinModifierOnlyShortcutName(const HotKeyModifierGesture& gesture) {
    const auto& ids = gesture.modifierIdentities;
    // The empty check has to come first, as front() must not be called on an empty list.
    if (ids.empty() ||
        !std::all_of(ids.begin(), ids.end(), [&](Id id) { return roleOf(id) == roleOf(ids.front()); })) {
        return std::nullopt;
    }
    switch (roleOf(ids.front())) {
    case Role::ctrl:
        return QStringLiteral("Control");
    case Role::meta:
        return QStringLiteral("Meta");
    case Role::alt:
        return QStringLiteral("Alt");
    case Role::shift:
        return QStringLiteral("Shift");
    case Role::function:
        return std::nullopt;
    }
    return std::nullopt;
}

// Every case returns, so the first identity alone decides. A form without a side counts as left:
// both command and leftCommand give K::leftCommand.
std::uint32_t gestureModifierKeyCode(const HotKeyModifierGesture& gesture) {
    namespace K = ModifierKeyCode;
    for (const Id id : gesture.modifierIdentities) {
        switch (id) {
        case Id::leftCommand:
        case Id::command:
            return K::leftCommand;
        case Id::rightCommand:
            return K::rightCommand;
        case Id::leftControl:
        case Id::control:
            return K::leftControl;
        case Id::rightControl:
            return K::rightControl;
        case Id::leftOption:
        case Id::option:
            return K::leftOption;
        case Id::rightOption:
            return K::rightOption;
        case Id::leftShift:
        case Id::shift:
            return K::leftShift;
        case Id::rightShift:
            return K::rightShift;
        case Id::function:
            return K::function;
        }
    }
    // Reached for a gesture without modifiers. Gestures that were bound do not get here, since
    // kwinModifierOnlyShortcutName gives an empty one no role.
    return K::function;
}

} // namespace quorvane
