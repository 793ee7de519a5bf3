#pragma once

#include <QProcessEnvironment>

namespace quorvane {

// Whether this process hosts the program's unit tests. In that mode the program keeps its hands
// off the user's data: an isolated settings database, credentials in memory, no start-up wiring.
enum class ApplicationRuntimeMode { normal, unitTest };

// The mode of this process, worked out from its environment on first use (safely from any
// thread) and unchanged afterwards, whatever later happens to the environment.
ApplicationRuntimeMode currentApplicationRuntimeMode();

// The rule itself: "QUORVANE_MAC_UNIT_TEST_MODE" exactly "1" and "XCTestBundlePath" non-empty.
ApplicationRuntimeMode applicationRuntimeModeFromEnvironment(const QProcessEnvironment& environment);

} // namespace quorvane
