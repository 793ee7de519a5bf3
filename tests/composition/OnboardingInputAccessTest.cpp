// What the onboarding's permission step asks of the user, as the composition names it for each
// desktop the program can find itself on.
#include "composition/parts/OnboardingPart.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(OnboardingInputAccessTest, EachDesktopGetsWhatItAsksOfTheUser) {
    struct Case {
        const char* name;
        DesktopPlatform::Kind desktop;
        OnboardingInputAccess expected;
    };
    const Case cases[] = {
        {"X11: assistive technologies, as ever", DesktopPlatform::Kind::x11,
         OnboardingInputAccess::assistiveTechnologies},
        {"sway binds the hot keys unasked", DesktopPlatform::Kind::sway,
         OnboardingInputAccess::accessibilityBus},
        {"KWin's lone-Ctrl call needs consent", DesktopPlatform::Kind::kwin,
         OnboardingInputAccess::modifierTapConsent},
        {"GNOME's keybindings and indicator need consent", DesktopPlatform::Kind::gnome,
         OnboardingInputAccess::keybindingConsent},
        {"weston: nothing to ask for", DesktopPlatform::Kind::otherWayland,
         OnboardingInputAccess::unavailable},
    };
    // The mapping takes the desktop's kind as an argument and detects nothing, so the whole table
    // is checked in whatever session the test runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OnboardingPart::inputAccessOf(c.desktop), c.expected);
        // The argument is the expected access, not the mapping's result, so this check stands even
        // when the one above fails. For otherWayland the expected value is unavailable, which must
        // not be required; the other four rows must be. A new desktop that asks for nothing needs
        // this condition widened as well as a row.
        EXPECT_EQ(isInputAccessRequired(c.expected), c.desktop != DesktopPlatform::Kind::otherWayland)
            << "only a desktop that offers nothing lets the step pass without it";
    }
}

} // namespace
} // namespace quorvane
