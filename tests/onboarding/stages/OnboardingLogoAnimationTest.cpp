/*
 * Tests the animated logo: its size, its single run on the shared frame clock, its reduced-motion
 * behaviour and its colours in both appearances. Time is moved by the test through the stage look,
 * so progress can be checked at chosen moments without waiting. Colours are checked by sampling a
 * few fixed points of the composition in the current frame. The number of frame handlers on the
 * ticker shows whether a logo is still asking for frames, which it must stop doing once it has
 * finished.
 */
#include "StagesTestSupport.h"

#include "onboarding/OnboardingLogoAnimation.h"
#include "onboarding/RlottieAnimationPlayer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Points of the logo in the composition's units (3840 square; the logo's own canvas of
// 3116 x 1199 sits at (362, 1320.5)): the thumb's centre at rest, the blue ring around it, the
// grey track right of it.
constexpr QPointF thumbCentre(362 + 1700, 1320.5 + 600);
// The ring is sampled 470 units straight above the thumb's centre, which gives (2062, 1450.5) in
// the composition.
constexpr QPointF blueRing(362 + 1700, 1320.5 + 600 - 470);
constexpr QPointF grayTrack(362 + 2800, 1320.5 + 600);

// Maps a composition point to a pixel, whatever the size of the frame. In a frame 456 pixels wide
// the scale is 456 / 3840 = 0.11875, so the thumb's centre at (2062, 1920.5) falls on pixel (244,
// 228). One scale serves both axes because the composition is square.
QColor pixelAt(const QImage& frame, QPointF compositionPoint) {
    const double scale = frame.width() / 3840.0;
    return frame.pixelColor(static_cast<int>(compositionPoint.x() * scale),
                            static_cast<int>(compositionPoint.y() * scale));
}

// Components of a premultiplied pixel compared within a small tolerance (anti-aliasing and
// rounding), straight colour.
void expectColor(const QColor& actual, const QColor& expected, int tolerance = 3) {
    // Prints both colours in full, since the checks below fail one component at a time.
    SCOPED_TRACE(QStringLiteral("got %1,%2,%3,%4 want %5,%6,%7,%8")
                     .arg(actual.red())
                     .arg(actual.green())
                     .arg(actual.blue())
                     .arg(actual.alpha())
                     .arg(expected.red())
                     .arg(expected.green())
                     .arg(expected.blue())
                     .arg(expected.alpha())
                     .toStdString());
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance);
    EXPECT_NEAR(actual.red(), expected.red(), tolerance);
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
}

// Blends a translucent colour over an opaque one and returns an opaque result; the alpha of the
// bottom colour is ignored. White at 0.2471 over black gives 0.2471 in each component, or 63 of
// 255.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                            top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a), 1.0);
}

TEST(OnboardingLogoAnimation, SizesFollowTheWidthAndAMissingAnimationKeepsTheBox) {
    test::StageLook look;
    struct Case {
        double width;
        QSize box;
        double frameSide;
    };
    // The box is 0.4 times as high as wide and the square frame is 1.2 times the width: 380 gives
    // 152 and 456. The frame therefore overhangs the box, by 38 points on either side and 152
    // above and below.
    const Case cases[] = {{380, {380, 152}, 456}, {340, {340, 136}, 408}, {640, {640, 256}, 768}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        OnboardingLogoAnimation logo(look.look, look.animations, c.width);
        EXPECT_TRUE(logo.hasAnimation());
        EXPECT_EQ(logo.sizeHint(), c.box);
        EXPECT_EQ(logo.size(), c.box);
        EXPECT_DOUBLE_EQ(logo.frameRect().width(), c.frameSide);
        EXPECT_DOUBLE_EQ(logo.frameRect().center().x(), c.box.width() / 2.0);
        EXPECT_DOUBLE_EQ(logo.frameRect().center().y(), c.box.height() / 2.0);
        EXPECT_EQ(logo.accessibleName(), QStringLiteral("Quorvane"));
    }
    // A folder with no animation files stands for a missing asset. The box must keep its size so
    // the layout around it does not shift, and no frame handler may be registered when there is
    // nothing to play.
    QTemporaryDir empty;
    RlottieAnimationPlayer nowhere(empty.path());
    OnboardingLogoAnimation missing(look.look, nowhere, 380);
    EXPECT_FALSE(missing.hasAnimation());
    EXPECT_EQ(missing.size(), QSize(380, 152));
    EXPECT_TRUE(missing.currentFrame().isNull());
    missing.show();
    EXPECT_EQ(look.look.ticker().frameHandlerCount(), 0u);
}

