/*
 * Draws a ring with a check mark inside it and one line of text below. Two path functions hold the
 * geometry, one for the whole mark and one for its leading part by length. The first show event
 * starts a single animated value, and painting reads that value at the current time and passes it
 * on as the part of the mark to draw. Layout is worked out anew on each paint, so a resize needs
 * no stored state.
 */
#include "tutorial/TutorialCompletionCelebration.h"

#include "ui/PanelFont.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvane {

// In a 26 by 19 rectangle at the origin the points are (0, 10.64), (9.36, 19) and (26, 0). The
// trimming function reads them back by index, so their number and order must stay as they are.
QPainterPath tutorialCheckmarkPath(const QRectF& rect) {
    QPainterPath path;
    path.moveTo(rect.left(), rect.center().y() + 0.06 * rect.height());
    path.lineTo(rect.left() + 0.36 * rect.width(), rect.bottom());
    path.lineTo(rect.right(), rect.top());
    return path;
}

QPainterPath trimmedTutorialCheckmark(const QRectF& rect, double fraction) {
    const QPainterPath full = tutorialCheckmarkPath(rect);
    const double f = std::clamp(fraction, 0.0, 1.0);
    QPainterPath trimmed;
    if (f <= 0) {
        return trimmed;
    }
    const QPointF a = full.elementAt(0);
    const QPointF b = full.elementAt(1);
    const QPointF c = full.elementAt(2);
    const double first = std::hypot(b.x() - a.x(), b.y() - a.y());
    const double second = std::hypot(c.x() - b.x(), c.y() - b.y());
    // In a 26 by 19 rectangle the legs are about 12.55 and 25.26 long. A fraction of 0.5 gives
    // 18.9, which covers the first leg and 6.35, about a quarter, of the second.
    const double length = f * (first + second);
    trimmed.moveTo(a);
    if (length <= first) {
        trimmed.lineTo(a + (b - a) * (first > 0 ? length / first : 0));
        return trimmed;
    }
    trimmed.lineTo(b);
    trimmed.lineTo(b + (c - b) * (second > 0 ? (length - first) / second : 0));
    return trimmed;
}

TutorialCompletionCelebration::TutorialCompletionCelebration(LookAndFeel& look, QString text, QWidget* parent)
    : PaintedWidget(look, parent), m_text(std::move(text)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(m_text);
}

QSize TutorialCompletionCelebration::sizeHint() const {
    // Font and stack height must match those in paintEvent, or the hint no longer fits what is
    // drawn.
    const QFontMetricsF metrics(panelFont(15, QFont::Medium));
    return QSize(static_cast<int>(std::ceil(std::max(badgeSide, metrics.horizontalAdvance(m_text)))),
                 static_cast<int>(std::ceil(badgeSide + spacing + metrics.height())));
}

void TutorialCompletionCelebration::showEvent(QShowEvent* event) {
    PaintedWidget::showEvent(event);
    // A widget gets a show event each time it reappears; the flag keeps the mark from being drawn
    // in again.
    if (m_started) {
        return;
    }
    m_started = true;
    if (reduceMotion()) {
        m_check.set(1.0);
    } else {
        m_check.animateTo(1.0, Animation::easeOut(drawDuration), now());
        startFrames();
    }
    update();
}

bool TutorialCompletionCelebration::isAnimating(double time) const {
    return m_check.isAnimating(time);
}

void TutorialCompletionCelebration::appearanceDidChange() {
    // With reduce motion a check still being drawn is finished at once.
    if (reduceMotion() && m_started) {
        m_check.set(1.0);
    }
    update();
}

void TutorialCompletionCelebration::paintEvent(QPaintEvent*) {
    const DemoPropColors colors = DemoPropColors::from(look());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = panelFont(15, QFont::Medium);
    const QFontMetricsF metrics(font);
    const double stackHeight = badgeSide + spacing + metrics.height();
    const double top = (height() - stackHeight) / 2;
    const QRectF badge((width() - badgeSide) / 2, top, badgeSide, badgeSide);

    QColor ring = colors.success;
    ring.setAlphaF(0.22);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on the path, so an inset of 1 keeps the ring inside the badge.
    painter.drawEllipse(badge.adjusted(1, 1, -1, -1));

    // Half of 26 by 19 is 13 by 9.5, which centres the mark in the badge.
    const QRectF mark(badge.center() - QPointF(13, 9.5), QSizeF(26, 19));
    QPen pen(colors.success, 3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPath(trimmedTutorialCheckmark(mark, m_check.value(now())));

    painter.setFont(font);
    painter.setPen(colors.ink);
    const QRectF textRect(0, badge.bottom() + spacing, width(), metrics.height());
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     metrics.elidedText(m_text, Qt::ElideRight, width()));
}

} // namespace quorvane
