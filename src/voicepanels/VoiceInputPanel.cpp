/*
 * Hands each move and resize to the base window before emitting frameDidChange, and stores an
 * anchor before emitting anchorDidChange, so a listener that reads back finds the new state.
 */
#include "voicepanels/VoiceInputPanel.h"

namespace quorvane {

VoiceInputPanel::VoiceInputPanel(bool translucent, QWidget* parent)
    : FloatingWindow(translucent, QStringLiteral("voiceCapsule"), parent) {
    setCornerRadius(18);
}

void VoiceInputPanel::setVoiceInputPanelAnchor(std::optional<VoiceInputPanelAnchor> anchor) {
    m_anchor = anchor;
    Q_EMIT anchorDidChange();
}

void VoiceInputPanel::moveEvent(QMoveEvent* event) {
    FloatingWindow::moveEvent(event);
    Q_EMIT frameDidChange();
}

void VoiceInputPanel::resizeEvent(QResizeEvent* event) {
    FloatingWindow::resizeEvent(event);
    Q_EMIT frameDidChange();
}

} // namespace quorvane
