#pragma once

// An invisible layer behind a floating panel's controls that turns a press on any uncovered
// part of the panel into a move of the panel window. Controls above it keep their own clicks;
// only presses that reach the background start a drag. The window is moved by us (the panels
// are frameless and never activated, so the window manager's own move is not used); whoever
// keeps the panel's position observes the window's moves.
//
// `onDragBegan` and `onDragEnded` come in pairs, in that order, once per press: a press and
// release without movement still calls both and leaves the window where it was. A handle that
// is itself the window (not inside a panel) calls both and moves nothing. Main thread. Draws
// nothing, sets no cursor, takes no focus.

#include <QPoint>
#include <QWidget>

#include <functional>

namespace quorvane {

class PanelDragHandle final : public QWidget {
    Q_OBJECT
public:
    explicit PanelDragHandle(std::function<void()> onDragBegan = {}, std::function<void()> onDragEnded = {},
                             QWidget* parent = nullptr);

    void setHandlers(std::function<void()> onDragBegan, std::function<void()> onDragEnded);
    bool isDragging() const { return m_dragging; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void end();

    std::function<void()> m_onDragBegan;
    std::function<void()> m_onDragEnded;
    bool m_dragging = false;
    QPoint m_grabOffset;
};

} // namespace quorvane
