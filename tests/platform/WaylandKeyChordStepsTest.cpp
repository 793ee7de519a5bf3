/*
 * Pins the exact key steps a KeyChord turns into, each an evdev code with true for down and false
 * for up. chordSteps wraps the key in the chord's modifiers, and chordStepsReleasingOtherModifiers
 * adds releases between those modifiers and the key. Whole sequences are compared, so two swapped
 * steps fail a case.
 */
#include "platform/wayland/KeyChordSteps.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Chords are written in virtual key codes and steps in evdev codes, so V goes in as 9 and comes
// out as 47.
constexpr std::uint32_t v = 9;        // virtual key code of V
constexpr std::uint32_t c = 8;        // of C
constexpr std::uint32_t insert = 114; // of Help / Insert
// Evdev codes.
constexpr std::uint32_t evV = 47, evC = 46, evInsert = 110;
constexpr std::uint32_t ctrlL = 29, ctrlR = 97, shiftL = 42, shiftR = 54, altL = 56, altR = 100, superL = 125,
                        superR = 126;

TEST(WaylandKeyChordSteps, PressesModifiersAroundTheKeyOnTheLeftSide) {
    struct Case {
        const char* name;
        KeyChord chord;
        std::vector<KeyStep> steps;
    };
    // Modifiers come up in the reverse of the order they went down. The rows also fix the mapping:
    // command gives Ctrl, option gives Alt and control gives Super.
    const Case cases[] = {
        {"Ctrl+V", {v, KeyChord::command}, {{ctrlL, true}, {evV, true}, {evV, false}, {ctrlL, false}}},
        {"Ctrl+Shift+V",
         {v, KeyChord::command | KeyChord::shift},
         {{ctrlL, true}, {shiftL, true}, {evV, true}, {evV, false}, {shiftL, false}, {ctrlL, false}}},
        {"Shift+Insert",
         {insert, KeyChord::shift},
         {{shiftL, true}, {evInsert, true}, {evInsert, false}, {shiftL, false}}},
        {"Super+Alt+C",
         {c, KeyChord::option | KeyChord::control},
         {{altL, true}, {superL, true}, {evC, true}, {evC, false}, {superL, false}, {altL, false}}},
        {"C alone", {c, 0}, {{evC, true}, {evC, false}}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(chordSteps(item.chord), item.steps);
    }
}

TEST(WaylandKeyChordSteps, ReleasesEveryOtherModifierOnceTheChordsOwnAreDown) {
    struct Case {
        const char* name;
        KeyChord chord;
        std::vector<KeyStep> steps;
    };
    // The other side of the chord's own modifier is left out: Ctrl+V has no ctrlR release, as a
    // held Right Ctrl adds nothing new. That makes ten steps: one press, six releases, V down and
    // up, Ctrl up. The released modifiers are not pressed again.
    const Case cases[] = {
        {"Ctrl+V",
         {v, KeyChord::command},
         {{ctrlL, true},
          {shiftL, false},
          {shiftR, false},
          {altL, false},
          {altR, false},
          {superL, false},
          {superR, false},
          {evV, true},
          {evV, false},
          {ctrlL, false}}},
        {"Shift+Insert",
         {insert, KeyChord::shift},
         {{shiftL, true},
          {ctrlL, false},
          {ctrlR, false},
          {altL, false},
          {altR, false},
          {superL, false},
          {superR, false},
          {evInsert, true},
          {evInsert, false},
          {shiftL, false}}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(chordStepsReleasingOtherModifiers(item.chord), item.steps);
    }
}

// The whole result is absent, so an unmapped key does not leave a bare Ctrl press and release.
TEST(WaylandKeyChordSteps, AKeyWithoutAnEvdevCodeMakesNoSteps) {
    // The function key (63) has no key of its own on Linux; 200 is outside the vocabulary.
    for (std::uint32_t key : {63u, 200u}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(chordSteps({key, KeyChord::command}));
        EXPECT_FALSE(chordStepsReleasingOtherModifiers({key, KeyChord::command}));
    }
}

} // namespace
} // namespace quorvane
