#pragma once

// The card of the voice result panel: a title (a result the focused application did not take,
// one it took only the start of, or the failure title) with a close button, the text in a
// scrolling area, and for a result a copy button that shows "Copied" while the owner keeps the
// copied mark on. When the text is the rest of a dictation whose start is in the application,
// the title says so and a second button beside the first copies the whole text. The text comes from
// the backend or the user: it is drawn as plain text, never markup, with its own line breaks.
// Part of it can be selected with the mouse without the panel taking the focus (a double click
// takes a word); a selection becomes the primary selection, and Ctrl+C (once a click gave the
// panel the keyboard) or Ctrl+A work as in an editor. It changes no session state itself: the
// buttons call their handlers. Every length is the design length times the panel layout's
// component scale s.
//
// Main thread. Parent-owned; the look-and-feel must outlive it.

#include "panel/ResultPreviewState.h"
#include "panel/ui/PanelLayout.h"
#include "ui/PaintedWidget.h"

#include <QAbstractButton>
#include <QTextLayout>
#include <functional>
#include <vector>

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
    void setHandlers(std::function<void()> onCopy, std::function<void()> onClose,
                     std::function<void()> onCopyWhole = {});

    QString title() const;
    QAbstractButton& copyButton();
    // Shown only beside the rest of a dictation: copies the whole text.
    QAbstractButton& copyWholeButton();
    QAbstractButton& closeButton();
    // How far the text is scrolled, in points.
    qreal scrollOffset() const { return m_scrollOffset; }
    // The selected part of the text, line breaks as "\n"; empty without a selection.
    QString selectedText() const;
    // The text position under `point` (widget coordinates), from 0 to the text's length.
    int textPositionAt(QPointF point) const;
    // The body's lines as laid out, in widget coordinates.
    std::vector<QRectF> lineRects() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool isPartial() const;
    QRectF headerRect() const;
    QRectF bodyRect() const;
    QPointF textOrigin() const;
    qreal textHeight() const;
    // `layout` holds the shown text (line breaks as line separators) laid out in the body.
    qreal layoutBody(QTextLayout& layout) const;
    void layoutChildren();
    void setSelection(int anchor, int cursor);
    void publishPrimarySelection() const;

    ResultPreviewState m_state;
    PanelLayout m_layout;
    PanelCloseButton* m_close;
    VoiceResultCopyButton* m_copy;
    VoiceResultCopyButton* m_copyWhole;
    std::function<void()> m_onCopy;
    std::function<void()> m_onClose;
    std::function<void()> m_onCopyWhole;
    qreal m_scrollOffset = 0;
    // The shown text: the state's with every line break a line separator, which a text layout
    // breaks at; positions are the same as in the state's text but for "\r\n" pairs.
    QString m_shownText;
    int m_selectionAnchor = 0;
    int m_selectionCursor = 0;
    bool m_isSelecting = false;
};

} // namespace quorvane
