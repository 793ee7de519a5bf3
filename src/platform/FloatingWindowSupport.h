#pragma once

// What the program's floating panels ask of the window system: stay on every desktop and above
// other windows (full-screen ones included) without ever taking the keyboard focus, be raised
// over each other, and say whether a panel really stands on the screen. Main thread only.
// Nothing throws: a window system that cannot do a request ignores it; `isVisibleOnActiveDesktop`
// then falls back to what the toolkit believes.
//
// Ownership: the implementation belongs to the composition root; panels hold a reference.

#include <QWindow>

namespace quorvane {

class FloatingWindowSupport {
public:
    virtual ~FloatingWindowSupport() = default;

    // Marks `window` (its native window must exist) as a floating panel: on every desktop,
    // above others, out of the taskbar and the pager. Call before every show: window managers
    // drop these marks when a window is hidden.
    virtual void prepareFloatingWindow(QWindow& window) = 0;
    // Puts `window` on top of the stacking order (after it has been shown).
    virtual void raise(QWindow& window) = 0;
    // Sends every pending request of this program to the server, then asks it whether `window`
    // is mapped, viewable and on the current desktop.
    virtual bool isVisibleOnActiveDesktop(QWindow& window) = 0;
    // Whether a compositing manager runs: translucent windows are possible only then.
    virtual bool hasCompositor() = 0;
};

// The toolkit's own view, for hosts without a window system to ask (offscreen rendering,
// tests): nothing to mark; visible means exposed; never a compositor.
class ToolkitFloatingWindowSupport final : public FloatingWindowSupport {
public:
    void prepareFloatingWindow(QWindow&) override {}
    void raise(QWindow& window) override { window.raise(); }
    bool isVisibleOnActiveDesktop(QWindow& window) override {
        return window.isVisible() && window.isExposed();
    }
    bool hasCompositor() override { return false; }
};

} // namespace quorvane
