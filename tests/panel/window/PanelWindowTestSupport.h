/*
 * Lets a test drive the panel's controller step by step, with no real desktop or service behind
 * it. `dependencies()` hands the environment's fakes to the controller; from then on the test
 * steers by changing their fields and reads their counters. A generation or capture request is
 * counted first, then held if a gate is set, and answered last, so a test can look at the state in
 * between. The environment has to outlive the controller, because the callbacks it hands over
 * point back into it.
 */
#pragma once

// What the floating panel's tests build it from: a window support whose answers a test
// scripts, a generation service and a capture that wait at gates the test opens, and one
// environment holding every dependency of the controller (settings on an in-memory database, a
// fake clock behind a hand-stepped or automatic ticker).
#include "core/Async.h"
#include "generation/GenerationActionServicing.h"
#include "panel/PracticeRunProvider.h"
#include "panel/RewritePanelScaleSettings.h"
#include "panel/ui/FloatingPanelController.h"
#include "platform/FloatingWindowSupport.h"
#include "shared/AppSettings.h"
#include "shared/UserNotices.h"
#include "support/FakeAppearance.h"
#include "support/FakeClock.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"
#include "support/textio/FakeWindowSystem.h"
#include "textio/SelectionCaptureService.h"
#include "tutorialevents/OnboardingTutorialEvent.h"
#include "ui/LookAndFeel.h"

#include <QCoroSignal>
#include <deque>
#include <memory>

namespace quorvane::test {

// Every request is counted; `isVisibleOnActiveDesktop` answers from `scriptedVisibility` first
// (one answer per call), then the toolkit's own view.
class FakeFloatingWindowSupport final : public FloatingWindowSupport {
public:
    void prepareFloatingWindow(QWindow&) override { ++prepared; }
    void raise(QWindow&) override { ++raised; }
    bool isVisibleOnActiveDesktop(QWindow& window) override {
        ++checks;
        // Scripted answers are used up in order: with {false, true} the first call says false, the
        // second true, and the third falls through to the window's own state.
        if (!scriptedVisibility.empty()) {
            const bool answer = scriptedVisibility.front();
            scriptedVisibility.pop_front();
            return answer;
        }
        return window.isVisible() && window.isExposed();
    }
    bool hasCompositor() override { return compositor; }

    std::deque<bool> scriptedVisibility;
    bool compositor = false;
    int prepared = 0;
    int raised = 0;
    int checks = 0;
};

// A gate a scripted coroutine waits at until the test opens it (or the token fires).
struct Gate {
    std::shared_ptr<AsyncSignal> signal = std::make_shared<AsyncSignal>();
    bool open = false;
    // Opening is permanent: once `open` is set, later waits pass without suspending. A cancelled
    // token throws even when the gate is open, because the check after the loop runs either way.
    QCoro::Task<void> wait(CancellationToken token) {
        auto held = signal;
        // Cancelling fires the same signal that opening does, as a suspended waiter has no other
        // way to wake up.
        auto stop = token.onCancel(held.get(), [held] { held->fire(); });
        // The signal is shared, so a wake-up may be meant for another waiter. Each one checks its
        // own token and the gate again, and goes back to waiting if neither has changed.
        while (!open && !token.isCancelled()) {
            auto fired = qCoro(held.get(), &AsyncSignal::fired);
            co_await std::move(fired);
        }
        QObject::disconnect(stop);
        token.throwIfCancelled();
    }
    void release() {
        // Set before firing: a waiter that resumed from the signal and still found the gate closed
        // would wait again.
        open = true;
        signal->fire();
    }
};

// The generation service: waits at `gate` (when set), then returns `leftOver` or throws `failure`.
struct ScriptedActions final : GenerationActionServicing {
    int calls = 0;
    std::optional<UnappliedAnswer> leftOver;
    std::exception_ptr failure;
    std::shared_ptr<Gate> gate;

    // An answer the target took none of.
    static UnappliedAnswer notTaken(const QString& answer) {
        // The whole answer and the part left over are the same text here, which tells this case
        // from an answer taken in part.
        return UnappliedAnswer{answer, answer, UnappliedAnswer::Reason::notTaken};
    }

