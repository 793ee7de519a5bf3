#pragma once

// A LookAndFeel on a fake clock with a hand-stepped ticker, and pointer events sent straight
// to a widget (so drags carry their held button on the offscreen platform).
#include "ui/LookAndFeel.h"

#include "support/FakeAppearance.h"
#include "support/FakeClock.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>

namespace quorvane::test {

struct ComponentEnvironment {
    FakeAppearance appearance;
    FakeClock clock;
    LookAndFeel look{appearance, clock, FrameTicker::Mode::Manual};

    double now() const { return look.now(); }
    // Moves the clock by `seconds` and delivers one frame.
    void advance(double seconds) {
        clock.advance(static_cast<qint64>(std::llround(seconds * 1000.0)));
        look.ticker().step();
    }
};

inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
    const QPointF global = widget->mapToGlobal(position);
    QMouseEvent event(type, position, position, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void press(QWidget* widget, QPointF position) {
    sendMouse(widget, QEvent::MouseButtonPress, position, Qt::LeftButton, Qt::LeftButton);
}
inline void moveHeld(QWidget* widget, QPointF position) {
    sendMouse(widget, QEvent::MouseMove, position, Qt::NoButton, Qt::LeftButton);
}
inline void release(QWidget* widget, QPointF position) {
    sendMouse(widget, QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::NoButton);
}

} // namespace quorvane::test
