// The mock desktop scenery: their geometry rules (chrome corners, contact rows, bubbles against
// the edges), the empty bars, and that none of them is a control: no focus, clicks change
// nothing, and assistive tools skip all but the title bar and the bubbles.

#include "tutorial/MockDesktopScenery.h"
#include "tutorial/MockDesktopWindows.h"

#include "WorkbenchTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Accessibility support is normally switched on only when an assistive tool asks for it, so it is
// switched on here first. The interface belongs to Qt, and callers must not delete it.
QAccessibleInterface* accessible(QWidget* widget) {
    QAccessible::setActive(true);
    return QAccessible::queryAccessibleInterface(widget);
}

// Every pixel of the image except rows [skipTop, skipTop + skipRows) has `colour`.
bool onlyColour(const QImage& image, QColor colour, int skipTop, int skipRows) {
    // Compares exact values, alpha included. Coordinates are pixels of the image and not of the
    // widget, so in a picture taken at twice the size a skipped row is half a widget unit high.
    const QRgb expected = colour.rgba();
    for (int y = 0; y < image.height(); ++y) {
        if (y >= skipTop && y < skipTop + skipRows) {
            continue;
        }
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != expected) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

TEST(MockDesktopScenery, ChromeButtonCornersFollowTheRadiusRule) {
    struct Case {
        int size;
        bool circle;
        std::optional<qreal> radius;
    };
    // The expected radius is half the size but at most 9: 28 would give 14 and is held at 9, 12
    // gives 6, 18 gives just 9, and 17 gives 8.5, so halves are not rounded. A circle has no
    // corner radius at all.
    const Case cases[] = {
        {28, false, 9.0}, {12, false, 6.0}, {18, false, 9.0}, {17, false, 8.5}, {38, true, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.circle ? " circle" : " square"));
        EXPECT_EQ(OnboardingChromeButton::cornerRadius(c.size, c.circle), c.radius);
    }
}

TEST(MockDesktopScenery, EmptyBarsDrawOnlyTheirBackground) {
    ManualLook env;
    const MockDesktopColors& colors = MockDesktopColors::of(env.look);

    OnboardingMockActionBar empty(env.look, {});
    empty.resize(300, OnboardingMockActionBar::barHeight);
    EXPECT_TRUE(empty.buttons().empty());
    // At twice the size the hairline covers the top device pixel; the rest is the background.
    const QImage emptyImage = renderWidget(empty, Qt::magenta);
    // Leaves out row 0 alone. The magenta behind the widget would show through wherever the bar
    // painted nothing, and fail the check.
    EXPECT_TRUE(onlyColour(emptyImage, colors.controlBackground, 0, 1));
    EXPECT_NE(emptyImage.pixel(10, 0), colors.controlBackground.rgba()) << "the hairline along the top";

    OnboardingMockActionBar full(env.look, mailActionBarItems());
    full.resize(300, OnboardingMockActionBar::barHeight);
    // Shown so that the layout has placed the buttons before their positions are read.
    full.show();
    // Must stop the test on a mismatch, because back() and the loop below rely on the buttons
    // being there.
    ASSERT_EQ(full.buttons().size(), mailActionBarItems().size());
    EXPECT_FALSE(onlyColour(renderWidget(full, Qt::magenta), colors.controlBackground, 0, 1));
    // The symbols sit at the right end, in the list's order.
    EXPECT_EQ(full.buttons().back()->geometry().right(), 300 - 12 - 1);
    for (std::size_t i = 1; i < full.buttons().size(); ++i) {
        // QRect::right() is the last column inside the rectangle, one less than left plus width.
        // Hence the extra 1 here and in the check of the right end; the true gap is 4.
        EXPECT_EQ(full.buttons()[i]->x() - full.buttons()[i - 1]->geometry().right() - 1, 4);
        EXPECT_EQ(full.buttons()[i]->item(), mailActionBarItems()[i]);
    }

    // Equal items are kept, each its own button.
    OnboardingFloatingCapsuleActionBar twice(env.look, {{"bold", "bold"}, {"bold", "bold"}});
    EXPECT_EQ(twice.buttons().size(), 2u);
    OnboardingFloatingCapsuleActionBar emptyCapsule(env.look, {});
    emptyCapsule.adjustSize();
    EXPECT_EQ(emptyCapsule.capsuleRect().size(), QSize(16, 8)) << "only the capsule's margins";
}

