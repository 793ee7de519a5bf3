#pragma once

#include "support/FakeAppearance.h"
#include "support/FakeClock.h"
#include "ui/LookAndFeel.h"

#include <QImage>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace quorvane::test {

// One look for a test: a fake clock, an appearance the test flips, and a ticker that moves
// only when the test steps it.
struct StageLook {
    FakeClock clock;
    FakeAppearance appearance;
    LookAndFeel look{appearance, clock, FrameTicker::Mode::Manual};

    void advance(double seconds) {
        clock.advance(static_cast<qint64>(seconds * 1000.0));
        look.ticker().step();
    }
    void setScheme(ColorScheme scheme) { appearance.setColorScheme(scheme); }
    void setReduceMotion(bool on) { appearance.setReduceMotion(on); }
};

inline QString schemeSuffix(ColorScheme scheme) {
    return scheme == ColorScheme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// The onboarding window's background for the scheme.
inline QColor windowBackground(ColorScheme scheme) {
    return scheme == ColorScheme::Dark ? QColor(28, 28, 30) : QColor(250, 250, 250);
}

// Grabs `widget` on the window background and writes "<name>-<scheme>.png" beside the test
// binary; returns the picture.
inline QImage writeScreenshot(QWidget& widget, const QString& name, ColorScheme scheme) {
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(windowBackground(scheme));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString path = QStringLiteral(QT_TESTCASE_BUILDDIR "/") + name + QLatin1Char('-') +
                         schemeSuffix(scheme) + QStringLiteral(".png");
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return image;
}

} // namespace quorvane::test
