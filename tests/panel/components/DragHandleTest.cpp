// The drag handle moves its window by the pointer's travel; its two calls always pair up.
#include "panel/ui/PanelDragHandle.h"

#include "ComponentTestSupport.h"

#include <QPushButton>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

struct PanelFixture {
    QWidget panel{nullptr, Qt::Tool | Qt::FramelessWindowHint};
    std::vector<std::string> calls;
    PanelDragHandle* handle;
    QPushButton* button;
    int clicks = 0;

    PanelFixture() {
        panel.setGeometry(200, 200, 300, 192);
        handle = new PanelDragHandle([this] { calls.push_back("began"); },
                                     [this] { calls.push_back("ended"); }, &panel);
        handle->setGeometry(panel.rect());
        button = new QPushButton("Apply", &panel);
        button->setGeometry(100, 140, 100, 30);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        panel.show();
    }
};

} // namespace

TEST(DragHandleTest, PressAndReleaseWithoutMovementPairsTheCallsAndLeavesTheWindow) {
    PanelFixture f;
    const QPoint before = f.panel.pos();
    test::press(f.handle, QPointF(20, 20));
    test::release(f.handle, QPointF(20, 20));
    EXPECT_EQ(f.calls, (std::vector<std::string>{"began", "ended"}));
    EXPECT_EQ(f.panel.pos(), before);
}

TEST(DragHandleTest, DragMovesTheWindowByThePointerTravel) {
    PanelFixture f;
    const QPoint before = f.panel.pos();
    test::press(f.handle, QPointF(20, 20));
    test::moveHeld(f.handle, QPointF(50, 10));
    // The window moved under the pointer: the next position is in its new coordinates.
    test::moveHeld(f.handle, QPointF(20 + 60, 20 + 35) - QPointF(30, -10));
    // Released where the last move left the pointer: at the grab point of the moved window.
    test::release(f.handle, QPointF(20, 20));
    EXPECT_EQ(f.panel.pos(), before + QPoint(60, 35));
    EXPECT_EQ(f.calls, (std::vector<std::string>{"began", "ended"}));
}

// The window system confirms moves late: the confirmation of an earlier step, landing after the
// last move, puts the widget back there for a moment. The end of the drag still reads where the
// pointer left the window.
TEST(DragHandleTest, TheDropPlacesTheWindowWhereThePointerLeftIt) {
    PanelFixture f;
    QPoint atEnd;
    f.handle->setHandlers([] {}, [&] { atEnd = f.panel.pos(); });
    const QPoint before = f.panel.pos();
    test::press(f.handle, QPointF(20, 20));
    test::moveHeld(f.handle, QPointF(80, 55));
    ASSERT_EQ(f.panel.pos(), before + QPoint(60, 35));
    f.panel.move(before + QPoint(10, 5)); // the late confirmation of an earlier step
    const QPoint pointer = before + QPoint(20, 20) + QPoint(60, 35);
    test::release(f.handle, QPointF(f.handle->mapFromGlobal(pointer)));
    EXPECT_EQ(atEnd, before + QPoint(60, 35));
}

TEST(DragHandleTest, AControlAboveTheHandleKeepsItsClick) {
    PanelFixture f;
    test::press(f.button, QPointF(10, 10));
    test::release(f.button, QPointF(10, 10));
    EXPECT_EQ(f.clicks, 1);
    EXPECT_TRUE(f.calls.empty());
}

TEST(DragHandleTest, HandleOutsideAPanelCallsBothAndMovesNothing) {
    std::vector<std::string> calls;
    PanelDragHandle handle([&] { calls.push_back("began"); }, [&] { calls.push_back("ended"); });
    handle.setGeometry(100, 100, 50, 50);
    handle.show();
    const QPoint before = handle.pos();
    test::press(&handle, QPointF(5, 5));
    test::moveHeld(&handle, QPointF(40, 40));
    test::release(&handle, QPointF(40, 40));
    EXPECT_EQ(handle.pos(), before);
    EXPECT_EQ(calls, (std::vector<std::string>{"began", "ended"}));
}

TEST(DragHandleTest, HidingThePanelMidDragEndsThePair) {
    PanelFixture f;
    test::press(f.handle, QPointF(20, 20));
    f.panel.hide();
    EXPECT_EQ(f.calls, (std::vector<std::string>{"began", "ended"}));
    test::release(f.handle, QPointF(20, 20));
    EXPECT_EQ(f.calls.size(), 2u);
}
