#pragma once

// The microphone permission of a program that runs outside a sandbox: a desktop session has
// no such permission, so recording is always allowed. Main thread; never fails.

#include "platform/MicrophonePermission.h"

namespace quorvane {

class UnsandboxedMicrophonePermission final : public MicrophonePermission {
public:
    QCoro::Task<bool> requestAccess() override;
};

} // namespace quorvane
