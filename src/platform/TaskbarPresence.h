#pragma once

#include <cstdint>

namespace quorvane {

// Whether one of the program's own top-level windows shows in the desktop's task bar (and in
// the window switcher). The program normally lives in the tray only; the user may ask for its
// windows to show in the task bar as well. Main thread; a window the desktop cannot reach is
// skipped quietly (nothing throws).
class TaskbarPresence {
public:
    virtual ~TaskbarPresence() = default;
    // `windowID` is the native id of a top-level window of this process (QWindow::winId()).
    // Takes effect whether or not the window is mapped at the moment.
    virtual void setSkipsTaskbar(std::uint64_t windowID, bool skips) = 0;
};

// Changes nothing: the unit-test mode and desktops without a window manager.
class InertTaskbarPresence final : public TaskbarPresence {
public:
    void setSkipsTaskbar(std::uint64_t, bool) override {}
};

} // namespace quorvane
