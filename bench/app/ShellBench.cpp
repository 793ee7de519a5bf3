// The tray program from the outside, as a user starts it.
//
// StartToHotKeysArmed: from the start of the process until its rewrite hot key is grabbed on
// the X server (another client's grab of the same chord is then refused). Warm: the binary and
// its libraries are in the page cache after the first run.
// IdleResidentMemory: signed in through the browser road of the local backend, the main window
// closed, the panel shown once over another application and hidden again, then idle: VmRSS.
#include "ShellDesktopSupport.h"
#include "core/Localization.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace quorvane;

// A program of a fresh user (own home and runtime folder).
struct FreshProgram {
    FreshProgram() {
        for (const char* folder : {"home", "config", "data", "cache", "run"}) {
            QDir(root.path()).mkpath(QString::fromLatin1(folder));
        }
        QFile::setPermissions(root.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~FreshProgram() {
        if (process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
            process.waitForFinished(5000);
        }
    }
    QTemporaryDir root;
    QProcessEnvironment environment;
    QProcess process;
};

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
    test::x11::KeyGrabber grabber;
    for (auto _ : state) {
        FreshProgram program;
        const auto start = std::chrono::steady_clock::now();
        program.process.start(QStringLiteral(QUORVANE_PROGRAM), {});
        bool armed = false;
        while (std::chrono::steady_clock::now() - start < 20s) {
            if (chordIsTaken(grabber)) {
                armed = true;
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!armed) {
            state.SkipWithError("the hot keys were never armed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}
BENCHMARK(StartToHotKeysArmed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

double residentMegabytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

void IdleResidentMemory(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs scripts/with-test-services");
        return;
    }
    for (auto _ : state) {
        QProcess backend;
        backend.start(QStringLiteral(QUORVANE_LOCAL_BACKEND),
                      {QStringLiteral("--port"), QStringLiteral("8787")});
        if (!test::waitUntil([&] { return backend.canReadLine(); }, 10s)) {
            state.SkipWithError("no local backend on 8787");
            return;
        }
        FreshProgram program;
        const QString browser = program.root.filePath(QStringLiteral("browser"));
        QFile script(browser);
        script.open(QIODevice::WriteOnly);
        script.write(
            "#!/bin/sh\n\"$QUORVANE_PROGRAM\" -- \"$(curl -s -o /dev/null -w '%{redirect_url}' \"$1\")\"\n");
        script.close();
        QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program.environment.insert(QStringLiteral("BROWSER"), browser);
        program.environment.insert(QStringLiteral("QUORVANE_PROGRAM"), QStringLiteral(QUORVANE_PROGRAM));
        program.process.setProcessEnvironment(program.environment);
        program.process.start(QStringLiteral(QUORVANE_PROGRAM), {});
        const qint64 pid = program.process.processId();
        test::AtSpiFinder finder;
        for (const char* key : {"shell.onboarding.welcome.button", "shell.onboarding.continue",
                                "shell.onboarding.continue", "shell.onboarding.sign_in.button"}) {
            const auto rect = finder.waitFor(pid, L(QString::fromLatin1(key)), 20s);
            if (!rect) {
                state.SkipWithError("the onboarding did not show");
                return;
            }
            test::clickAt(*rect);
            test::spin(400ms);
        }
        if (!finder.waitFor(pid, L(QStringLiteral("mac.window.settings.title")), 30s)) {
            state.SkipWithError("the sign-in did not complete");
            return;
        }
        test::spin(1500ms);
        // Back to the tray: the user closes the main window.
        const double withMainWindow = residentMegabytes(pid);
        test::closeWindowsOf(pid);
        test::spin(1500ms);
        const double beforePanel = residentMegabytes(pid);
        QProcess xterm;
        xterm.start(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("sleep 120")});
        test::spin(1500ms);
        test::x11::XTestKeys keys;
        keys.chord({test::x11::keycode::rightCtrl, test::x11::keycode::k});
        if (!finder.waitFor(pid, L(QStringLiteral("toolbar.tab.rewrite")), 15s)) {
            state.SkipWithError("the panel did not show");
            return;
        }
        keys.chord({test::x11::keycode::rightCtrl, test::x11::keycode::k});
        test::spin(3s);
        state.counters["rss_MB_idle_panel_made_and_hidden"] = residentMegabytes(pid);
        state.counters["rss_MB_before_first_panel"] = beforePanel;
        state.counters["rss_MB_main_window_open"] = withMainWindow;
        xterm.kill();
        xterm.waitForFinished(3000);
        backend.kill();
        backend.waitForFinished(3000);
    }
}
BENCHMARK(IdleResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
