/*
 * Turns window events and repeated looks at the pointer into a deduplicated present/absent signal.
 * Enter reports presence at once, while Leave and Show only schedule a look, and refresh and
 * exitCheck then measure the pointer against the window's geometry. Each look that finds the
 * pointer inside, or a hold in force, schedules the next; the first that finds neither reports
 * absence and ends the chain until another event or setter starts it.
 */
#include "voicepanels/VoiceInputHoverTracker.h"

#include "ui/FrameTicker.h"

#include <QEvent>

namespace quorvane {

VoiceInputHoverTracker::VoiceInputHoverTracker(QWidget& watched, FrameTicker& ticker,
                                               std::function<QPointF()> pointerPosition,
                                               std::function<void(bool)> onHoverChanged, QObject* parent)
    : QObject(parent), m_watched(&watched), m_ticker(ticker), m_pointerPosition(std::move(pointerPosition)),
      m_onHoverChanged(std::move(onHoverChanged)) {
    watched.installEventFilter(this);
}

void VoiceInputHoverTracker::setExpanded(bool expanded) {
    if (expanded == m_expanded) {
        return;
    }
    m_expanded = expanded;
    scheduleRefresh();
}

void VoiceInputHoverTracker::setHeld(bool held) {
    if (held == m_held) {
        return;
    }
    m_held = held;
    scheduleRefresh();
}

bool VoiceInputHoverTracker::eventFilter(QObject* object, QEvent* event) {
    if (object == m_watched) {
        switch (event->type()) {
        case QEvent::Enter:
            report(true);
            scheduleExitCheck();
            break;
        case QEvent::Leave:
            scheduleExitCheck();
            break;
        case QEvent::Show:
            scheduleRefresh();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(object, event);
}

QRectF VoiceInputHoverTracker::windowFrame() const {
    QWidget* window = m_watched ? m_watched->window() : nullptr;
    return window ? QRectF(window->geometry()) : QRectF();
}

void VoiceInputHoverTracker::scheduleRefresh() {
    QPointer<VoiceInputHoverTracker> self(this);
    // The step runs on a later tick, so the geometry read then includes changes made in the
    // current turn.
    m_pendingRefresh = m_ticker.schedule(0.0, [self] {
        if (self) {
            self->refresh();
        }
    });
}

void VoiceInputHoverTracker::refresh() {
    m_pendingRefresh = {};
    if (!m_watched || !m_watched->isVisible()) {
        return;
    }
    const double margin = m_expanded ? expandedMargin : 0.0;
    const QRectF area = windowFrame().adjusted(-margin, -margin, margin, margin);
    const QPointF pointer = m_pointerPosition();
    if (area.contains(pointer)) {
        report(true);
        scheduleExitCheck();
        return;
    }
    // A pointer outside is not reported here: exitCheck decides after the grace, so a refresh
    // cannot shorten it.
    scheduleExitCheck();
}

void VoiceInputHoverTracker::scheduleExitCheck() {
    QPointer<VoiceInputHoverTracker> self(this);
    // The new check takes the place of the pending one: a Leave at 0 s and an Enter at 0.05 s
    // leave one look, at 0.17 s.
    m_pendingExit = m_ticker.schedule(exitGrace, [self] {
        if (self) {
            self->exitCheck();
        }
    });
}

void VoiceInputHoverTracker::exitCheck() {
    m_pendingExit = {};
    if (!m_watched) {
        return;
    }
    const QPointF pointer = m_pointerPosition();
    const QRectF frame = windowFrame();
    if (frame.contains(pointer)) {
        report(true);
        scheduleExitCheck();
        return;
    }
    if (m_expanded &&
        frame.adjusted(-expandedMargin, -expandedMargin, expandedMargin, expandedMargin).contains(pointer)) {
        report(true);
        scheduleExitCheck();
        return;
    }
    if (m_held) {
        scheduleExitCheck(); // no leave while dragged; looked at again once the drag ends
        return;
    }
    report(false);
}

// The last value starts empty, so even a first false is passed on. It is stored before the
// callback, which may therefore ask lastReportedPresence and get the new value.
void VoiceInputHoverTracker::report(bool present) {
    if (m_lastReported == present) {
        return;
    }
    m_lastReported = present;
    if (m_onHoverChanged) {
        m_onHoverChanged(present);
    }
}

} // namespace quorvane
