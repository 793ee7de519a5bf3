/*
 * Places the content widget at a sideways offset computed from the window's anchor and frame. The
 * top-level window can change during the host's life, so event looks it up again on a parent
 * change or show, and observeWindow moves the signal connections to it. Those signals and the
 * host's own resizes all end in updateAnchorOffset.
 */
#include "voicepanels/AnchoredPanelContentHost.h"

#include "voicepanels/VoiceInputPanel.h"
#include "voicepanels/VoicePanelScreens.h"

#include <QEvent>
#include <cmath>

namespace quorvane {

AnchoredPanelContentHost::AnchoredPanelContentHost(QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content) {
    m_content->setParent(this);
    m_content->setGeometry(rect());
    observeWindow();
}

bool AnchoredPanelContentHost::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        observeWindow();
    }
    return handled;
}

void AnchoredPanelContentHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateAnchorOffset();
}

void AnchoredPanelContentHost::observeWindow() {
    auto* window = qobject_cast<VoiceInputPanel*>(this->window());
    // Reconnecting only for a different window keeps repeated show events from stacking up
    // connections. The offset is refreshed below in either case.
    if (window != m_window) {
        disconnect(m_anchorConnection);
        disconnect(m_frameConnection);
        m_window = window;
        if (window) {
            m_anchorConnection = connect(window, &VoiceInputPanel::anchorDidChange, this,
                                         &AnchoredPanelContentHost::updateAnchorOffset);
            m_frameConnection = connect(window, &VoiceInputPanel::frameDidChange, this,
                                        &AnchoredPanelContentHost::updateAnchorOffset);
        }
    }
    updateAnchorOffset();
}

void AnchoredPanelContentHost::updateAnchorOffset() {
    m_offset = m_window ? anchorContentOffset(m_window->voiceInputPanelAnchor(),
                                              voicePanelScreens::frameOf(*m_window))
                        : 0.0;
    // The position is rounded to whole units, 7.6 to 8, while m_offset keeps the exact value.
    // Width and height stay the host's, so a shift moves the content past an edge instead of
    // shrinking it.
    m_content->setGeometry(static_cast<int>(std::lround(m_offset)), 0, width(), height());
}

} // namespace quorvane
