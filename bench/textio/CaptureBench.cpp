// How long the accessibility capture takes in real editors, from the call to the snapshot, and
// how long it holds the copy back when an editor does not answer. Needs an X display with the
// accessibility bus (scripts/with-test-services) and the editors of scripts/bootstrap; an editor
// that is not installed skips its cases.
//
//   Kate/announced      the program as it runs: focus events seen, the editor's text element kept
//   Kate/noFocusEvents  a client that saw no focus event: one search of the active window
//   Kate/search         that search alone (some 950 objects, most in hidden panels and menus)
//   Kate/stopped        the editor stopped (SIGSTOP): the time until the copy may start
//   Kate/slowed/noFocusEvents  as noFocusEvents, the editor let run only 1 ms in every 4 (a
//                      loaded machine or a slow bus): the search is cut short at the capture's
//                      limit, and `misses` counts the captures left to the copy
//   Mousepad/announced  a GTK editor that announces its text view
#include "core/Async.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "textio/AccessibilityTextService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <csignal>
#include <memory>
#include <thread>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

template <typename T> std::optional<T> runTask(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> value;
    bool done = false;
    auto driver = [&](QCoro::Task<T> inner) -> QCoro::Task<void> {
        try {
            value.emplace(co_await std::move(inner));
        } catch (...) {
        }
        done = true;
        loop.quit();
    };
    auto running = driver(std::move(task));
    if (!done) {
        loop.exec();
    }
    return value;
}

void spin(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

const QString documentText =
    QStringLiteral("Hello from the editor, words to rewrite\nsecond line stays here\n");
constexpr std::int64_t selectedLength = 21;

// One editor with a document whose first words are selected, frontmost, for one benchmark.
class Editor {
public:
    Editor(AccessibilityClient& client, WindowSystem& windows, const QString& program, QStringList arguments)
        : m_client(client), m_windows(windows) {
        if (QStandardPaths::findExecutable(program).isEmpty() || !m_dir.isValid()) {
            m_problem = program + QStringLiteral(" is not installed");
            return;
        }
        const QString path = m_dir.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            m_problem = QStringLiteral("no document");
            return;
        }
        file.write(documentText.toUtf8());
        file.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments << path);
        if (!m_process.waitForStarted(5000)) {
            m_problem = program + QStringLiteral(" did not start");
            return;
        }
        pid = m_process.processId();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            spin(200ms);
            const auto front = m_windows.frontmostApplication();
            if (!front || front->processIdentifier != pid) {
                continue;
            }
            const auto found = runTask(m_client.searchFocusedElement(pid, 16, 1500, 5s));
            if (found && found->element && select(*found->element)) {
                // Settled: the editor's own focus events of the start are over.
                spin(500ms);
                return;
            }
        }
        m_problem = program + QStringLiteral(" shows no focused text");
    }

    ~Editor() {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(pid), SIGCONT);
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool ready(benchmark::State& state) const {
        if (!m_problem.isEmpty()) {
            state.SkipWithError(m_problem.toStdString().c_str());
            return false;
        }
        return true;
    }

    std::int64_t pid = 0;

private:
    bool select(const AccessibleObjectRef& view) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            view.busName, view.path, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("SetSelection"));
        call << 0 << 0 << static_cast<int>(selectedLength);
        // A connection of its own to the accessibility bus, as an assistive tool would use.
        QDBusMessage addressCall =
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusMessage address = QDBusConnection::sessionBus().call(addressCall, QDBus::Block, 2000);
        if (address.arguments().isEmpty()) {
            return false;
        }
        QDBusConnection a11y = QDBusConnection::connectToBus(address.arguments().constFirst().toString(),
                                                             QStringLiteral("capture-bench-selection"));
        QDBusMessage setCall = a11y.call(call, QDBus::Block, 2000);
        if (setCall.type() != QDBusMessage::ReplyMessage || setCall.arguments().isEmpty() ||
            !setCall.arguments().constFirst().toBool()) {
            // Some views only take a new selection.
            QDBusMessage add =
                QDBusMessage::createMethodCall(view.busName, view.path, QStringLiteral("org.a11y.atspi.Text"),
                                               QStringLiteral("AddSelection"));
            add << 0 << static_cast<int>(selectedLength);
            a11y.call(add, QDBus::Block, 2000);
        }
        const auto text = runTask(m_client.readText(view, 2s));
        return text && *text && !(*text)->selections.empty() &&
               (*text)->selections.front() == std::pair<std::int64_t, std::int64_t>{0, selectedLength};
    }

    AccessibilityClient& m_client;
    WindowSystem& m_windows;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_problem;
};

struct Desktop {
    Desktop() { available = !qEnvironmentVariableIsEmpty("DISPLAY") && client.start(); }
    bool ready(benchmark::State& state) const {
        if (!available) {
            state.SkipWithError("needs an X display with the accessibility bus (scripts/with-test-services)");
        }
        return available;
    }
    AtSpiAccessibilityClient client;
    EwmhWindowSystem windows;
    bool available = false;
};

Desktop& desktop() {
    static Desktop* instance = new Desktop();
    return *instance;
}

const QString kate = QStringLiteral("kate");
const QString mousepad = QStringLiteral("mousepad");

