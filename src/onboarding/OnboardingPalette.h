#pragma once

// The colours of the onboarding window and the interactive tutorial, each with one value for the
// light and one for the dark appearance. Views never keep a resolved colour: they keep the
// colour's name (`OnboardingColor`) and resolve it through `OnboardingPalette::of(look)` when they
// paint, so a switch of the desktop's scheme recolours every view without rebuilding it (painted
// views repaint on `LookAndFeel::appearanceChanged`; widgets that draw with their QPalette keep a
// role in step through `followOnboardingColor`).
//
// The accent and success colours are the desktop's blue and green of the panel palette, so they
// follow the appearance the same way the panels do. Plain values; the palettes are built once and
// never change. `followOnboardingColor` is main thread only.

#include "platform/Appearance.h"

#include <QColor>
#include <QPalette>

class QWidget;

namespace quorvane {

class LookAndFeel;

enum class OnboardingColor {
    windowBackground, // the window, the split layout's background, the flow's curtain
    ink,              // default text; secondary-button text and fill tints
    secondaryText,    // messages, captions, disabled primary text, resting plain-button text
    surface,          // raised cards and key caps
    disabledFill,     // a disabled primary button
    hairline,         // 0.5-point borders
    accent,           // primary-button fill, accent marks
    success,          // granted and done marks
};

struct OnboardingPalette {
    ColorScheme scheme = ColorScheme::Light;
    QColor windowBackground;
    QColor ink;
    QColor secondaryText;
    QColor surface;
    QColor disabledFill;
    QColor hairline;
    QColor accent;
    QColor success;

    bool isDark() const { return scheme == ColorScheme::Dark; }
    QColor color(OnboardingColor name) const;
    // The colour at `opacity` times its own alpha.
    QColor color(OnboardingColor name, double opacity) const;

    static const OnboardingPalette& light();
    static const OnboardingPalette& dark();
    static const OnboardingPalette& forScheme(ColorScheme scheme);
    // The palette of the look's current appearance.
    static const OnboardingPalette& of(const LookAndFeel& look);
};

// Keeps `role` of the widget's palette (all colour groups) at `color` (times `opacity`), now and
// after every appearance change of `look`, for as long as the widget lives. The look must outlive
// the widget.
void followOnboardingColor(QWidget* widget, LookAndFeel& look, QPalette::ColorRole role,
                           OnboardingColor color, double opacity = 1.0);

} // namespace quorvane
