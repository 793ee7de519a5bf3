#pragma once

// A small spinning arc that says "working", turned by the look's frame ticker while it is
// visible (a still arc when the desktop asks for less motion). Main thread only; the look must
// outlive it.

#include "core/Published.h"

#include <QColor>
#include <QWidget>

namespace quorvane {

class LookAndFeel;

class BusyIndicator final : public QWidget {
    Q_OBJECT
public:
    BusyIndicator(LookAndFeel& look, int side, QWidget* parent = nullptr);
    // Draws in this colour instead of the secondary text colour.
    void setColor(const QColor& color);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    LookAndFeel& m_look;
    QColor m_color;
    double m_angle = 0.0;
    Subscription m_frames;
};

} // namespace quorvane
