/*
 * Drives the runtime mode decision through a table of made-up environments, then through the real
 * environment of the test process. The table shows that unit test mode needs the mode variable to
 * be exactly "1" together with a non-empty bundle path. The second test shows that the
 * process-wide answer stays fixed once it has been read, so the real variables are changed only
 * after that first read.
 */
#include "shared/ApplicationRuntimeMode.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvane {
namespace {

TEST(ApplicationRuntimeMode, UnitTestModeNeedsBothVariablesExactly) {
    struct Case {
        std::vector<std::pair<QString, QString>> variables;
        ApplicationRuntimeMode expected;
    };
    const QString mode = QStringLiteral("QUORVANE_MAC_UNIT_TEST_MODE");
    const QString bundle = QStringLiteral("XCTestBundlePath");
    // The value is compared without trimming or number parsing, so "01", " 1" and "1 " all give
    // normal. A bundle path only has to be non-empty: a single space is enough, and unrelated
    // variables such as PATH do not matter.
    const Case cases[] = {
        {{}, ApplicationRuntimeMode::normal},
        {{{mode, "1"}}, ApplicationRuntimeMode::normal},
        {{{mode, "1"}, {bundle, ""}}, ApplicationRuntimeMode::normal},
        {{{bundle, "/tests/bundle"}}, ApplicationRuntimeMode::normal},
        {{{mode, "true"}, {bundle, "/tests/bundle"}}, ApplicationRuntimeMode::normal},
        {{{mode, "01"}, {bundle, "/tests/bundle"}}, ApplicationRuntimeMode::normal},
        {{{mode, " 1"}, {bundle, "/tests/bundle"}}, ApplicationRuntimeMode::normal},
        {{{mode, "1 "}, {bundle, "/tests/bundle"}}, ApplicationRuntimeMode::normal},
        {{{mode, ""}, {bundle, "/tests/bundle"}}, ApplicationRuntimeMode::normal},
        {{{mode.toLower(), "1"}, {bundle, "/tests/bundle"}}, ApplicationRuntimeMode::normal},
        {{{mode, "1"}, {bundle, "/tests/bundle"}}, ApplicationRuntimeMode::unitTest},
        {{{mode, "1"}, {bundle, " "}, {"PATH", "/usr/bin"}}, ApplicationRuntimeMode::unitTest},
    };
    for (const auto& c : cases) {
        QProcessEnvironment environment;
        QStringList shown;
        for (const auto& [name, value] : c.variables) {
            environment.insert(name, value);
            shown.append(name + "=" + value);
        }
        EXPECT_EQ(applicationRuntimeModeFromEnvironment(environment), c.expected)
            << shown.join(' ').toStdString();
    }
}

TEST(ApplicationRuntimeMode, CurrentIsWorkedOutOnceFromTheProcessEnvironment) {
    // This read comes before the setenv calls below, so it reflects the environment the process
    // started with.
    const auto first = currentApplicationRuntimeMode();
    EXPECT_EQ(first, applicationRuntimeModeFromEnvironment(QProcessEnvironment::systemEnvironment()));
    // Flipping the environment afterwards changes nothing for this process.
    const bool wasTestMode = first == ApplicationRuntimeMode::unitTest;
    ::setenv("QUORVANE_MAC_UNIT_TEST_MODE", wasTestMode ? "0" : "1", 1);
    ::setenv("XCTestBundlePath", "/tests/bundle", 1);
    // A fresh evaluation would now give the opposite mode, so equality here shows that the earlier
    // answer was reused.
    EXPECT_EQ(currentApplicationRuntimeMode(), first);
    ::unsetenv("QUORVANE_MAC_UNIT_TEST_MODE");
    ::unsetenv("XCTestBundlePath");
}

} // namespace
} // namespace quorvane
