// The tray program from the outside, as a user starts it.
//
// StartToHotKeysArmed: from the start of the process until its rewrite hot key is grabbed on
// the X server (another client's grab of the same chord is then refused). Warm: the binary and
// its libraries are in the page cache after the first run.
// IdleResidentMemory: a user who went through the onboarding up to its sign-in signs in through
// the browser road of the local backend and closes the main window; the panel is shown once
// over another application and hidden again, then idle: VmRSS.
// IdleFootprint: a returning user (signed in, tutorial done) starts the program, which opens no
// window; once its session is confirmed and it has idled, its VmRSS, Pss, private dirty memory
// (smaps_rollup), shared libraries mapped and threads, each beside the same figure of the floor,
// a Qt tray program of ours that does nothing, started the same way in the same run; then the
// threads and VmRSS once more after 35 s ("_settled"). The threads of both (with their names)
// and the libraries only the program maps go to stderr.
// FirstStartFootprint: the same at a new user's first start (below).
#include "core/Localization.h"
#include "program/ProgramUnderTest.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <X11/Xlib.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <iostream>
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

// What one process holds at idle.
struct Footprint {
    double rssMB = -1;
    double pssMB = -1;
    double privateDirtyMB = -1;
    QSet<QString> libraries;
    QStringList threads;
    // Private dirty kilobytes by what is mapped (a file's name, "[heap]", "anonymous", ...).
    QMap<QString, double> privateDirtyByMapping;
};

// "Name:   1234 kB" lines of a /proc file, in megabytes.
double kilobyteField(const QByteArray& text, const QByteArray& name) {
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(name + ':')) {
            return line.mid(name.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

QByteArray readProc(qint64 pid, const QString& file) {
    QFile proc(QStringLiteral("/proc/%1/%2").arg(pid).arg(file));
    return proc.open(QIODevice::ReadOnly) ? proc.readAll() : QByteArray();
}

Footprint footprintOf(qint64 pid) {
    Footprint f;
    f.rssMB = kilobyteField(readProc(pid, QStringLiteral("status")), "VmRSS");
    const QByteArray rollup = readProc(pid, QStringLiteral("smaps_rollup"));
    f.pssMB = kilobyteField(rollup, "Pss");
    f.privateDirtyMB = kilobyteField(rollup, "Private_Dirty");
    for (const QByteArray& line : readProc(pid, QStringLiteral("maps")).split('\n')) {
        const qsizetype path = line.indexOf('/');
        if (path < 0) {
            continue;
        }
        const QString file = QString::fromLocal8Bit(line.mid(path));
        const QString name = file.section(QLatin1Char('/'), -1);
        if (name.contains(QStringLiteral(".so"))) {
            f.libraries.insert(file);
        }
    }
    QString mapping;
    for (const QByteArray& line : readProc(pid, QStringLiteral("smaps")).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !line.endsWith(" kB")) {
            // Named with its permissions: a file's code and its relocated data are told apart.
            mapping = (fields.size() >= 6 ? QString::fromLocal8Bit(fields[5]).section(QLatin1Char('/'), -1)
                                          : QStringLiteral("anonymous")) +
                      QLatin1Char('(') + QString::fromLatin1(fields[1]) + QLatin1Char(')');
        } else if (line.startsWith("Private_Dirty:")) {
            f.privateDirtyByMapping[mapping] += line.mid(14).trimmed().split(' ').first().toDouble();
        }
    }
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        f.threads.append(
            QString::fromLocal8Bit(readProc(pid, QStringLiteral("task/%1/comm").arg(task)).trimmed()));
    }
    return f;
}

