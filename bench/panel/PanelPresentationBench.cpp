// From the rewrite hot key's handler to the floating panel's first frame on the X server, warm
// (the panel was made and shown before, and is hidden): the handler calls showPanel, then the
// event loop runs until a second X connection reads the panel's own background colour back from
// the server at a point only the panel paints. Beside it, in the same run, the floor: a bare
// frameless window of ours, made a floating window the way the panel is and shown the same way
// (without activation) from unmapped, filled with one colour, until that colour is on the server.
// One repetition is one presentation; p50 and p99 are over them.
//
// It runs where the program does, with the program's own choice of window system and floating-
// window support (DesktopPlatform): on an X display with a window manager
// (scripts/with-test-services), or in a Wayland session (scripts/with-wayland-services sway|kwin),
// where the windows go to XWayland as the program's do, override-redirect. On X11 "on the server"
// is on screen: the server draws into the frame buffer (or the window manager's compositor reads
// the window from it). On XWayland it is a step short of the screen: the pixels read back are in
// XWayland's buffer of the window, which XWayland hands to the compositor with its next commit,
// and the compositor shows it with its next output frame (on the headless outputs of the test
// sessions, 60 Hz: at most about 17 ms later). That last step cannot be seen from here: a client
// sees the presentation of its own surfaces only, the window's surface is XWayland's, and KWin
// refuses pictures of the screen. So the XWayland figures are a lower bound of "on screen", by up
// to one compositor frame, and compare with the X11 figures up to that frame.
#include "composition/DesktopPlatform.h"
#include "composition/DisplayServer.h"
#include "panel/RewritePanelViewModel.h"
#include "panel/ui/FloatingPanelController.h"
#include "panel/ui/FloatingPanelWindow.h"
#include "ui/PanelPalette.h"
#include "window/PanelWindowTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <optional>

namespace quorvane {
namespace {

// Reads one pixel of `window` at (x, y) from the server; none when the window is not viewable
// or the point is not on screen (an error then is no failure of the run).
std::optional<QColor> pixelOnServer(Display* display, Window window, int x, int y) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
        return std::nullopt;
    }
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
        return std::nullopt;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return QColor(static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                  static_cast<int>(pixel & 0xff));
}

bool near(const std::optional<QColor>& seen, const QColor& expected) {
    return seen && std::abs(seen->red() - expected.red()) < 6 &&
           std::abs(seen->green() - expected.green()) < 6 && std::abs(seen->blue() - expected.blue()) < 6;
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

void settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// The floor: a window that paints one colour and does nothing else.
class BareWindow final : public QWidget {
public:
    BareWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(300, 192);
        move(40, 40);
    }
    static QColor colour() { return QColor(0x30, 0x90, 0x60); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour()); }
};

struct Bench {
    Display* display = XOpenDisplay(nullptr);
    BareWindow bare;
    test::PanelEnvironment environment{FrameTicker::Mode::Automatic};
    std::unique_ptr<DesktopPlatform> platform = DesktopPlatform::detect();
    std::unique_ptr<FloatingWindowSupport> windowSupport = platform->makeFloatingWindowSupport();
    // Without the accessibility bus: the panel's own window is on XWayland wherever it runs.
    std::unique_ptr<WindowSystem> windows =
        platform->makeWindowSystem([] { return std::optional<QDBusConnection>{}; });
    std::unique_ptr<FloatingPanelController> controller;

    Bench() {
        controller = std::make_unique<FloatingPanelController>(FloatingPanelController::Dependencies{
            .windowSupport = *windowSupport,
            .windowSystem = *windows,
            .defaults = environment.defaults,
            .scaleSettings = environment.scaleSettings,
            .settings = environment.settings,
            .actions = environment.actions,
            .selectionCapture = environment.selectionCapture,
            .practiceRuns = environment.practice,
            .tutorialEvents = environment.tutorial,
            .lookAndFeel = environment.lookAndFeel,
            .isSignedIn = [] { return true; },
            .presentMainWindow = [] {},
            .preferredApplication = [] { return std::nullopt; },
        });
    }
    ~Bench() {
        controller.reset();
        if (display) {
            XCloseDisplay(display);
        }
    }

