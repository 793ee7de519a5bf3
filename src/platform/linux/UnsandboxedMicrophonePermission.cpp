/*
 * Answers the permission request with true, without suspending or asking anyone.
 */
#include "platform/linux/UnsandboxedMicrophonePermission.h"

namespace quorvane {

QCoro::Task<bool> UnsandboxedMicrophonePermission::requestAccess() {
    co_return true;
}

} // namespace quorvane
