#include "ui/FloatingWindow.h"

#include "ui/GlassPainter.h"

#include <QRegion>
#include <QResizeEvent>
#include <algorithm>

namespace quorvane {

FloatingWindow::FloatingWindow(bool translucent, const QString& objectName, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_translucent(translucent) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Qt shows tooltips only over the active window unless the window says otherwise, and a
    // panel that never takes the focus is never the active one.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setAttribute(Qt::WA_NoSystemBackground, translucent);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Quorvane"));
    setObjectName(objectName);
}

void FloatingWindow::setContent(QWidget* content) {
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

void FloatingWindow::setCornerRadius(qreal radius) {
    if (qFuzzyCompare(m_cornerRadius, radius)) {
        return;
    }
    m_cornerRadius = radius;
    updateShape();
}

void FloatingWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_content) {
        m_content->setGeometry(rect());
    }
    updateShape();
}

void FloatingWindow::setCollapsed(bool collapsed) {
    if (collapsed == m_collapsed) {
        return;
    }
    m_collapsed = collapsed;
    updateShape();
}

void FloatingWindow::updateShape() {
    if (m_collapsed) {
        // An empty region would mean no mask at all: one pixel is the least a shape can hold.
        setMask(QRegion(0, 0, 1, 1));
        return;
    }
    if (m_translucent) {
        clearMask();
        return;
    }
    // Without a compositor the corners cannot blend: the window is cut to its rounded shape.
    const QPainterPath shape =
        glass::continuousRoundedRect(QRectF(rect()), std::min<qreal>(m_cornerRadius, height() / 2.0));
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace quorvane
