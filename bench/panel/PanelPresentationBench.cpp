// From the rewrite hot key's handler to the floating panel's first frame on the X server, warm
// (the panel was made and shown before, and is hidden): the handler calls showPanel, then the
// event loop runs until a second X connection reads the panel's own background colour back from
// the server at a point only the panel paints. Needs an X display with a window manager
// (scripts/with-test-services). One repetition is one presentation; p50 and p99 are over them.
#include "panel/RewritePanelViewModel.h"
#include "panel/ui/FloatingPanelController.h"
#include "panel/ui/FloatingPanelWindow.h"
#include "platform/x11/EwmhFloatingWindowSupport.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "window/PanelWindowTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace quorvane {
namespace {

struct Bench {
    Display* display = XOpenDisplay(nullptr);
    test::PanelEnvironment environment{FrameTicker::Mode::Automatic};
    EwmhFloatingWindowSupport windowSupport;
    EwmhWindowSystem windows;
    std::unique_ptr<FloatingPanelController> controller;

    Bench() {
        controller = std::make_unique<FloatingPanelController>(FloatingPanelController::Dependencies{
            windowSupport, windows, environment.defaults, environment.scaleSettings, environment.settings,
            environment.actions, environment.selectionCapture, environment.practice, environment.tutorial,
            environment.lookAndFeel, [] { return true; }, [] {}, [] { return std::nullopt; }});
    }
    ~Bench() {
        controller.reset();
        if (display) {
            XCloseDisplay(display);
        }
    }

    // The colour the panel paints in the strip above its sliders.
    QColor background() const { return environment.lookAndFeel.palette().panelBackgroundSolid; }

    bool frameOnServer() {
        FloatingPanelWindow* panel = controller->panel();
        if (!panel) {
            return false;
        }
        const Window window = panel->winId();
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
            return false;
        }
        XImage* image = XGetImage(display, window, attributes.width / 2, 4, 1, 1, AllPlanes, ZPixmap);
        if (!image) {
            return false;
        }
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        const QColor expected = background();
        const int r = static_cast<int>((pixel >> 16) & 0xff);
        const int g = static_cast<int>((pixel >> 8) & 0xff);
        const int b = static_cast<int>(pixel & 0xff);
        return std::abs(r - expected.red()) < 6 && std::abs(g - expected.green()) < 6 &&
               std::abs(b - expected.blue()) < 6;
    }

    bool hiddenOnServer() {
        FloatingPanelWindow* panel = controller->panel();
        XWindowAttributes attributes{};
        return !panel || !XGetWindowAttributes(display, panel->winId(), &attributes) ||
               attributes.map_state != IsViewable;
    }

    template <typename Condition> bool runUntil(Condition condition, int timeoutMs = 2000) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
        }
        return true;
    }

    // Milliseconds of the last presentation: the handler's own call, until the window painted.
    double callMs = 0;
    double paintedMs = 0;
    double exposedMs = 0;

    // One presentation from the hidden panel; seconds until the first frame is on the server.
    double present() {
        controller->hidePanel();
        runUntil([&] { return hiddenOnServer(); });
        // Let the window manager finish with the unmap before the clock starts.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 20) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const auto start = std::chrono::steady_clock::now();
        auto since = [&] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        };
        paintedMs = -1;
        QMetaObject::Connection painted;
        if (controller->panel()) {
            painted = QObject::connect(controller->panel(), &FloatingPanelWindow::framePainted, [&] {
                if (paintedMs < 0) {
                    paintedMs = since();
                }
            });
        }
        controller->showPanel(FocusedElementSnapshot{}, std::nullopt, QUuid::createUuid());
        callMs = since();
        exposedMs = -1;
        // The server is asked only once the toolkit has painted: asking earlier would only queue
        // our requests between the window manager's and the toolkit's.
        const bool onServer = runUntil([&] {
            if (exposedMs < 0 && controller->panel()->windowHandle()->isExposed()) {
                exposedMs = since();
            }
            return paintedMs >= 0 && frameOnServer();
        });
        QObject::disconnect(painted);
        if (!onServer) {
            return -1;
        }
        return since() / 1000.0;
    }
};

Bench* bench = nullptr;

void BM_HotKeyToFirstPanelFrameOnServer(benchmark::State& state) {
    for (auto _ : state) {
        const double seconds = bench->present();
        if (seconds < 0) {
            state.SkipWithError("the panel's frame never reached the X server");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["handler_ms"] = bench->callMs;
        state.counters["painted_ms"] = bench->paintedMs;
        state.counters["exposed_ms"] = bench->exposedMs;
    }
}

double percentile(const std::vector<double>& values, double fraction) {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())) - 1);
    return sorted.at(std::min(index, sorted.size() - 1));
}

BENCHMARK(BM_HotKeyToFirstPanelFrameOnServer)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(200)
    ->ComputeStatistics("p50", [](const std::vector<double>& v) { return percentile(v, 0.50); })
    ->ComputeStatistics("p99", [](const std::vector<double>& v) { return percentile(v, 0.99); })
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

} // namespace
} // namespace quorvane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display (scripts/with-test-services)\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    quorvane::Bench state;
    quorvane::bench = &state;
    // Warm: the panel is made and shown a few times before anything is measured.
    for (int i = 0; i < 5; ++i) {
        state.present();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    quorvane::bench = nullptr;
    return 0;
}
