// The look follows the appearance: palette and reduce motion change with it, and views hear it.
#include "ui/LookAndFeel.h"
#include "ui/GlassPainter.h"
#include "ui/PlainText.h"

#include "support/FakeAppearance.h"
#include "support/FakeClock.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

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

TEST(PanelPaletteTest, SharedColoursHaveTheirDefinedValues) {
    struct Case {
        const char* name;
        QColor light;
        QColor dark;
        QColor expectedLight;
        QColor expectedDark;
    };
    const auto& l = PanelPalette::light();
    const auto& d = PanelPalette::dark();
    const std::vector<Case> cases = {
        {"glassFillTint", l.glassFillTint, d.glassFillTint, QColor::fromRgbF(1, 1, 1, 0.82),
         QColor::fromRgbF(0.388, 0.388, 0.4, 0.9)},
        {"glassSolidFill", l.glassSolidFill, d.glassSolidFill, QColor::fromRgbF(1, 1, 1, 1),
         QColor::fromRgbF(0.388, 0.388, 0.4, 1)},
        {"sliderTrackTint", l.sliderTrackTint, d.sliderTrackTint, QColor::fromRgbF(0, 0, 0, 0.1),
         QColor::fromRgbF(1, 1, 1, 0.18)},
        {"sliderTickTint", l.sliderTickTint, d.sliderTickTint, QColor::fromRgbF(1, 1, 1, 0.78),
         QColor::fromRgbF(1, 1, 1, 0.34)},
        {"glassShadowColor", l.glassShadowColor, d.glassShadowColor, QColor::fromRgbF(0, 0, 0, 0.18),
         QColor::fromRgbF(0, 0, 0, 0.18)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.light.rgba(), c.expectedLight.rgba());
        EXPECT_EQ(c.dark.rgba(), c.expectedDark.rgba());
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
