// The look follows the appearance: palette and reduce motion change with it, and views hear it.
#include "ui/LookAndFeel.h"
#include "ui/GlassPainter.h"
#include "ui/PlainText.h"

#include "support/FakeAppearance.h"
#include "support/FakeClock.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

using namespace quorvane;

TEST(LookAndFeelTest, FollowsTheAppearanceAndTellsOnlyRealChanges) {
    test::FakeAppearance appearance;
    test::FakeClock clock;
    LookAndFeel look(appearance, clock, FrameTicker::Mode::Manual);
    int changes = 0;
    QObject::connect(&look, &LookAndFeel::appearanceChanged, [&] { ++changes; });

    EXPECT_FALSE(look.palette().isDark());
    EXPECT_FALSE(look.reduceMotion());
    appearance.setColorScheme(ColorScheme::Dark);
    EXPECT_TRUE(look.palette().isDark());
    EXPECT_EQ(&look.palette(), &PanelPalette::dark());
    appearance.setReduceMotion(true);
    EXPECT_TRUE(look.reduceMotion());
    appearance.setReduceMotion(true);
    EXPECT_EQ(changes, 2);
}

TEST(LookAndFeelTest, EndsItsSubscriptionWithItself) {
    test::FakeAppearance appearance;
    test::FakeClock clock;
    {
        LookAndFeel look(appearance, clock, FrameTicker::Mode::Manual);
        EXPECT_EQ(appearance.subscriberCount(), 1u);
    }
    EXPECT_EQ(appearance.subscriberCount(), 0u);
    appearance.setColorScheme(ColorScheme::Dark); // no one left to tell, nothing dangles
    EXPECT_EQ(appearance.current().colorScheme, ColorScheme::Dark);
}

namespace {

double luminance(QRgb pixel) {
    return (0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel)) / 255.0;
}

// A slider as the panel paints it, on the panel's solid background: the track (its glass in the
// track tint), a tick painted soft on the track, the thumb (its glass in the fill tint, over
// its shadow); the colour at the centre of each.
struct PaintedSlider {
    QRgb panel = 0, track = 0, tick = 0, thumb = 0, underThumb = 0;

    explicit PaintedSlider(const PanelPalette& palette) {
        QImage image(120, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(palette.panelBackgroundSolid);
        {
            QPainter painter(&image);
            glass::fillGlass(painter, glass::capsule(QRectF(40, 10, 40, 180)), palette,
                             palette.sliderTrackTint);
            glass::paintBlurred(painter, glass::capsule(QRectF(56, 30, 8, 8)), palette.sliderTickTint, 1);
            const QPainterPath thumbShape = glass::capsule(QRectF(44, 120, 32, 32));
            glass::paintShadow(painter, thumbShape, palette.glassShadowColor, 3, QPointF(0, 1));
            glass::fillGlass(painter, thumbShape, palette, palette.glassFillTint);
        }
        panel = image.pixel(10, 100);
        track = image.pixel(60, 80);
        tick = image.pixel(60, 34);
        thumb = image.pixel(60, 136);
        underThumb = image.pixel(60, 154);
    }
};

} // namespace

// What the shared glass colours are for: in both schemes the slider's track stands off the
// panel, its ticks and its thumb stand off the track, and the thumb casts a shadow; the solid
// fill (no compositor to blend with) hides what lies under it.
TEST(PanelPaletteTest, TheSliderGlassStandsOutOnThePanelInBothSchemes) {
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        SCOPED_TRACE(scheme == ColorScheme::Dark ? "dark" : "light");
        const PanelPalette& palette = PanelPalette::forScheme(scheme);
        EXPECT_EQ(palette.isDark(), scheme == ColorScheme::Dark);
        const PaintedSlider slider(palette);
        // Measured: light 0.93 panel, 0.85 track, 0.96 tick, 0.97 thumb; dark 0.16, 0.33, 0.54,
        // 0.37. A tint lost or swapped for another falls below these margins.
        EXPECT_GT(std::abs(luminance(slider.track) - luminance(slider.panel)), 0.05);
        EXPECT_GT(luminance(slider.tick) - luminance(slider.track), 0.08);
        // The thumb is the lighter piece on its track in either scheme.
        EXPECT_GT(luminance(slider.thumb) - luminance(slider.track), 0.02);
        // Below the thumb its shadow darkens the track.
        EXPECT_LT(luminance(slider.underThumb), luminance(slider.track));
        EXPECT_EQ(palette.glassSolidFill.alpha(), 255);
        EXPECT_LT(palette.glassFillTint.alpha(), 255) << "the fill tint lets the material through";
    }
}

TEST(GlassPainterTest, ContinuousCornersStayInsideTheRectAndCapsulesAtHalfHeight) {
    const QRectF rect(0, 0, 100, 40);
    const auto rounded = glass::continuousRoundedRect(rect, 10);
    EXPECT_EQ(rounded.boundingRect(), rect);
    EXPECT_FALSE(rounded.contains(QPointF(0.5, 0.5))); // the corner is cut
    EXPECT_TRUE(rounded.contains(QPointF(50, 0.5)));   // the edge is straight
    EXPECT_TRUE(rounded.contains(QPointF(0.5, 20)));
    const auto pill = glass::continuousRoundedRect(rect, 30);
    EXPECT_FALSE(pill.contains(QPointF(2, 2)));
    EXPECT_TRUE(pill.contains(QPointF(20, 20)));
}

TEST(GlassPainterTest, ShadowIsSoftAndOffsetAndBlurFollowsTheDeviceScale) {
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        glass::paintShadow(painter, glass::capsule(QRectF(20, 20, 20, 20)), Qt::black, 6, QPointF(0, 4));
    }
    const int centre = qAlpha(image.pixel(30, 34));
    const int edge = qAlpha(image.pixel(30, 44));
    const int outside = qAlpha(image.pixel(30, 58));
    EXPECT_GT(centre, 200);
    EXPECT_GT(edge, 20);
    EXPECT_LT(edge, centre);
    EXPECT_LT(outside, edge);
    // Above the shape the offset shadow is weaker than below it.
    EXPECT_LT(qAlpha(image.pixel(30, 17)), qAlpha(image.pixel(30, 47)));

    QImage scaled(120, 120, QImage::Format_ARGB32_Premultiplied);
    scaled.fill(Qt::transparent);
    {
        QPainter painter(&scaled);
        painter.scale(2, 2);
        EXPECT_DOUBLE_EQ(glass::deviceScale(painter), 2.0);
        glass::paintShadow(painter, glass::capsule(QRectF(20, 20, 20, 20)), Qt::black, 6, QPointF(0, 4));
    }
    // The same logical point has about the same coverage at twice the resolution.
    EXPECT_NEAR(qAlpha(scaled.pixel(60, 88)), edge, 30);
}

TEST(PlainTextTest, ToolTipsShowMarkupLiterally) {
    struct Case {
        QString text;
        bool changed;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Reset to defaults"), false},
        {QStringLiteral("<b>bold</b> & more"), true},
        {QStringLiteral("<img src=x>"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString tip = plainToolTip(c.text);
        EXPECT_EQ(tip != c.text, c.changed);
        if (c.changed) {
            EXPECT_FALSE(tip.contains(c.text));
            EXPECT_TRUE(tip.contains(c.text.toHtmlEscaped()));
        }
    }
}