// Checks the rectangles the row computes for a given width, so nothing needs to be shown or
// painted.
TEST(MockDesktopScenery, ContactRowCentresANameWithoutSubtitle) {
    ManualLook env;
    OnboardingChatContactRow alone(env.look, "M", "Maya", std::nullopt, Qt::magenta, false);
    OnboardingChatContactRow withSubtitle(env.look, "L", "Lena", QString("Active now"), Qt::blue, true);
    const QRectF avatar = alone.avatarRect();
    EXPECT_EQ(avatar.size(), QSizeF(30, 30));
    EXPECT_DOUBLE_EQ(avatar.center().y(), OnboardingChatContactRow::rowHeight / 2.0);

    const QRectF name = alone.nameRect(128);
    // Half a unit of tolerance leaves room for rounding in the text's height.
    EXPECT_NEAR(name.center().y(), avatar.center().y(), 0.5) << "the name alone beside the avatar's middle";
    EXPECT_TRUE(alone.subtitleRect(128).isNull());
    // QRectF::right() is the true edge, unlike that of QRect, so the gap of 8 needs no correction.
    EXPECT_DOUBLE_EQ(name.left(), avatar.right() + 8);

    const QRectF top = withSubtitle.nameRect(128);
    const QRectF bottom = withSubtitle.subtitleRect(128);
    EXPECT_LT(top.center().y(), avatar.center().y());
    EXPECT_DOUBLE_EQ(bottom.top(), top.bottom() + 1);
    // Takes the middle from the top of the name to the bottom of the subtitle, with the gap of 1
    // between them counted in.
    EXPECT_NEAR((top.top() + bottom.bottom()) / 2, avatar.center().y(), 0.5) << "the pair is centred";
}

TEST(MockDesktopScenery, BubblesHugTheirSideAndKeepTheOtherFree) {
    ManualLook env;
    const int width = 360;
    // An unknown key shows itself, so the key sets the message's length.
    const QString longKey = QString("a long message ").repeated(12);
    for (OnboardingChatBubbleKind kind :
         {OnboardingChatBubbleKind::outgoing, OnboardingChatBubbleKind::incoming}) {
        OnboardingChatBubble bubble(env.look, "Short", kind);
        const QRectF rect = bubble.bubbleRect(width);
        if (kind == OnboardingChatBubbleKind::outgoing) {
            EXPECT_DOUBLE_EQ(rect.right(), width) << "an outgoing message at the right edge";
        } else {
            EXPECT_DOUBLE_EQ(rect.left(), 0) << "an incoming message at the left edge";
        }
        // A short message takes only the width of its text and does not fill the room it could
        // have.
        EXPECT_LT(rect.width(), width / 2.0);
    }
    for (OnboardingChatBubbleKind kind :
         {OnboardingChatBubbleKind::outgoing, OnboardingChatBubbleKind::incoming}) {
        OnboardingChatBubble bubble(env.look, longKey, kind);
        const QRectF rect = bubble.bubbleRect(width);
        // The free side is the left one for outgoing messages and the right one for incoming.
        const qreal free = kind == OnboardingChatBubbleKind::outgoing ? rect.left() : width - rect.right();
        EXPECT_GE(free, OnboardingChatBubble::freeSpace + OnboardingChatBubble::spacing)
            << "room kept on the other side";
        const OnboardingChatBubble shortOne(env.look, "Short", kind);
        // A bubble of one line is measured for comparison, so the check does not depend on the
        // font's size.
        EXPECT_GT(rect.height(), 2 * shortOne.bubbleRect(width).height()) << "a long message wraps";
        // The height for layouts is rounded up to a whole number, so that the last line is not cut
        // off.
        EXPECT_EQ(bubble.heightForWidth(width), static_cast<int>(std::ceil(rect.height())));
        EXPECT_GT(bubble.heightForWidth(200), bubble.heightForWidth(width)) << "narrower, taller";
    }

    // The small corner is the bottom one on the sender's side.
    const QRectF box(0, 0, 100, 40);
    // The points lie close to the bottom corners of the 100 by 40 box. With round corners, a point
    // 1.5 in from both edges falls outside once the radius passes about 5.1, while the points on
    // the sender's side stay inside up to about 5.7. So the shape needs a small corner on one side
    // and a larger one on the other.
    const QPainterPath outgoing = OnboardingChatBubble::bubbleShape(box, OnboardingChatBubbleKind::outgoing);
    const QPainterPath incoming = OnboardingChatBubble::bubbleShape(box, OnboardingChatBubbleKind::incoming);
    EXPECT_TRUE(outgoing.contains(QPointF(99, 39 - 1.5)));
    EXPECT_FALSE(outgoing.contains(QPointF(1.5, 38.5)));
    EXPECT_TRUE(incoming.contains(QPointF(1, 38.5 - 1)));
    EXPECT_FALSE(incoming.contains(QPointF(98.5, 38.5)));
}