// Runs captures as the program does (the frontmost application, the tree search allowed) and
// counts those that did not read the selection.
void measureCaptures(benchmark::State& state, AccessibilityTextService& service, std::int64_t pid,
                     bool expectsText, const std::function<void()>& beforeEach = {}) {
    std::int64_t misses = 0;
    for (auto _ : state) {
        if (beforeEach) {
            state.PauseTiming();
            beforeEach();
            state.ResumeTiming();
        }
        const auto snapshot = runTask(
            service.captureFocusedElement(RunningApplication{pid, std::nullopt}, std::nullopt, true, false));
        if (snapshot.has_value() != expectsText ||
            (snapshot && snapshot->selectedText != documentText.left(selectedLength))) {
            ++misses;
        }
    }
    state.counters["misses"] = static_cast<double>(misses);
}

void BM_CaptureKateAnnounced(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ready(state)) {
        return;
    }
    Editor editor(d.client, d.windows, kate, {QStringLiteral("-n")});
    if (!editor.ready(state)) {
        return;
    }
    AccessibilityTextService service(d.client, d.windows);
    measureCaptures(state, service, editor.pid, true);
}
BENCHMARK(BM_CaptureKateAnnounced)->Name("Kate/announced")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureKateWithoutFocusEvents(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ready(state)) {
        return;
    }
    Editor editor(d.client, d.windows, kate, {QStringLiteral("-n")});
    if (!editor.ready(state)) {
        return;
    }
    std::unique_ptr<AtSpiAccessibilityClient> fresh;
    std::unique_ptr<AccessibilityTextService> service;
    std::int64_t misses = 0;
    for (auto _ : state) {
        state.PauseTiming();
        service.reset();
        fresh = std::make_unique<AtSpiAccessibilityClient>();
        fresh->start();
        service = std::make_unique<AccessibilityTextService>(*fresh, d.windows);
        state.ResumeTiming();
        const auto snapshot = runTask(service->captureFocusedElement(
            RunningApplication{editor.pid, std::nullopt}, std::nullopt, true, false));
        if (!snapshot || snapshot->selectedText != documentText.left(selectedLength)) {
            ++misses;
        }
    }
    state.counters["misses"] = static_cast<double>(misses);
}
BENCHMARK(BM_CaptureKateWithoutFocusEvents)
    ->Name("Kate/noFocusEvents")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Lets `pid` run only one millisecond in every four while it lives.
class Throttle {
public:
    explicit Throttle(std::int64_t pid)
        : m_thread([this, pid] {
              while (!m_stop) {
                  ::kill(static_cast<pid_t>(pid), SIGSTOP);
                  std::this_thread::sleep_for(3ms);
                  ::kill(static_cast<pid_t>(pid), SIGCONT);
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    ~Throttle() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_CaptureKateSlowedWithoutFocusEvents(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ready(state)) {
        return;
    }
    Editor editor(d.client, d.windows, kate, {QStringLiteral("-n")});
    if (!editor.ready(state)) {
        return;
    }
    Throttle throttle(editor.pid);
    std::unique_ptr<AtSpiAccessibilityClient> fresh;
    std::unique_ptr<AccessibilityTextService> service;
    std::int64_t misses = 0;
    for (auto _ : state) {
        state.PauseTiming();
        service.reset();
        fresh = std::make_unique<AtSpiAccessibilityClient>();
        fresh->start();
        service = std::make_unique<AccessibilityTextService>(*fresh, d.windows);
        state.ResumeTiming();
        const auto snapshot = runTask(service->captureFocusedElement(
            RunningApplication{editor.pid, std::nullopt}, std::nullopt, true, false));
        if (!snapshot || snapshot->selectedText != documentText.left(selectedLength)) {
            ++misses;
        }
    }
    state.counters["misses"] = static_cast<double>(misses);
}
BENCHMARK(BM_CaptureKateSlowedWithoutFocusEvents)
    ->Name("Kate/slowed/noFocusEvents")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

void BM_SearchKate(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ready(state)) {
        return;
    }
    Editor editor(d.client, d.windows, kate, {QStringLiteral("-n")});
    if (!editor.ready(state)) {
        return;
    }
    std::int64_t misses = 0;
    for (auto _ : state) {
        const auto found = runTask(d.client.searchFocusedElement(editor.pid, 16, 1500, 3s));
        if (!found || !found->element || found->truncated) {
            ++misses;
        }
    }
    state.counters["misses"] = static_cast<double>(misses);
}
BENCHMARK(BM_SearchKate)->Name("Kate/search")->Unit(benchmark::kMillisecond)->UseRealTime();

// The editor hangs: nothing it is asked answers. The capture gives up within its limit, and the
// copy (which the stopped editor would not answer either) could start at once.
void BM_CaptureKateStopped(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ready(state)) {
        return;
    }
    Editor editor(d.client, d.windows, kate, {QStringLiteral("-n")});
    if (!editor.ready(state)) {
        return;
    }
    AccessibilityTextService service(d.client, d.windows);
    ::kill(static_cast<pid_t>(editor.pid), SIGSTOP);
    measureCaptures(state, service, editor.pid, false);
    ::kill(static_cast<pid_t>(editor.pid), SIGCONT);
}
BENCHMARK(BM_CaptureKateStopped)
    ->Name("Kate/stopped")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_CaptureMousepadAnnounced(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ready(state)) {
        return;
    }
    Editor editor(d.client, d.windows, mousepad, {});
    if (!editor.ready(state)) {
        return;
    }
    AccessibilityTextService service(d.client, d.windows);
    measureCaptures(state, service, editor.pid, true);
}
BENCHMARK(BM_CaptureMousepadAnnounced)
    ->Name("Mousepad/announced")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace quorvane
