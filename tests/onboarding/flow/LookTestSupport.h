#pragma once

// A look on a fake clock with a hand-stepped ticker, stepped in small frames so animations are
// seen the way a running program sees them, and a place for screenshots beside the test binary.
#include "ui/LookAndFeel.h"

#include "support/FakeAppearance.h"
#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QImage>
#include <QString>
#include <QWidget>
#include <cmath>

namespace quorvane::test {

struct LookEnvironment {
    explicit LookEnvironment(AppearanceSettings settings = {}) : appearance(settings) {}

    FakeAppearance appearance;
    FakeClock clock;
    LookAndFeel look{appearance, clock, FrameTicker::Mode::Manual};

    // Moves the clock by `seconds` in frames of at most 1/60 s, delivering each frame.
    void advance(double seconds) {
        qint64 remaining = std::llround(seconds * 1000.0);
        while (remaining > 0) {
            const qint64 step = std::min<qint64>(remaining, 16);
            clock.advance(step);
            remaining -= step;
            look.ticker().step();
        }
        if (seconds <= 0.0) {
            look.ticker().step();
        }
    }
    double now() const { return look.now(); }
};

inline QString screenshotPath(const QString& name) {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name + QStringLiteral(".png");
}

inline QImage saveScreenshot(QWidget& widget, const QString& name) {
    const QImage image = widget.grab().toImage();
    image.save(screenshotPath(name));
    return image;
}

} // namespace quorvane::test