TEST(MockDesktopScenery, NothingIsAControlAndOnlyTitleBarAndBubblesAreSeen) {
    ManualLook env;
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* title = new OnboardingDesktopTitleBar(env.look, nullptr, nullptr, "New Message", &host);
    auto* bubble = new OnboardingChatBubble(env.look, "onboarding.tutorial.v2.task3.chat.bubble1",
                                            OnboardingChatBubbleKind::incoming, &host);
    // The pieces that assistive tools should skip. The title bar and the bubble are kept apart
    // because they must stay visible to those tools.
    std::vector<QWidget*> scenery = {
        new OnboardingTrafficLights(env.look, &host),
        new OnboardingChromeButton(env.look, "video", 28, false, &host),
        new OnboardingPrimaryCircleButton(env.look, "arrow.up", 38, &host),
        new OnboardingMockSearchField(env.look, &host),
        new ToolbarMockButton(env.look, {"bold", "bold"}, &host),
        new OnboardingMockActionBar(env.look, mailActionBarItems(), &host),
        new OnboardingFloatingCapsuleActionBar(env.look, notesCapsuleBarItems(), &host),
        new OnboardingChatContactRow(env.look, "A", "Alex", std::nullopt, Qt::red, false, &host),
    };
    // The one real control in the window. It holds the focus and a text, so a piece that took the
    // focus or the input would show up here.
    auto* editor = new QLineEdit(&host);
    layout->addWidget(title);
    layout->addWidget(bubble);
    for (QWidget* piece : scenery) {
        layout->addWidget(piece);
    }
    layout->addWidget(editor);
    host.show();
    QApplication::setActiveWindow(&host);
    // hasFocus() is true only in the active window, so without this wait the focus checks below
    // would fail for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    editor->setFocus();
    editor->setText("typed");

    std::vector<QWidget*> all = scenery;
    all.push_back(title);
    all.push_back(bubble);
    for (QWidget* piece : all) {
        SCOPED_TRACE(piece->metaObject()->className());
        EXPECT_EQ(piece->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(piece, Qt::LeftButton, {}, piece->rect().center());
        // Tried besides the single click because a double click reaches widgets as an event of its
        // own.
        QTest::mouseDClick(piece, Qt::LeftButton, {}, piece->rect().center());
        EXPECT_TRUE(editor->hasFocus()) << "a click takes no focus";
        EXPECT_EQ(editor->text(), "typed");
    }

    for (QWidget* piece : scenery) {
        SCOPED_TRACE(piece->metaObject()->className());
        QAccessibleInterface* face = accessible(piece);
        ASSERT_NE(face, nullptr);
        // Being marked invisible is what makes assistive tools pass over a piece; the widget
        // itself is still shown on the screen.
        EXPECT_TRUE(face->state().invisible);
        EXPECT_TRUE(face->text(QAccessible::Name).isEmpty());
    }
    EXPECT_FALSE(accessible(title)->state().invisible);
    EXPECT_EQ(accessible(title)->text(QAccessible::Name), "New Message");
    EXPECT_FALSE(accessible(bubble)->state().invisible);
    EXPECT_EQ(accessible(bubble)->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible(bubble)->text(QAccessible::Name), bubble->text());
    // An unknown key is shown as it is, so a missing translation would appear as text starting
    // with "onboarding.".
    EXPECT_FALSE(bubble->text().startsWith("onboarding.")) << "the key's text, not the key";
}
