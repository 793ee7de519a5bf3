#pragma once

// The start-up steps that reach outside the process, switched off together in the unit-test
// mode (all false there, all true otherwise). Values; any thread.

#include "shared/ApplicationRuntimeMode.h"

namespace quorvane {

struct AppLaunchFlags {
    bool services = false;               // analytics, history pruning, "app_opened", analytics flush
    bool standardHotKeyDefaults = false; // the hot keys' standard settings instead of a test suite
    bool wiring = false;                 // panels, callbacks, reopening, URL handling, the instance channel
    bool restoreDockVisibility = false;  // the stored task-bar presence at launch
    bool statusItem = false;             // the tray icon
    bool launchGuidance = false;         // the automatic window request at start

    static AppLaunchFlags forMode(ApplicationRuntimeMode mode);
};

// What an opened URL is to the program.
enum class IncomingURLKind { authCallback, ignored };

// The browser's sign-in callback: an address isWebAuthCallbackAddress() takes
// ("quorvane://auth/apple/callback" exactly as the session's parser reads it, letter case
// included); query and fragment are the session's to read. Anything else is ignored.
IncomingURLKind classifyIncomingURL(const QString& rawURL);

} // namespace quorvane
