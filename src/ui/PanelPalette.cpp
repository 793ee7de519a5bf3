/*
 * Two builder functions fill one palette each, for light and for dark, and the accessors hand out
 * references to these shared constants. Each builder has to set every colour, because a field left
 * out stays an invalid QColor.
 */
#include "PanelPalette.h"

namespace quorvane {
namespace {

QColor rgb(double r, double g, double b, double a = 1.0) {
    return QColor::fromRgbF(r, g, b, a);
}
// A grey of brightness w with opacity a, both from 0 to 1: white(0.0, 0.1) is black at 10 percent.
QColor white(double w, double a) {
    return QColor::fromRgbF(w, w, w, a);
}

PanelPalette makeLight() {
    PanelPalette p;
    p.scheme = ColorScheme::Light;
    p.glassFillTint = white(1.0, 0.82);
    p.glassSolidFill = white(1.0, 1.0);
    p.sliderTrackTint = white(0.0, 0.1);
    p.sliderTickTint = white(1.0, 0.78);
    p.glassShadowColor = white(0.0, 0.18);
    p.material = rgb(0.97, 0.97, 0.98, 0.55);
    p.glassEdge = white(1.0, 0.55);
    // The translucent and the solid background share their red, green and blue, so change both
    // together or the panel's hue will depend on the compositor.
    p.panelBackground = rgb(0.925, 0.925, 0.94, 0.9);
    p.panelBackgroundSolid = rgb(0.925, 0.925, 0.94);
    p.panelBorder = white(0.0, 0.1);
    p.primaryLabel = white(0.0, 0.85);
    p.secondaryLabel = white(0.0, 0.5);
    p.tertiaryLabel = white(0.0, 0.26);
    p.systemBlue = QColor(0, 122, 255);
    p.systemRed = QColor(255, 59, 48);
    p.systemOrange = QColor(255, 149, 0);
    p.systemGreen = QColor(40, 205, 65);
    return p;
}

PanelPalette makeDark() {
    PanelPalette p;
    p.scheme = ColorScheme::Dark;
    p.glassFillTint = rgb(0.388, 0.388, 0.4, 0.9);
    p.glassSolidFill = rgb(0.388, 0.388, 0.4, 1.0);
    p.sliderTrackTint = white(1.0, 0.18);
    p.sliderTickTint = white(1.0, 0.34);
    p.glassShadowColor = white(0.0, 0.18);
    p.material = rgb(0.22, 0.22, 0.24, 0.5);
    p.glassEdge = white(1.0, 0.14);
    p.panelBackground = rgb(0.16, 0.16, 0.175, 0.9);
    p.panelBackgroundSolid = rgb(0.16, 0.16, 0.175);
    p.panelBorder = white(1.0, 0.12);
    p.primaryLabel = white(1.0, 0.88);
    p.secondaryLabel = white(1.0, 0.55);
    p.tertiaryLabel = white(1.0, 0.25);
    p.systemBlue = QColor(10, 132, 255);
    p.systemRed = QColor(255, 69, 58);
    p.systemOrange = QColor(255, 159, 10);
    p.systemGreen = QColor(50, 215, 75);
    return p;
}

} // namespace

// Built on the first call; C++ makes that initialisation happen once even with several threads,
// and the reference stays valid until static objects are destroyed at exit.
const PanelPalette& PanelPalette::light() {
    static const PanelPalette palette = makeLight();
    return palette;
}

const PanelPalette& PanelPalette::dark() {
    static const PanelPalette palette = makeDark();
    return palette;
}

// Any scheme other than Dark gets the light palette.
const PanelPalette& PanelPalette::forScheme(ColorScheme scheme) {
    return scheme == ColorScheme::Dark ? dark() : light();
}

} // namespace quorvane
