/*
 * Decides from two environment variables whether the process hosts unit tests, and keeps the first
 * answer for the life of the process.
 */
#include "ApplicationRuntimeMode.h"

namespace quorvane {

ApplicationRuntimeMode applicationRuntimeModeFromEnvironment(const QProcessEnvironment& environment) {
    if (environment.isEmpty()) {
        return ApplicationRuntimeMode::normal;
    }
    const QString modeVariable = QStringLiteral("QUORVANE_MAC_UNIT_TEST_MODE");
    const QString bundleVariable = QStringLiteral("XCTestBundlePath");
    const bool modeRequested =
        environment.contains(modeVariable) && environment.value(modeVariable) == QLatin1String("1");
    const bool testBundlePresent =
        environment.contains(bundleVariable) && !environment.value(bundleVariable).isEmpty();
    // Both signs are needed: "1" without a bundle path stays normal, and so does a bundle path
    // with the mode variable set to "true".
    return modeRequested && testBundlePresent ? ApplicationRuntimeMode::unitTest
                                              : ApplicationRuntimeMode::normal;
}

ApplicationRuntimeMode currentApplicationRuntimeMode() {
    static const ApplicationRuntimeMode mode =
        applicationRuntimeModeFromEnvironment(QProcessEnvironment::systemEnvironment());
    return mode;
}

} // namespace quorvane
