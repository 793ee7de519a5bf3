// The tray program from the outside, as a user starts it.
//
// StartToHotKeysArmed: from the start of the process until its rewrite hot key is grabbed on
// the X server (another client's grab of the same chord is then refused). Warm: the binary and
// its libraries are in the page cache after the first run.
// IdleResidentMemory: a user who went through the onboarding up to its sign-in signs in through
// the browser road of the local backend and closes the main window; the panel is shown once
// over another application and hidden again, then idle: VmRSS.
#include "core/Localization.h"
#include "program/ProgramUnderTest.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QFile>
#include <QProcess>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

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
    test::x11::KeyGrabber grabber;
    for (auto _ : state) {
        test::ProgramUnderTest program;
        const auto start = std::chrono::steady_clock::now();
        program.start();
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
        test::ProgramUnderTest program;
        // The sign-in leaves the backend token in the session's keyring: gone again at the end.
        program.forgetBackendToken();
        if (!program.startBackend({}, 30s)) {
            state.SkipWithError("no local backend on 8787");
            return;
        }
        // Through the welcome, the permissions and the tutorial before: the onboarding opens at
        // its sign-in stage.
        if (!program.installBrowser(test::ProgramUnderTest::followingBrowser) ||
            !program.writeSettings({{"mac.onboarding.tutorial.completed", true}})) {
            state.SkipWithError("could not write the user's profile");
            return;
        }
        program.start();
        const qint64 pid = program.pid();
        const QString signIn = L(QStringLiteral("mac.sign_in.button"));
        if (!program.waitFor(signIn, 20s)) {
            state.SkipWithError("the onboarding did not show its sign-in");
            return;
        }
        // The stage's entrance and the session's first refresh (which disables the button) pass.
        test::spin(2500ms);
        if (!program.click(signIn)) {
            state.SkipWithError("the sign-in button went away");
            return;
        }
        if (!program.waitFor(L(QStringLiteral("mac.window.settings.title")), 30s)) {
            state.SkipWithError("the sign-in did not complete");
            return;
        }
        test::spin(1500ms);
        // Back to the tray: the user closes the main window.
        const double withMainWindow = residentMegabytes(pid);
        test::closeWindowsOf(pid);
        test::spin(1500ms);
        const double beforePanel = residentMegabytes(pid);
        program.launch(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("sleep 120")});
        test::spin(1500ms);
        test::x11::XTestKeys keys;
        keys.chord({test::x11::keycode::rightCtrl, test::x11::keycode::k});
        if (!program.waitFor(L(QStringLiteral("toolbar.tab.rewrite")), 15s)) {
            state.SkipWithError("the panel did not show");
            return;
        }
        keys.chord({test::x11::keycode::rightCtrl, test::x11::keycode::k});
        test::spin(3s);
        state.counters["rss_MB_idle_panel_made_and_hidden"] = residentMegabytes(pid);
        state.counters["rss_MB_before_first_panel"] = beforePanel;
        state.counters["rss_MB_main_window_open"] = withMainWindow;
    }
}
BENCHMARK(IdleResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