TEST(OnboardingLogoAnimation, PlaysOnceToTheLastFrameOnTheFrameClock) {
    test::StageLook look;
    OnboardingLogoAnimation logo(look.look, look.animations, 380);
    EXPECT_DOUBLE_EQ(logo.progress(), 0.0);
    // The first frame is available before the widget is shown.
    const QImage first = logo.currentFrame();
    logo.show();
    EXPECT_DOUBLE_EQ(logo.progress(), 0.0);
    EXPECT_EQ(look.look.ticker().frameHandlerCount(), 1u);
    // At the first frame the body waits at the track's left end: the thumb's place is grey.
    expectColor(pixelAt(first, thumbCentre), QColor(142, 142, 147, 89));

    // The bounds fit a run of about 1.6 seconds: 0.4 gives 0.25, and 0.8 in total gives 0.5. The
    // third advance brings the total to 1.8, past the end, where progress stays at 1.
    look.advance(0.4);
    EXPECT_GT(logo.progress(), 0.2);
    EXPECT_LT(logo.progress(), 0.3);
    look.advance(0.4);
    EXPECT_GT(logo.progress(), 0.45);
    EXPECT_LT(logo.progress(), 0.55);
    look.advance(1.0);
    EXPECT_DOUBLE_EQ(logo.progress(), 1.0);
    // One more tick is allowed before the count is read, so the logo can drop its handler after
    // drawing the last frame.
    look.look.ticker().step();
    EXPECT_EQ(look.look.ticker().frameHandlerCount(), 0u) << "a finished logo asks for no frames";
    const QImage last = logo.currentFrame();
    expectColor(pixelAt(last, thumbCentre), QColor(Qt::white));

    // Once only: hiding and showing again does not replay.
    logo.hide();
    logo.show();
    look.advance(0.1);
    EXPECT_DOUBLE_EQ(logo.progress(), 1.0);
    EXPECT_EQ(look.look.ticker().frameHandlerCount(), 0u);
}

TEST(OnboardingLogoAnimation, WithReduceMotionTheLastFrameShowsAtOnce) {
    test::StageLook look;
    look.setReduceMotion(true);
    OnboardingLogoAnimation logo(look.look, look.animations, 380);
    logo.show();
    EXPECT_DOUBLE_EQ(logo.progress(), 1.0);
    EXPECT_EQ(look.look.ticker().frameHandlerCount(), 0u);
    expectColor(pixelAt(logo.currentFrame(), thumbCentre), QColor(Qt::white));

    // Turned on while the logo plays: it jumps to the last frame and stops.
    test::StageLook playing;
    OnboardingLogoAnimation moving(playing.look, playing.animations, 380);
    moving.show();
    playing.advance(0.3);
    ASSERT_LT(moving.progress(), 1.0);
    // The change is followed by a tick before the checks, because the logo may take it up on its
    // next frame.
    playing.setReduceMotion(true);
    playing.look.ticker().step();
    EXPECT_DOUBLE_EQ(moving.progress(), 1.0);
    EXPECT_EQ(playing.look.ticker().frameHandlerCount(), 0u);
}

TEST(OnboardingLogoAnimation, TheThreeLayersTakeTheColoursOfTheAppearance) {
    const auto lightColors = onboardingLogoLayerColors(ColorScheme::Light);
    const auto darkColors = onboardingLogoLayerColors(ColorScheme::Dark);
    // The names address layers inside the animation, so they must match it exactly for the
    // recolouring to take effect.
    ASSERT_EQ(lightColors.size(), 3u);
    EXPECT_EQ(lightColors[0].first, QStringLiteral("quorvLogoSystemGray"));
    EXPECT_EQ(lightColors[1].first, QStringLiteral("quorvLogoSystemBlue"));
    EXPECT_EQ(lightColors[2].first, QStringLiteral("quorvLogoThumb"));
    EXPECT_NEAR(lightColors[2].second.alphaF() * 100, 100.0, 1e-9);
    // 24.71 percent is 63 / 255; the same alpha returns as 0.2471 in the expected thumb colour
    // below.
    EXPECT_NEAR(darkColors[2].second.alphaF() * 100, 24.71, 0.01);

    test::StageLook look;
    // Reduced motion puts the logo on its last frame at once, where the thumb, ring and track lie
    // under the sampled points.
    look.setReduceMotion(true);
    OnboardingLogoAnimation logo(look.look, look.animations, 380);
    logo.show();
    // Light comes twice, so the switch back from dark is checked as well as the switch to it.
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark, ColorScheme::Light}) {
        SCOPED_TRACE(test::schemeSuffix(scheme).toStdString());
        look.setScheme(scheme);
        const QImage frame = logo.currentFrame();
        const QColor blue = PanelPalette::forScheme(scheme).systemBlue;
        expectColor(pixelAt(frame, blueRing), blue);
        // The grey track has the same translucent colour in both appearances, unlike the ring and
        // the thumb.
        expectColor(pixelAt(frame, grayTrack), QColor(142, 142, 147, 89));
        const QColor thumb =
            scheme == ColorScheme::Dark ? over(QColor::fromRgbF(1, 1, 1, 0.2471), blue) : QColor(Qt::white);
        expectColor(pixelAt(frame, thumbCentre), thumb);
    }

    // A change of appearance while playing recolours without restarting.
    test::StageLook playing;
    OnboardingLogoAnimation moving(playing.look, playing.animations, 380);
    moving.show();
    playing.advance(0.5);
    const double progress = moving.progress();
    playing.setScheme(ColorScheme::Dark);
    EXPECT_DOUBLE_EQ(moving.progress(), progress);
    // Still one handler: the recolouring neither stopped the run nor registered a second one.
    EXPECT_EQ(playing.look.ticker().frameHandlerCount(), 1u);
}

TEST(OnboardingLogoAnimation, Screenshots) {
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        test::StageLook look;
        look.setScheme(scheme);
        OnboardingLogoAnimation logo(look.look, look.animations, 480);
        logo.show();
        test::writeScreenshot(logo, QStringLiteral("onboarding-logo-first-frame"), scheme);
        // Longer than the whole run; the assertion below stops the test before a frame from
        // mid-run is saved as the last one.
        look.advance(2.0);
        ASSERT_DOUBLE_EQ(logo.progress(), 1.0);
        test::writeScreenshot(logo, QStringLiteral("onboarding-logo-last-frame"), scheme);
    }
}

} // namespace
} // namespace quorvane
