/*
 * Paints one named symbol across a fixed square, looking up its tint in the palette at each paint,
 * so that a repaint is enough to show a new symbol, colour or appearance.
 */
#include "onboarding/OnboardingSymbolView.h"

#include "ui/LookAndFeel.h"
#include "ui/SymbolImages.h"

#include <QPainter>
#include <QtMath>
#include <utility>

namespace quorvane {

OnboardingSymbolView::OnboardingSymbolView(LookAndFeel& look, qreal pointSize, QString name,
                                           OnboardingColor color, QWidget* parent)
    : PaintedWidget(look, parent), m_name(std::move(name)), m_color(color) {
    // Rounds up to whole points, 37.2 to 38, so the symbol's box fits; setSymbol leaves this size
    // alone.
    const int side = qCeil(SymbolImages::boxSideForFontSize(pointSize));
    setFixedSize(side, side);
}

void OnboardingSymbolView::setSymbol(const QString& name, OnboardingColor color) {
    if (name == m_name && color == m_color) {
        return;
    }
    m_name = name;
    m_color = color;
    update();
}

void OnboardingSymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    look().symbols().paint(painter, m_name, QRectF(rect()), OnboardingPalette::of(look()).color(m_color));
}

} // namespace quorvane
