/*
 * Holds the settings window's colours for the light and dark schemes and spreads the chosen scheme
 * through a widget tree. apply marks the root with a dynamic property, and of finds that mark by
 * walking up the parents, so a widget below the root needs no pointer to its look. Palette colours
 * reach ordinary widgets, while marked controls carry a style sheet and labels with a role carry
 * their own palette. A control or label set up before it sits under a marked root gets the light
 * colours until apply runs on that root.
 */
#include "settings/SettingsLook.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QWidget>

namespace quorvane {
namespace {

// The key shared by apply, which writes 1 for dark and 0 for light, and of, which reads it back.
const char* const schemeProperty = "quorvaneSettingsScheme";

// Writes alpha as a fraction with three decimals: white with alpha 18 gives 18/255, so
// rgba(255,255,255,0.071). QString::number ignores the locale, so a decimal comma can never split
// the list.
QString css(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

// Replaces the alpha rather than scaling it, and works on a copy, so the look's own colour stays
// as it was.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

// Text and accent colours come from the panel palette; the surfaces are set here for each scheme.
// Edges, separator, hover and selection are translucent white on dark and translucent black on
// light, so they tint whatever lies beneath them: the dark selection's alpha of 26 is about 10
// percent.
SettingsLook make(ColorScheme scheme) {
    const PanelPalette& palette = PanelPalette::forScheme(scheme);
    SettingsLook look;
    look.scheme = scheme;
    look.primary = palette.primaryLabel;
    look.secondary = palette.secondaryLabel;
    look.tertiary = palette.tertiaryLabel;
    look.accent = palette.systemBlue;
    look.accentText = QColor(255, 255, 255);
    look.warning = palette.systemOrange;
    look.destructive = palette.systemRed;
    if (scheme == ColorScheme::Dark) {
        look.windowBackground = QColor(30, 30, 32);
        look.sidebarBackground = QColor(38, 38, 41);
        look.sidebarEdge = QColor(255, 255, 255, 18);
        look.groupFill = QColor(44, 44, 47);
        look.groupEdge = QColor(255, 255, 255, 16);
        look.separator = QColor(255, 255, 255, 22);
        look.hoverFill = QColor(255, 255, 255, 14);
        look.selectionFill = QColor(255, 255, 255, 26);
        look.controlFill = QColor(64, 64, 68);
        look.controlEdge = QColor(255, 255, 255, 24);
        look.switchOff = QColor(84, 84, 88);
        look.noteFill = QColor(58, 58, 62, 246);
        look.noteEdge = QColor(255, 255, 255, 20);
        look.shadow = QColor(0, 0, 0, 90);
    } else {
        look.windowBackground = QColor(246, 246, 248);
        look.sidebarBackground = QColor(236, 236, 240);
        look.sidebarEdge = QColor(0, 0, 0, 16);
        look.groupFill = QColor(255, 255, 255);
        look.groupEdge = QColor(0, 0, 0, 14);
        look.separator = QColor(0, 0, 0, 20);
        look.hoverFill = QColor(0, 0, 0, 10);
        look.selectionFill = QColor(0, 0, 0, 20);
        look.controlFill = QColor(255, 255, 255);
        look.controlEdge = QColor(0, 0, 0, 36);
        look.switchOff = QColor(222, 222, 226);
        look.noteFill = QColor(255, 255, 255, 250);
        look.noteEdge = QColor(0, 0, 0, 20);
        look.shadow = QColor(0, 0, 0, 31);
    }
    return look;
}

} // namespace

// Both looks are built on the first call and live until the program ends, so callers may keep the
// reference. They are never rebuilt.
const SettingsLook& SettingsLook::forScheme(ColorScheme scheme) {
    static const SettingsLook light = make(ColorScheme::Light);
    static const SettingsLook dark = make(ColorScheme::Dark);
    return scheme == ColorScheme::Dark ? dark : light;
}

// The search starts at the widget itself and the nearest mark wins, so a marked subtree can differ
// from its window. A null widget, or a chain without a mark, gives the light look.
const SettingsLook& SettingsLook::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant mark = w->property(schemeProperty);
        if (mark.isValid()) {
            return forScheme(mark.toInt() == 1 ? ColorScheme::Dark : ColorScheme::Light);
        }
    }
    return forScheme(ColorScheme::Light);
}

