/*
 * Supplies the onboarding colours for the light and dark schemes and keeps widgets in step with
 * the current one. Each palette is built once, on first use, and returned by reference for the
 * rest of the program. Callers pick one through the look's current scheme, then ask for a colour
 * by name, optionally faded. followOnboardingColor repeats that lookup at every appearance change.
 */
#include "OnboardingPalette.h"

#include "ui/LookAndFeel.h"
#include "ui/PanelPalette.h"

#include <QWidget>

namespace quorvane {
namespace {

QColor hex(QRgb value) {
    // The values carry no alpha byte; fromRgb ignores alpha and gives an opaque colour, where
    // fromRgba would make them fully transparent.
    return QColor::fromRgb(value);
}

OnboardingPalette makeLight() {
    const PanelPalette& panel = PanelPalette::light();
    OnboardingPalette p;
    p.scheme = ColorScheme::Light;
    p.windowBackground = QColor(250, 250, 250);
    p.ink = hex(0x141A1F);
    p.secondaryText = hex(0x616B75);
    p.surface = hex(0xFFFFFF);
    p.disabledFill = hex(0xECF0F4);
    // Nearly the ink colour (0.08 × 255 is about 20, or 0x14) at 8 % opacity.
    p.hairline = QColor::fromRgbF(0.08, 0.10, 0.12, 0.08);
    p.accent = panel.systemBlue;
    p.success = panel.systemGreen;
    return p;
}

OnboardingPalette makeDark() {
    const PanelPalette& panel = PanelPalette::dark();
    OnboardingPalette p;
    p.scheme = ColorScheme::Dark;
    p.windowBackground = QColor(28, 28, 30);
    p.ink = hex(0xF2F4F6);
    p.secondaryText = hex(0x9BA4AE);
    p.surface = hex(0x2E3034);
    p.disabledFill = hex(0x242629);
    p.hairline = QColor::fromRgbF(1.0, 1.0, 1.0, 0.10);
    p.accent = panel.systemBlue;
    p.success = panel.systemGreen;
    return p;
}

} // namespace

QColor OnboardingPalette::color(OnboardingColor name) const {
    // Without a default case the compiler can warn when a new colour name is not handled; the
    // return below covers values outside the enumeration.
    switch (name) {
    case OnboardingColor::windowBackground:
        return windowBackground;
    case OnboardingColor::ink:
        return ink;
    case OnboardingColor::secondaryText:
        return secondaryText;
    case OnboardingColor::surface:
        return surface;
    case OnboardingColor::disabledFill:
        return disabledFill;
    case OnboardingColor::hairline:
        return hairline;
    case OnboardingColor::accent:
        return accent;
    case OnboardingColor::success:
        return success;
    }
    return ink;
}

QColor OnboardingPalette::color(OnboardingColor name, double opacity) const {
    QColor result = color(name);
    // Multiplies the colour's own alpha instead of replacing it: the light hairline at 0.5 becomes
    // 0.04, not 0.5.
    result.setAlphaF(static_cast<float>(result.alphaF() * opacity));
    return result;
}

const OnboardingPalette& OnboardingPalette::light() {
    static const OnboardingPalette palette = makeLight();
    return palette;
}

const OnboardingPalette& OnboardingPalette::dark() {
    static const OnboardingPalette palette = makeDark();
    return palette;
}

const OnboardingPalette& OnboardingPalette::forScheme(ColorScheme scheme) {
    return scheme == ColorScheme::Dark ? dark() : light();
}

const OnboardingPalette& OnboardingPalette::of(const LookAndFeel& look) {
    return forScheme(look.appearance().colorScheme);
}

void followOnboardingColor(QWidget* widget, LookAndFeel& look, QPalette::ColorRole role,
                           OnboardingColor color, double opacity) {
    auto apply = [widget, &look, role, color, opacity] {
        // Starts from the widget's present palette, so roles set elsewhere survive; only this role
        // changes, in all colour groups.
        QPalette palette = widget->palette();
        palette.setColor(role, OnboardingPalette::of(look).color(color, opacity));
        widget->setPalette(palette);
    };
    apply();
    // The widget is the context, so the connection ends with it and apply never sees a dead
    // pointer.
    QObject::connect(&look, &LookAndFeel::appearanceChanged, widget, apply);
}

} // namespace quorvane
