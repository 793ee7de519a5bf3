// The capsule's geometry in the panels' screen space (y up): anchored frames, the default
// anchor, pixel alignment, the content shift, the corner radius and the reveal of the controls.
#include "voicepanels/VoicePanelGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvane;

namespace {

using P = VoiceInputPanelPresentation;

// With y pointing up, y is the lower edge of the rectangle and y plus height the upper one.
void expectRect(const QRectF& actual, double x, double y, double w, double h) {
    EXPECT_DOUBLE_EQ(actual.x(), x);
    EXPECT_DOUBLE_EQ(actual.y(), y);
    EXPECT_DOUBLE_EQ(actual.width(), w);
    EXPECT_DOUBLE_EQ(actual.height(), h);
}

// The visible frame runs from 0 to 1440 across and from 25 to 900 upwards, so its centre line is
// at 720.
const QRectF laptop{0, 25, 1440, 875};

} // namespace

// The anchor is the middle of the frame's lower edge: 0 + 1440 / 2 = 720 across, and 25 + 18 = 43
// up.
TEST(VoicePanelGeometry, DefaultAnchorStandsEighteenPointsAboveTheBottomCentre) {
    const VoiceInputPanelAnchor anchor = defaultPanelAnchor(panelSize(P::expanded), laptop);
    EXPECT_EQ(anchor, (VoiceInputPanelAnchor{720, 43}));
    // Every presentation takes its size and grows upwards from the same centre and bottom line.
    struct Case {
        P presentation;
        double width, height;
    } cases[] = {
        {P::preparing, 36, 36}, {P::compact, 96, 36}, {P::expanded, 300, 186}, {P::processing, 96, 36}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.presentation));
        // Half the width goes to each side of the anchor: the compact frame starts at 720 - 48 =
        // 672, the expanded one at 720 - 150 = 570.
        expectRect(anchoredPanelFrame(c.presentation, laptop, anchor), 720 - c.width / 2, 43, c.width,
                   c.height);
    }
}

