/*
 * Follows one hot key through the stream of keyboard events. With a key code, each event is judged
 * on its own; without one, the outcome depends on the state left by earlier events, so they must
 * arrive in order.
 */
#include "HotKeyMatcher.h"

namespace quorvane {

bool HotKeyMatcher::update(const HotKeyObservedEvent& event) {
    using State = PureModifierGestureState;
    if (configuration.keyCode) {
        return configuration.matches(event);
    }
    if (event.type == HotKeyObservedEvent::EventType::keyDown) {
        // Any key used while the gesture's modifiers are down makes it a shortcut, not a tap.
        if (pureModifierGestureState == State::armed) {
            pureModifierGestureState = State::suppressed;
        }
        return false;
    }
    const auto& held = event.modifierIdentities;
    switch (pureModifierGestureState) {
    case State::suppressed:
        // Suppression lasts until no modifier is held, so letting go of one extra modifier cannot
        // arm the gesture.
        if (held.empty()) {
            pureModifierGestureState = State::idle;
        }
        return false;
    case State::armed:
        if (configuration.modifiersAgree(held)) {
            return false;
        }
        // For control with option, the first one released leaves a subset and fires; releasing the
        // other then finds idle and does nothing.
        if (configuration.modifiersAreSubset(held)) {
            pureModifierGestureState = State::idle;
            return true;
        }
        pureModifierGestureState = State::suppressed;
        return false;
    case State::idle:
        if (configuration.modifiersAgree(held)) {
            pureModifierGestureState = State::armed;
            return false;
        }
        // A partial set stays idle, since modifiers go down one at a time and the rest may follow.
        if (!held.empty() && !configuration.modifiersAreSubset(held)) {
            pureModifierGestureState = State::suppressed;
        }
        return false;
    }
    return false;
}

} // namespace quorvane
