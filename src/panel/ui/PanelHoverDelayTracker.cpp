#include "PanelHoverDelayTracker.h"

#include <QEnterEvent>
#include <QHoverEvent>
#include <QMouseEvent>

namespace quorvane {

PanelHoverDelayTracker::PanelHoverDelayTracker(FrameTicker& ticker, QWidget* target, double delay,
                                               AnchorHandler onAnchorChanged)
    : QObject(target), m_ticker(ticker), m_target(target), m_delay(delay),
      m_onAnchorChanged(std::move(onAnchorChanged)) {
    // Hover events come even while the panel is not the active window, and without a button.
    target->setAttribute(Qt::WA_Hover);
    target->installEventFilter(this);
}

bool PanelHoverDelayTracker::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_target) {
        return false;
    }
    switch (event->type()) {
    // Qt sends both the enter/leave and the hover pair: the first of each counts.
    case QEvent::Enter:
        entered(static_cast<QEnterEvent*>(event)->position());
        break;
    case QEvent::HoverEnter:
        entered(static_cast<QHoverEvent*>(event)->position());
        break;
    case QEvent::HoverMove:
        m_pointer = static_cast<QHoverEvent*>(event)->position();
        break;
    case QEvent::MouseMove:
        m_pointer = static_cast<QMouseEvent*>(event)->position();
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        left();
        break;
    case QEvent::Hide:
        // Gone from the screen before the delay: no report, and none later.
        m_pending.reset();
        m_inside = false;
        break;
    default:
        break;
    }
    return false;
}

void PanelHoverDelayTracker::entered(QPointF position) {
    if (m_inside) {
        return;
    }
    m_inside = true;
    m_pointer = position;
    m_pending = m_ticker.schedule(m_delay, [this] { report(); });
}

void PanelHoverDelayTracker::left() {
    if (!m_inside) {
        return;
    }
    m_inside = false;
    m_pending.reset();
    if (m_onAnchorChanged) {
        m_onAnchorChanged(std::nullopt);
    }
}

void PanelHoverDelayTracker::report() {
    // The subscription stays set until the next enter, leave or hide cancels it: harmless.
    if (!m_target || !m_target->isVisible() || !m_onAnchorChanged) {
        return;
    }
    m_onAnchorChanged(QPointF(m_target->width() - m_pointer.x(), m_pointer.y()));
}

} // namespace quorvane
