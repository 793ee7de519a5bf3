#pragma once

#include "platform/HotKeyEventSource.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane {

// All 13 identities in declaration order.
const std::array<HotKeyModifierIdentity, 13>& allHotKeyModifierIdentities();
// The stored form: the case name ("rightCommand").
QString storedName(HotKeyModifierIdentity identity);
std::optional<HotKeyModifierIdentity> modifierIdentityFromStoredName(const QString& name);
// stored modifier mask of the identity's family; both sides share the generic mask.
std::uint32_t storedModifierMask(HotKeyModifierIdentity identity);
// 10, 11, 12 for control, left, right; 20.. option; 30.. command; 40.. shift; 50 function.
int sortOrder(HotKeyModifierIdentity identity);
// Generic names are fixed words; side names come from the default string table.
QString displayName(HotKeyModifierIdentity identity);

// Modifier flag bits of a keyboard event (the stored key vocabulary's 64-bit layout, which our
// window-system edge reproduces): device-independent family bits and device-dependent side bits.
namespace HotKeyEventFlags {
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t function = 0x800000;
inline constexpr std::uint64_t leftControl = 0x1;
inline constexpr std::uint64_t rightControl = 0x2000;
inline constexpr std::uint64_t leftShift = 0x2;
inline constexpr std::uint64_t rightShift = 0x4;
inline constexpr std::uint64_t leftCommand = 0x8;
inline constexpr std::uint64_t rightCommand = 0x10;
inline constexpr std::uint64_t leftOption = 0x20;
inline constexpr std::uint64_t rightOption = 0x40;
} // namespace HotKeyEventFlags

// A window-system key event reduced to what the hot-key rules read.
struct HotKeyKeyEvent {
    enum class Type : std::uint8_t { keyDown, keyUp, flagsChanged };
    Type type = Type::keyDown;
    std::uint32_t keyCode = 0;       // virtual key code
    std::uint64_t modifierFlags = 0; // HotKeyEventFlags bits held at the event
};

// One global hot key: a key code with at least one modifier (fires on key-down), or, without
// a key code, a modifier-only gesture (modifiers pressed and released alone). Plain value.
class HotKeyConfiguration {
public:
    HotKeyConfiguration() = default;
    HotKeyConfiguration(std::optional<std::uint32_t> keyCode, std::uint32_t modifierFlags,
                        std::vector<HotKeyModifierIdentity> modifierIdentities);

    std::optional<std::uint32_t> keyCode;
    std::uint32_t modifierFlags = 0;
    // Always normalized by every constructor and reader of this class.
    std::vector<HotKeyModifierIdentity> modifierIdentities;

    bool operator==(const HotKeyConfiguration& other) const = default;

    static const HotKeyConfiguration& defaultMain();
    static const HotKeyConfiguration& defaultVoiceInput();
    static const HotKeyConfiguration& alternateVoiceInput();

    // Stored JSON form. `fromJson` fails (nullopt) on a wrong type or an unknown identity name;
    // it does not check the hot-key rules (see GlobalHotKeyService).
    QJsonObject toJson() const;
    QByteArray encoded() const; // compact JSON text of toJson()
    static std::optional<HotKeyConfiguration> fromJson(const QJsonObject& object);
    static std::optional<HotKeyConfiguration> decode(const QByteArray& bytes);

    QStringList modifierDisplayNames() const;
    QString displayText() const;

    // True when both would fire on the same user action.
    bool isSameCombination(const HotKeyConfiguration& other) const;

    // Stateless key-press match (see HotKeyMatcher for the gesture state).
    bool matches(const HotKeyObservedEvent& event) const;
    // Modifier agreement and subset rules shared with the matcher.
    bool modifiersAgree(const std::vector<HotKeyModifierIdentity>& held) const;
    bool modifiersAreSubset(const std::vector<HotKeyModifierIdentity>& held) const;
};

std::vector<HotKeyModifierIdentity>
normalizedModifierIdentities(std::vector<HotKeyModifierIdentity> identities);
std::uint32_t storedModifierMask(const std::vector<HotKeyModifierIdentity>& identities);
std::vector<HotKeyModifierIdentity> modifierIdentities(std::uint64_t eventFlags);
std::uint32_t storedModifierFlags(std::uint64_t eventFlags);
std::optional<HotKeyConfiguration> keyDownConfiguration(const HotKeyKeyEvent& event);
std::optional<HotKeyConfiguration> modifierOnlyConfiguration(const HotKeyKeyEvent& event);
bool isModifierKeyCode(std::uint32_t keyCode);
QString keyName(std::uint32_t keyCode);
// The event flag bits a held modifier key contributes (side bit plus family bit); 0 for others.
std::uint64_t eventFlagsForModifierKeyCode(std::uint32_t keyCode);

} // namespace quorvane
