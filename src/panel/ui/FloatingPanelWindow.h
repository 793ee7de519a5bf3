#pragma once

// The floating rewrite panel's window: a frameless tool window that stays on top, never takes
// the keyboard focus and is never activated, so the application the user works in keeps its
// focus while the panel's controls still take clicks. It is made once, hidden and shown again,
// never destroyed before exit. It hosts one content widget filling it. Translucent (rounded
// corners blended with what lies behind) only when a compositor runs; otherwise it is cut to
// its rounded shape and filled solid.
//
// Main thread. Owned by the floating panel controller; it owns its content widget.

#include <QPointF>
#include <QWidget>
#include <optional>

namespace quorvane {

class FloatingPanelWindow final : public QWidget {
    Q_OBJECT
public:
    explicit FloatingPanelWindow(bool translucent, QWidget* parent = nullptr);

    bool isTranslucent() const { return m_translucent; }
    // Takes ownership; the content fills the window.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    void setCornerRadius(qreal radius);
    qreal cornerRadius() const { return m_cornerRadius; }

    // True while the controller itself moves or resizes the window: such moves are not the
    // user's and are not remembered.
    bool isPlacingProgrammatically = false;
    // True once a presentation has been confirmed: only then are the user's moves remembered.
    bool isMovePersistenceEnabled = false;
    // The fixed centre (panel screen space) kept while the user adjusts the panel scale.
    std::optional<QPointF> scaleResizeAnchor;

Q_SIGNALS:
    void moved();
    // The window painted a frame (its first one after a show included).
    void framePainted();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateShape();

    bool m_translucent;
    qreal m_cornerRadius = 0;
    QWidget* m_content = nullptr;
};

} // namespace quorvane
