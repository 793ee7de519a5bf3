#pragma once

// Base of the kit's painted controls: a widget that takes no keyboard focus (the floating panels
// must never take it from the user's application), repaints when the appearance changes, and
// asks the shared frame ticker for frames only while something of it moves.
//
// Subclasses paint from the time `now()` in paintEvent, so a control rendered off-screen with
// QWidget::render() (the tutorial's scaled scenes, screenshots) shows the same frame a visible
// one would. Main thread. The LookAndFeel must outlive the widget.

#include "LookAndFeel.h"

#include <QWidget>

namespace quorvane {

class PaintedWidget : public QWidget {
    Q_OBJECT
public:
    explicit PaintedWidget(LookAndFeel& look, QWidget* parent = nullptr);

    LookAndFeel& look() const { return m_look; }
    const PanelPalette& panelPalette() const { return m_look.palette(); }
    bool reduceMotion() const { return m_look.reduceMotion(); }
    double now() const { return m_look.now(); }

protected:
    // Call after starting an animation: frames (each one repaints) go on while `isAnimating`
    // says so and the widget is visible, and start again when it is shown.
    void startFrames();
    virtual bool isAnimating(double now) const;
    // Called before the repaint of every frame, for state that follows time.
    virtual void advanceFrame(double now);
    // Called after the palette or reduce motion changed, before the repaint.
    virtual void appearanceDidChange();
    // The longest gap between two frames this widget wants repainted, in seconds; frames in
    // between are skipped (0 = every frame of the ticker).
    void setMinimumFrameInterval(double seconds) { m_minimumFrameInterval = seconds; }

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    LookAndFeel& m_look;
    Subscription m_frames;
    double m_minimumFrameInterval = 0.0;
    double m_lastFrame = -1e300;
};

} // namespace quorvane
