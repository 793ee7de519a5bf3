#pragma once

// A small spinning arc that says "working", turned by the look's frame ticker while it is
// visible (a still arc when the desktop asks for less motion). Its colour comes from the view
// it sits in, asked at every paint so it follows the appearance. Main thread only; the look
// must outlive it.

#include "core/Published.h"

#include <QColor>
#include <QWidget>
#include <functional>

namespace quorvane {

class LookAndFeel;

class BusyIndicator final : public QWidget {
    Q_OBJECT
public:
    // Gives the arc's colour; called with the indicator itself, for looks found from a widget.
    using ColorSource = std::function<QColor(const QWidget& indicator)>;

    BusyIndicator(LookAndFeel& look, int side, ColorSource color, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    LookAndFeel& m_look;
    ColorSource m_color;
    double m_angle = 0.0;
    Subscription m_frames;
};

} // namespace quorvane
