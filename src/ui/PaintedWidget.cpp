#include "PaintedWidget.h"

namespace quorvane {

PaintedWidget::PaintedWidget(LookAndFeel& look, QWidget* parent) : QWidget(parent), m_look(look) {
    setFocusPolicy(Qt::NoFocus);
    // We paint every pixel we want; no window colour behind us, also not in QWidget::render().
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    connect(&m_look, &LookAndFeel::appearanceChanged, this, [this] {
        appearanceDidChange();
        update();
        startFrames();
    });
}

bool PaintedWidget::isAnimating(double) const {
    return false;
}
void PaintedWidget::advanceFrame(double) {}
void PaintedWidget::appearanceDidChange() {}

void PaintedWidget::startFrames() {
    if (m_frames.isActive() || !isVisible() || !isAnimating(now())) {
        return;
    }
    m_frames = m_look.ticker().requestFrames([this](double time) {
        if (time - m_lastFrame + 1e-6 >= m_minimumFrameInterval) {
            m_lastFrame = time;
            advanceFrame(time);
            update();
        }
        if (!isVisible() || !isAnimating(time)) {
            // The ticker walks a snapshot, so ending our own subscription here is safe.
            m_frames = Subscription();
            update();
            return false;
        }
        return true;
    });
}

void PaintedWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startFrames();
}

void PaintedWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_frames.reset();
}

} // namespace quorvane
