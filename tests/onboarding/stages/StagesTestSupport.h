#pragma once

#include "support/ui/ManualLook.h"

#include <QImage>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace quorvane::test {

// One look for a test: a fake clock, an appearance the test flips, and a ticker that moves
// only when the test steps it.
struct StageLook : ManualLook {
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
