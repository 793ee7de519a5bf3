// Size and place of the floating panel in its y-up screen space, and the conversion at the
// window's edge.
#include "panel/ui/FloatingPanelGeometry.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quorvane {
namespace {

// Finite scales are held between 0.5 and 1.5, so 0.2 gives the size of 0.5 and 2.0 that of 1.5. A
// scale of 1.125 gives 300 * 1.125 = 337.5 by 192 * 1.125 = 216 with a radius of 27, unrounded.
// NaN and both infinities are not clamped but count as 1.0.
TEST(FloatingPanelGeometryTest, SizeAndCornerFollowTheClampedUserScale) {
    struct Case {
        double userScale;
        QSizeF size;
        double radius;
    };
    const Case cases[] = {
        {1.0, {300, 192}, 24},
        {0.2, {150, 96}, 12},
        {0.5, {150, 96}, 12},
        {2.0, {450, 288}, 36},
        {1.5, {450, 288}, 36},
        {1.125, {337.5, 216}, 27},
        {std::numeric_limits<double>::quiet_NaN(), {300, 192}, 24},
        {std::numeric_limits<double>::infinity(), {300, 192}, 24},
        {-std::numeric_limits<double>::infinity(), {300, 192}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userScale);
        EXPECT_DOUBLE_EQ(floatingPanelContentSize(c.userScale).width(), c.size.width());
        EXPECT_DOUBLE_EQ(floatingPanelContentSize(c.userScale).height(), c.size.height());
        EXPECT_DOUBLE_EQ(floatingPanelCornerRadius(c.userScale), c.radius);
    }
}

TEST(FloatingPanelGeometryTest, OriginIsTheSavedOneWhileItMeetsTheScreenThenKeptInside) {
    // y up: a visible area whose bottom edge is 25 points above the screen's (a dock below it).
    const QRectF visible(0, 25, 1440, 875);
    const QSizeF panel(300, 192);
    struct Case {
        const char* name;
        std::optional<QPointF> saved;
        QPointF expected;
    };
    // The visible area spans x 0 to 1440 and y 25 to 900, so a kept origin lies between 20 and
    // 1440 - 300 - 20 = 1120 in x, and between 45 and 900 - 192 - 20 = 688 in y. A saved origin
    // whose panel does not overlap the area is dropped as a whole, not pulled in: (400, -1000)
    // loses its valid x too.
    const Case cases[] = {
        {"nothing stored: bottom-right corner, 20 points in", std::nullopt, {1120, 45}},
        {"stored inside", QPointF(400, 300), {400, 300}},
        {"stored on a screen that is gone", QPointF(3000, 300), {1120, 45}},
        {"stored far below", QPointF(400, -1000), {1120, 45}},
        {"only touching the right edge does not count", QPointF(1440, 300), {1120, 45}},
        {"overlapping the right edge is pulled 20 points in", QPointF(1300, 300), {1120, 300}},
        {"overlapping the bottom edge", QPointF(400, 0), {400, 45}},
        {"overlapping the top edge", QPointF(400, 800), {400, 25 + 875 - 192 - 20}},
        {"overlapping the left edge", QPointF(-100, 300), {20, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(floatingPanelOrigin(visible, panel, c.saved), c.expected);
    }
}

// Here the upper limit falls below the lower one: 200 - 300 - 20 = -120 against 20. The lower
// limit wins, so the second area gives 50 + 20 = 70 and 10 + 20 = 30.
TEST(FloatingPanelGeometryTest, AScreenTooSmallForThePanelKeepsItTwentyPointsFromLeftAndBottom) {
    EXPECT_EQ(floatingPanelOrigin(QRectF(0, 0, 200, 100), QSizeF(300, 192), std::nullopt), QPointF(20, 20));
    EXPECT_EQ(floatingPanelOrigin(QRectF(50, 10, 200, 100), QSizeF(300, 192), QPointF(60, 20)),
              QPointF(70, 30));
}

TEST(FloatingPanelGeometryTest, ResizingAroundAFixedCentre) {
    // Half the size is taken off the centre: 500 - 150 = 350 and 400 - 96 = 304.
    EXPECT_EQ(floatingPanelFrameAround(QPointF(500, 400), QSizeF(300, 192)), QRectF(350, 304, 300, 192));
    EXPECT_EQ(floatingPanelFrameAround(QPointF(500, 400), QSizeF(450, 288)).center(), QPointF(500, 400));
}

TEST(FloatingPanelGeometryTest, ScreenSpaceIsYUpFromThePrimaryScreensBottomLeft) {
    struct Case {
        const char* name;
        QRectF primary;
        QRectF global;
        QRectF panelSpace;
    };
    // The new y is the primary screen's bottom edge less the rectangle's own bottom edge: 800 - (0
    // + 192) = 608. For the screen above, 1080 + 1080 - (10 + 192) = 1958. The x only loses the
    // primary's left edge: 2000 - 1920 = 80.
    const Case cases[] = {
        {"top-left window", {0, 0, 1280, 800}, {0, 0, 300, 192}, {0, 608, 300, 192}},
        {"bottom-right window", {0, 0, 1280, 800}, {960, 588, 300, 192}, {960, 20, 300, 192}},
        {"primary right of another screen",
         {1920, 0, 1280, 1024},
         {2000, 100, 300, 192},
         {80, 732, 300, 192}},
        {"window on a screen above the primary",
         {0, 1080, 1920, 1080},
         {10, 10, 300, 192},
         {10, 1958, 300, 192}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PanelScreenSpace space(c.primary);
        EXPECT_EQ(space.rectFromGlobal(c.global), c.panelSpace);
        EXPECT_EQ(space.rectToGlobal(c.panelSpace), c.global);
        // A point has no height to take into account, so its conversion is checked separately from
        // that of rectangles.
        EXPECT_EQ(space.pointToGlobal(space.pointFromGlobal(c.global.topLeft())), c.global.topLeft());
    }
}

} // namespace
} // namespace quorvane
