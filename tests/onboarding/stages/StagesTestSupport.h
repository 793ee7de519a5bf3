#pragma once

#include "onboarding/OnboardingHotKeySetupRow.h"
#include "onboarding/OnboardingSignInStage.h"
#include "onboarding/RlottieAnimationPlayer.h"
#include "support/TestSupport.h"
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
    // The onboarding's compiled-in animations, as the program plays them.
    RlottieAnimationPlayer animations;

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

// Grabs `widget` on the window background and writes "<name>-<scheme>.png" (test::picturePath());
// returns the picture.
inline QImage writeScreenshot(QWidget& widget, const QString& name, ColorScheme scheme) {
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(windowBackground(scheme));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString path = picturePath(name + QLatin1Char('-') + schemeSuffix(scheme) + QStringLiteral(".png"));
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return image;
}

// A hot-key setup row whose callbacks are recorded.
struct RowProbe {
    std::vector<HotKeyConfiguration> captures;
    std::vector<std::pair<HotKeyRecordingSessionID, bool>> recordings;
    int refreshes = 0;

    std::unique_ptr<OnboardingHotKeySetupRow> make(LookAndFeel& look,
                                                   std::optional<QString> error = std::nullopt) {
        return std::make_unique<OnboardingHotKeySetupRow>(
            look, QStringLiteral("mac.onboarding.tutorial.hotkey.title"), HotKeyConfiguration::defaultMain(),
            error, [this](const HotKeyConfiguration& c) { captures.push_back(c); },
            [this](const HotKeyRecordingSessionID& id, bool on) { recordings.emplace_back(id, on); },
            [this] { ++refreshes; });
    }
};

// The session as the stage sees it, driven by hand.
struct FakeSignInSession {
    Published<bool> isLoading{false};
    Published<std::optional<QString>> errorMessage{std::nullopt};
    int starts = 0;

    OnboardingSignInSession view() {
        return {isLoading, errorMessage, [this] {
                    ++starts;
                    isLoading.set(true); // the browser is being opened
                }};
    }
};

} // namespace quorvane::test
