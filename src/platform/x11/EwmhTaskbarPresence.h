#pragma once

#include "platform/TaskbarPresence.h"

struct _XDisplay;

namespace quorvane {

// _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER on our own windows. A mapped window
// is changed through the window manager (a _NET_WM_STATE client message to the root window);
// an unmapped one through its property, which the window manager reads when it maps it. Own
// display connection, main thread.
class EwmhTaskbarPresence final : public TaskbarPresence {
public:
    EwmhTaskbarPresence();
    ~EwmhTaskbarPresence() override;
    EwmhTaskbarPresence(const EwmhTaskbarPresence&) = delete;
    EwmhTaskbarPresence& operator=(const EwmhTaskbarPresence&) = delete;

    void setSkipsTaskbar(std::uint64_t windowID, bool skips) override;

private:
    _XDisplay* m_display = nullptr;
};

} // namespace quorvane
