#pragma once

// Reports where the pointer rests over a control once it has stayed there for a delay, and
// that it left: the floating panels draw some tooltips themselves (`PanelTooltipBubble`), as
// the panel is never the active window and the system's tooltips need one.
//
// The tracker watches its target widget's pointer events (it adds no widget, so every click
// still reaches the control). When the pointer enters, a report is scheduled on the frame
// ticker `delay` seconds later; it carries the pointer's position at that moment (not where it
// entered) as an anchor measured from the target's right edge leftwards (x) and from its top
// downwards (y). Leaving cancels the report and reports none; entering again restarts the
// delay. A target hidden, or the tracker destroyed, before the delay ran out reports nothing.
//
// Main thread. The tracker is a child of its target and lives with it; the ticker must
// outlive it.

#include "ui/FrameTicker.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvane {

class PanelHoverDelayTracker final : public QObject {
    Q_OBJECT
public:
    using AnchorHandler = std::function<void(std::optional<QPointF> anchor)>;

    PanelHoverDelayTracker(FrameTicker& ticker, QWidget* target, double delay, AnchorHandler onAnchorChanged);

    // Replaces the handler (the owner's captured state changed).
    void setOnAnchorChanged(AnchorHandler onAnchorChanged) { m_onAnchorChanged = std::move(onAnchorChanged); }
    double delay() const { return m_delay; }
    bool isPending() const { return m_pending.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void entered(QPointF position);
    void left();
    void report();

    FrameTicker& m_ticker;
    QPointer<QWidget> m_target;
    double m_delay;
    AnchorHandler m_onAnchorChanged;
    Subscription m_pending;
    QPointF m_pointer;
    bool m_inside = false;
};

} // namespace quorvane
