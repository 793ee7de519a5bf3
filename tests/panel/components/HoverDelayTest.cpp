// The hover delay on the fake clock, and the tooltip bubble's size.
#include "panel/ui/PanelHoverDelayTracker.h"
#include "panel/ui/PanelTooltipBubble.h"

#include "ComponentTestSupport.h"

#include <QEnterEvent>
#include <QHoverEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Drives a hover tracker with hand-made events and a fake clock, and records what it reports: a
// point once the pointer has stayed for the delay, or nullopt when it leaves. Time passes only
// through env.advance(), which also delivers the frame on which the tracker can notice that the
// delay has run out. Events are sent directly to the target, so the real cursor plays no part,
// except in the last test, which moves a pointer over a shown window. The bubble's tests need no
// events; they compare sizes for different texts.
struct HoverFixture {
    // Declared first and so destroyed last: the tracker works with this environment's ticker,
    // which has to outlive the target.
    test::ComponentEnvironment env;
    QWidget target;
    std::vector<std::optional<QPointF>> reports;
    PanelHoverDelayTracker* tracker;

    HoverFixture() {
        target.resize(48, 40);
        tracker =
            new PanelHoverDelayTracker(env.look.ticker(), &target, 0.5,
                                       [this](std::optional<QPointF> anchor) { reports.push_back(anchor); });
        target.show();
    }

    // Sends the enter event and the hover event as a pair, as Qt does for a widget with hover
    // tracking; the tracker must treat both as one arrival.
    void enter(QPointF at) {
        QEnterEvent enterEvent(at, target.mapToGlobal(at), target.mapToGlobal(at));
        QApplication::sendEvent(&target, &enterEvent);
        QHoverEvent hover(QEvent::HoverEnter, at, target.mapToGlobal(at), QPointF(-1, -1));
        QApplication::sendEvent(&target, &hover);
    }
    void move(QPointF to) {
        QHoverEvent hover(QEvent::HoverMove, to, target.mapToGlobal(to), QPointF());
        QApplication::sendEvent(&target, &hover);
    }
    void leave() {
        QEvent leaveEvent(QEvent::Leave);
        QApplication::sendEvent(&target, &leaveEvent);
        QHoverEvent hover(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF());
        QApplication::sendEvent(&target, &hover);
    }
};

} // namespace

// The anchor is measured from the target's top right corner: on the 48 wide target, x = 43 gives
// 48 - 43 = 5. The entry point would have given (38, 30), so the move updates the anchor. It does
// not restart the delay: the report comes 0.3 + 0.19 + 0.01 = 0.5 s after entering.
TEST(HoverDelayTest, AnchorIsWhereThePointerRestsWhenTheDelayRunsOut) {
    HoverFixture f;
    f.enter(QPointF(10, 30));
    f.env.advance(0.3);
    f.move(QPointF(43, 8)); // 5 from the right edge, 8 below the top
    f.env.advance(0.19);
    EXPECT_TRUE(f.reports.empty());
    f.env.advance(0.01);
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0], QPointF(5, 8));
    // Moving afterwards does not move the anchor.
    f.move(QPointF(20, 20));
    f.env.advance(1.0);
    EXPECT_EQ(f.reports.size(), 1u);
    f.leave();
    ASSERT_EQ(f.reports.size(), 2u); // one "none" for the pair of leave events
    EXPECT_EQ(f.reports[1], std::nullopt);
}

// The none is reported even though no anchor came before it, so a receiver must accept it at any
// time. The further second shows that the cancelled delay does not fire later.
TEST(HoverDelayTest, LeavingBeforeTheDelayReportsOnlyNone) {
    HoverFixture f;
    f.enter(QPointF(10, 10));
    f.env.advance(0.4);
    f.leave();
    f.env.advance(1.0);
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0], std::nullopt);
    EXPECT_FALSE(f.tracker->isPending());
}

TEST(HoverDelayTest, ReenteringRestartsTheDelay) {
    HoverFixture f;
    f.enter(QPointF(10, 10));
    f.env.advance(0.4);
    f.leave();
    f.enter(QPointF(12, 12));
    f.env.advance(0.4);
    // By now 0.8 s have passed since the first entry. A delay that kept running through the leave
    // would already have reported an anchor.
    EXPECT_EQ(f.reports.size(), 1u); // only the none of the first leave
    f.env.advance(0.1);
    ASSERT_EQ(f.reports.size(), 2u);
    // 48 - 12 = 36 from the right edge, taken from the second entry point and not the first.
    EXPECT_EQ(f.reports[1], QPointF(36, 12));
}