void SettingsLook::apply(QWidget* root, ColorScheme scheme) {
    const SettingsLook& look = forScheme(scheme);
    // Must come before the loop below: setTextRole finds its colours through this mark and would
    // otherwise use the previous scheme.
    root->setProperty(schemeProperty, scheme == ColorScheme::Dark ? 1 : 0);
    // No style sheet on the root: one there would stop the palette from reaching the pages of
    // other subsystems (the history page paints from the palette). Only our own controls carry one.
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, look.windowBackground);
    palette.setColor(QPalette::WindowText, look.primary);
    palette.setColor(QPalette::Base, look.groupFill);
    palette.setColor(QPalette::AlternateBase, look.sidebarBackground);
    palette.setColor(QPalette::Text, look.primary);
    palette.setColor(QPalette::ButtonText, look.primary);
    palette.setColor(QPalette::Button, look.controlFill);
    palette.setColor(QPalette::Light, look.controlFill);
    palette.setColor(QPalette::Midlight, look.hoverFill);
    palette.setColor(QPalette::Mid, look.separator);
    palette.setColor(QPalette::Dark, look.controlEdge);
    palette.setColor(QPalette::PlaceholderText, look.tertiary);
    palette.setColor(QPalette::Highlight, look.accent);
    palette.setColor(QPalette::HighlightedText, look.accentText);
    palette.setColor(QPalette::Link, look.accent);
    palette.setColor(QPalette::ToolTipBase, look.noteFill);
    palette.setColor(QPalette::ToolTipText, look.primary);
    // The calls above without a group set every group, the disabled one included, so these
    // overrides have to follow them or they would be lost.
    for (const auto group : {QPalette::Disabled}) {
        palette.setColor(group, QPalette::Text, look.tertiary);
        palette.setColor(group, QPalette::WindowText, look.tertiary);
        palette.setColor(group, QPalette::ButtonText, look.tertiary);
    }
    root->setPalette(palette);
    // A plain child widget does not paint its Window colour by itself; this makes the root fill
    // its background from the palette.
    root->setAutoFillBackground(true);
    const QString sheet = look.styleSheet();
    // Reaches descendants at every depth, but only those that exist now. A control or label added
    // later has to go through markSettingsControl or setTextRole once it has its parent.
    for (auto* child : root->findChildren<QWidget*>()) {
        const QVariant role = child->property("textRole");
        // These labels have text colours set in their own palette, which the root's new palette
        // does not replace, so the stored role is applied again.
        if (role.isValid()) {
            setTextRole(child, role.toString().toLatin1().constData());
        }
        // Setting a style sheet makes Qt style the control afresh, so a control that already has
        // this text is skipped. The same scheme gives the same text, which makes the comparison
        // enough.
        if (child->property("settingsControl").toBool() && child->styleSheet() != sheet) {
            child->setStyleSheet(sheet);
        }
        // Widgets that paint with colours from of have no property that changed, so they need an
        // explicit repaint.
        child->update();
    }
    root->update();
}

