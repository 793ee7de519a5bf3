#pragma once

// Holds a content widget the size of its window and shifts it sideways so that it stays
// centred on the window's anchor, even when the window had to be pushed away from the anchor
// at a screen edge. It follows the window's moves, resizes and anchor changes at once, never
// animated (the content must not slide when the window moves). Without an anchor-providing
// window, or without an anchor, the shift is 0.
//
// Main thread. Parent-owned; it owns its content.

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace quorvane {

class VoiceInputPanel;

class AnchoredPanelContentHost final : public QWidget {
    Q_OBJECT
public:
    AnchoredPanelContentHost(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    // The current shift of the content, in points to the right.
    double contentOffset() const { return m_offset; }
    // Re-reads the anchor and the window's frame.
    void updateAnchorOffset();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void observeWindow();

    QWidget* m_content;
    QPointer<VoiceInputPanel> m_window;
    QMetaObject::Connection m_anchorConnection;
    QMetaObject::Connection m_frameConnection;
    double m_offset = 0;
};

} // namespace quorvane
