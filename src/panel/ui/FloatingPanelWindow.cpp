#include "panel/ui/FloatingPanelWindow.h"

#include "ui/GlassPainter.h"

#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

namespace quorvane {

FloatingPanelWindow::FloatingPanelWindow(bool translucent, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_translucent(translucent) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setAttribute(Qt::WA_NoSystemBackground, translucent);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Quorvane"));
    setObjectName(QStringLiteral("floatingRewritePanel"));
}

void FloatingPanelWindow::setContent(QWidget* content) {
    if (m_content == content) {
        return;
    }
    delete m_content;
    m_content = content;
    if (m_content) {
        m_content->setParent(this);
        m_content->setGeometry(rect());
        m_content->show();
    }
}

void FloatingPanelWindow::setCornerRadius(qreal radius) {
    if (qFuzzyCompare(m_cornerRadius, radius)) {
        return;
    }
    m_cornerRadius = radius;
    updateShape();
}

void FloatingPanelWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    Q_EMIT moved();
}

void FloatingPanelWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_content) {
        m_content->setGeometry(rect());
    }
    updateShape();
}

void FloatingPanelWindow::paintEvent(QPaintEvent*) {
    // The content paints the panel's body; the window only reports that a frame went out.
    Q_EMIT framePainted();
}

void FloatingPanelWindow::updateShape() {
    if (m_translucent) {
        clearMask();
        return;
    }
    // Without a compositor the corners cannot blend: the window is cut to its rounded shape.
    const QPainterPath shape = glass::continuousRoundedRect(QRectF(rect()), m_cornerRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace quorvane