// The text is built anew on each call and holds the rules for all kinds of control, so any marked
// widget can carry the same sheet. Most selectors ask for settingsControl; the scroll bar and the
// prompt editor are matched by object name.
QString SettingsLook::styleSheet() const {
    const QColor scroller = isDark() ? QColor(255, 255, 255, 70) : QColor(0, 0, 0, 60);
    const QColor pressed = isDark() ? QColor(78, 78, 82) : QColor(232, 232, 236);
    const QColor hoverControl = isDark() ? QColor(72, 72, 76) : QColor(244, 244, 247);
    QString s;
    s += QStringLiteral("QPushButton[settingsControl=\"true\"] { background: %1; color: %2;"
                        " border: 1px solid %3; border-radius: 6px; padding: 4px 12px; min-height: 18px; }")
             .arg(css(controlFill), css(primary), css(controlEdge));
    s += QStringLiteral("QPushButton[settingsControl=\"true\"]:hover { background: %1; }")
             .arg(css(hoverControl));
    // A pressed button is usually hovered too. Both rules weigh the same, so this one wins only
    // because it comes later.
    s +=
        QStringLiteral("QPushButton[settingsControl=\"true\"]:pressed { background: %1; }").arg(css(pressed));
    s += QStringLiteral("QPushButton[settingsControl=\"true\"]:disabled { color: %1; }").arg(css(tertiary));
    // The second attribute gives this rule the same weight as the plain hover, pressed and
    // disabled rules above, and it wins by following them. That is why the prominent button needs
    // hover and disabled rules of its own.
    s += QStringLiteral("QPushButton[settingsControl=\"true\"][buttonRole=\"prominent\"] { background: %1; "
                        "color: %2; border: 1px solid %1; }")
             .arg(css(accent), css(accentText));
    // A factor of 108 multiplies the colour's HSV value by 1.08, so a value of 200 becomes 216.
    s += QStringLiteral(
             "QPushButton[settingsControl=\"true\"][buttonRole=\"prominent\"]:hover { background: %1; }")
             .arg(css(accent.lighter(108)));
    s += QStringLiteral("QPushButton[settingsControl=\"true\"][buttonRole=\"prominent\"]:disabled { "
                        "background: %1; border-color: %1;"
                        " color: %2; }")
             .arg(css(withAlpha(accent, 0.35)), css(withAlpha(accentText, 0.8)));
    s += QStringLiteral("QComboBox[settingsControl=\"true\"] { background: %1; color: %2; border: 1px solid "
                        "%3; border-radius: 6px;"
                        " padding: 4px 10px; min-height: 18px; }")
             .arg(css(controlFill), css(primary), css(controlEdge));
    s += QStringLiteral("QComboBox[settingsControl=\"true\"]:disabled { color: %1; }").arg(css(tertiary));
    // The arrow is an image, which the text colour does not tint, so the scheme picks the file:
    // combo-arrow-dark.svg or combo-arrow-light.svg.
    s += QStringLiteral(
             "QComboBox[settingsControl=\"true\"]::drop-down { border: none; width: 24px; }"
             " QComboBox[settingsControl=\"true\"]::down-arrow { image: url(:/quorvane/settings/images/"
             "combo-arrow-%1.svg); width: 11px; height: 13px; }")
             .arg(isDark() ? QStringLiteral("dark") : QStringLiteral("light"));
    // The popup list is a descendant of the combo box and takes its style from the combo box's
    // sheet, so it needs no mark.
    s += QStringLiteral("QComboBox[settingsControl=\"true\"] QAbstractItemView { background: %1; color: %2; "
                        "border: 1px solid %3;"
                        " selection-background-color: %4; selection-color: %5; outline: 0; padding: 4px; }")
             .arg(css(groupFill), css(primary), css(groupEdge), css(accent), css(accentText));
    s += QStringLiteral("QMenu[settingsControl=\"true\"] { background: %1; color: %2; border: 1px solid %3; "
                        "padding: 5px; }")
             .arg(css(groupFill), css(primary), css(groupEdge));
    s += QStringLiteral(
             "QMenu[settingsControl=\"true\"]::item { padding: 5px 22px 5px 26px; border-radius: 5px; }"
             " QMenu[settingsControl=\"true\"]::item:selected { background: %1; color: %2; }"
             " QMenu[settingsControl=\"true\"]::item:disabled { color: %3; }"
             " QMenu[settingsControl=\"true\"]::separator { height: 1px; background: %4; margin: 4px 8px; }")
             .arg(css(accent), css(accentText), css(tertiary), css(separator));
    // Matched by object name, so renaming the scroll bar would drop this style. The line buttons
    // shrink to nothing, leaving only the handle visible.
    s += QStringLiteral("QScrollBar#SettingsOverlayScroller:vertical { background: transparent; width: 10px; "
                        "margin: 3px 2px 3px 0; }"
                        " QScrollBar#SettingsOverlayScroller::handle:vertical { background: %1; "
                        "border-radius: 3px; min-height: 36px;"
                        " margin: 0 2px; }"
                        " QScrollBar#SettingsOverlayScroller::add-line, "
                        "QScrollBar#SettingsOverlayScroller::sub-line { height: 0; width: 0; }"
                        " QScrollBar#SettingsOverlayScroller::add-page, "
                        "QScrollBar#SettingsOverlayScroller::sub-page { background: transparent; }")
             .arg(css(scroller));
    s += QStringLiteral("QTextEdit#PromptEditor { background: transparent; color: %1; border: none;"
                        " selection-background-color: %2; selection-color: %3; }")
             .arg(css(primary), css(accent), css(accentText));
    s += QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; padding: 4px 6px; }")
             .arg(css(noteFill), css(primary), css(noteEdge));
    return s;
}

// Starts from the application font, so the family follows the desktop. Sizes are in pixels, not
// points, so they do not depend on the font DPI; body and headline share 13 pixels and differ only
// in weight.
QFont SettingsLook::font(Text text) {
    QFont font = QApplication::font();
    switch (text) {
    case Text::body:
        font.setPixelSize(13);
        break;
    case Text::headline:
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        break;
    case Text::caption:
        font.setPixelSize(11);
        break;
    case Text::callout:
        font.setPixelSize(12);
        break;
    case Text::title2:
        font.setPixelSize(19);
        font.setWeight(QFont::DemiBold);
        break;
    case Text::pageTitle:
        font.setPixelSize(22);
        font.setWeight(QFont::Bold);
        break;
    }
    return font;
}

// The property goes first because the sheet's selectors test it. Call this once the control has
// its parent, so that the right scheme is found, and set any buttonRole beforehand: Qt does not
// re-evaluate property selectors when a property changes later.
void markSettingsControl(QWidget* control) {
    control->setProperty("settingsControl", true);
    control->setStyleSheet(SettingsLook::of(control).styleSheet());
}

// Stores the role on the label so that apply can repeat the choice after a scheme change. A name
// that matches none of the three roles below gets the primary colour.
void setTextRole(QWidget* label, const char* role) {
    const QString name = QString::fromLatin1(role);
    label->setProperty("textRole", name);
    const SettingsLook& look = SettingsLook::of(label);
    QColor color = look.primary;
    if (name == QLatin1String(textRole::secondary)) {
        color = look.secondary;
    } else if (name == QLatin1String(textRole::tertiary)) {
        color = look.tertiary;
    } else if (name == QLatin1String(textRole::warning)) {
        color = look.warning;
    }
    QPalette palette = label->palette();
    // Set for all groups, so a label with a role keeps its colour while disabled instead of taking
    // the root's disabled one.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

} // namespace quorvane
