// rlottie comes into the process with the first animation loaded, not at start; without it the
// logo is the still picture of its last frame, shown at once.
#include "StagesTestSupport.h"

#include "onboarding/OnboardingLogoAnimation.h"
#include "onboarding/RlottieAnimationPlayer.h"

#include <QFile>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

bool mapsRlottie() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
    return maps.readAll().contains("/librlottie.so");
}

// The blue ring around the thumb and the thumb's centre at rest, in the composition's units
// (3840 square), as the logo's own test measures them.
constexpr QPointF thumbCentre(362 + 1700, 1320.5 + 600);
constexpr QPointF blueRing(362 + 1700, 1320.5 + 600 - 470);

QColor pixelAt(const QImage& frame, QPointF compositionPoint) {
    const double scale = frame.width() / 3840.0;
    return frame.pixelColor(static_cast<int>(compositionPoint.x() * scale),
                            static_cast<int>(compositionPoint.y() * scale));
}

void expectNear(const QColor& actual, const QColor& expected, int tolerance) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance);
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance);
}

TEST(RlottieAnimationPlayer, TheLibraryIsMappedOnlyByTheFirstLoad) {
    // Each test runs in a process of its own: nothing has loaded an animation here yet.
    EXPECT_FALSE(mapsRlottie()) << "rlottie is mapped before any animation was asked for";
    RlottieAnimationPlayer& player = RlottieAnimationPlayer::shared();
    EXPECT_FALSE(mapsRlottie()) << "making the player mapped rlottie";
    const auto animation = player.load(OnboardingLogoAnimation::animationName);
    ASSERT_TRUE(animation);
    EXPECT_TRUE(mapsRlottie());
    EXPECT_GT(animation->duration(), 0.5);
}

TEST(RlottieAnimationPlayer, WithoutTheLibraryTheLogoIsItsLastFrameAtOnce) {
    test::StageLook look;
    RlottieAnimationPlayer moving;
    RlottieAnimationPlayer without(QStringLiteral(":/quorvane/onboarding/resources"),
                                   {QStringLiteral("libquorvane-no-such-lottie.so")});
    const auto still = without.load(OnboardingLogoAnimation::animationName);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->duration(), 0.0);
    EXPECT_EQ(still->compositionSize().width(), still->compositionSize().height());

    // The picture is the real last frame in the light colours.
    const auto real = moving.load(OnboardingLogoAnimation::animationName);
    ASSERT_TRUE(real);
    for (const auto& [layer, color] : onboardingLogoLayerColors(ColorScheme::Light)) {
        real->setLayerColor(layer, color);
    }
    const QImage expected = real->renderFrame(1.0, {456, 456});
    for (double progress : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(progress);
        const QImage frame = still->renderFrame(progress, {456, 456});
        ASSERT_EQ(frame.size(), QSize(456, 456));
        expectNear(pixelAt(frame, blueRing), pixelAt(expected, blueRing), 8);
        expectNear(pixelAt(frame, thumbCentre), pixelAt(expected, thumbCentre), 8);
        expectNear(pixelAt(frame, {100, 100}), QColor(0, 0, 0, 0), 2);
    }
    EXPECT_TRUE(still->renderFrame(1.0, {}).isNull());

    // The logo shows it without asking for frames, and keeps its box.
    OnboardingLogoAnimation logo(look.look, 380, nullptr, &without);
    EXPECT_TRUE(logo.hasAnimation());
    logo.show();
    EXPECT_DOUBLE_EQ(logo.progress(), 1.0);
    EXPECT_EQ(look.look.ticker().frameHandlerCount(), 0u);
    EXPECT_EQ(logo.size(), QSize(380, 152));
    expectNear(pixelAt(logo.currentFrame(), blueRing), PanelPalette::forScheme(ColorScheme::Light).systemBlue,
               8);
    test::writeScreenshot(logo, QStringLiteral("onboarding-logo-still-without-rlottie"), ColorScheme::Light);
}

} // namespace
} // namespace quorvane
