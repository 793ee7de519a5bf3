// Hot-key costs: the matcher's work per keyboard event (it runs inside the session's key path),
// and the whole road from a posted key to the handler on the main thread (needs an X display:
// run under scripts/with-test-services).
#include "app/hotkeys/GlobalHotKeyService.h"
#include "app/hotkeys/HotKeyMatcher.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "platform/x11/X11HotKeyEventSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace quorvane;
using Id = HotKeyModifierIdentity;
using Type = HotKeyObservedEvent::EventType;

// A typing mix: plain keys, a shortcut, the voice tap, the main hot key.
std::vector<HotKeyObservedEvent> typingMix() {
    return {
        {Type::keyDown, 0, {}, false},
        {Type::keyDown, 1, {}, false},
        {Type::flagsChanged, 55, {Id::leftCommand}, false},
        {Type::keyDown, 8, {Id::leftCommand}, false},
        {Type::flagsChanged, 55, {}, false},
        {Type::flagsChanged, 54, {Id::rightCommand}, false},
        {Type::flagsChanged, 54, {}, false},
        {Type::flagsChanged, 54, {Id::rightCommand}, false},
        {Type::keyDown, 40, {Id::rightCommand}, false},
        {Type::flagsChanged, 54, {}, false},
    };
}

void BM_MatcherPerEvent(benchmark::State& state) {
    HotKeyMatcher main(HotKeyConfiguration::defaultMain());
    HotKeyMatcher voice(HotKeyConfiguration::defaultVoiceInput());
    const auto events = typingMix();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& event = events[i++ % events.size()];
        bool fired = main.update(event);
        fired = voice.update(event) || fired;
        benchmark::DoNotOptimize(fired);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatcherPerEvent);

// The service's whole decision on the watcher thread: lock, both matchers, disposition.
class NullSource final : public HotKeyEventSource {
public:
    void setOnEvent(EventHandler handler) override { onEvent = std::move(handler); }
    bool isEventTapEnabled() const override { return true; }
    void start() override {}
    void stop() override {}
    bool reenable() override { return true; }
    std::vector<HotKeyChord> setSuppressedChords(std::vector<HotKeyChord>) override { return {}; }
    EventHandler onEvent;
};

void BM_ServiceDecisionPerEvent(benchmark::State& state) {
    auto source = std::make_unique<NullSource>();
    auto* raw = source.get();
    GlobalHotKeyService service(
        std::move(source), nullptr, QStringLiteral("mac.globalHotKey"), [] { return true; }, false);
    service.setOnHotKeyPressed([] {});
    service.setOnVoiceInputHotKeyPressed([] {});
    const auto events = typingMix();
    std::size_t i = 0;
    for (auto _ : state) {
        auto answer = raw->onEvent(HotKeyEventSourceEvent{events[i++ % events.size()]});
        benchmark::DoNotOptimize(answer);
        if (i % 64 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents(); // drain queued deliveries
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServiceDecisionPerEvent);

void BM_KeyPostToHandlerOnMainThread(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no X display (run under scripts/with-test-services)");
        return;
    }
    auto defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.bench.hotkeys"));
    defaults->removePersistentDomain();
    GlobalHotKeyService service(
        std::make_unique<X11HotKeyEventSource>(), defaults, QStringLiteral("mac.globalHotKey"),
        [] { return true; }, false);
    int fired = 0;
    service.setOnHotKeyPressed([&] { ++fired; });
    if (!(service.runtimeState.get() == HotKeyRuntimeState::listening())) {
        state.SkipWithError("the hot keys are not listening");
        XCloseDisplay(display);
        return;
    }
    constexpr unsigned rightCtrl = 105;
    constexpr unsigned k = 45;
    XTestFakeKeyEvent(display, rightCtrl, True, CurrentTime);
    XSync(display, False);
    for (auto _ : state) {
        const int before = fired;
        XTestFakeKeyEvent(display, k, True, CurrentTime);
        XFlush(display);
        QElapsedTimer guard;
        guard.start();
        while (fired == before && guard.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        state.PauseTiming();
        XTestFakeKeyEvent(display, k, False, CurrentTime);
        XSync(display, False);
        if (fired == before) {
            state.SkipWithError("the handler did not run");
        }
        state.ResumeTiming();
    }
    XTestFakeKeyEvent(display, rightCtrl, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}
BENCHMARK(BM_KeyPostToHandlerOnMainThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
