#pragma once

// What the desktop asks of the user before the program can see its hot keys, read the selection
// and paste, as the permission step's first row tells it. The composition names it from the
// desktop the program runs on; the onboarding only shows it.
//
//   assistiveTechnologies  every key is seen through the display server; the desktop's assistive
//                          technologies must be on (its settings pane when asking cannot help)
//   accessibilityBus       the compositor binds the hot keys unasked: only the accessibility bus
//                          needs switching on
//   modifierTapConsent     as accessibilityBus, and the lone-modifier tap needs the compositor's own
//                          settings changed: the row's button is the user's consent to that change
//   keybindingConsent      every hot key is a shortcut in the desktop's own keyboard settings, and
//                          each paste or copy shows the desktop's screen-sharing indicator for a
//                          moment: the row's button is the user's consent to both
//   unavailable            the desktop offers no way to see hot keys or post a paste: the row says
//                          so, asks nothing, and the step can be passed without it
//
// A plain value; the row's texts for each are OnboardingPermissionStage's.

#include <cstdint>

namespace quorvane {

enum class OnboardingInputAccess : std::uint8_t {
    assistiveTechnologies,
    accessibilityBus,
    modifierTapConsent,
    keybindingConsent,
    unavailable,
};

// Whether Continue waits for the input access to be granted.
constexpr bool isInputAccessRequired(OnboardingInputAccess access) {
    return access != OnboardingInputAccess::unavailable;
}

} // namespace quorvane
