// Hot-key costs: the matcher's work per keyboard event (it runs inside the session's key path),
// the whole road from a posted key to the handler on the main thread, and the watcher beside a
// bare grabbing listener in one interleaved loop (needs an X display: run under
// scripts/with-test-services).
#include "LatencyDistribution.h"
#include "hotkeys/GlobalHotKeyService.h"
#include "hotkeys/HotKeyMatcher.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "platform/x11/SyntheticKeyLedger.h"
#include "platform/x11/X11HotKeyEventSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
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
        std::move(source), nullptr, QStringLiteral("mac.globalHotKey"), [] { return true; }, nullptr);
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

// p50, p99, the slowest press and how many took longer than 5 ms: a rare stall hides in a mean.
// The X11 source with a clock on its handler: when the watcher thread saw the key, which splits
// a press's time into the road to the watcher (X server, watcher thread) and the road from it to
// the main thread.
class TimedSource final : public HotKeyEventSource {
public:
    TimedSource(std::unique_ptr<HotKeyEventSource> inner, const QElapsedTimer& clock)
        : m_inner(std::move(inner)), m_clock(clock) {}
    void setOnEvent(EventHandler handler) override {
        m_inner->setOnEvent([this, handler = std::move(handler)](const HotKeyEventSourceEvent& event) {
            if (const auto* key = event.keyboard();
                key && key->type == HotKeyObservedEvent::EventType::keyDown) {
                seenAtNs = m_clock.nsecsElapsed();
            }
            return handler(event);
        });
    }
    bool isEventTapEnabled() const override { return m_inner->isEventTapEnabled(); }
    void start() override { m_inner->start(); }
    void stop() override { m_inner->stop(); }
    bool reenable() override { return m_inner->reenable(); }
    std::vector<HotKeyChord> setSuppressedChords(std::vector<HotKeyChord> chords) override {
        return m_inner->setSuppressedChords(std::move(chords));
    }
    std::atomic<qint64> seenAtNs{0};

private:
    std::unique_ptr<HotKeyEventSource> m_inner;
    const QElapsedTimer& m_clock;
};