    // The colour the panel paints in the strip above its sliders: the solid fill, or over a
    // compositor (always under XWayland) the translucent one, which the server keeps
    // premultiplied by its alpha.
    QColor background() const {
        const PanelPalette& palette = environment.lookAndFeel.palette();
        if (!controller->panel()->testAttribute(Qt::WA_TranslucentBackground)) {
            return palette.panelBackgroundSolid;
        }
        const QColor fill = palette.panelBackground;
        return QColor::fromRgbF(fill.redF() * fill.alphaF(), fill.greenF() * fill.alphaF(),
                                fill.blueF() * fill.alphaF());
    }

    bool frameOnServer() {
        FloatingPanelWindow* panel = controller->panel();
        if (!panel) {
            return false;
        }
        return near(pixelOnServer(display, panel->winId(), panel->width() / 2, 4), background());
    }

    // Hidden for the user: not presented (the window itself may stay mapped, off screen).
    bool hidden() { return !controller->panel() || !controller->isPanelShown(); }

    // Milliseconds of the last presentation: the handler's own call, until the window painted.
    double callMs = 0;
    double paintedMs = 0;
    double exposedMs = 0;

    // One presentation from the hidden panel; seconds until the first frame is on the server.
    double present() {
        controller->hidePanel();
        runUntil([&] { return hidden(); });
        // Let the window manager finish with the hide before the clock starts.
        settle(20);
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

    // One show of the bare window from unmapped; seconds until its colour is on the server.
    double presentBare() {
        bare.hide();
        XWindowAttributes attributes{};
        runUntil([&] {
            return !XGetWindowAttributes(display, bare.winId(), &attributes) ||
                   attributes.map_state != IsViewable;
        });
        // Mapped as the panel is: override-redirect under XWayland, with its window states on X11.
        bare.winId();
        windowSupport->prepareFloatingWindow(*bare.windowHandle());
        settle(20);
        const auto start = std::chrono::steady_clock::now();
        bare.show();
        if (!runUntil(
                [&] { return near(pixelOnServer(display, bare.winId(), 150, 4), BareWindow::colour()); })) {
            return -1;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

Bench* bench = nullptr;

void BM_BareWindowMappedToFirstFrameOnServer(benchmark::State& state) {
    for (auto _ : state) {
        const double seconds = bench->presentBare();
        if (seconds < 0) {
            state.SkipWithError("the bare window's frame never reached the X server");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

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

#define QUORVANE_FRAME_BENCHMARK(name)                                                                       \
    BENCHMARK(name)                                                                                          \
        ->UseManualTime()                                                                                    \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->Iterations(1)                                                                                      \
        ->Repetitions(200)                                                                                   \
        ->ComputeStatistics("p50", [](const std::vector<double>& v) { return percentile(v, 0.50); })         \
        ->ComputeStatistics("p99", [](const std::vector<double>& v) { return percentile(v, 0.99); })         \
        ->ComputeStatistics(                                                                                 \
            "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })       \
        ->ReportAggregatesOnly(true)

QUORVANE_FRAME_BENCHMARK(BM_BareWindowMappedToFirstFrameOnServer);

QUORVANE_FRAME_BENCHMARK(BM_HotKeyToFirstPanelFrameOnServer);

} // namespace
} // namespace quorvane

int main(int argc, char** argv) {
    // In a Wayland session this puts the windows on XWayland, as the program's own start does.
    if (quorvane::chooseDisplayServer() == quorvane::DisplayServer::x11) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display (scripts/with-test-services) or a Wayland session with "
                             "XWayland (scripts/with-wayland-services)\n");
        return 0;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    quorvane::Bench state;
    quorvane::bench = &state;
    // A pixel read while a window moves on screen may fail; that read only counts as "not yet".
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // Warm: the panel and the bare window are made and shown a few times before anything is
    // measured.
    for (int i = 0; i < 5; ++i) {
        state.present();
        state.presentBare();
    }
    state.bare.hide();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    quorvane::bench = nullptr;
    return 0;
}
