/*
 * Turns a hot key's display text into a row of painted caps. setText splits the text into labels,
 * capRects lays them out from font metrics, and both sizeHint and paintEvent work from those
 * rectangles, so the measured and the drawn row agree. The pressed flag alters only the painting,
 * never the geometry.
 */
#include "onboarding/OnboardingKeycaps.h"

#include "onboarding/OnboardingPalette.h"
#include "ui/PanelFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace quorvane {

namespace {

struct CapMetrics {
    qreal fontSize;
    qreal horizontalPadding;
    qreal minimumWidth;
    qreal minimumHeight;
};

constexpr CapMetrics smallCaps{12, 8, 26, 24};
constexpr CapMetrics largeCaps{17, 16, 64, 64};
constexpr qreal capSpacing = 5;
constexpr qreal cornerRadius = 6;
// Room under the caps for the raised shadow (1.5) and the pressed offset (1).
constexpr qreal bottomRoom = 2;

} // namespace

// The spaces belong to the separator, so a plus key survives as a label: "Ctrl + +" gives "Ctrl"
// and "+".
QStringList onboardingKeycapLabels(const QString& displayText) {
    return displayText.split(QStringLiteral(" + "));
}

OnboardingKeycaps::OnboardingKeycaps(LookAndFeel& look, QString text, bool isPressed, bool isLarge,
                                     QWidget* parent)
    : PaintedWidget(look, parent), m_isPressed(isPressed), m_isLarge(isLarge) {
    setText(text);
}

// The one place that writes m_text and m_labels, which keeps them in step. The size hint depends
// on the labels, hence updateGeometry; update is still needed when the new text leaves the size
// unchanged.
void OnboardingKeycaps::setText(const QString& text) {
    m_text = text;
    m_labels = onboardingKeycapLabels(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void OnboardingKeycaps::setPressed(bool pressed) {
    if (pressed != m_isPressed) {
        m_isPressed = pressed;
        // A repaint is enough, as sizeHint already reserves the room: a pressed cap reaches 1 down
        // and its shadow 0.5 further, within bottomRoom's 2.
        update();
    }
}

QFont OnboardingKeycaps::capFont() const {
    return panelFont((m_isLarge ? largeCaps : smallCaps).fontSize, QFont::Medium);
}

QList<QRectF> OnboardingKeycaps::capRects() const {
    const CapMetrics& metrics = m_isLarge ? largeCaps : smallCaps;
    const QFontMetricsF fontMetrics(capFont());
    const qreal height = std::max(metrics.minimumHeight, std::ceil(fontMetrics.height()));
    QList<QRectF> rects;
    qreal x = 0;
    for (const QString& label : m_labels) {
        // The padding counts on both sides. A small label 6.3 wide rounds up to 7, plus 16 is 23,
        // so the minimum of 26 holds; one 30 wide gives a cap of 46.
        const qreal width = std::max(metrics.minimumWidth, std::ceil(fontMetrics.horizontalAdvance(label)) +
                                                               2 * metrics.horizontalPadding);
        rects.append(QRectF(x, 0, width, height));
        x += width + capSpacing;
    }
    return rects;
}

QSize OnboardingKeycaps::sizeHint() const {
    const QList<QRectF> rects = capRects();
    if (rects.isEmpty()) {
        return {};
    }
    // The last cap's right edge excludes the trailing spacing: two small caps of minimum size need
    // 26 + 5 + 26 = 57 by 24 + 2 = 26.
    return {static_cast<int>(std::ceil(rects.last().right())),
            static_cast<int>(std::ceil(rects.first().height() + bottomRoom))};
}

void OnboardingKeycaps::paintEvent(QPaintEvent*) {
    const OnboardingPalette& palette = OnboardingPalette::of(look());
    const QColor surface = palette.surface;
    const QColor hairline = palette.hairline;
    const QColor pressedFill = palette.color(OnboardingColor::accent, 0.12);
    const QColor ink = palette.ink;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(capFont());
    const QList<QRectF> rects = capRects();
    // Centred in the widget when it is laid out larger than its ideal size.
    const QSizeF ideal = sizeHint();
    // Rounded down so the row starts on a whole coordinate: 60 wide with an ideal of 57 shifts by
    // 1, not 1.5.
    painter.translate(std::floor((width() - ideal.width()) / 2.0),
                      std::floor((height() - ideal.height()) / 2.0));
    for (qsizetype i = 0; i < rects.size(); ++i) {
        QRectF cap = rects[i].translated(0, m_isPressed ? 1.0 : 0.0);
        QPainterPath shape;
        shape.addRoundedRect(cap, cornerRadius, cornerRadius);
        // A hard shadow (radius 0): the same shape, moved down, under the cap.
        painter.fillPath(shape.translated(0, m_isPressed ? 0.5 : 1.5),
                         QColor::fromRgbF(0, 0, 0, m_isPressed ? 0.05 : 0.16));
        if (m_isPressed) {
            // The tint lies over the cap's own surface, so the shadow does not show through.
            painter.fillPath(shape, surface);
        }
        painter.fillPath(shape, m_isPressed ? pressedFill : surface);
        painter.setPen(QPen(hairline, 1));
        // A pen 1 wide straddles its path, so the outline is inset by half of that to stay inside
        // the cap, and its radius shrinks by the same 0.5 to run parallel to the edge.
        painter.drawPath([&] {
            QPainterPath inner;
            inner.addRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
            return inner;
        }());
        painter.setPen(ink);
        painter.drawText(cap, Qt::AlignCenter | Qt::TextSingleLine, m_labels[i]);
    }
}

} // namespace quorvane
