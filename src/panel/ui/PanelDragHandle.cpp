#include "PanelDragHandle.h"

#include <QMouseEvent>

namespace quorvane {

PanelDragHandle::PanelDragHandle(std::function<void()> onDragBegan, std::function<void()> onDragEnded,
                                 QWidget* parent)
    : QWidget(parent), m_onDragBegan(std::move(onDragBegan)), m_onDragEnded(std::move(onDragEnded)) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
}

void PanelDragHandle::setHandlers(std::function<void()> onDragBegan, std::function<void()> onDragEnded) {
    m_onDragBegan = std::move(onDragBegan);
    m_onDragEnded = std::move(onDragEnded);
}

void PanelDragHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_dragging) {
        event->ignore();
        return;
    }
    event->accept();
    m_dragging = true;
    m_grabOffset = event->globalPosition().toPoint() - window()->pos();
    if (m_onDragBegan) {
        m_onDragBegan();
    }
}

void PanelDragHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        event->ignore();
        return;
    }
    event->accept();
    QWidget* panel = window();
    if (panel != this) {
        panel->move(event->globalPosition().toPoint() - m_grabOffset);
    }
}

void PanelDragHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // The window system confirms each move later, and the confirmation of an earlier step can
    // arrive after the last move and put the widget's geometry back there for a moment. The
    // drop places the window from the pointer once more, so the end of the drag reads where
    // the drag really left it.
    QWidget* panel = window();
    if (panel != this) {
        panel->move(event->globalPosition().toPoint() - m_grabOffset);
    }
    end();
}

void PanelDragHandle::hideEvent(QHideEvent* event) {
    // A panel hidden in the middle of a drag never sends the release: end the pair here.
    end();
    QWidget::hideEvent(event);
}

void PanelDragHandle::end() {
    if (!m_dragging) {
        return;
    }
    m_dragging = false;
    if (m_onDragEnded) {
        m_onDragEnded();
    }
}

} // namespace quorvane