    // The call is counted before the gate, so a test can wait for `calls` to rise and know the
    // request is in flight. `failure` and `leftOver` are read after it and may still be set while
    // the call is held. If both are set, `failure` wins.
    QCoro::Task<std::optional<UnappliedAnswer>> run(CancellationToken token) {
        ++calls;
        if (gate) {
            // The copy keeps this gate alive while the coroutine is suspended in it, even if the
            // test puts another one in `gate`.
            auto held = gate;
            auto waited = held->wait(token);
            co_await std::move(waited);
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return leftOver;
    }
    // The snapshot, the configuration and the preview handler are ignored, so no preview ever
    // arrives from this service.
    QCoro::Task<std::optional<UnappliedAnswer>> rewrite(FocusedElementSnapshot, RewriteConfig, bool,
                                                        PreviewHandler, CancellationToken token) override {
        return run(token);
    }
    QCoro::Task<std::optional<UnappliedAnswer>> translate(FocusedElementSnapshot, TranslateTarget,
                                                          RewriteConfig, bool, PreviewHandler,
                                                          CancellationToken token) override {
        return run(token);
    }
};

struct ScriptedPractice final : PracticeRunProvider {
    bool active = false;
    bool isPracticeRunActive() const override { return active; }
};

// Everything the controller is made of. The capture waits at `captureGate` (when set) and
// hands back `selection`.
struct PanelEnvironment {
    explicit PanelEnvironment(FrameTicker::Mode tickerMode = FrameTicker::Mode::Manual,
                              AppearanceSettings look = {})
        : appearance(look), lookAndFeel(appearance, clock, tickerMode) {
        selection.appBundleIdentifier = QStringLiteral("Mousepad");
        selection.selectedText = QStringLiteral("please make this kinder");
        selection.targetProcessIdentifier = 4242;
        QObject::connect(&tutorial, &OnboardingTutorialEventCenter::eventSent,
                         [this](const OnboardingTutorialEvent& event) { events.push_back(event); });
    }

    // The callbacks read the fields when they are called, so changing `signedIn` or `preferred`
    // also affects a controller that already exists.
    FloatingPanelController::Dependencies dependencies() {
        return FloatingPanelController::Dependencies{
            .windowSupport = windowSupport,
            .windowSystem = windowSystem,
            .defaults = defaults,
            .scaleSettings = scaleSettings,
            .settings = settings,
            .actions = actions,
            .selectionCapture = selectionCapture,
            .practiceRuns = practice,
            .tutorialEvents = tutorial,
            .lookAndFeel = lookAndFeel,
            .isSignedIn = [this] { return signedIn; },
            .presentMainWindow = [this] { ++mainWindowRequests; },
            .preferredApplication = [this] { return preferred; },
        };
    }

    QCoro::Task<FocusedElementSnapshot> capture(std::optional<RunningApplication> application) {
        ++captures;
        capturedFrom = application;
        if (captureGate) {
            auto held = captureGate;
            // The wait gets a token of its own, so a cancellation elsewhere does not end it; the
            // test has to release the gate.
            auto waited = held->wait(CancellationToken());
            co_await std::move(waited);
        }
        // Read after the gate: a selection changed while the capture was held is the one handed
        // back.
        FocusedElementSnapshot captured = selection;
        co_return captured;
    }

    std::vector<OnboardingTutorialEvent> eventsOf(OnboardingTutorialEvent::Kind kind) const {
        std::vector<OnboardingTutorialEvent> matching;
        for (const auto& event : events) {
            if (event.kind == kind) {
                matching.push_back(event);
            }
        }
        return matching;
    }

    // Moves the fake clock and delivers one frame (manual ticker).
    void advance(double seconds) {
        // The clock moves before the frame, so the frame sees the new time: 0.05 becomes 50 ms.
        // Fractions of a millisecond are cut off.
        clock.advance(static_cast<qint64>(seconds * 1000.0));
        lookAndFeel.ticker().step();
    }

    // Members are built in the order they stand in. `defaults` and `notices` must come before the
    // settings that take them, and `appearance` and `clock` before `lookAndFeel`.
    std::shared_ptr<InMemoryDefaultsDatabase> defaults = std::make_shared<InMemoryDefaultsDatabase>();
    UserNotices notices;
    AppSettings settings{defaults, notices, true, QStringLiteral("com.quorvane.mac")};
    RewritePanelScaleSettings scaleSettings{defaults};
    FakeFloatingWindowSupport windowSupport;
    FakeWindowSystem windowSystem;
    ScriptedActions actions;
    ScriptedPractice practice;
    OnboardingTutorialEventCenter tutorial;
    FakeAppearance appearance;
    FakeClock clock;
    LookAndFeel lookAndFeel;
    FocusedElementSnapshot selection;
    std::shared_ptr<Gate> captureGate;
    int captures = 0;
    std::optional<RunningApplication> capturedFrom;
    // Captures go to `capture()` above, the second function answers with an empty text at once,
    // and the third accepts any positive process id, so 4242 passes.
    SelectionCaptureService selectionCapture{
        [this](std::optional<RunningApplication> application) { return capture(std::move(application)); },
        [](TextTarget, std::optional<int>) -> QCoro::Task<QString> { co_return QString(); },
        [](std::int64_t pid) { return pid > 0; }, 1};
    bool signedIn = true;
    int mainWindowRequests = 0;
    std::optional<RunningApplication> preferred = RunningApplication{4242, QStringLiteral("Mousepad")};
    std::vector<OnboardingTutorialEvent> events;
};

} // namespace quorvane::test
