// The desktop the program finds in each headless Wayland session of scripts/with-wayland-services,
// told by what the session offers.
#include "WaylandTestSession.h"
#include "composition/DesktopPlatform.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::wayland::Compositor;
using Kind = DesktopPlatform::Kind;
using Consent = DesktopPlatform::SettingsConsent;

TEST(DesktopPlatformWaylandTest, EachSessionIsToldByWhatItOffers) {
    if (const auto missing = test::wayland::missingSession()) {
        GTEST_SKIP() << *missing;
    }
    struct Case {
        Compositor session;
        Kind kind;
        Consent consent;
    };
    const Case cases[] = {
        {Compositor::sway, Kind::sway, Consent::none},
        {Compositor::kwin, Kind::kwin, Consent::kwinModifierTap},
        {Compositor::gnome, Kind::gnome, Consent::gnomeKeybindings},
    };
    const auto desktop = DesktopPlatform::detect();
    // detect() runs once for the session at hand, so one run checks a single row: under sway it
    // expects Kind::sway with Consent::none, then returns. Covering the whole table takes a run in
    // each session.
    for (const Case& c : cases) {
        if (c.session == test::wayland::sessionCompositor()) {
            EXPECT_EQ(desktop->kind(), c.kind);
            EXPECT_EQ(desktop->settingsConsent(), c.consent);
            return;
        }
    }
    // A matching row returns from inside the loop, so control gets here only when the session has
    // no row. Without this line such a session would pass with nothing checked.
    FAIL() << "a session of no known compositor";
}

} // namespace
} // namespace quorvane
