// The tray program's start when the keyring does not answer.
//
// StartToHotKeysArmed/keyring:working and /keyring:silent: a returning user (token stored, tutorial
// done) starts the program; from the start of the process until its rewrite hot key is grabbed
// on the X server (another client's grab of the same chord is then refused). Silent: the program
// is pointed (SECRET_SERVICE_BUS_NAME) at a Secret Service on the session bus that takes every
// call and never answers. The goal: the silent start as quick as the working one, under a second.
// StartToReopenAnswered/...: the same starts, until a second start of the program is answered by
// the first one (its event loop runs: nothing holds the main thread up).
#include "StandInSecretService.h"
#include "program/ProgramUnderTest.h"
#include "support/x11/XTestKeys.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace quorvane;

bool chordIsTaken(test::x11::KeyGrabber& grabber) {
    // Right Ctrl + K is grabbed as K with Control (and the lock-state variants).
    if (grabber.grab(test::x11::keycode::k, ControlMask)) {
        grabber.releaseAll();
        return false;
    }
    return true;
}

void StartToHotKeysArmed(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs scripts/with-test-services");
        return;
    }
    const bool silent = state.range(0) != 0;
    std::optional<test::StandInSecretService> keyring;
    if (silent) {
        keyring.emplace(QStringLiteral("org.quorvane.bench.SilentSecrets%1").arg(::getpid()),
                        test::StandInSecretService::Answers::never);
        if (!keyring->isServing()) {
            state.SkipWithError("could not own the silent keyring's bus name");
            return;
        }
    }
    test::x11::KeyGrabber grabber;
    for (auto _ : state) {
        test::ProgramUnderTest program;
        if (!program.writeSettings({{"app_installation_marker", "8E2D7A4C-1F0B-4C55-9A3E-2B6D1C0F7E91"},
                                    {"onboarding_hasCompletedWelcome", true},
                                    {"mac.onboarding.tutorial.completed", true}})) {
            state.SkipWithError("could not write the user's profile");
            return;
        }
        if (!program.storeBackendToken(QStringLiteral("faults-bench-token"))) {
            state.SkipWithError("the session's keyring did not take the token");
            return;
        }
        if (keyring) {
            program.environment().insert(QStringLiteral("SECRET_SERVICE_BUS_NAME"), keyring->busName());
        }
        const auto start = std::chrono::steady_clock::now();
        program.start();
        bool armed = false;
        while (std::chrono::steady_clock::now() - start < 30s) {
            if (chordIsTaken(grabber)) {
                armed = true;
                break;
            }
            // The silent keyring's calls arrive on this thread's bus connection.
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(1ms);
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!armed) {
            state.SkipWithError("the hot keys were never armed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    if (keyring) {
        state.counters["calls_left_unanswered"] = keyring->receivedCalls();
    }
}
BENCHMARK(StartToHotKeysArmed)
    ->ArgName("silent_keyring")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

bool hasInstanceSocket(const QString& runtimeFolder) {
    QDirIterator it(runtimeFolder, QDir::System | QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (it.next(), it.fileInfo().isFile() == false && !it.fileInfo().isDir()) {
            return true;
        }
    }
    return false;
}

void StartToReopenAnswered(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs scripts/with-test-services");
        return;
    }
    std::optional<test::StandInSecretService> keyring;
    if (state.range(0) != 0) {
        keyring.emplace(QStringLiteral("org.quorvane.bench.SilentSecrets%1r").arg(::getpid()),
                        test::StandInSecretService::Answers::never);
        if (!keyring->isServing()) {
            state.SkipWithError("could not own the silent keyring's bus name");
            return;
        }
    }
    for (auto _ : state) {
        test::ProgramUnderTest program;
        if (!program.writeSettings({{"app_installation_marker", "8E2D7A4C-1F0B-4C55-9A3E-2B6D1C0F7E91"},
                                    {"onboarding_hasCompletedWelcome", true},
                                    {"mac.onboarding.tutorial.completed", true}}) ||
            !program.storeBackendToken(QStringLiteral("faults-bench-token"))) {
            state.SkipWithError("could not write the user's profile");
            return;
        }
        if (keyring) {
            program.environment().insert(QStringLiteral("SECRET_SERVICE_BUS_NAME"), keyring->busName());
        }
        const auto start = std::chrono::steady_clock::now();
        program.start();
        // A second start before the first one listens would become the program itself: wait
        // for the instance socket in the private runtime folder first.
        while (std::chrono::steady_clock::now() - start < 30s && !hasInstanceSocket(program.path("run"))) {
            std::this_thread::sleep_for(1ms);
        }
        const int exitCode = program.startAgain({}, 30s);
        const bool answered = exitCode == 0;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!answered) {
            std::cerr << "second start: " << exitCode << "\n" << program.output().toStdString();
            state.SkipWithError("the program never answered a second start");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}
BENCHMARK(StartToReopenAnswered)
    ->ArgName("silent_keyring")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

} // namespace
