#pragma once

// The card of the voice result panel: a title (a result the focused application did not take,
// or the failure title) with a close button, the text in a scrolling area, and for a result a
// copy button that shows "Copied" while the owner keeps the copied mark on. The text comes from
// the backend or the user: it is drawn as plain text, never markup. It changes no state itself:
// the buttons call their handlers. Every length is the design length times the panel layout's
// component scale s.
//
// Main thread. Parent-owned; the look-and-feel must outlive it.

#include "panel/ResultPreviewState.h"
#include "panel/ui/PanelLayout.h"
#include "ui/PaintedWidget.h"

#include <QAbstractButton>
#include <functional>

namespace quorvane {

class PanelCloseButton;
class VoiceResultCopyButton;

class VoiceResultPreviewView final : public PaintedWidget {
    Q_OBJECT
public:
    VoiceResultPreviewView(LookAndFeel& look, QWidget* parent = nullptr);

    void setState(const ResultPreviewState& state);
    const ResultPreviewState& state() const { return m_state; }
    void setPanelLayout(PanelLayout layout);
    void setHandlers(std::function<void()> onCopy, std::function<void()> onClose);

    QString title() const;
    QAbstractButton& copyButton();
    QAbstractButton& closeButton();
    // How far the text is scrolled, in points.
    qreal scrollOffset() const { return m_scrollOffset; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QRectF headerRect() const;
    QRectF bodyRect() const;
    qreal textHeight() const;
    void layoutChildren();

    ResultPreviewState m_state;
    PanelLayout m_layout;
    PanelCloseButton* m_close;
    VoiceResultCopyButton* m_copy;
    std::function<void()> m_onCopy;
    std::function<void()> m_onClose;
    qreal m_scrollOffset = 0;
};

} // namespace quorvane
