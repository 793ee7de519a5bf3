// The floating value label window: sizes, placement, one window reused, and a window that
// neither takes clicks nor the focus.
#include "panel/ui/SliderValueLabelPanel.h"

#include "ComponentTestSupport.h"
#include "ui/PanelFont.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <cmath>

using namespace quorvane;

// Checks the label window's flags, size, placement and outline, mostly by showing texts and
// reading the resulting widget geometry. The panel makes its window hidden at construction and
// reuses it for later shows, whether they come through show or as events through handle. The
// view's static sizeFor gives a fractional size from text and scale, and the window takes that
// size rounded up to whole pixels. Without a compositor, a mask and opaque painting take the place
// of translucency.
TEST(SliderValueLabelPanelTest, WindowIsClickThroughAndNeverTakesTheFocus) {
    test::ComponentEnvironment env;
    SliderValueLabelPanel panel(env.look);
    QWidget* window = panel.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    const Qt::WindowFlags flags = window->windowFlags();
    for (const auto& [flag, name] : std::vector<std::pair<Qt::WindowType, const char*>>{
             {Qt::WindowTransparentForInput, "transparent for input"},
             {Qt::WindowDoesNotAcceptFocus, "does not accept focus"},
             {Qt::FramelessWindowHint, "frameless"},
             {Qt::NoDropShadowWindowHint, "no shadow"},
             {Qt::WindowStaysOnTopHint, "stays on top"},
             {Qt::BypassWindowManagerHint, "bypasses the window manager"}}) {
        SCOPED_TRACE(name);
        // The flags are tested one by one under their own trace, so a failure names the flag that
        // is missing rather than a combined number.
        EXPECT_TRUE(flags.testFlag(flag));
    }
    EXPECT_EQ(window->windowType(), Qt::Tool);
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(panel.view()->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(window->isVisible()); // made hidden

    panel.show("Short", QPointF(400, 300), 1.0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(QApplication::activeWindow(), window);
    // No other widget is shown in this test, so a focus widget could only come from the label
    // itself.
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST(SliderValueLabelPanelTest, SizeFollowsTheTextAndScale) {
    struct Case {
        QString text;
        qreal scale;
    };
    const std::vector<Case> cases = {
        {"Short", 1.0}, {"", 1.0}, {"", 0.75}, {"Very professional", 0.75}, {"A", 1.125}, {"Friendly", 0.375},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.toStdString() << " at " << c.scale);
        // The text width is rounded up before the padding is added, so a fractional advance can't
        // leave the text short of room.
        const qreal textWidth = std::ceil(QFontMetricsF(panelFont(17 * c.scale)).horizontalAdvance(c.text));
        const QSizeF size = SliderValueLabelView::sizeFor(c.text, c.scale);
        EXPECT_DOUBLE_EQ(size.height(), 38 * c.scale);
        // The padding is 28 at scale 1 and the width doesn't drop below the height. An empty text
        // at 0.75 would give 21, so 28.5 wins and the label is a circle.
        EXPECT_DOUBLE_EQ(size.width(), std::max(38 * c.scale, 28 * c.scale + textWidth));
    }
    // An empty text gives a round label; at 0.75 the text is 12.75 points.
    EXPECT_EQ(SliderValueLabelView::sizeFor("", 1.0), QSizeF(38, 38));
    // Points times 96 / 72 gives pixels at 96 dots per inch, the unit in which panelFont takes its
    // size.
    EXPECT_DOUBLE_EQ(panelFont(17 * 0.75).pointSizeF() * 96.0 / 72.0, 12.75);
}

TEST(SliderValueLabelPanelTest, ShowCentresTheOneWindowAndHideKeepsItForLater) {
    test::ComponentEnvironment env;
    SliderValueLabelPanel panel(env.look);
    QWidget* window = panel.window();
    panel.show("Short", QPointF(400, 300), 1.0);
    const QSizeF size = SliderValueLabelView::sizeFor("Short", 1.0);
    EXPECT_EQ(window->height(), 38);
    EXPECT_EQ(window->width(), static_cast<int>(std::ceil(size.width())));
    // QRect::center works in whole pixels and lands half a pixel low for an even size: 38 rows
    // from 281 to 318 give 299, though their middle is 300. The added 0.5 makes up for that and
    // the tolerance covers rounding.
    EXPECT_NEAR(window->geometry().center().x() + 0.5, 400, 1.0);
    EXPECT_NEAR(window->geometry().center().y() + 0.5, 300, 1.0);

    panel.handle(SliderValueLabelEvent::show("Much longer label", QPointF(500, 200), 0.75));
    EXPECT_EQ(panel.window(), window);
    EXPECT_EQ(panel.view()->text(), "Much longer label");
    EXPECT_EQ(window->height(), 29); // 28.5 rounded up to whole pixels
    EXPECT_NEAR(window->geometry().center().x() + 0.5, 500, 1.0);
    EXPECT_GT(window->width(), 38);

    panel.handle(SliderValueLabelEvent::hide());
    EXPECT_FALSE(window->isVisible());
    // Showing after a hide must bring back the same window at the new size, with nothing kept from
    // the longer text before.
    panel.show("", QPointF(100, 100), 1.0);
    EXPECT_EQ(panel.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(38, 38));
}

TEST(SliderValueLabelPanelTest, EventsCompareByContent) {
    EXPECT_EQ(SliderValueLabelEvent::show("A", {1, 2}, 1), SliderValueLabelEvent::show("A", {1, 2}, 1));
    EXPECT_NE(SliderValueLabelEvent::show("A", {1, 2}, 1), SliderValueLabelEvent::show("B", {1, 2}, 1));
    EXPECT_NE(SliderValueLabelEvent::show("A", {1, 2}, 1), SliderValueLabelEvent::show("A", {1, 3}, 1));
    EXPECT_NE(SliderValueLabelEvent::show("A", {1, 2}, 1), SliderValueLabelEvent::show("A", {1, 2}, 0.75));
    // A show with an empty text at the origin is still a show; equality has to tell the kinds
    // apart before it looks at the content.
    EXPECT_NE(SliderValueLabelEvent::show("", {}, 1), SliderValueLabelEvent::hide());
    EXPECT_EQ(SliderValueLabelEvent::hide(), SliderValueLabelEvent::hide());
}

TEST(SliderValueLabelPanelTest, WithoutACompositorTheWindowIsCutToTheCapsuleAndOpaque) {
    test::ComponentEnvironment env;
    // The second argument turns translucency off, so the rounded ends have to come from a window
    // mask.
    SliderValueLabelPanel panel(env.look, false);
    EXPECT_FALSE(panel.window()->testAttribute(Qt::WA_TranslucentBackground));
    panel.show("Longer", QPointF(300, 300), 1.0);
    const QRegion mask = panel.window()->mask();
    const QRect frame(QPoint(0, 0), panel.window()->size());
    EXPECT_FALSE(mask.contains(QPoint(0, 0))); // corner cut away
    EXPECT_TRUE(mask.contains(frame.center()));
    EXPECT_TRUE(mask.contains(QPoint(frame.width() / 2, 1))); // the straight edge stays
    // Every pixel of the capsule is opaque.
    QImage image(panel.view()->size(), QImage::Format_ARGB32);
    // Starting from a transparent image means that a pixel the view leaves unpainted reads as
    // alpha 0 and fails the checks below.
    image.fill(Qt::transparent);
    panel.view()->render(&image);
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, 3)), 255);
}
