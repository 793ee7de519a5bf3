/*
 * Builds what a slider column shows from one rewrite dimension, looking up its texts and mapping
 * each listed dimension to a fixed symbol name.
 */
#include "panel/PanelSliderDescriptor.h"

namespace quorvane {

PanelSliderDescriptor::PanelSliderDescriptor(RewriteSliderDimension dimension)
    : id(rawValue(dimension)), title(localizedTitle(dimension)), labels(localizedValueLabels(dimension)),
      iconName(symbolName(dimension)) {}

QString PanelSliderDescriptor::symbolName(RewriteSliderDimension dimension) {
    // The switch has no default, so a compiler that checks enum switches can point out a new
    // dimension without a symbol.
    switch (dimension) {
    case RewriteSliderDimension::length:
        return QStringLiteral("arrow.up.and.down.and.sparkles");
    case RewriteSliderDimension::professionalism:
        return QStringLiteral("graduationcap");
    case RewriteSliderDimension::tone:
        return QStringLiteral("ellipsis.bubble");
    case RewriteSliderDimension::emotion:
        return QStringLiteral("brain.head.profile");
    case RewriteSliderDimension::emoji:
        return QStringLiteral("face.smiling");
    case RewriteSliderDimension::structured:
        return QStringLiteral("list.bullet.rectangle");
    }
    // Reached just for a value outside the listed dimensions; the name is then a null string.
    return {};
}

} // namespace quorvane