// Unlike leaving, hiding the target ends the wait without even a none.
TEST(HoverDelayTest, TargetHiddenBeforeTheDelayReportsNothing) {
    HoverFixture f;
    f.enter(QPointF(10, 10));
    f.env.advance(0.2);
    f.target.hide();
    f.env.advance(1.0);
    EXPECT_TRUE(f.reports.empty());
}

// The tracker must watch the button's events without consuming them, or the press and release
// would not add up to a click.
TEST(HoverDelayTest, ClicksStillReachTheControl) {
    test::ComponentEnvironment env;
    QPushButton button("Reset");
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    new PanelHoverDelayTracker(env.look.ticker(), &button, 0.5, [](std::optional<QPointF>) {});
    button.resize(48, 40);
    button.show();
    test::press(&button, QPointF(20, 20));
    test::release(&button, QPointF(20, 20));
    EXPECT_EQ(clicks, 1);
}

TEST(TooltipBubbleTest, GrowsToFitTheWholeTextOnOneLine) {
    test::ComponentEnvironment env;
    PanelTooltipBubble shortBubble(env.look, "Reset", 0.75);
    PanelTooltipBubble longBubble(env.look, "Reset every slider and the target language to their defaults",
                                  0.75);
    // The long text makes the bubble more than four times as wide at the same height, which rules
    // out wrapping.
    EXPECT_GT(longBubble.sizeHint().width(), shortBubble.sizeHint().width() * 4);
    EXPECT_EQ(longBubble.sizeHint().height(), shortBubble.sizeHint().height());
    EXPECT_TRUE(longBubble.testAttribute(Qt::WA_TransparentForMouseEvents));
    // Made empty (as the panels make it, hidden), it takes the size of its text once given one.
    PanelTooltipBubble later(env.look, QString(), 0.75);
    later.setText(QStringLiteral("Reset"));
    EXPECT_EQ(later.size(), shortBubble.size());
    EXPECT_EQ(later.size(), shortBubble.sizeHint());
    // Padding 10s on each side around the text.
    const QSizeF empty = PanelTooltipBubble::sizeFor("", 1.0);
    // With no text only the padding is left: 10 + 10 at scale 1.
    EXPECT_DOUBLE_EQ(empty.width(), 20.0);
    // Markup is text: "<b>" adds width like any other characters.
    EXPECT_GT(PanelTooltipBubble::sizeFor("<b>x</b>", 1.0).width(),
              PanelTooltipBubble::sizeFor("x", 1.0).width() + 10);
}

// Qt does not deliver mouse events to a disabled widget in the usual way, so this test lets Qt
// route real moves instead of sending events to the button itself.
TEST(HoverDelayTest, ADisabledControlStillShowsItsTooltipFromRealPointerMoves) {
    test::ComponentEnvironment env;
    QWidget window;
    window.resize(200, 120);
    auto* button = new QPushButton("Reset", &window);
    button->setGeometry(100, 40, 48, 40);
    button->setEnabled(false);
    std::vector<std::optional<QPointF>> reports;
    new PanelHoverDelayTracker(env.look.ticker(), button, 0.5,
                               [&](std::optional<QPointF> anchor) { reports.push_back(anchor); });
    window.show();
    // Pointer moves are only dependable once the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Starts outside the button, which covers x 100-148 and y 40-80, so that the next move crosses
    // its edge and counts as entering.
    QTest::mouseMove(&window, QPoint(20, 20));
    QTest::mouseMove(&window, QPoint(110, 70));
    env.advance(0.3);
    QTest::mouseMove(&window, QPoint(130, 50)); // over the button: 18 from its right edge, 10 down
    env.advance(0.2);
    ASSERT_EQ(reports.size(), 1u);
    // (130, 50) in the window is (30, 10) in the button, and 48 - 30 = 18.
    EXPECT_EQ(reports[0], QPointF(18, 10));
    QTest::mouseMove(&window, QPoint(20, 20));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], std::nullopt);
}
