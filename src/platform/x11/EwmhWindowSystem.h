#pragma once

#include "platform/WindowSystem.h"

struct _XDisplay;

namespace quorvane {

// The frontmost application from the window manager's _NET_ACTIVE_WINDOW (its _NET_WM_PID,
// WM_CLASS and _NET_WM_NAME); without a window manager, the owner of the input focus. Own
// display connection, main thread.
class EwmhWindowSystem final : public WindowSystem {
public:
    EwmhWindowSystem();
    ~EwmhWindowSystem() override;

    std::optional<FrontmostApplication> frontmostApplication() override;
    std::optional<std::int64_t> focusWindowProcessIdentifier() override;
    std::optional<QRect> activeWindowFrame() override;
    bool isProcessRunning(std::int64_t processIdentifier) override;
    // From the process's open files in /proc.
    bool holdsPseudoTerminal(std::int64_t processIdentifier) override;

private:
    std::optional<unsigned long> activeWindow();
    std::optional<std::int64_t> processOf(unsigned long window);
    _XDisplay* m_display = nullptr;
};

} // namespace quorvane
