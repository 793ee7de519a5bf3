#pragma once

// The settings window's colours and type, for the light and the dark appearance, built on the
// shared panel palette (labels and accents) with the surfaces a settings window needs besides
// (window, sidebar, grouped rows, controls). Main thread only.
//
// `apply` marks a window's root widget with its scheme and gives it the matching Qt palette and
// style sheet; painted widgets inside find their colours with `of(this)`, which reads the mark of
// the nearest marked ancestor (light when there is none). Plain values otherwise; never fails.

#include "platform/Appearance.h"
#include "ui/PanelPalette.h"

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace quorvane {

struct SettingsLook {
    ColorScheme scheme = ColorScheme::Light;
    QColor windowBackground;
    QColor sidebarBackground;
    QColor sidebarEdge;
    QColor groupFill;
    QColor groupEdge;
    QColor separator;
    QColor hoverFill;
    QColor selectionFill;
    QColor controlFill;
    QColor controlEdge;
    QColor switchOff;
    QColor noteFill;
    QColor noteEdge;
    QColor shadow;
    QColor accent;
    QColor accentText;
    QColor primary;
    QColor secondary;
    QColor tertiary;
    QColor warning;
    QColor destructive;

    bool isDark() const { return scheme == ColorScheme::Dark; }
    QString styleSheet() const;

    static const SettingsLook& forScheme(ColorScheme scheme);
    static const SettingsLook& of(const QWidget* widget);
    static void apply(QWidget* root, ColorScheme scheme);

    // Type sizes of the window, in pixels, on the application's font.
    enum class Text { body, headline, caption, callout, title2, pageTitle };
    static QFont font(Text text);
};

// Text roles the style sheet colours (set as the "textRole" property of a label).
namespace textRole {
inline constexpr const char* secondary = "secondary";
inline constexpr const char* tertiary = "tertiary";
inline constexpr const char* warning = "warning";
} // namespace textRole

void setTextRole(QWidget* label, const char* role);
// Gives a button, combo box or menu the window's control look (other subsystems' widgets on the
// pages keep their own).
void markSettingsControl(QWidget* control);

} // namespace quorvane