// Key post to handler, press by press, reported as a distribution, and split at the watcher
// thread ("watcher_": post → the watcher's handler; "main_": from there to the main thread).
void BM_KeyPostToHandlerOnMainThread(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no X display (run under scripts/with-test-services)");
        return;
    }
    auto defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.bench.hotkeys"));
    defaults->removePersistentDomain();
    QElapsedTimer clock;
    clock.start();
    SyntheticKeyLedger ledger;
    auto source = std::make_unique<TimedSource>(std::make_unique<X11HotKeyEventSource>(ledger), clock);
    TimedSource* timed = source.get();
    GlobalHotKeyService service(
        std::move(source), defaults, QStringLiteral("mac.globalHotKey"), [] { return true; }, nullptr);
    int fired = 0;
    qint64 firedAtNs = 0;
    service.setOnHotKeyPressed([&] {
        ++fired;
        firedAtNs = clock.nsecsElapsed();
    });
    if (!(service.runtimeState.get() == HotKeyRuntimeState::listening())) {
        state.SkipWithError("the hot keys are not listening");
        XCloseDisplay(display);
        return;
    }
    constexpr unsigned rightCtrl = 105;
    constexpr unsigned k = 45;
    XTestFakeKeyEvent(display, rightCtrl, True, CurrentTime);
    XSync(display, False);
    std::vector<double> latenciesUs;
    std::vector<double> watcherUs;
    std::vector<double> mainUs;
    latenciesUs.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const int before = fired;
        const qint64 postedAtNs = clock.nsecsElapsed();
        XTestFakeKeyEvent(display, k, True, CurrentTime);
        XFlush(display);
        while (fired == before && clock.nsecsElapsed() - postedAtNs < 2'000'000'000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        const double elapsedUs = static_cast<double>(clock.nsecsElapsed() - postedAtNs) / 1000.0;
        state.SetIterationTime(elapsedUs / 1e6);
        latenciesUs.push_back(elapsedUs);
        XTestFakeKeyEvent(display, k, False, CurrentTime);
        XSync(display, False);
        if (fired == before) {
            state.SkipWithError("the handler did not run");
            break;
        }
        watcherUs.push_back(static_cast<double>(timed->seenAtNs - postedAtNs) / 1000.0);
        mainUs.push_back(static_cast<double>(firedAtNs - timed->seenAtNs) / 1000.0);
    }
    XTestFakeKeyEvent(display, rightCtrl, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    reportDistribution(state, latenciesUs);
    reportDistribution(state, watcherUs, "watcher_");
    reportDistribution(state, mainUs, "main_");
}
// A few thousand presses, timed one by one (the loop's own bookkeeping is left out).
BENCHMARK(BM_KeyPostToHandlerOnMainThread)->Iterations(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The floor under the figure above, in the same run: the same posts seen by a bare XInput2
// listener of a few lines, polling its own connection on a thread of its own. What this one
// shows (the X server and the machine's scheduling) the watcher cannot do better than. With
// `grabs`, the listener also holds the chord as the watcher does (a passive grab that freezes
// the keyboard until it lets go), so the server's own cost of a grab is in the floor too.
void keyPostToBareListener(benchmark::State& state, bool grabs) {
    Display* poster = XOpenDisplay(nullptr);
    Display* listener = XOpenDisplay(nullptr);
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (poster == nullptr || listener == nullptr ||
        !XQueryExtension(listener, "XInputExtension", &opcode, &event, &error)) {
        state.SkipWithError("no X display (run under scripts/with-test-services)");
        for (Display* open : {poster, listener}) {
            if (open != nullptr) {
                XCloseDisplay(open);
            }
        }
        return;
    }
    constexpr unsigned rightCtrl = 105;
    constexpr unsigned k = 45;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(listener, DefaultRootWindow(listener), &mask, 1);
    if (grabs) {
        XGrabKey(listener, k, ControlMask, DefaultRootWindow(listener), False, GrabModeAsync, GrabModeSync);
        XTestFakeKeyEvent(poster, rightCtrl, True, CurrentTime);
        XSync(poster, False);
    }
    XSync(listener, False);
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> seenAtNs{0};
    std::atomic<bool> quit{false};
    std::thread watcher([&] {
        while (!quit) {
            while (XPending(listener) > 0) {
                XEvent next;
                XNextEvent(listener, &next);
                if (next.type == KeyPress) {
                    XUngrabKeyboard(listener, next.xkey.time);
                    XAllowEvents(listener, AsyncKeyboard, next.xkey.time);
                    XFlush(listener);
                } else if (next.type == GenericEvent && XGetEventData(listener, &next.xcookie)) {
                    const auto* raw = static_cast<XIRawEvent*>(next.xcookie.data);
                    if (raw->deviceid == raw->sourceid && raw->detail == static_cast<int>(k)) {
                        seenAtNs = clock.nsecsElapsed();
                    }
                    XFreeEventData(listener, &next.xcookie);
                }
            }
            pollfd fd{ConnectionNumber(listener), POLLIN, 0};
            ::poll(&fd, 1, 20);
        }
    });
    std::vector<double> latenciesUs;
    latenciesUs.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const qint64 before = seenAtNs;
        const qint64 postedAtNs = clock.nsecsElapsed();
        XTestFakeKeyEvent(poster, k, True, CurrentTime);
        XFlush(poster);
        while (seenAtNs == before && clock.nsecsElapsed() - postedAtNs < 2'000'000'000) {
            std::this_thread::yield();
        }
        const double elapsedUs = static_cast<double>(seenAtNs - postedAtNs) / 1000.0;
        state.SetIterationTime(elapsedUs / 1e6);
        latenciesUs.push_back(elapsedUs);
        XTestFakeKeyEvent(poster, k, False, CurrentTime);
        XSync(poster, False);
    }
    quit = true;
    watcher.join();
    if (grabs) {
        XTestFakeKeyEvent(poster, rightCtrl, False, CurrentTime);
        XSync(poster, False);
    }
    XCloseDisplay(listener);
    XCloseDisplay(poster);
    reportDistribution(state, latenciesUs);
}

