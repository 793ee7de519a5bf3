/*
 * Compares what a test asks for with the environment variables and the PATH of this process, and
 * returns the reason for the first gap. It probes no server or bus itself.
 */
#include "TestServices.h"

#include <QStandardPaths>
#include <QtGlobal>

namespace quorvane::test {

namespace {

bool servicesRun() {
    return qgetenv("QUORVANE_TEST_SERVICES") == "1";
}

// TestMain puts a GUI test offscreen when it finds no display; a test may ask for offscreen
// screens of its own.
bool displayShown() {
    // Matches by prefix because the platform name may carry options after a colon, as in
    // "offscreen:..."; an empty DISPLAY counts as none.
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !qgetenv("QT_QPA_PLATFORM").startsWith("offscreen");
}

} // namespace

std::optional<std::string> missingTestServices(const TestNeeds& needs) {
    if (needs.services && (!servicesRun() || qEnvironmentVariableIsEmpty("DISPLAY"))) {
        return "needs scripts/with-test-services";
    }
    if (needs.display && !displayShown()) {
        return "needs an X display (scripts/with-test-services)";
    }
    if (needs.soundServer && (!servicesRun() || qEnvironmentVariableIsEmpty("QUORVANE_TEST_MIC_SOURCE") ||
                              qEnvironmentVariableIsEmpty("QUORVANE_TEST_FEED_SINK") ||
                              qEnvironmentVariableIsEmpty("QUORVANE_TEST_SPEAKER_SINK"))) {
        return "needs the test sound server (scripts/with-test-services)";
    }
    // Programs come last, so a missing session is reported before a missing program.
    for (const QString& program : needs.programs) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            return program.toStdString() + " is not installed (scripts/bootstrap)";
        }
    }
    return std::nullopt;
}

} // namespace quorvane::test
