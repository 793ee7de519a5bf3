#pragma once

// Whether this program may record the microphone. Desktop sessions outside a sandbox have no
// such permission (the answer is always "granted"); the interface keeps the refused path of the
// recorder reachable, and a sandboxed build could ask its portal here.
// Main thread; never throws. Owned by the composition root.

#include <QCoroTask>

namespace quorvane {

class MicrophonePermission {
public:
    virtual ~MicrophonePermission() = default;
    // Asks when the answer is not known yet (a prompt the user answers); true when recording is
    // allowed.
    virtual QCoro::Task<bool> requestAccess() = 0;
};

} // namespace quorvane
