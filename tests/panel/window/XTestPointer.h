#pragma once

#include <QPoint>
#include <memory>
#include <vector>

// Pointer input and window facts for desktop tests, each on a display connection of its own.
namespace quorvane::test::x11 {

// Moves the pointer and presses buttons through XTest; the server has handled each step
// before the call returns.
class XTestPointer {
public:
    XTestPointer();
    ~XTestPointer();
    bool isOpen() const;
    bool moveTo(QPoint screen);
    bool press(unsigned button = 1);
    bool release(unsigned button = 1);
    bool click(QPoint screen, unsigned button = 1);
    // Press at `from`, move in `steps` even steps to `to`, release there.
    bool drag(QPoint from, QPoint to, int steps = 10);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// What the X server says about focus and windows.
class WindowFacts {
public:
    WindowFacts();
    ~WindowFacts();
    // XGetInputFocus.
    unsigned long inputFocus();
    // _NET_ACTIVE_WINDOW of the root window (0 when absent).
    unsigned long activeWindow();
    // _NET_CLIENT_LIST_STACKING, bottom to top.
    std::vector<unsigned long> stacking();
    // Where the window's top-level (its window manager frame, or itself when unmanaged) stands
    // among the root window's children, 0 at the bottom; -1 when unknown.
    int rootStackingIndex(unsigned long window);
    // Whether another client holds the pointer (a grab of our own fails as already grabbed).
    bool isPointerHeldByAnother();
    // The same for the keyboard.
    bool isKeyboardHeldByAnother();
    // Asks the window manager to show desktop `index` (a pager's request) and waits for it.
    bool switchToDesktop(unsigned long index);
    // Asks the window manager to make `window` full-screen (or not).
    void setFullScreen(unsigned long window, bool fullScreen);
    // Asks the window manager to move `window`'s frame to `topLeft` on the screen (a pager's
    // request); the move happens when the window manager gets to it.
    void moveWindow(unsigned long window, QPoint topLeft);
    // Whether the window is mapped and viewable.
    bool isViewable(unsigned long window);
    // The window's top-left corner on the screen.
    QPoint screenPosition(unsigned long window);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace quorvane::test::x11
