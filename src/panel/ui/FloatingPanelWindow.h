#pragma once

// The floating rewrite panel's window: a floating window (never focused, never activated) that
// is made once, hidden and shown again, never destroyed before exit, and knows whether the
// user or the controller moves it.
//
// Main thread. Owned by the floating panel controller; it owns its content widget.

#include "ui/FloatingWindow.h"

#include <QPointF>
#include <optional>

namespace quorvane {

class FloatingPanelWindow final : public FloatingWindow {
    Q_OBJECT
public:
    explicit FloatingPanelWindow(bool translucent, QWidget* parent = nullptr);

    // True while the controller itself moves or resizes the window: such moves are not the
    // user's and are not remembered.
    bool isPlacingProgrammatically = false;
    // True once a presentation has been confirmed: only then are the user's moves remembered.
    bool isMovePersistenceEnabled = false;
    // The fixed centre (panel screen space) kept while the user adjusts the panel scale.
    std::optional<QPointF> scaleResizeAnchor;

Q_SIGNALS:
    void moved();
    // The window painted a frame (its first one after a show included).
    void framePainted();

protected:
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvane
