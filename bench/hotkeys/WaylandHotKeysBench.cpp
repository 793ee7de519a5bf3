// Hot key → handler in a Wayland session (scripts/with-wayland-services sway|kwin), beside what
// the desktop itself takes to report the binding, in the same run. The user's Right Ctrl is held
// on the session's stand-in keyboard (the test input program) and K is pressed; the time runs
// from the press command to
// - the main hot key's handler on the main thread (the hot-key service over the desktop's
//   source: sway's runtime binding, or kglobalaccel on KWin), and
// - the desktop's own report to a bare listener: sway's IPC binding event to a subscriber of its
//   own; on KWin, kglobalaccel's globalShortcutPressed signal to a bare D-Bus receiver.
// Both include the input program's round trip (it answers once the compositor took the key), so
// the difference of the two is what the program adds.
#include "LatencyDistribution.h"
#include "WaylandTestSession.h"
#include "hotkeys/GlobalHotKeyService.h"
#include "platform/kde/KGlobalAccelHotKeyEventSource.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "platform/sway/SwayHotKeyEventSource.h"
#include "platform/sway/SwayIpcClient.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

namespace quorvane {
namespace {

using test::wayland::Compositor;

// Receives kglobalaccel's press signal of our component, as any D-Bus client of it would.
class BareShortcutReceiver final : public QObject {
    Q_OBJECT
public:
    std::function<void()> onPressed;
public Q_SLOTS:
    void pressed(const QString&, const QString&, qlonglong) {
        if (onPressed) {
            onPressed();
        }
    }
};

void measure(benchmark::State& state, Compositor compositor) {
    if (test::wayland::sessionCompositor() != compositor) {
        state.SkipWithError("not in this desktop's session (scripts/with-wayland-services)");
        return;
    }
    QElapsedTimer clock;
    clock.start();
    qint64 bareAtNs = 0;
    int bareSeen = 0;
    auto noteBare = [&] {
        ++bareSeen;
        bareAtNs = clock.nsecsElapsed();
    };

    std::unique_ptr<HotKeyEventSource> source;
    std::unique_ptr<SwayIpcClient> subscriber;
    BareShortcutReceiver receiver;
    if (compositor == Compositor::sway) {
        source = std::make_unique<SwayHotKeyEventSource>();
        subscriber = SwayIpcClient::open(SwayIpcClient::sessionSocketPath());
        if (!subscriber || !subscriber->subscribe({SwayIpc::Event::binding})) {
            state.SkipWithError("sway's IPC does not answer");
            return;
        }
        QObject::connect(subscriber.get(), &SwayIpcClient::eventReceived,
                         [&](SwayIpc::Event type, const QJsonObject&) {
                             if (type == SwayIpc::Event::binding) {
                                 noteBare();
                             }
                         });
    } else {
        auto kde = KGlobalAccelHotKeyEventSource::createIfAvailable(QDBusConnection::sessionBus(), {});
        if (!kde) {
            state.SkipWithError("kglobalaccel does not answer");
            return;
        }
        // The voice hot key's lone Ctrl tap is KWin's to call only with the user's yes.
        kde->setModifierGesturesConsented(true);
        source = std::move(kde);
        receiver.onPressed = noteBare;
        QDBusConnection::sessionBus().connect(
            QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/component/quorvane"),
            QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("globalShortcutPressed"),
            &receiver, SLOT(pressed(QString, QString, qlonglong)));
    }
    auto defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.bench.wayland-hotkeys"));
    defaults->removePersistentDomain();
    GlobalHotKeyService service(
        std::move(source), defaults, GlobalHotKeyService::standardSettingsKey, [] { return true; }, nullptr);
    int fired = 0;
    qint64 firedAtNs = 0;
    service.setOnHotKeyPressed([&] {
        ++fired;
        firedAtNs = clock.nsecsElapsed();
    });
    service.refresh();
    if (!(service.runtimeState.get() == HotKeyRuntimeState::listening())) {
        const auto failure = GlobalHotKeyService::failureText(service.runtimeState.get());
        state.SkipWithError(("the hot keys are not listening: " + failure.value_or(QStringLiteral("?")))
                                .toStdString()
                                .c_str());
        return;
    }
    test::wayland::WaylandTestInput input;
    if (!input.isReady() || !input.press(QStringLiteral("Control_R"))) {
        state.SkipWithError("the session's keyboard is not there");
        return;
    }
    std::vector<double> oursUs;
    std::vector<double> bareUs;
    for (auto _ : state) {
        const int before = fired;
        const int bareBefore = bareSeen;
        const qint64 pressedAtNs = clock.nsecsElapsed();
        if (!input.press(QStringLiteral("k"))) {
            state.SkipWithError("the key could not be pressed");
            break;
        }
        while ((fired == before || bareSeen == bareBefore) &&
               clock.nsecsElapsed() - pressedAtNs < 2'000'000'000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        input.release(QStringLiteral("k"));
        if (fired == before || bareSeen == bareBefore) {
            state.SkipWithError("the handler or the bare listener saw nothing");
            break;
        }
        const double ours = static_cast<double>(firedAtNs - pressedAtNs) / 1000.0;
        state.SetIterationTime(ours / 1e6);
        oursUs.push_back(ours);
        bareUs.push_back(static_cast<double>(bareAtNs - pressedAtNs) / 1000.0);
    }
    input.release(QStringLiteral("Control_R"));
    reportDistribution(state, oursUs);
    reportDistribution(state, bareUs, "desktop_");
}

void BM_SwayHotKeyToHandler(benchmark::State& state) {
    measure(state, Compositor::sway);
}
void BM_KWinHotKeyToHandler(benchmark::State& state) {
    measure(state, Compositor::kwin);
}
// A few hundred presses each: every one goes through the input program and the compositor.
BENCHMARK(BM_SwayHotKeyToHandler)->Iterations(300)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_KWinHotKeyToHandler)->Iterations(300)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
} // namespace quorvane

#include "WaylandHotKeysBench.moc"
