#pragma once

// What a test needs of the session scripts/with-test-services makes, and the one skip that says
// what is missing. Each reason names the missing piece in the words scripts/test looks for
// ("with-test-services", "X display", "sound server", "is not installed"): under CI=true such a
// skip counts as a failure, since the script should have provided it. Main thread of a test.
//
//   QUORVANE_SKIP_WITHOUT(.services = true, .programs = {QStringLiteral("mousepad")});

#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace quorvane::test {

struct TestNeeds {
    // The session of scripts/with-test-services: its X display, buses, keyring and backend port.
    bool services = false;
    // An X display the test's Qt application uses (a developer's own display will do).
    bool display = false;
    // The test sound server with its virtual microphone and speaker.
    bool soundServer = false;
    // Programs on PATH: the peers scripts/bootstrap installs.
    QStringList programs;
};

// Why a test with `needs` cannot run here (the first thing missing), or none when it can.
std::optional<std::string> missingTestServices(const TestNeeds& needs);

} // namespace quorvane::test

// Skips the current test (in its body or SetUp) when what the designated initialisers of
// TestNeeds name is missing.
#define QUORVANE_SKIP_WITHOUT(...)                                                                           \
    do {                                                                                                     \
        if (const auto quorvaneMissing =                                                                     \
                ::quorvane::test::missingTestServices(::quorvane::test::TestNeeds{__VA_ARGS__})) {           \
            GTEST_SKIP() << *quorvaneMissing;                                                                \
        }                                                                                                    \
    } while (false)
