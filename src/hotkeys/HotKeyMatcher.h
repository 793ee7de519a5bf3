#pragma once

#include "HotKeyConfiguration.h"

namespace quorvane {

// Decides whether one observed keyboard event completes one hot key. A key combination fires
// on the key-down of its key with exactly its modifiers; a modifier-only gesture fires when its
// modifiers, pressed exactly and alone, are released with nothing else used in between. A value
// owned by the hot-key service and changed only under its event-handling lock.
struct HotKeyMatcher {
    enum class PureModifierGestureState : std::uint8_t { idle, armed, suppressed };

    HotKeyMatcher() = default;
    explicit HotKeyMatcher(HotKeyConfiguration configuration_) : configuration(std::move(configuration_)) {}

    HotKeyConfiguration configuration;
    PureModifierGestureState pureModifierGestureState = PureModifierGestureState::idle;

    // True when the hot key fired with this event.
    bool update(const HotKeyObservedEvent& event);
};

} // namespace quorvane
