/*
 * Turns the runtime mode into start-up switches that are all equal, and sorts an opened URL into
 * sign-in callback or ignored.
 */
#include "AppLaunchFlags.h"

#include "session/WebAuthCallback.h"

namespace quorvane {

AppLaunchFlags AppLaunchFlags::forMode(ApplicationRuntimeMode mode) {
    const bool on = mode != ApplicationRuntimeMode::unitTest;
    return {on, on, on, on, on, on};
}

IncomingURLKind classifyIncomingURL(const QString& rawURL) {
    return isWebAuthCallbackAddress(rawURL) ? IncomingURLKind::authCallback : IncomingURLKind::ignored;
}

} // namespace quorvane