// The size is cut first, then the frame is pushed inside. The width may be at most the visible
// width less 24 and the height the visible height less 30, but neither falls below 1: 200 wide
// leaves 176, 20 wide leaves 1, 150 high leaves 120. Pushing goes right to the edge with no
// margin: around 1420 a compact frame would start at 1372 and is moved to 1440 - 96 = 1344.
TEST(VoicePanelGeometry, AnchoredFramesAreCutAndPushedIntoTheVisibleFrame) {
    struct Case {
        const char* name;
        QSizeF size;
        QRectF visible;
        VoiceInputPanelAnchor anchor;
        double x, y, w, h;
    } cases[] = {
        // Anchor 20 points from the right edge: the frame ends exactly on it.
        {"compact near right edge", {96, 36}, laptop, {1420, 43}, 1344, 43, 96, 36},
        {"expanded near right edge", {300, 186}, laptop, {1420, 43}, 1140, 43, 300, 186},
        {"near left edge", {96, 36}, laptop, {10, 43}, 0, 43, 96, 36},
        {"200 wide", {300, 186}, {0, 0, 200, 800}, {100, 18}, 12, 18, 176, 186},
        {"20 wide", {300, 186}, {0, 0, 20, 800}, {10, 18}, 9.5, 18, 1, 186},
        {"150 high", {300, 186}, {0, 0, 1000, 150}, {500, 18}, 350, 18, 300, 120},
        {"bottom below the visible frame", {96, 36}, laptop, {720, 3}, 672, 25, 96, 36},
        {"top beyond the visible frame", {96, 36}, laptop, {720, 890}, 672, 864, 96, 36},
        // Offset screens: the visible frame's own origin is the lower bound.
        {"second screen", {96, 36}, {1440, 100, 800, 600}, {1460, 90}, 1440, 100, 96, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRect(anchoredPanelFrame(c.size, c.visible, c.anchor), c.x, c.y, c.w, c.h);
    }
}

// On the laptop the panel starts at 720 - 300 / 2 = 570. On the tiny screen the default bottom
// line of 18 lies above the frame, so the 1 x 1 panel is pushed down to 10 - 1 = 9.
TEST(VoicePanelGeometry, DefaultFrameOfTheResultPanel) {
    expectRect(defaultPanelFrame(voiceResultPanelSize, laptop), 570, 43, 300, 180);
    // A tiny screen: cut to 1 x 1 and still inside.
    expectRect(defaultPanelFrame(voiceResultPanelSize, {0, 0, 10, 10}), 4.5, 9, 1, 1);
}

// Each coordinate is multiplied by the scale, rounded with halves going away from zero, and
// divided again: 100.25 at 2 gives 200.5, then 201, then 100.5, and -2.5 at 1 gives -3. A scale
// that is zero, negative, infinite or NaN counts as 1.
TEST(VoicePanelGeometry, PixelAlignment) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        VoiceInputPanelAnchor anchor;
        double scale;
        VoiceInputPanelAnchor expected;
    } cases[] = {
        {"retina", {100.25, -0.25}, 2, {100.5, -0.5}},
        {"one", {100.5, -2.5}, 1, {101, -3}},
        {"zero scale", {100.5, 2.4}, 0, {101, 2}},
        {"negative scale", {100.5, 2.6}, -2, {101, 3}},
        {"NaN scale", {100.5, 0.5}, nan, {101, 1}},
        {"infinite scale", {100.5, -0.5}, inf, {101, -1}},
        {"one and a half", {10.4, 0}, 1.5, {10.0 + 2.0 / 3.0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VoiceInputPanelAnchor aligned = pixelAligned(c.anchor, c.scale);
        // The fields are compared one by one with a small tolerance, because thirds such as 10 +
        // 2/3 have no exact double and the anchor's own comparison is exact.
        EXPECT_DOUBLE_EQ(aligned.centerX, c.expected.centerX);
        EXPECT_DOUBLE_EQ(aligned.bottomY, c.expected.bottomY);
    }
}

TEST(VoicePanelGeometry, AnchorsCompareExactly) {
    EXPECT_NE((VoiceInputPanelAnchor{10, 20}), (VoiceInputPanelAnchor{10, 20.000001}));
    EXPECT_EQ((VoiceInputPanelAnchor{10, 20}), (VoiceInputPanelAnchor{10, 20}));
}

// The expanded frame is pushed to 1140..1440, so its centre is 1290 while the anchor stays at
// 1420. The offset of 130 is that difference. It is zero without an anchor, or when the frame is
// centred on it.
TEST(VoicePanelGeometry, ContentFollowsTheAnchorWhenTheWindowIsPushed) {
    const VoiceInputPanelAnchor anchor{1420, 43};
    const QRectF frame = anchoredPanelFrame(P::expanded, laptop, anchor);
    EXPECT_DOUBLE_EQ(anchorContentOffset(anchor, frame), 1420 - 1290);
    EXPECT_DOUBLE_EQ(anchorContentOffset(std::nullopt, frame), 0);
    EXPECT_DOUBLE_EQ(anchorContentOffset(VoiceInputPanelAnchor{720, 43}, {672, 43, 96, 36}), 0);
}

// The radius is 18 up to a width of 96 and 24 from 300 on, and grows evenly between them: 198 is
// halfway, which gives 21.
TEST(VoicePanelGeometry, CornerRadius) {
    struct Case {
        double width, radius;
    } cases[] = {{36, 18}, {96, 18}, {198, 21}, {300, 24}, {400, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_DOUBLE_EQ(capsuleCornerRadius(c.width), c.radius);
    }
}

// Progress runs from 0 at a height of 36 to 1 at 186 and is clamped outside that range. At 111 it
// is 0.5: opacity is its square root, scale 0.96 + 0.04 * 0.5 = 0.98, and offset 8 * 0.5 = 4.
// Reduced motion keeps the fade but holds scale at 1 and offset at 0.
TEST(VoicePanelGeometry, RevealOfTheExpandedControls) {
    struct Case {
        double height;
        bool reduceMotion;
        double opacity, scale, offset;
    } cases[] = {
        {36, false, 0, 0.96, 8},
        {20, false, 0, 0.96, 8},
        {111, false, std::sqrt(0.5), 0.98, 4},
        {186, false, 1, 1, 0},
        {300, false, 1, 1, 0},
        {36, true, 0, 1, 0},
        {111, true, std::sqrt(0.5), 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << (c.reduceMotion ? " reduced" : ""));
        const ContentReveal reveal = contentReveal(c.height, c.reduceMotion);
        EXPECT_NEAR(reveal.opacity, c.opacity, 1e-12);
        EXPECT_NEAR(reveal.scale, c.scale, 1e-12);
        EXPECT_NEAR(reveal.offsetY, c.offset, 1e-12);
    }
}
