#pragma once

// The box in which a panel shows a generated text the target application did not take (or an
// error text, or the user's original words under a notice saying why), with a copy button (its copied look
// while the mark is on) and a close button. When the text is the rest of an answer whose start is in the
// document, a second button beside the copy button copies the whole answer. The text comes from the backend:
// it is drawn as plain text, never markup; a text longer than the box scrolls with the wheel. It changes no
// state itself: the buttons call their handlers.
//
// Main thread. Parent-owned; the look-and-feel must outlive it.

#include "panel/ResultPreviewState.h"
#include "panel/ui/PanelButtons.h"
#include "ui/PaintedWidget.h"

#include <functional>

namespace quorvane {

class ResultPreviewView final : public PaintedWidget {
    Q_OBJECT
public:
    ResultPreviewView(LookAndFeel& look, QWidget* parent = nullptr);

    void setState(const ResultPreviewState& state);
    const ResultPreviewState& state() const { return m_state; }
    void setPanelLayout(PanelLayout layout);
    void setHandlers(std::function<void()> onCopy, std::function<void()> onClose,
                     std::function<void()> onCopyWhole = {});

    PanelPaintedButton& copyButton() { return *m_copy; }
    PanelPaintedButton& copyWholeButton() { return *m_copyWhole; }
    PanelPaintedButton& closeButton() { return *m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool offersWholeAnswer() const;
    QRectF noticeRect() const;
    QRectF textRect() const;
    qreal textHeight() const;
    void layoutButtons();

    ResultPreviewState m_state;
    PanelLayout m_layout;
    PanelPaintedButton* m_copy;
    PanelPaintedButton* m_copyWhole;
    PanelPaintedButton* m_close;
    QWidget* m_noticeAccessible;
    std::function<void()> m_onCopy;
    std::function<void()> m_onClose;
    std::function<void()> m_onCopyWhole;
    qreal m_scrollOffset = 0;
};

} // namespace quorvane
