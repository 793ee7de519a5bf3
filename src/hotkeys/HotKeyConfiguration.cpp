/*
 * Turns keyboard event flags into hot-key configurations, stores those as JSON, names them for
 * display and compares them with each other and with observed events. One table describes every
 * modifier identity, and the stored name, family mask, sort order and label are read from it.
 * Event flags become a sorted list of identities, from which a family mask is derived; a
 * configuration carries both, so comparisons use the exact sides when a list exists and the mask
 * otherwise. Apart from tables and constants that are built once and then only read, the functions
 * keep no state.
 */
#include "HotKeyConfiguration.h"

#include "core/Localization.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace quorvane {

namespace {

using Id = HotKeyModifierIdentity;

// One row per modifier identity. Left, right and generic members of a family share one mask, so
// the mask alone cannot tell sides apart; the identity has to be kept for that.
struct IdentityInfo {
    Id identity;
    // Written to and read from saved settings, so changing a string makes configurations saved
    // with the old one fail to decode.
    const char* stored;
    std::uint32_t mask;
    // Tens place the family and units place the member within it: generic, then left, then right.
    // The values are distinct, which gives sorted lists a single possible order.
    int order;
    // Generic identities show a fixed word (named by role on this desktop: command is Ctrl,
    // control is Super, option is Alt); side identities a localized key.
    const char* fixedName;
    // Exactly one of fixedName and localizedKey is set in a row; displayName relies on this and
    // does not test the second for null.
    const char* localizedKey;
};

// Row i must describe the identity whose enum value is i, because info() indexes by that value.
// Adding or moving an enumerator means changing this table and its size in step.
constexpr std::array<IdentityInfo, 13> identityTable{{
    {Id::control, "control", StoredModifier::control, 10, "Super", nullptr},
    {Id::leftControl, "leftControl", StoredModifier::control, 11, nullptr, "mac.hotkey.key.left_control"},
    {Id::rightControl, "rightControl", StoredModifier::control, 12, nullptr, "mac.hotkey.key.right_control"},
    {Id::option, "option", StoredModifier::option, 20, "Alt", nullptr},
    {Id::leftOption, "leftOption", StoredModifier::option, 21, nullptr, "mac.hotkey.key.left_option"},
    {Id::rightOption, "rightOption", StoredModifier::option, 22, nullptr, "mac.hotkey.key.right_option"},
    {Id::command, "command", StoredModifier::command, 30, "Ctrl", nullptr},
    {Id::leftCommand, "leftCommand", StoredModifier::command, 31, nullptr, "mac.hotkey.key.left_command"},
    {Id::rightCommand, "rightCommand", StoredModifier::command, 32, nullptr, "mac.hotkey.key.right_command"},
    {Id::shift, "shift", StoredModifier::shift, 40, "Shift", nullptr},
    {Id::leftShift, "leftShift", StoredModifier::shift, 41, nullptr, "mac.hotkey.key.left_shift"},
    {Id::rightShift, "rightShift", StoredModifier::shift, 42, nullptr, "mac.hotkey.key.right_shift"},
    {Id::function, "function", StoredModifier::function, 50, "Fn", nullptr},
}};

const IdentityInfo& info(Id identity) {
    return identityTable[static_cast<std::size_t>(identity)];
}

// The same three names serve toJson and fromJson, so they are part of the saved format.
const QString keyCodeKey = QStringLiteral("keyCode");
const QString modifierFlagsKey = QStringLiteral("modifierFlags");
const QString modifierIdentitiesKey = QStringLiteral("modifierIdentities");

// An exact unsigned 32-bit integer, or nothing.
std::optional<std::uint32_t> readUInt32(const QJsonValue& value) {
    // A number held in a JSON string, such as "40", is refused here and not converted.
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // The range is tested before the cast because converting an out-of-range double to an unsigned
    // integer is undefined. The upper bound is the largest 32-bit value, which a double holds
    // exactly; 40.5 fails because its floor is 40.
    if (!std::isfinite(number) || number < 0 || number > 4294967295.0 || std::floor(number) != number) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

bool containsIdentity(const std::vector<Id>& list, Id identity) {
    return std::find(list.begin(), list.end(), identity) != list.end();
}

// Checks inclusion both ways, so order and duplicates do not matter but an extra member on either
// side does.
bool sameSet(const std::vector<Id>& a, const std::vector<Id>& b) {
    return std::all_of(a.begin(), a.end(), [&](Id id) { return containsIdentity(b, id); }) &&
           std::all_of(b.begin(), b.end(), [&](Id id) { return containsIdentity(a, id); });
}

} // namespace

// Filled from the table on the first call, so the list and the table cannot drift apart.
const std::array<HotKeyModifierIdentity, 13>& allHotKeyModifierIdentities() {
    static const std::array<Id, 13> all = [] {
        std::array<Id, 13> result{};
        for (std::size_t i = 0; i < identityTable.size(); ++i) {
            result[i] = identityTable[i].identity;
        }
        return result;
    }();
    return all;
}

QString storedName(HotKeyModifierIdentity identity) {
    return QString::fromLatin1(info(identity).stored);
}

// The comparison is exact and case-sensitive; "leftcommand" finds nothing.
std::optional<HotKeyModifierIdentity> modifierIdentityFromStoredName(const QString& name) {
    for (const auto& entry : identityTable) {
        if (name == QLatin1String(entry.stored)) {
            return entry.identity;
        }
    }
    return std::nullopt;
}

std::uint32_t storedModifierMask(HotKeyModifierIdentity identity) {
    return info(identity).mask;
}

int sortOrder(HotKeyModifierIdentity identity) {
    return info(identity).order;
}

QString displayName(HotKeyModifierIdentity identity) {
    const auto& entry = info(identity);
    if (entry.fixedName != nullptr) {
        return QString::fromLatin1(entry.fixedName);
    }
    return L(QString::fromLatin1(entry.localizedKey));
}

// Drops duplicates, then sorts by sortOrder, so lists with the same members come out identical
// however they were collected. For example, {shift, leftCommand, shift} becomes {leftCommand,
// shift}, from orders 31 and 40.
std::vector<HotKeyModifierIdentity>
normalizedModifierIdentities(std::vector<HotKeyModifierIdentity> identities) {
    std::vector<Id> unique;
    unique.reserve(identities.size());
    for (Id id : identities) {
        if (!containsIdentity(unique, id)) {
            unique.push_back(id);
        }
    }
    std::stable_sort(unique.begin(), unique.end(), [](Id a, Id b) { return sortOrder(a) < sortOrder(b); });
    return unique;
}

// Sides collapse: leftCommand, rightCommand or both together give the same command bit. An empty
// list gives 0.
std::uint32_t storedModifierMask(const std::vector<HotKeyModifierIdentity>& identities) {
    std::uint32_t mask = 0;
    for (Id id : identities) {
        mask |= storedModifierMask(id);
    }
    return mask;
}

// Reads each family from its side bits first. Left and right may both be reported, giving two
// identities for one family.
std::vector<HotKeyModifierIdentity> modifierIdentities(std::uint64_t flags) {
    namespace F = HotKeyEventFlags;
    std::vector<Id> result;
    auto family = [&](std::uint64_t leftBit, std::uint64_t rightBit, std::uint64_t genericBit, Id left,
                      Id right, Id generic) {
        const bool hasLeft = (flags & leftBit) != 0;
        const bool hasRight = (flags & rightBit) != 0;
        if (hasLeft) {
            result.push_back(left);
        }
        if (hasRight) {
            result.push_back(right);
        }
        // The generic identity is a fallback for events that do not tell the side. Without the
        // side tests, a left Shift press carrying both bits would yield {shift, leftShift} and
        // fail an exact comparison with {leftShift}.
        if (!hasLeft && !hasRight && (flags & genericBit) != 0) {
            result.push_back(generic);
        }
    };
    family(F::leftControl, F::rightControl, F::control, Id::leftControl, Id::rightControl, Id::control);
    family(F::leftOption, F::rightOption, F::option, Id::leftOption, Id::rightOption, Id::option);
    family(F::leftCommand, F::rightCommand, F::command, Id::leftCommand, Id::rightCommand, Id::command);
    family(F::leftShift, F::rightShift, F::shift, Id::leftShift, Id::rightShift, Id::shift);
    // Fn has no left or right form, so its one bit is enough.
    if ((flags & F::function) != 0) {
        result.push_back(Id::function);
    }
    return normalizedModifierIdentities(std::move(result));
}

// Looks at the generic bits alone and ignores the side bits, unlike modifierIdentities.
std::uint32_t storedModifierFlags(std::uint64_t flags) {
    namespace F = HotKeyEventFlags;
    std::uint32_t mask = 0;
    if (flags & F::control) {
        mask |= StoredModifier::control;
    }
    if (flags & F::option) {
        mask |= StoredModifier::option;
    }
    if (flags & F::command) {
        mask |= StoredModifier::command;
    }
    if (flags & F::shift) {
        mask |= StoredModifier::shift;
    }
    if (flags & F::function) {
        mask |= StoredModifier::function;
    }
    return mask;
}

// Builds a chord from a key press. Gives nothing for other event types, for a key that is itself a
// modifier, and for a key pressed with no modifier held.
std::optional<HotKeyConfiguration> keyDownConfiguration(const HotKeyKeyEvent& event) {
    if (event.type != HotKeyKeyEvent::Type::keyDown || isModifierKeyCode(event.keyCode)) {
        return std::nullopt;
    }
    auto identities = modifierIdentities(event.modifierFlags);
    // Computed before the list is moved into the result below. With no modifier held this is 0,
    // which the next check refuses.
    const std::uint32_t flags =
        identities.empty() ? storedModifierFlags(event.modifierFlags) : storedModifierMask(identities);
    if (flags == 0) {
        return std::nullopt;
    }
    return HotKeyConfiguration(event.keyCode, flags, std::move(identities));
}

// Describes the modifiers held at this event, without a key. It checks neither the event type nor
// the key code, so choosing the right event is up to the caller; with nothing held it gives
// nothing.
std::optional<HotKeyConfiguration> modifierOnlyConfiguration(const HotKeyKeyEvent& event) {
    auto identities = modifierIdentities(event.modifierFlags);
    if (identities.empty()) {
        return std::nullopt;
    }
    // Kept as a separate step: inside the constructor call the list might already be moved from
    // when the mask is taken, since argument evaluation order is not fixed.
    const std::uint32_t mask = storedModifierMask(identities);
    return HotKeyConfiguration(std::nullopt, mask, std::move(identities));
}

bool isModifierKeyCode(std::uint32_t keyCode) {
    return modifierIdentityForKeyCode(keyCode).has_value();
}

// Sets the side bit and the generic bit together, because modifierIdentities reads the first and
// storedModifierFlags the second. Right command thus yields {rightCommand} from one and the
// command mask from the other. A key that is not a modifier gives 0.
std::uint64_t eventFlagsForModifierKeyCode(std::uint32_t keyCode) {
    namespace F = HotKeyEventFlags;
    const auto identity = modifierIdentityForKeyCode(keyCode);
    if (!identity) {
        return 0;
    }
    switch (*identity) {
    case Id::leftCommand:
        return F::leftCommand | F::command;
    case Id::rightCommand:
        return F::rightCommand | F::command;
    case Id::leftShift:
        return F::leftShift | F::shift;
    case Id::rightShift:
        return F::rightShift | F::shift;
    case Id::leftOption:
        return F::leftOption | F::option;
    case Id::rightOption:
        return F::rightOption | F::option;
    case Id::leftControl:
        return F::leftControl | F::control;
    case Id::rightControl:
        return F::rightControl | F::control;
    case Id::function:
        return F::function;
    default:
        return 0; // generic identities have no key of their own
    }
}

// Codes follow no alphabetical order, and 0 is a real key (A), so a missing key must be expressed
// by an empty optional and not by zero. A code outside the table still gets a label: 200 becomes
// "Key 200".
QString keyName(std::uint32_t keyCode) {
    static const std::unordered_map<std::uint32_t, QString> names = [] {
        std::unordered_map<std::uint32_t, QString> table;
        const std::pair<std::uint32_t, const char*> entries[] = {
            {0, "A"},
            {11, "B"},
            {8, "C"},
            {2, "D"},
            {14, "E"},
            {3, "F"},
            {5, "G"},
            {4, "H"},
            {34, "I"},
            {38, "J"},
            {40, "K"},
            {37, "L"},
            {46, "M"},
            {45, "N"},
            {31, "O"},
            {35, "P"},
            {12, "Q"},
            {15, "R"},
            {1, "S"},
            {17, "T"},
            {32, "U"},
            {9, "V"},
            {13, "W"},
            {7, "X"},
            {16, "Y"},
            {6, "Z"},
            {29, "0"},
            {18, "1"},
            {19, "2"},
            {20, "3"},
            {21, "4"},
            {23, "5"},
            {22, "6"},
            {26, "7"},
            {28, "8"},
            {25, "9"},
            {24, "="},
            {27, "-"},
            {30, "]"},
            {33, "["},
            {39, "'"},
            {41, ";"},
            {43, ","},
            {44, "/"},
            {47, "."},
            {42, "\\"},
            {50, "`"},
            {49, "Space"},
            {36, "Return"},
            {53, "Esc"},
            {48, "Tab"},
            {51, "Delete"},
            {117, "Forward Delete"},
            {115, "Home"},
            {119, "End"},
            {116, "Page Up"},
            {121, "Page Down"},
            {123, "Left Arrow"},
            {124, "Right Arrow"},
            {126, "Up Arrow"},
            {125, "Down Arrow"},
            {122, "F1"},
            {120, "F2"},
            {99, "F3"},
            {118, "F4"},
            {96, "F5"},
            {97, "F6"},
            {98, "F7"},
            {100, "F8"},
            {101, "F9"},
            {109, "F10"},
            {103, "F11"},
            {111, "F12"},
            {105, "F13"},
            {107, "F14"},
            {113, "F15"},
            {106, "F16"},
            {64, "F17"},
            {79, "F18"},
            {80, "F19"},
            {90, "F20"},
            {82, "Keypad 0"},
            {83, "Keypad 1"},
            {84, "Keypad 2"},
            {85, "Keypad 3"},
            {86, "Keypad 4"},
            {87, "Keypad 5"},
            {88, "Keypad 6"},
            {89, "Keypad 7"},
            {91, "Keypad 8"},
            {92, "Keypad 9"},
            {65, "Keypad ."},
            {67, "Keypad *"},
            {69, "Keypad +"},
            {71, "Keypad Clear"},
            {75, "Keypad /"},
            {76, "Keypad Enter"},
            {78, "Keypad -"},
            {81, "Keypad ="},
        };
        for (const auto& [code, name] : entries) {
            table.emplace(code, QString::fromLatin1(name));
        }
        return table;
    }();
    auto it = names.find(keyCode);
    if (it != names.end()) {
        return it->second;
    }
    return QStringLiteral("Key %1").arg(keyCode);
}

// Normalizes the identities but stores the flags as given, without checking that the two agree;
// callers pass a mask that fits the list.
HotKeyConfiguration::HotKeyConfiguration(std::optional<std::uint32_t> keyCode_, std::uint32_t modifierFlags_,
                                         std::vector<HotKeyModifierIdentity> modifierIdentities_)
    : keyCode(keyCode_), modifierFlags(modifierFlags_),
      modifierIdentities(normalizedModifierIdentities(std::move(modifierIdentities_))) {}

// Key code 40 is K, so this is right command + K.
const HotKeyConfiguration& HotKeyConfiguration::defaultMain() {
    static const HotKeyConfiguration value(40, StoredModifier::command, {Id::rightCommand});
    return value;
}

// No key code makes this a lone modifier. Pressing right command on the way to the main default's
// K already satisfies matches() here, so the two cannot be told apart from that single event.
const HotKeyConfiguration& HotKeyConfiguration::defaultVoiceInput() {
    static const HotKeyConfiguration value(std::nullopt, StoredModifier::command, {Id::rightCommand});
    return value;
}

// Key code 46 is M. It differs from the main default in the key alone, so both can be held at once
// without being the same combination.
const HotKeyConfiguration& HotKeyConfiguration::alternateVoiceInput() {
    static const HotKeyConfiguration value(46, StoredModifier::command, {Id::rightCommand});
    return value;
}

// An absent key or empty identity list is left out of the object, and fromJson reads the absence
// back as the same thing. The flags are written even when 0.
QJsonObject HotKeyConfiguration::toJson() const {
    QJsonObject object;
    if (keyCode) {
        // Widened to 64 bits because values above 2147483647 would not fit a signed 32-bit
        // integer.
        object.insert(keyCodeKey, static_cast<qint64>(*keyCode));
    }
    object.insert(modifierFlagsKey, static_cast<qint64>(modifierFlags));
    if (!modifierIdentities.empty()) {
        QJsonArray names;
        for (Id id : modifierIdentities) {
            names.append(storedName(id));
        }
        object.insert(modifierIdentitiesKey, names);
    }
    return object;
}

QByteArray HotKeyConfiguration::encoded() const {
    // QJsonDocument sorts keys, which happens to be the declared order here.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

// A missing or null field keeps its default, while a present field of the wrong type or range
// rejects the whole object. An empty object therefore decodes, and flags are not checked against
// identities; whether the result is usable as a hot key has to be judged separately.
std::optional<HotKeyConfiguration> HotKeyConfiguration::fromJson(const QJsonObject& object) {
    HotKeyConfiguration result;
    const QJsonValue keyValue = object.value(keyCodeKey);
    if (!keyValue.isUndefined() && !keyValue.isNull()) {
        auto code = readUInt32(keyValue);
        if (!code) {
            return std::nullopt;
        }
        result.keyCode = code;
    }
    const QJsonValue flagsValue = object.value(modifierFlagsKey);
    if (!flagsValue.isUndefined() && !flagsValue.isNull()) {
        auto flags = readUInt32(flagsValue);
        if (!flags) {
            return std::nullopt;
        }
        result.modifierFlags = *flags;
    }
    const QJsonValue namesValue = object.value(modifierIdentitiesKey);
    if (!namesValue.isUndefined() && !namesValue.isNull()) {
        if (!namesValue.isArray()) {
            return std::nullopt;
        }
        std::vector<Id> identities;
        for (const QJsonValue element : namesValue.toArray()) {
            if (!element.isString()) {
                return std::nullopt;
            }
            auto id = modifierIdentityFromStoredName(element.toString());
            // One unknown name rejects everything. Skipping it would change the hot key: a list
            // left empty would fall back to the mask and accept either side.
            if (!id) {
                return std::nullopt;
            }
            identities.push_back(*id);
        }
        // The field is assigned directly, bypassing the constructor, so it is normalized here to
        // keep the same sorted, duplicate-free form.
        result.modifierIdentities = normalizedModifierIdentities(std::move(identities));
    }
    return result;
}

// Gives nothing for empty or malformed bytes, and for valid JSON whose top level is an array.
std::optional<HotKeyConfiguration> HotKeyConfiguration::decode(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return fromJson(document.object());
}

QStringList HotKeyConfiguration::modifierDisplayNames() const {
    QStringList names;
    if (!modifierIdentities.empty()) {
        for (Id id : modifierIdentities) {
            names.append(displayName(id));
        }
        return names;
    }
    // Used when the sides are unknown. The sequence repeats the family order of the table, so both
    // paths list modifiers alike; a mask of shift and control reads Super, then Shift.
    const std::pair<std::uint32_t, Id> order[] = {
        {StoredModifier::control, Id::control},   {StoredModifier::option, Id::option},
        {StoredModifier::command, Id::command},   {StoredModifier::shift, Id::shift},
        {StoredModifier::function, Id::function},
    };
    for (const auto& [mask, generic] : order) {
        if (modifierFlags & mask) {
            names.append(displayName(generic));
        }
    }
    return names;
}

// The key comes last, as in "Super + Shift + K". A lone modifier shows just its name, and a
// configuration with neither gives an empty string.
QString HotKeyConfiguration::displayText() const {
    QStringList parts = modifierDisplayNames();
    if (keyCode) {
        parts.append(keyName(*keyCode));
    }
    return parts.join(QStringLiteral(" + "));
}

// Exact sets are compared when both sides have identities, otherwise the family masks. So
// {leftCommand} equals a command mask without identities, and so does {rightCommand}, yet the two
// differ from each other: the relation is not transitive and must not serve as a grouping key.
bool HotKeyConfiguration::isSameCombination(const HotKeyConfiguration& other) const {
    if (keyCode != other.keyCode) {
        return false;
    }
    const bool mine = !modifierIdentities.empty();
    const bool theirs = !other.modifierIdentities.empty();
    if (mine && theirs) {
        return sameSet(modifierIdentities, other.modifierIdentities);
    }
    if (mine) {
        // The mask is derived from the identities, so the result does not depend on this object's
        // own modifierFlags matching them.
        return other.modifierFlags == storedModifierMask(modifierIdentities);
    }
    if (theirs) {
        return modifierFlags == storedModifierMask(other.modifierIdentities);
    }
    return modifierFlags == other.modifierFlags;
}

// Exact agreement, with no extra modifiers allowed: {rightCommand} fails when left Shift is held
// too. Without identities, either command key or both satisfy a command mask.
bool HotKeyConfiguration::modifiersAgree(const std::vector<HotKeyModifierIdentity>& held) const {
    if (!modifierIdentities.empty()) {
        return sameSet(held, modifierIdentities);
    }
    return storedModifierMask(held) == modifierFlags;
}

// Tells whether everything held belongs to this hot key, so a combination still being pressed
// passes. For {leftCommand, leftShift}, holding left command alone passes and adding left option
// fails; holding nothing passes.
bool HotKeyConfiguration::modifiersAreSubset(const std::vector<HotKeyModifierIdentity>& held) const {
    if (!modifierIdentities.empty()) {
        return std::all_of(held.begin(), held.end(),
                           [&](Id id) { return containsIdentity(modifierIdentities, id); });
    }
    // Clears the permitted bits from the held mask; anything left over is a modifier the hot key
    // does not have.
    return (storedModifierMask(held) & ~modifierFlags) == 0;
}

// A chord is matched on key presses and a lone modifier on flag changes, never the other way
// round. Repeats are excluded so that holding the chord down does not match again and again.
bool HotKeyConfiguration::matches(const HotKeyObservedEvent& event) const {
    if (keyCode) {
        return event.type == HotKeyObservedEvent::EventType::keyDown && !event.isRepeat &&
               event.keyCode == keyCode && modifiersAgree(event.modifierIdentities);
    }
    // Presses and releases are not distinguished: any flag change whose identities agree will
    // match. A configuration with neither key nor modifiers would match an event with nothing
    // held, so at least one modifier is a precondition.
    return event.type == HotKeyObservedEvent::EventType::flagsChanged &&
           modifiersAgree(event.modifierIdentities);
}

} // namespace quorvane
