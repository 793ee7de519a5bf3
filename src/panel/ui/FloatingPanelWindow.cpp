#include "panel/ui/FloatingPanelWindow.h"

namespace quorvane {

FloatingPanelWindow::FloatingPanelWindow(bool translucent, QWidget* parent)
    : FloatingWindow(translucent, QStringLiteral("floatingRewritePanel"), parent) {}

void FloatingPanelWindow::moveEvent(QMoveEvent* event) {
    FloatingWindow::moveEvent(event);
    Q_EMIT moved();
}

void FloatingPanelWindow::paintEvent(QPaintEvent*) {
    // The content paints the panel's body; the window only reports that a frame went out.
    Q_EMIT framePainted();
}

} // namespace quorvane
