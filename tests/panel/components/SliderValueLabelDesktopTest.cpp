// The value label window on a real X server with a window manager: a click on the label
// reaches the window below it, the label is stacked above that window, and showing and moving
// it leaves the input focus where it was.
#include "panel/ui/SliderValueLabelPanel.h"

#include "ComponentTestSupport.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace quorvane;

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// The child of the root window that holds `window` (its frame when the window manager
// reparented it, else the window itself).
Window topLevelOf(Display* display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    for (Window current = window;;) {
        if (!XQueryTree(display, current, &root, &parent, &children, &count)) {
            return 0;
        }
        if (children) {
            XFree(children);
        }
        if (parent == root || parent == 0) {
            return current;
        }
        current = parent;
    }
}

int stackingIndex(Display* display, Window topLevel) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        return -1;
    }
    int index = -1;
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == topLevel) {
            index = static_cast<int>(i);
        }
    }
    XFree(children);
    return index;
}

Window inputFocus(Display* display) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

class ClickRecorder final : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

} // namespace

TEST(SliderValueLabelDesktopTest, LabelLetsClicksThroughStaysAboveAndKeepsTheFocus) {
    QUORVANE_SKIP_WITHOUT(.display = true);
    DisplayHandle display(XOpenDisplay(nullptr));
    ASSERT_TRUE(display);

    ClickRecorder below;
    below.setWindowTitle("below the label");
    below.setGeometry(400, 300, 240, 160);
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
    below.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &below; }));
    const Window focusBefore = inputFocus(display.get());

    test::ComponentEnvironment env;
    SliderValueLabelPanel label(env.look);
    const QPointF centre = below.geometry().center();
    label.show("Same length", centre + QPointF(-30, 0), 1.0);
    label.show("Longer", centre, 1.0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(label.window()));
    test::spin(std::chrono::milliseconds(200));
    XSync(display.get(), False);

    EXPECT_EQ(inputFocus(display.get()), focusBefore);
    EXPECT_NE(QApplication::activeWindow(), label.window());
    const Window labelTop = topLevelOf(display.get(), static_cast<Window>(label.window()->winId()));
    const Window belowTop = topLevelOf(display.get(), static_cast<Window>(below.winId()));
    EXPECT_GT(stackingIndex(display.get(), labelTop), stackingIndex(display.get(), belowTop));

    // A click right on the label's text lands in the window below.
    const QPoint target = label.window()->geometry().center();
    XTestFakeMotionEvent(display.get(), -1, target.x(), target.y(), 0);
    XTestFakeButtonEvent(display.get(), 1, True, 0);
    XTestFakeButtonEvent(display.get(), 1, False, 0);
    XSync(display.get(), False);
    EXPECT_TRUE(test::waitUntil([&] { return below.presses == 1; }));

    label.hide();
    EXPECT_FALSE(label.window()->isVisible());
}
