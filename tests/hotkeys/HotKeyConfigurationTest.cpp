/*
 * Pins the stored form of a hot key, its reading from raw key events, and its display and
 * comparison. A configuration is an optional key code, a modifier mask and a list of sided
 * modifier identities; without a key code it is a modifier-only gesture. JSON and event flags both
 * lead to that one value, so several tests compare results with the same built-in defaults. Masks
 * use two numberings: event flags on the way in and the smaller stored bits, such as 0x100 for
 * command, on the way out.
 */
#include "hotkeys/HotKeyConfiguration.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Id = HotKeyModifierIdentity;
namespace F = HotKeyEventFlags;

// Text that fails to parse, or whose root is not an object, comes back as an empty object.
// fromJson accepts an empty object as a configuration, so a typo in a test literal shows up as
// missing values and not as a parse error.
QJsonObject parse(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The free function, the constructor and the JSON reader must all give the same list: duplicates
// dropped and one fixed order. The vectors are compared element by element, so the order matters
// here. The mask 0x1300 is 4864 in the JSON: control 0x1000, shift 0x200 and command 0x100.
TEST(HotKeyConfiguration, NormalizesIdentityListsWhereverTheyAreBuilt) {
    const std::vector<Id> messy{Id::rightCommand, Id::shift, Id::rightCommand, Id::control};
    const std::vector<Id> expected{Id::control, Id::rightCommand, Id::shift};
    EXPECT_EQ(normalizedModifierIdentities(messy), expected);
    EXPECT_EQ(HotKeyConfiguration(40, 0x1300, messy).modifierIdentities, expected);
    auto read = HotKeyConfiguration::fromJson(parse(
        R"({"keyCode":40,"modifierFlags":4864,"modifierIdentities":["rightCommand","shift","rightCommand","control"]})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->modifierIdentities, expected);
}

// Absent members are fine and take defaults: no key code, mask 0, empty list. A member that is
// present must be well formed, or the whole configuration is rejected; one unknown identity name
// is enough, even beside a valid key code.
TEST(HotKeyConfiguration, ReadsStoredForms) {
    struct Case {
        const char* json;
        bool readable;
        std::optional<std::uint32_t> keyCode;
        std::uint32_t flags;
        std::vector<Id> identities;
    };
    // Numbers must be whole and fit 32 unsigned bits: 40.5 and -1 fail, and so does 4294967296,
    // which is 2^32, one above the largest value. A number in quotes is not converted. Unknown
    // members are ignored.
    const Case cases[] = {
        {R"({"keyCode":40,"modifierFlags":256,"modifierIdentities":["rightCommand"]})",
         true,
         40,
         256,
         {Id::rightCommand}},
        {R"({"modifierFlags":256,"modifierIdentities":["rightCommand"]})",
         true,
         std::nullopt,
         256,
         {Id::rightCommand}},
        {R"({"keyCode":40})", true, 40, 0, {}},
        {R"({})", true, std::nullopt, 0, {}},
        {R"({"keyCode":40,"modifierFlags":256,"extra":"ignored"})", true, 40, 256, {}},
        {R"({"keyCode":40,"modifierIdentities":["rightCmd"]})", false, std::nullopt, 0, {}},
        {R"({"keyCode":"40"})", false, std::nullopt, 0, {}},
        {R"({"keyCode":40.5})", false, std::nullopt, 0, {}},
        {R"({"keyCode":-1})", false, std::nullopt, 0, {}},
        {R"({"modifierFlags":4294967296})", false, std::nullopt, 0, {}},
        {R"({"modifierIdentities":"rightCommand"})", false, std::nullopt, 0, {}},
        {R"({"modifierIdentities":[1]})", false, std::nullopt, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto read = HotKeyConfiguration::fromJson(parse(c.json));
        ASSERT_EQ(read.has_value(), c.readable);
        // A rejected case holds no value to dereference, so its remaining columns are only
        // fillers.
        if (c.readable) {
            EXPECT_EQ(read->keyCode, c.keyCode);
            EXPECT_EQ(read->modifierFlags, c.flags);
            EXPECT_EQ(read->modifierIdentities, c.identities);
        }
    }
    // decode has to reject these roots itself. Passed through parse, both would turn into an empty
    // object and be read as a valid, empty configuration.
    EXPECT_FALSE(HotKeyConfiguration::decode("not json"));
    EXPECT_FALSE(HotKeyConfiguration::decode("[1]"));
}

TEST(HotKeyConfiguration, WritesOnlyPresentMembersAndRoundTrips) {
    // The comparison is byte for byte, so member order and compact spacing are part of the
    // expected output.
    EXPECT_EQ(HotKeyConfiguration::defaultMain().encoded(),
              QByteArray(R"({"keyCode":40,"modifierFlags":256,"modifierIdentities":["rightCommand"]})"));
    EXPECT_EQ(HotKeyConfiguration::defaultVoiceInput().encoded(),
              QByteArray(R"({"modifierFlags":256,"modifierIdentities":["rightCommand"]})"));
    // 0x900 is option 0x800 plus command 0x100, written in decimal as 2304. The empty identity
    // list is left out and not written as [].
    EXPECT_EQ(HotKeyConfiguration(40, 0x900, {}).encoded(),
              QByteArray(R"({"keyCode":40,"modifierFlags":2304})"));
    // The last value has neither a key code nor a single modifier, so the round trip also covers
    // an absent key with two sided identities.
    for (const auto& value :
         {HotKeyConfiguration::defaultMain(), HotKeyConfiguration::alternateVoiceInput(),
          HotKeyConfiguration(std::nullopt, 0x1800, {Id::leftControl, Id::rightOption})}) {
        EXPECT_EQ(HotKeyConfiguration::decode(value.encoded()), value);
    }
}

// Each modifier family is resolved by itself: side bits win and are listed one by one, and the
// sideless identity appears only when the family bit stands alone. Bits outside the known families
// add nothing. The result order is checked too.
TEST(HotKeyConfiguration, IdentitiesFromEventFlags) {
    struct Case {
        std::uint64_t flags;
        std::vector<Id> expected;
    };
    const Case cases[] = {
        {F::command | F::rightCommand, {Id::rightCommand}},
        {F::rightCommand, {Id::rightCommand}}, // a side bit counts without its family bit
        {F::command, {Id::command}},           // synthetic events often carry no side
        {F::command | F::leftCommand | F::rightCommand, {Id::leftCommand, Id::rightCommand}},
        {F::shift | F::leftShift | F::control | F::rightControl | F::function,
         {Id::rightControl, Id::leftShift, Id::function}},
        {F::option | F::leftOption, {Id::leftOption}},
        {0x10000 /* caps lock */, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modifierIdentities(c.flags), c.expected) << std::hex << c.flags;
    }
    // Event bits are translated, not copied: 0x20000 function + 0x1000 control + 0x800 option +
    // 0x200 shift + 0x100 command = 0x21B00.
    EXPECT_EQ(storedModifierFlags(F::command | F::shift | F::option | F::control | F::function), 0x21B00u);
}

// Two readers split the work: keyDownConfiguration takes a key pressed with modifiers,
// modifierOnlyConfiguration a change of the modifiers alone. Both give an empty optional for an
// event that cannot be recorded.
TEST(HotKeyConfiguration, ConfigurationsFromKeyEvents) {
    using T = HotKeyKeyEvent::Type;
    // Right command + K.
    auto combo = keyDownConfiguration({T::keyDown, 40, F::command | F::rightCommand});
    ASSERT_TRUE(combo);
    EXPECT_EQ(*combo, HotKeyConfiguration::defaultMain());
    // Flags without sides fall back to the family mask.
    auto generic = keyDownConfiguration({T::keyDown, 40, F::command | F::shift});
    ASSERT_TRUE(generic);
    // Command 0x100 plus shift 0x200.
    EXPECT_EQ(generic->modifierFlags, 0x300u);
    // No modifier, only caps lock, a modifier key, or not a key-down: no combination.
    EXPECT_FALSE(keyDownConfiguration({T::keyDown, 40, 0}));
    EXPECT_FALSE(keyDownConfiguration({T::keyDown, 40, 0x10000}));
    // Key 56 is itself a modifier key, so even with shift flags set it cannot be the main key of a
    // combination.
    EXPECT_FALSE(keyDownConfiguration({T::keyDown, 56, F::shift | F::leftShift}));
    EXPECT_FALSE(keyDownConfiguration({T::keyUp, 40, F::command | F::rightCommand}));

    auto gesture = modifierOnlyConfiguration({T::flagsChanged, 54, F::command | F::rightCommand});
    ASSERT_TRUE(gesture);
    EXPECT_EQ(*gesture, HotKeyConfiguration::defaultVoiceInput());
    // Empty flags mean that no modifier is held after the change, as on the last release, so there
    // is nothing to record.
    EXPECT_FALSE(modifierOnlyConfiguration({T::flagsChanged, 54, 0}));
}

// Both functions must agree on every code from 0 to 127: a key counts as a modifier exactly when
// it maps to event flags. Code 57 lies between the two accepted runs and is not one, so a plain
// range check from 54 to 63 would fail.
TEST(HotKeyConfiguration, ModifierKeyCodes) {
    for (std::uint32_t code = 0; code < 128; ++code) {
        const bool expected = code == 54 || code == 55 || code == 56 || (code >= 58 && code <= 63);
        EXPECT_EQ(isModifierKeyCode(code), expected) << code;
        EXPECT_EQ(eventFlagsForModifierKeyCode(code) != 0, expected) << code;
    }
}

// Modifiers are shown under PC names: command as Ctrl, option as Alt, control as Super. With an
// identity list the text carries the sides; with an empty list the names come from the mask and
// have none. A key code without a name falls back to its number, as in Key 200.
TEST(HotKeyConfiguration, DisplayText) {
    struct Case {
        HotKeyConfiguration value;
        const char* text;
    };
    const Case cases[] = {
        {HotKeyConfiguration::defaultMain(), "Right Ctrl + K"},
        {HotKeyConfiguration::defaultVoiceInput(), "Right Ctrl"},
        {HotKeyConfiguration(40, 0x900, {}), "Alt + Ctrl + K"},
        {HotKeyConfiguration(200, 0x1000, {}), "Super + Key 200"},
        {HotKeyConfiguration(42, 0x200, {Id::leftShift}), "Left Shift + \\"},
        {HotKeyConfiguration(50, 0x20100, {Id::command, Id::function}), "Ctrl + Fn + `"},
        {HotKeyConfiguration(53, 0x1a00, {Id::rightControl, Id::leftOption, Id::rightShift}),
         "Right Super + Left Alt + Right Shift + Esc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.displayText(), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(keyName(117), QStringLiteral("Forward Delete"));
    EXPECT_EQ(keyName(81), QStringLiteral("Keypad ="));
}

// Lists are compared side by side when both have entries; if one is empty, the masks decide. So
// 256 without a list equals Right command + K, while an explicit left command does not. Every case
// is asked in both directions because the answer must be symmetric.
TEST(HotKeyConfiguration, SameCombination) {
    const auto& main = HotKeyConfiguration::defaultMain();
    struct Case {
        HotKeyConfiguration other;
        bool same;
    };
    const Case cases[] = {
        {HotKeyConfiguration(40, 256, {}), true},                 // flags against the mask of the list
        {HotKeyConfiguration(40, 256, {Id::leftCommand}), false}, // other side
        {HotKeyConfiguration(40, 256, {Id::rightCommand}), true},
        {HotKeyConfiguration(46, 256, {Id::rightCommand}), false},
        {HotKeyConfiguration(std::nullopt, 256, {Id::rightCommand}), false},
        {HotKeyConfiguration(40, 0x300, {}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(main.isSameCombination(c.other), c.same) << c.other.encoded().constData();
        EXPECT_EQ(c.other.isSameCombination(main), c.same) << c.other.encoded().constData();
    }
    EXPECT_TRUE(HotKeyConfiguration(40, 256, {}).isSameCombination(HotKeyConfiguration(40, 256, {})));
    EXPECT_FALSE(HotKeyConfiguration(40, 256, {}).isSameCombination(HotKeyConfiguration(40, 512, {})));
    // The order in which the identities are given makes no difference.
    EXPECT_TRUE(
        HotKeyConfiguration(std::nullopt, 0x900, {Id::rightCommand, Id::leftOption})
            .isSameCombination(HotKeyConfiguration(std::nullopt, 0x900, {Id::leftOption, Id::rightCommand})));
}

} // namespace
} // namespace quorvane