// The figures of `ours` beside those of `floor`, measured now, as counters named with `suffix`
// ("rss_MB<suffix>" and "rss_MB<suffix>_floor", ...); the threads of both (with their names), the
// largest private dirty mappings and the libraries only the program maps go to stderr. False
// when a process ended before it was measured.
bool reportBesideFloor(benchmark::State& state, qint64 ours, qint64 floor, const std::string& suffix) {
    const Footprint program = footprintOf(ours);
    const Footprint base = footprintOf(floor);
    if (program.rssMB < 0 || base.rssMB < 0) {
        return false;
    }
    const auto counter = [&](const std::string& name, double value, double floorValue) {
        state.counters[name + suffix] = value;
        state.counters[name + suffix + "_floor"] = floorValue;
    };
    counter("rss_MB", program.rssMB, base.rssMB);
    counter("pss_MB", program.pssMB, base.pssMB);
    counter("private_dirty_MB", program.privateDirtyMB, base.privateDirtyMB);
    counter("libraries", double(program.libraries.size()), double(base.libraries.size()));
    counter("threads", double(program.threads.size()), double(base.threads.size()));
    const std::string label = suffix.empty() ? std::string() : " (" + suffix.substr(1) + ")";
    std::cerr << "threads" << label << ": " << program.threads.join(QStringLiteral(", ")).toStdString()
              << '\n'
              << "threads of the floor" << label << ": "
              << base.threads.join(QStringLiteral(", ")).toStdString() << '\n';
    QStringList extra = (program.libraries - base.libraries).values();
    extra.sort();
    QList<std::pair<double, QString>> dirty;
    for (auto it = program.privateDirtyByMapping.begin(); it != program.privateDirtyByMapping.end(); ++it) {
        dirty.append({it.value(), it.key()});
    }
    std::sort(dirty.begin(), dirty.end(), std::greater<>());
    std::cerr << "largest private dirty (kB)" << label << ":";
    for (qsizetype i = 0; i < std::min<qsizetype>(8, dirty.size()); ++i) {
        std::cerr << ' ' << dirty[i].second.toStdString() << '=' << dirty[i].first;
    }
    std::cerr << '\n'
              << "libraries the floor does not map" << label << " (" << extra.size()
              << "): " << extra.join(QLatin1Char(' ')).toStdString() << '\n';
    return true;
}

// Settled: past the idle expiry of Qt's and GLib's thread pools (30 s and 15 s), which keep a
// worker of the start-up's file and keyring work for a while.
void reportSettled(benchmark::State& state, qint64 ours, qint64 floor, const std::string& suffix) {
    test::spin(35s);
    const Footprint settled = footprintOf(ours);
    const Footprint settledBase = footprintOf(floor);
    state.counters["threads" + suffix + "_settled"] = double(settled.threads.size());
    state.counters["threads" + suffix + "_settled_floor"] = double(settledBase.threads.size());
    state.counters["rss_MB" + suffix + "_settled"] = settled.rssMB;
    std::cerr << "threads settled: " << settled.threads.join(QStringLiteral(", ")).toStdString() << '\n';
}

void IdleFootprint(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs scripts/with-test-services");
        return;
    }
    // A freshly linked program's pages wait dirty in the page cache until written back, and a
    // private mapping of a dirty page counts as private dirty memory of the process.
    ::sync();
    for (auto _ : state) {
        test::ProgramUnderTest program;
        if (!program.startBackend({}, 30s)) {
            state.SkipWithError("no local backend on 8787");
            return;
        }
        if (!program.makeReturningUser(QStringLiteral("idle-footprint-token"))) {
            state.SkipWithError("could not make the returning user's profile");
            return;
        }
        program.start();
        if (!test::ProgramUnderTest::waitForSessionCheck(30s)) {
            state.SkipWithError("the program never confirmed its session");
            return;
        }
        QProcess* floor = program.launch(QStringLiteral(QUORVANE_TRAY_FLOOR_PATH), {}, program.environment());
        // Idle: past the session's first refresh and every start-up timer.
        test::spin(5s);
        if (!reportBesideFloor(state, program.pid(), floor->processId(), "")) {
            state.SkipWithError("a process ended before it was measured");
            return;
        }
        reportSettled(state, program.pid(), floor->processId(), "");
    }
}
BENCHMARK(IdleFootprint)->Iterations(1)->Unit(benchmark::kSecond);

// FirstStartFootprint: a new user starts the program, which opens its onboarding at the welcome;
// once the logo's animation has played (1.6 s from the stage's showing) and the stage's entrance
// has passed, the same figures as IdleFootprint ("_first_start"), beside the floor started in the
// same run; then the threads and VmRSS once more after 35 s.
void FirstStartFootprint(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs scripts/with-test-services");
        return;
    }
    ::sync();
    for (auto _ : state) {
        test::ProgramUnderTest program;
        if (!program.startBackend({}, 30s)) {
            state.SkipWithError("no local backend on 8787");
            return;
        }
        program.forgetBackendToken();
        program.start();
        if (!program.waitFor(
                LT(QStringLiteral("MacOnboarding"), QStringLiteral("mac.onboarding.welcome.cta")), 20s)) {
            state.SkipWithError("the onboarding did not open at its welcome");
            return;
        }
        QProcess* floor = program.launch(QStringLiteral(QUORVANE_TRAY_FLOOR_PATH), {}, program.environment());
        // The logo has played, the entrance has passed, start-up timers have run.
        test::spin(5s);
        if (!reportBesideFloor(state, program.pid(), floor->processId(), "_first_start")) {
            state.SkipWithError("a process ended before it was measured");
            return;
        }
        reportSettled(state, program.pid(), floor->processId(), "_first_start");
    }
}
BENCHMARK(FirstStartFootprint)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
