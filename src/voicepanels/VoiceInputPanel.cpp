#include "voicepanels/VoiceInputPanel.h"

#include "ui/GlassPainter.h"

#include <QRegion>

namespace quorvane {

VoiceInputPanel::VoiceInputPanel(bool translucent, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_translucent(translucent) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setAttribute(Qt::WA_NoSystemBackground, translucent);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Quorvane"));
    setObjectName(QStringLiteral("voiceCapsule"));
}

void VoiceInputPanel::setVoiceInputPanelAnchor(std::optional<VoiceInputPanelAnchor> anchor) {
    m_anchor = anchor;
    Q_EMIT anchorDidChange();
}

void VoiceInputPanel::setContent(QWidget* content) {
    delete m_content;
    m_content = content;
    if (m_content) {
        m_content->setParent(this);
        m_content->setGeometry(rect());
        m_content->show();
    }
}

void VoiceInputPanel::setCornerRadius(qreal radius) {
    if (qFuzzyCompare(radius, m_cornerRadius)) {
        return;
    }
    m_cornerRadius = radius;
    updateShape();
}

void VoiceInputPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    Q_EMIT frameDidChange();
}

void VoiceInputPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_content) {
        m_content->setGeometry(rect());
    }
    updateShape();
    Q_EMIT frameDidChange();
}

void VoiceInputPanel::updateShape() {
    if (m_translucent) {
        clearMask();
        return;
    }
    // Without a compositor the corners cannot blend: the window is cut to the capsule.
    const QPainterPath shape =
        glass::continuousRoundedRect(QRectF(rect()), std::min<qreal>(m_cornerRadius, height() / 2.0));
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace quorvane