void BM_KeyPostToBareRawListener(benchmark::State& state) {
    keyPostToBareListener(state, false);
}
BENCHMARK(BM_KeyPostToBareRawListener)->Iterations(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_KeyPostToBareGrabbingListener(benchmark::State& state) {
    keyPostToBareListener(state, true);
}
BENCHMARK(BM_KeyPostToBareGrabbingListener)->Iterations(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The watcher beside a bare grabbing listener in the same loop, press by press in turn, so that
// both see the same load of a shared machine: the watcher holds Right Ctrl + K (the main hot key,
// through the service), the listener a passive grab of Ctrl + J on a thread and connection of its
// own, and like the watcher it is told of every press and release (a listener told of presses
// only sleeps through the release that comes right before the next press). Between presses the main thread
// waits the same way for both (spinning on the event loop), so neither figure gains from the other's way of
// sleeping. "watcher_": post → the watcher's handler; "bare_": post → the listener's event; "main_": the
// watcher's handler → the main thread.
void BM_WatcherBesideBareGrabbingListener(benchmark::State& state) {
    Display* poster = XOpenDisplay(nullptr);
    Display* listener = XOpenDisplay(nullptr);
    if (poster == nullptr || listener == nullptr) {
        state.SkipWithError("no X display (run under scripts/with-test-services)");
        for (Display* open : {poster, listener}) {
            if (open != nullptr) {
                XCloseDisplay(open);
            }
        }
        return;
    }
    auto defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.bench.hotkeys.beside"));
    defaults->removePersistentDomain();
    QElapsedTimer clock;
    clock.start();
    SyntheticKeyLedger ledger;
    auto source = std::make_unique<TimedSource>(std::make_unique<X11HotKeyEventSource>(ledger), clock);
    TimedSource* timed = source.get();
    GlobalHotKeyService service(
        std::move(source), defaults, QStringLiteral("mac.globalHotKey"), [] { return true; }, nullptr);
    std::atomic<int> fired{0};
    std::atomic<qint64> firedAtNs{0};
    service.setOnHotKeyPressed([&] {
        firedAtNs = clock.nsecsElapsed();
        ++fired;
    });
    if (!(service.runtimeState.get() == HotKeyRuntimeState::listening())) {
        state.SkipWithError("the hot keys are not listening");
        XCloseDisplay(listener);
        XCloseDisplay(poster);
        return;
    }
    constexpr unsigned rightCtrl = 105;
    constexpr unsigned k = 45;
    constexpr unsigned j = 44;
    int opcode = 0;
    int event = 0;
    int error = 0;
    XQueryExtension(listener, "XInputExtension", &opcode, &event, &error);
    // Every press and release, as the watcher has to see them.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(listener, DefaultRootWindow(listener), &mask, 1);
    XGrabKey(listener, j, ControlMask, DefaultRootWindow(listener), False, GrabModeAsync, GrabModeSync);
    XSync(listener, False);
    std::atomic<qint64> bareSeenAtNs{0};
    std::atomic<bool> quit{false};
    std::thread bare([&] {
        while (!quit) {
            while (XPending(listener) > 0) {
                XEvent next;
                XNextEvent(listener, &next);
                if (next.type == KeyPress) {
                    XUngrabKeyboard(listener, next.xkey.time);
                    XAllowEvents(listener, AsyncKeyboard, next.xkey.time);
                    XFlush(listener);
                } else if (next.type == GenericEvent && XGetEventData(listener, &next.xcookie)) {
                    const auto* raw = static_cast<XIRawEvent*>(next.xcookie.data);
                    if (next.xcookie.evtype == XI_RawKeyPress && raw->deviceid == raw->sourceid &&
                        raw->detail == static_cast<int>(j)) {
                        bareSeenAtNs = clock.nsecsElapsed();
                    }
                    XFreeEventData(listener, &next.xcookie);
                }
            }
            pollfd fd{ConnectionNumber(listener), POLLIN, 0};
            ::poll(&fd, 1, 20);
        }
    });
    XTestFakeKeyEvent(poster, rightCtrl, True, CurrentTime);
    XSync(poster, False);
    std::vector<double> watcherUs;
    std::vector<double> bareUs;
    std::vector<double> mainUs;
    bool failed = false;
    std::uint64_t press = 0;
    for (auto _ : state) {
        const bool toWatcher = press++ % 2 == 0;
        const unsigned key = toWatcher ? k : j;
        const int firedBefore = fired;
        const qint64 bareBefore = bareSeenAtNs;
        const qint64 postedAtNs = clock.nsecsElapsed();
        XTestFakeKeyEvent(poster, key, True, CurrentTime);
        XFlush(poster);
        auto arrived = [&] { return toWatcher ? fired != firedBefore : bareSeenAtNs != bareBefore; };
        while (!arrived() && clock.nsecsElapsed() - postedAtNs < 2'000'000'000) {
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
        const double elapsedUs = static_cast<double>(clock.nsecsElapsed() - postedAtNs) / 1000.0;
        state.SetIterationTime(elapsedUs / 1e6);
        XTestFakeKeyEvent(poster, key, False, CurrentTime);
        XSync(poster, False);
        if (!arrived()) {
            failed = true;
            break;
        }
        if (toWatcher) {
            watcherUs.push_back(static_cast<double>(timed->seenAtNs - postedAtNs) / 1000.0);
            mainUs.push_back(static_cast<double>(firedAtNs - timed->seenAtNs) / 1000.0);
        } else {
            bareUs.push_back(static_cast<double>(bareSeenAtNs - postedAtNs) / 1000.0);
        }
    }
    quit = true;
    bare.join();
    XTestFakeKeyEvent(poster, rightCtrl, False, CurrentTime);
    XSync(poster, False);
    XCloseDisplay(listener);
    XCloseDisplay(poster);
    if (failed) {
        state.SkipWithError("a press was not seen");
        return;
    }
    reportDistribution(state, watcherUs, "watcher_");
    reportDistribution(state, bareUs, "bare_");
    reportDistribution(state, mainUs, "main_");
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["watcher_to_bare_p50"] = median(watcherUs) / std::max(1e-9, median(bareUs));
}
// 4,000 presses each.
BENCHMARK(BM_WatcherBesideBareGrabbingListener)
    ->Iterations(8000)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

} // namespace
