/*
 * Feeds observed events to a matcher and checks when the hot key fires. A key combination is
 * decided from a single key-down. A modifier-only gesture needs memory: it arms when exactly its
 * modifiers are held, fires on release, and is suppressed by any other use until all modifiers are
 * up. Each event carries the modifiers held after it, so a release appears as a flags change with
 * a shorter list.
 */
#include "hotkeys/HotKeyMatcher.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Id = HotKeyModifierIdentity;
using State = HotKeyMatcher::PureModifierGestureState;
using Type = HotKeyObservedEvent::EventType;

// A key-down with the modifiers held at that moment; repeat marks auto-repeat while the key stays
// down.
HotKeyObservedEvent down(std::uint32_t key, std::vector<Id> held, bool repeat = false) {
    return {Type::keyDown, key, std::move(held), repeat};
}
// The key is the modifier that changed and held is what remains: flags(54, {}) is the release of
// key 54 with nothing else down.
HotKeyObservedEvent flags(std::uint32_t key, std::vector<Id> held) {
    return {Type::flagsChanged, key, std::move(held), false};
}

// With an identity list, the held modifiers must match it exactly: the other side, both sides, a
// sideless modifier or an extra shift all fail. Without a list only the families count, so 256
// accepts left or right command but still refuses an added shift.
TEST(HotKeyMatcher, KeyCombinationIsSideExactAndFiresOncePerPress) {
    struct Case {
        const char* name;
        HotKeyConfiguration config;
        HotKeyObservedEvent event;
        bool fires;
    };
    const auto& main = HotKeyConfiguration::defaultMain();
    const HotKeyConfiguration flagsOnly(40, 256, {});
    const Case cases[] = {
        {"right command + K", main, down(40, {Id::rightCommand}), true},
        {"left command + K", main, down(40, {Id::leftCommand}), false},
        {"both command keys + K", main, down(40, {Id::leftCommand, Id::rightCommand}), false},
        {"sideless command + K", main, down(40, {Id::command}), false},
        {"right command + shift + K", main, down(40, {Id::rightCommand, Id::leftShift}), false},
        {"repeat", main, down(40, {Id::rightCommand}, true), false},
        {"other key", main, down(41, {Id::rightCommand}), false},
        {"flags change", main, flags(54, {Id::rightCommand}), false},
        {"flags-only config, left command", flagsOnly, down(40, {Id::leftCommand}), true},
        {"flags-only config, right command", flagsOnly, down(40, {Id::rightCommand}), true},
        {"flags-only config, command + shift", flagsOnly, down(40, {Id::leftCommand, Id::leftShift}), false},
        {"flags-only config, no modifier", flagsOnly, down(40, {}), false},
    };
    for (const auto& c : cases) {
        HotKeyMatcher matcher(c.config);
        EXPECT_EQ(matcher.update(c.event), c.fires) << c.name;
        // A configuration with a key never enters the gesture states in these cases, not even on
        // the modifier change.
        EXPECT_EQ(matcher.pureModifierGestureState, State::idle) << c.name;
    }
}

// Each sequence runs through one matcher, because the outcome of a release depends on what came
// before it. Suppression is sticky: after shift is pressed and released, right command alone is
// held again, yet the state stays suppressed and the final release does not fire.
TEST(HotKeyMatcher, ModifierGestureSequences) {
    const auto& voice = HotKeyConfiguration::defaultVoiceInput();
    // 0x900 covers both families, option 0x800 and command 0x100.
    const HotKeyConfiguration pair(std::nullopt, 0x900, {Id::rightCommand, Id::rightOption});
    struct Step {
        HotKeyObservedEvent event;
        State after;
        bool fires;
    };
    struct Case {
        const char* name;
        HotKeyConfiguration config;
        std::vector<Step> steps;
    };
    // In the two-key case, right command alone is only part of the gesture, so the state stays
    // idle and is not suppressed. Adding right option arms it, though the event lists them in the
    // other order. Releasing command fires at once with option still down, and the later release
    // of option must not fire again.
    const std::vector<Case> cases = {
        {"tap",
         voice,
         {{flags(54, {Id::rightCommand}), State::armed, false}, {flags(54, {}), State::idle, true}}},
        {"held with C",
         voice,
         {{flags(54, {Id::rightCommand}), State::armed, false},
          {down(8, {Id::rightCommand}), State::suppressed, false},
          {flags(54, {}), State::idle, false}}},
        {"repeats while armed count as use",
         voice,
         {{flags(54, {Id::rightCommand}), State::armed, false},
          {down(8, {Id::rightCommand}, true), State::suppressed, false},
          {flags(54, {}), State::idle, false}}},
        {"shift held first",
         voice,
         {{flags(56, {Id::leftShift}), State::suppressed, false},
          {flags(54, {Id::rightCommand, Id::leftShift}), State::suppressed, false},
          {flags(54, {Id::leftShift}), State::suppressed, false},
          {flags(56, {}), State::idle, false}}},
        {"shift pressed and released in between",
         voice,
         {{flags(54, {Id::rightCommand}), State::armed, false},
          {flags(56, {Id::rightCommand, Id::leftShift}), State::suppressed, false},
          {flags(56, {Id::rightCommand}), State::suppressed, false},
          {flags(54, {}), State::idle, false}}},
        {"left side is another key",
         voice,
         {{flags(55, {Id::leftCommand}), State::suppressed, false}, {flags(55, {}), State::idle, false}}},
        {"a key before the gesture leaves it idle",
         voice,
         {{down(40, {}), State::idle, false},
          {flags(54, {Id::rightCommand}), State::armed, false},
          {flags(54, {}), State::idle, true}}},
        {"two-key gesture: partial press waits, release of either fires",
         pair,
         {{flags(54, {Id::rightCommand}), State::idle, false},
          {flags(61, {Id::rightOption, Id::rightCommand}), State::armed, false},
          {flags(54, {Id::rightOption}), State::idle, true},
          {flags(61, {}), State::idle, false}}},
    };
    for (const auto& c : cases) {
        // Made once per case and kept for all its steps, so state carries over from event to
        // event.
        HotKeyMatcher matcher(c.config);
        int index = 0;
        for (const auto& step : c.steps) {
            // update must run before the state is read, since the expected state is the one after
            // the event. The step index tells apart equal events within a case.
            EXPECT_EQ(matcher.update(step.event), step.fires) << c.name << " step " << index;
            EXPECT_EQ(matcher.pureModifierGestureState, step.after) << c.name << " step " << index;
            ++index;
        }
    }
}

// matches looks at one event and keeps no state, so it answers whether the gesture is held now,
// not whether it was tapped. It is true on the press, where update only arms, and false on the
// release, where update fires. A key-down is refused even with the right modifiers.
TEST(HotKeyMatcher, StatelessMatchOfAGesture) {
    const auto& voice = HotKeyConfiguration::defaultVoiceInput();
    EXPECT_TRUE(voice.matches(flags(54, {Id::rightCommand})));
    EXPECT_FALSE(voice.matches(flags(54, {})));
    EXPECT_FALSE(voice.matches(down(54, {Id::rightCommand})));
}

} // namespace
} // namespace quorvane
