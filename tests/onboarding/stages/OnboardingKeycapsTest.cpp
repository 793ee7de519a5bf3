/*
 * Tests the keycap drawing used in onboarding: how a hot key's display text is split into caps,
 * how the caps are sized and spaced, and how a pressed cap looks. The splitting is a plain
 * function checked with a table of texts. Sizes are read from the cap rectangles, and the pressed
 * look from single pixels of rendered images, since it cannot be read from any property used here.
 */
#include "StagesTestSupport.h"

#include "onboarding/OnboardingKeycaps.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(OnboardingKeycaps, DisplayTextSplitsIntoOneCapPerKey) {
    struct Case {
        QString text;
        QStringList caps;
    };
    // An empty text still gives one empty cap, so the result is never an empty list. Two
    // separators in a row likewise keep the empty name between them, which is why the last text
    // gives four caps and not three.
    const Case cases[] = {
        {QStringLiteral("Right Ctrl + K"), {QStringLiteral("Right Ctrl"), QStringLiteral("K")}},
        {QStringLiteral("Ctrl + Shift + Space"),
         {QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("Space")}},
        {QStringLiteral("Right Ctrl"), {QStringLiteral("Right Ctrl")}},
        {QStringLiteral("F5"), {QStringLiteral("F5")}},
        {QString(), {QString()}},
        // Only " + " separates: a plus key or a plus without spaces stays a name.
        {QStringLiteral("Ctrl + +"), {QStringLiteral("Ctrl"), QStringLiteral("+")}},
        {QStringLiteral("Ctrl+K"), {QStringLiteral("Ctrl+K")}},
        {QStringLiteral("Alt + Shift +  + K"),
         {QStringLiteral("Alt"), QStringLiteral("Shift"), QStringLiteral(""), QStringLiteral("K")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(onboardingKeycapLabels(c.text), c.caps);
    }
}

TEST(OnboardingKeycaps, CapsKeepTheirIdealSizeAndGrowWithTheirName) {
    test::StageLook look;
    OnboardingKeycaps small(look.look, QStringLiteral("Ctrl + Shift + K"));
    EXPECT_EQ(small.accessibleName(), QStringLiteral("Ctrl + Shift + K"));
    const auto caps = small.capRects();
    ASSERT_EQ(caps.size(), 3);
    for (qsizetype i = 0; i < caps.size(); ++i) {
        EXPECT_GE(caps[i].width(), 26);
        EXPECT_GE(caps[i].height(), 24);
        if (i > 0) {
            // Each cap starts where the one before it ends plus the gap: if the first ended at 40,
            // the second would start at 45.
            EXPECT_DOUBLE_EQ(caps[i].left(), caps[i - 1].right() + 5) << "5 points apart, in order";
        }
    }
    EXPECT_GT(caps[1].width(), caps[2].width()) << "a longer name widens its cap";
    EXPECT_DOUBLE_EQ(caps[2].width(), 26) << "one letter keeps the minimum width";
    // Widths can be fractional while a size hint is whole, so the right edge is rounded up;
    // truncating it would cut off part of the last cap.
    EXPECT_EQ(small.sizeHint().width(), static_cast<int>(std::ceil(caps.last().right())));

    // In the large style 64 is a minimum width, like 26 in the small one: one letter gives a
    // square cap and a longer name widens it.
    OnboardingKeycaps large(look.look, QStringLiteral("K"), true, true);
    ASSERT_EQ(large.capRects().size(), 1);
    EXPECT_DOUBLE_EQ(large.capRects()[0].width(), 64);
    EXPECT_DOUBLE_EQ(large.capRects()[0].height(), 64);
    OnboardingKeycaps wide(look.look, QStringLiteral("Right Ctrl"), false, true);
    EXPECT_GT(wide.capRects()[0].width(), 64);
}

TEST(OnboardingKeycaps, PressedCapsSitLowerWithAFainterShadow) {
    test::StageLook look;
    OnboardingKeycaps caps(look.look, QStringLiteral("K"), false, true);
    caps.resize(caps.sizeHint());
    auto draw = [&] {
        QImage image(caps.size(), QImage::Format_ARGB32_Premultiplied);
        // A known background lets a row that the cap leaves uncovered be recognised by its exact
        // colour.
        image.fill(QColor(250, 250, 250));
        caps.render(&image);
        return image;
    };
    const QImage raised = draw();
    caps.setPressed(true);
    const QImage pressed = draw();
    caps.setPressed(false);
    // Compares the whole image, so any trace left by the pressed state would show.
    EXPECT_EQ(draw(), raised) << "releasing restores the raised look";
    const int middle = caps.width() / 2;
    const int bottom = static_cast<int>(caps.capRects()[0].bottom());
    // Raised: the shadow shows 1.5 points under the cap; pressed: the cap covers that row
    // (1 point lower), and its shadow is fainter.
    EXPECT_LT(qGray(raised.pixel(middle, bottom)), 230);
    // Higher grey means lighter: the cap's white now covers the row that held the dark shadow.
    EXPECT_GT(qGray(pressed.pixel(middle, bottom)), qGray(raised.pixel(middle, bottom)));
    // The top row: the raised cap's edge, the pressed cap's window background.
    EXPECT_EQ(pressed.pixelColor(middle, 0), QColor(250, 250, 250));
    EXPECT_NE(raised.pixelColor(middle, 0), QColor(250, 250, 250));
    // The pressed fill is tinted with the accent: bluer than the raised white.
    const QColor raisedFill = raised.pixelColor(8, 32);
    const QColor pressedFill = pressed.pixelColor(8, 32);
    // Blue minus red measures the tint independently of brightness: pure white gives 255 - 255 =
    // 0, and a bluish fill gives more.
    EXPECT_GT(pressedFill.blue() - pressedFill.red(), raisedFill.blue() - raisedFill.red());
}

} // namespace
} // namespace quorvane
