// A hot key as the desktop answers it: the side a chord names is shown only where the desktop
// honours it, and a note says what it answers instead.
#include "hotkeys/HotKeyDesktopLimits.h"
#include "core/Localization.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Id = HotKeyModifierIdentity;

// The stored key code that displayText shows as K.
constexpr std::uint32_t keyK = 40;

TEST(HotKeyDesktopLimits, AChordShowsOnlyTheSideTheDesktopHonours) {
    const HotKeyEventSourceTraits everyKey{};                            // an X11 session
    // The values are matched by position, so a change in the field order of the traits changes
    // what these cases test.
    const HotKeyEventSourceTraits eitherSide{false, false, true, false}; // a compositor binding chords
    struct Case {
        const char* name;
        HotKeyConfiguration configuration;
        HotKeyEventSourceTraits traits;
        QString shown;
        std::optional<QString> note;
    };
    // A note is expected only when all three hold: the configuration has a key, it names a side,
    // and the desktop answers either side. With two sided modifiers the note joins their names, as
    // in "either Alt or Ctrl key".
    const Case cases[] = {
        {"Right Ctrl + K where sides count", HotKeyConfiguration::defaultMain(), everyKey,
         QStringLiteral("Right Ctrl + K"), std::nullopt},
        {"Right Ctrl + K on either side", HotKeyConfiguration::defaultMain(), eitherSide,
         QStringLiteral("Ctrl + K"), QStringLiteral("Ctrl + K answers either Ctrl key on this desktop.")},
        {"two sided modifiers", HotKeyConfiguration(keyK, 0x900, {Id::rightCommand, Id::leftOption}),
         eitherSide, QStringLiteral("Alt + Ctrl + K"),
         QStringLiteral("Alt + Ctrl + K answers either Alt or Ctrl key on this desktop.")},
        {"a chord without sides", HotKeyConfiguration(keyK, 0x100, {Id::command}), eitherSide,
         QStringLiteral("Ctrl + K"), std::nullopt},
        {"a lone modifier keeps its side", HotKeyConfiguration::defaultVoiceInput(), eitherSide,
         QStringLiteral("Right Ctrl"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answered value is a version for display; the checks below make sure that key and
        // mask survive unchanged.
        const HotKeyConfiguration answered = answeredConfiguration(c.configuration, c.traits);
        EXPECT_EQ(answered.displayText(), c.shown);
        // Cases without a note pass this line whatever the comparison says. With a note, the value
        // shown must still count as the same combination: 0x100 without sides matches Right Ctrl +
        // K through its mask.
        EXPECT_TRUE(answered.isSameCombination(c.configuration) || !c.note)
            << "only the side is dropped: the stored masks stay";
        EXPECT_EQ(answered.keyCode, c.configuration.keyCode);
        EXPECT_EQ(answered.modifierFlags, c.configuration.modifierFlags);
        // Compares optionals, so an unexpected note fails just like a missing or misworded one.
        EXPECT_EQ(eitherSideNote(c.configuration, c.traits), c.note);
    }
}

} // namespace
} // namespace quorvane
