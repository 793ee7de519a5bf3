#pragma once

// The colours of the floating panels and of every view that shares their glass look (voice
// panels, settings, onboarding, tutorial), for the light and the dark appearance. Each palette is
// built once and never changes; pick one with `PanelPalette::forScheme` from the current
// `Appearance` (through `LookAndFeel::palette()`). Plain values; any thread.
//
// The glass look: a control's shape is filled with `material` (our stand-in for a translucent,
// blurred material: we cannot blur what lies behind a window), then the same shape with
// `glassFillTint` (or `sliderTrackTint` for slider tracks and the processing capsule's track),
// edged with a hairline of `glassEdge`. See `GlassPainter`.

#include "platform/Appearance.h"

#include <QColor>

namespace quorvane {

struct PanelPalette {
    ColorScheme scheme = ColorScheme::Light;

    // Shared panel colours.
    QColor glassFillTint;
    QColor glassSolidFill;
    QColor sliderTrackTint;
    QColor sliderTickTint;
    QColor glassShadowColor;

    // The thin translucent material under glass shapes, and the hairline that edges them.
    QColor material;
    QColor glassEdge;
    // The panel window's own background: translucent with a compositor, solid without one.
    QColor panelBackground;
    QColor panelBackgroundSolid;
    QColor panelBorder;

    // Text and symbol colours.
    QColor primaryLabel;
    QColor secondaryLabel;
    QColor tertiaryLabel;

    // Accent colours.
    QColor systemBlue;
    QColor systemRed;
    QColor systemOrange;
    QColor systemGreen;

    bool isDark() const { return scheme == ColorScheme::Dark; }

    static const PanelPalette& light();
    static const PanelPalette& dark();
    static const PanelPalette& forScheme(ColorScheme scheme);
};

} // namespace quorvane
