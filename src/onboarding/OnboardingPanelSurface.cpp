#include "OnboardingPanelSurface.h"

#include "onboarding/OnboardingPalette.h"
#include "ui/GlassPainter.h"
#include "ui/LookAndFeel.h"

#include <QPainter>

namespace quorvane {
namespace {

// The material over the window background: a little lighter than the window in both schemes.
QColor materialFor(const OnboardingPalette& palette) {
    return palette.isDark() ? QColor::fromRgbF(0.19, 0.19, 0.21, 0.92)
                            : QColor::fromRgbF(1.0, 1.0, 1.0, 0.86);
}

} // namespace

OnboardingPanelSurface::OnboardingPanelSurface(LookAndFeel& look, QWidget* parent)
    : QWidget(parent), m_look(look) {
    setObjectName(QStringLiteral("OnboardingPanelSurface"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    connect(&look, &LookAndFeel::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void OnboardingPanelSurface::paintShadow(QPainter& painter, const QRectF& rect) {
    const QPainterPath shape = glass::continuousRoundedRect(rect, cornerRadius);
    // Only around the surface: its material is translucent and would show the shadow through.
    QPainterPath outside;
    outside.addRect(rect.adjusted(-4 * shadowRadius, -4 * shadowRadius, 4 * shadowRadius, 4 * shadowRadius));
    outside = outside.subtracted(shape);
    painter.save();
    painter.setClipPath(outside, Qt::IntersectClip);
    glass::paintShadow(painter, shape, QColor::fromRgbF(0, 0, 0, shadowOpacity), shadowRadius,
                       QPointF(0, shadowOffsetY));
    painter.restore();
}

void OnboardingPanelSurface::paintSurface(QPainter& painter, const QRectF& rect, const LookAndFeel& look) {
    const OnboardingPalette& palette = OnboardingPalette::of(look);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = glass::continuousRoundedRect(rect, cornerRadius);
    painter.fillPath(shape, materialFor(palette));
    // A 0.5-point line drawn inside the edge: the stroke's centre sits a quarter point in.
    const QPainterPath edge =
        glass::continuousRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius - 0.25);
    painter.setPen(QPen(palette.hairline, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge);
    painter.restore();
}

void OnboardingPanelSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSurface(painter, QRectF(rect()), m_look);
}

} // namespace quorvane
