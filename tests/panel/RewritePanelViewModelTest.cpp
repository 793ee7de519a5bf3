// The panel's view model over a scripted action service and panel controller: one action at a
// time, the published state of every outcome, the sign-in gate, and the slider, language and
// copied-mark rules.
#include "panel/RewritePanelViewModel.h"

#include "core/Async.h"
#include "core/Localization.h"
#include "generation/GenerationActionServicing.h"
#include "panel/FloatingPanelControlling.h"
#include "panel/PracticeRunProvider.h"
#include "shared/AIServiceError.h"
#include "shared/AppSettings.h"
#include "shared/RewriteDefaults.h"
#include "shared/UserNotices.h"
#include "support/TestSupport.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"
#include "textio/SelectionCaptureService.h"
#include "tutorialevents/OnboardingTutorialEvent.h"

#include <QCoroSignal>
#include <gtest/gtest.h>
#include <memory>

namespace quorvane {
namespace {

using std::chrono::milliseconds;

// A gate a scripted coroutine waits at until the test opens it (or the token fires).
struct Gate {
    // Shared so that a waiting coroutine can hold its own reference to the signal it is suspended
    // on.
    std::shared_ptr<AsyncSignal> signal = std::make_shared<AsyncSignal>();
    bool open = false;
    // Returns at once when the gate is already open. Otherwise it sleeps until the signal fires
    // and checks again, because the same signal announces both an opening and a cancellation.
    QCoro::Task<void> wait(CancellationToken token) {
        auto held = signal;
        // Turns a cancellation into a firing of the signal. Without it a cancelled waiter would
        // stay suspended until somebody opened the gate.
        auto stop = token.onCancel(held.get(), [held] { held->fire(); });
        while (!open && !token.isCancelled()) {
            auto fired = qCoro(held.get(), &AsyncSignal::fired);
            co_await std::move(fired);
        }
        QObject::disconnect(stop);
        // Comes after the loop, so a wait ended by cancellation leaves by exception, even if the
        // gate was opened as well.
        token.throwIfCancelled();
    }
    void release() {
        // Must be set before the signal fires: a waiter resumed by the signal tests this flag
        // straight away, and would go back to sleep if it were still false.
        open = true;
        signal->fire();
    }
};

// Plays one scripted action: record the call, report the previews, wait at the gate, then throw
// the failure or return what was left over. Rewrite and translate both go through run, so a script
// applies to either. Failure and leftOver are read only after the gate, which lets a test decide
// the outcome while the action is being held.
struct ScriptedActions final : GenerationActionServicing {
    struct Call {
        bool translate = false;
        FocusedElementSnapshot snapshot;
        std::optional<TranslateTarget> target;
        RewriteConfig configuration;
        bool isPracticeRun = false;
    };
    std::vector<Call> calls;
    std::optional<UnappliedAnswer> leftOver;
    // Each shown as the whole text so far, none of it in the target, for this reason.
    QStringList previews;
    UnappliedAnswer::Reason previewReason = UnappliedAnswer::Reason::notTaken;
    // Null means that the action does not throw. When it is set, it wins over leftOver.
    std::exception_ptr failure;
    std::shared_ptr<Gate> gate;

    QCoro::Task<std::optional<UnappliedAnswer>> run(Call call, PreviewHandler onPreview,
                                                    CancellationToken token) {
        // Recorded before the first suspension, so a test can wait for the call to appear and know
        // that the action has been reached.
        calls.push_back(std::move(call));
        for (const QString& preview : previews) {
            // The whole text and the rest are the same here, which says that no part of the
            // preview is in the target yet.
            onPreview(UnappliedAnswer{preview, preview, previewReason});
        }
        if (gate) {
            // The wait runs on the gate object itself, so this copy keeps it alive even if the
            // test replaces the member in the meantime.
            auto held = gate;
            auto waited = held->wait(token);
            co_await std::move(waited);
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return leftOver;
    }
    QCoro::Task<std::optional<UnappliedAnswer>> rewrite(FocusedElementSnapshot snapshot,
                                                        RewriteConfig configuration, bool isPracticeRun,
                                                        PreviewHandler onPreview,
                                                        CancellationToken token) override {
        // The leading false and the empty target mark the record as a rewrite; translate fills the
        // same fields with true and its target.
        return run({false, std::move(snapshot), std::nullopt, configuration, isPracticeRun},
                   std::move(onPreview), token);
    }
    QCoro::Task<std::optional<UnappliedAnswer>> translate(FocusedElementSnapshot snapshot,
                                                          TranslateTarget target, RewriteConfig configuration,
                                                          bool isPracticeRun, PreviewHandler onPreview,
                                                          CancellationToken token) override {
        return run({true, std::move(snapshot), std::move(target), configuration, isPracticeRun},
                   std::move(onPreview), token);
    }
};

// An answer the target took none of.
UnappliedAnswer notTaken(const QString& answer) {
    return UnappliedAnswer{answer, answer, UnappliedAnswer::Reason::notTaken};
}

// Supplies the selection and the sign-in state that the view model asks for, and counts both kinds
// of request. An empty selection makes the capture fail. With a gate set, a test can hold the
// model in the phase between the click and the start of the action.
struct ScriptedController final : FloatingPanelControlling {
    std::optional<FocusedElementSnapshot> selection;
    bool signedIn = true;
    int captures = 0;
    int signInRequests = 0;
    std::shared_ptr<Gate> gate;

    QCoro::Task<FocusedElementSnapshot> captureSelection(CancellationToken token) override {
        // Counted before the gate, so a capture that is still being held already shows up in the
        // count.
        ++captures;
        if (gate) {
            auto held = gate;
            auto waited = held->wait(token);
            co_await std::move(waited);
        }
        // Looked at after the gate, so the selection in force when the gate opens decides the
        // outcome.
        if (!selection) {
            throw SelectionCaptureError();
        }
        // co_return of a member would move it out.
        FocusedElementSnapshot captured = *selection;
        co_return captured;
    }
    bool isSignedIn() const override { return signedIn; }
    void requestSignIn() override { ++signInRequests; }
};

struct ScriptedPractice final : PracticeRunProvider {
    bool active = false;
    bool isPracticeRunActive() const override { return active; }
};

// Sleeps of the copied mark that end only when the test says so.
struct ManualSleeps {
    // One gate per sleep in the order in which the sleeps began, so index 1 belongs to the second
    // copy.
    std::vector<std::shared_ptr<Gate>> pending;
    // Takes the place of a real timer: it checks the requested length and then waits for the test,
    // which keeps the copied mark tests independent of the clock. A cancelled token ends the sleep
    // by exception.
    QCoro::Task<void> sleep(milliseconds duration, CancellationToken token) {
        EXPECT_EQ(duration, RewritePanelViewModel::copiedMarkDuration);
        auto gate = std::make_shared<Gate>();
        pending.push_back(gate);
        auto waited = gate->wait(token);
        co_await std::move(waited);
    }
};

FocusedElementSnapshot selectionOf(const QString& text) {
    FocusedElementSnapshot snapshot;
    snapshot.appBundleIdentifier = QStringLiteral("mousepad");
    snapshot.selectedText = text;
    snapshot.targetProcessIdentifier = 4242;
    return snapshot;
}

// Owns everything that the view model depends on. Tests go on changing the scripts after makeModel
// and the model sees those changes, so it works on these very objects and must be destroyed before
// the fixture. In the tests it is a local, which guarantees that.
class RewritePanelViewModelTest : public ::testing::Test {
protected:
    RewritePanelViewModelTest() {
        const auto& all = TranslateTarget::all();
        // Picked by position, so the list needs at least three entries. The tests use just the ids
        // and the fact that the two differ.
        french = all.at(1);
        german = all.at(2);
        // Only a favourite can be selected as target, so both languages must be favourites before
        // a test calls selectLanguage with them.
        settings.favoriteTranslateLanguageIDs.set(QStringList{french.id, german.id});
        controller.selection = selectionOf(QStringLiteral("some text"));
        QObject::connect(&tutorial, &OnboardingTutorialEventCenter::eventSent,
                         [this](const OnboardingTutorialEvent& event) { events.push_back(event); });
    }

    std::unique_ptr<RewritePanelViewModel> makeModel() {
        // The model starts with an empty snapshot. Any selection found in it later must have come
        // from a capture or from a call made by the test.
        auto model = std::make_unique<RewritePanelViewModel>(
            FocusedElementSnapshot{},
            RewritePanelViewModel::Dependencies{
                .settings = settings,
                .actions = actions,
                .controller = controller,
                .practiceRuns = practice,
                .tutorialEvents = tutorial,
                .sleep = [this](milliseconds d, CancellationToken t) { return sleeps.sleep(d, t); },
            });
        // Drops what was sent up to the end of construction, so tests count only the events of
        // their own steps. Making a second model in the middle of a test clears the list too.
        events.clear();
        return model;
    }

    // Filters by kind and keeps the order, for tests where other events may be sent along the way.
    std::vector<OnboardingTutorialEvent> eventsOf(OnboardingTutorialEvent::Kind kind) const {
        std::vector<OnboardingTutorialEvent> matching;
        for (const auto& event : events) {
            if (event.kind == kind) {
                matching.push_back(event);
            }
        }
        return matching;
    }

    std::shared_ptr<test::InMemoryDefaultsDatabase> db = std::make_shared<test::InMemoryDefaultsDatabase>();
    UserNotices notices;
    AppSettings settings{db, notices, true, QStringLiteral("com.quorvane.mac")};
    ScriptedActions actions;
    ScriptedController controller;
    ScriptedPractice practice;
    OnboardingTutorialEventCenter tutorial;
    ManualSleeps sleeps;
    std::vector<OnboardingTutorialEvent> events;
    TranslateTarget french;
    TranslateTarget german;
};

TEST_F(RewritePanelViewModelTest, ASecondActionWhileOneRunsStartsNothing) {
    auto model = makeModel();
    // Holds the first action after its call is recorded, so the model stays busy while the second
    // attempts are made.
    actions.gate = std::make_shared<Gate>();
    int starts = 0;
    bool firstResult = false;
    bool firstDone = false;
    // The coroutine reads its captures through this lambda object, so the lambda has to be a named
    // local that lives until the coroutine has finished.
    auto first = [&]() -> QCoro::Task<void> {
        auto performed = model->perform(false, [&] { ++starts; });
        firstResult = co_await std::move(performed);
        firstDone = true;
    };
    auto running = first();
    ASSERT_TRUE(test::waitUntil([&] { return actions.calls.size() == 1; }));
    EXPECT_TRUE(model->isRunning());
    EXPECT_TRUE(model->isApplying().get());

    // A second perform, and the Apply button, while the first runs.
    EXPECT_FALSE(test::run(model->perform(false, [&] { ++starts; })));
    model->apply();
    // Gives the event loop a chance to run, so an action wrongly started by apply would show up in
    // the counts below.
    test::spin();
    EXPECT_EQ(actions.calls.size(), 1u);
    // Still one: a refused attempt stops before it captures the selection, and its start callback
    // is not called either.
    EXPECT_EQ(controller.captures, 1);
    EXPECT_EQ(starts, 1);
    // The refused click must not leave a pending mark behind, since no action would come along to
    // clear it.
    EXPECT_FALSE(model->pendingAction().get().has_value());

    actions.gate->release();
    ASSERT_TRUE(test::waitUntil([&] { return firstDone; }));
    EXPECT_TRUE(firstResult);
    EXPECT_FALSE(model->isRunning());
    EXPECT_FALSE(model->isApplying().get());
}

TEST_F(RewritePanelViewModelTest, APendingApplyIgnoresASecondClick) {
    auto model = makeModel();
    // Holds the capture and not the action, which keeps the click in its pending phase.
    controller.gate = std::make_shared<Gate>();
    model->apply();
    // Already set when apply returns, without a turn of the event loop. That is what makes the
    // next clicks harmless, even if they follow immediately.
    EXPECT_EQ(model->pendingAction().get(), RewritePanelActionKind::rewrite);
    EXPECT_FALSE(model->canStartAction());
    model->apply();
    model->apply();
    test::spin();
    EXPECT_EQ(controller.captures, 1);
    controller.gate->release();
    // Waits for both conditions because the pending mark is cleared when the action starts, which
    // is earlier than its end.
    ASSERT_TRUE(test::waitUntil([&] { return !model->isRunning() && !model->pendingAction().get(); }));
    EXPECT_EQ(actions.calls.size(), 1u);
    EXPECT_FALSE(model->processingAction().get().has_value());
    EXPECT_TRUE(model->canStartAction());
}

TEST_F(RewritePanelViewModelTest, ACaptureFailureShowsTheSelectionRequiredText) {
    auto model = makeModel();
    controller.selection.reset();
    bool everApplying = false;
    // Watches every value and not just the last one, because a short flash of the applying state
    // would be over by the time the test looks.
    auto watch = model->isApplying().subscribe([&](bool applying) { everApplying |= applying; });
    bool started = false;
    EXPECT_FALSE(test::run(model->perform(false, [&] { started = true; })));
    const QString expected =
        LT(QStringLiteral("MacPanel"), QStringLiteral("mac.rewrite_panel.selection_required"));
    // A lookup that returned the bare key would make the next comparison hold without any text in
    // the table, so this is ruled out first.
    EXPECT_NE(expected, QStringLiteral("mac.rewrite_panel.selection_required")) << "the table has its text";
    EXPECT_EQ(model->applyErrorMessage().get(), expected);
    // The start callback belongs after a successful capture. A failed capture therefore reaches
    // neither the callback nor the action service.
    EXPECT_FALSE(started);
    EXPECT_FALSE(everApplying);
    EXPECT_TRUE(actions.calls.empty());
    EXPECT_FALSE(model->isRunning());
}

TEST_F(RewritePanelViewModelTest, OutcomesBecomePublishedState) {
    struct Case {
        const char* name;
        bool withTarget;
        std::optional<UnappliedAnswer> leftOver;
        QStringList previews;
        std::exception_ptr failure;
        bool cancel;
        bool result;
        std::optional<QString> error;
        std::optional<QString> unapplied;
        std::optional<QString> applySucceeded;
    };
    const QString previewText = QStringLiteral("partial text");
    // The result is true only when nothing was left over and nothing was thrown. An absent
    // applySucceeded means that no such event is sent, while an empty string means one event
    // without a language, as for a rewrite. A failure keeps the last preview on offer, but both
    // forms of cancellation drop it and show no error. In the left-over case the preview "partial
    // text" gives way to " all of it ", with its outer spaces kept.
    const Case cases[] = {
        {"rewrite taken whole",
         false,
         std::nullopt,
         {},
         nullptr,
         false,
         true,
         std::nullopt,
         std::nullopt,
         QString()},
        {"translation taken whole",
         true,
         std::nullopt,
         {},
         nullptr,
         false,
         true,
         std::nullopt,
         std::nullopt,
         french.id},
        {"translation left over",
         true,
         notTaken(QStringLiteral(" all of it ")),
         {previewText},
         nullptr,
         false,
         false,
         std::nullopt,
         QStringLiteral(" all of it "),
         std::nullopt},
        {"rewrite network failure keeps the last preview",
         false,
         std::nullopt,
         {previewText},
         std::make_exception_ptr(AIServiceError::networkError(nullptr)),
         false,
         false,
         L(QStringLiteral("mac.error.rewrite.network")),
         previewText,
         std::nullopt},
        {"translation api failure",
         true,
         std::nullopt,
         {},
         std::make_exception_ptr(AIServiceError::apiError(QStringLiteral("detail"))),
         false,
         false,
         L(QStringLiteral("mac.error.translate.fallback")),
         std::nullopt,
         std::nullopt},
        {"cancellation error",
         false,
         std::nullopt,
         {previewText},
         std::make_exception_ptr(CancellationError()),
         false,
         false,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"cancelled by the user",
         false,
         std::nullopt,
         {previewText},
         nullptr,
         true,
         false,
         std::nullopt,
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel();
        // An empty id selects no target, which makes perform run a rewrite.
        model->selectLanguage(c.withTarget ? french.id : QString());
        // Choosing a language sends an event of its own, so the list is emptied again after it.
        events.clear();
        actions.calls.clear();
        actions.leftOver = c.leftOver;
        actions.previews = c.previews;
        actions.failure = c.failure;
        actions.gate = c.cancel ? std::make_shared<Gate>() : nullptr;
        if (c.cancel) {
            // The timer fires while the action waits at its gate. Nobody opens that gate, so the
            // run can end only through the cancelled token. With the model as context, the timer
            // cannot fire once the model is gone.
            QTimer::singleShot(10, model.get(), [&] { model->cancelRunningAction(); });
        }
        EXPECT_EQ(test::run(model->perform(false, {})), c.result);
        ASSERT_EQ(actions.calls.size(), 1u);
        EXPECT_EQ(actions.calls[0].translate, c.withTarget);
        // The captured selection is handed to the action and also replaces the empty snapshot that
        // the model started with.
        EXPECT_EQ(actions.calls[0].snapshot, *controller.selection);
        EXPECT_EQ(model->snapshot(), *controller.selection);
        EXPECT_EQ(model->applyErrorMessage().get(), c.error);
        const auto& unapplied = model->unappliedResult().get();
        // Reduces the state to its text so that an absent result and an absent expectation compare
        // equal.
        EXPECT_EQ(unapplied ? std::optional<QString>(unapplied->text) : std::nullopt, c.unapplied);
        if (unapplied) {
            EXPECT_EQ(unapplied->kind, ResultPreviewState::Kind::result);
            EXPECT_FALSE(unapplied->isCopied);
        }
        const auto succeeded = eventsOf(OnboardingTutorialEvent::Kind::applySucceeded);
        if (c.applySucceeded) {
            ASSERT_EQ(succeeded.size(), 1u);
            EXPECT_EQ(succeeded[0].languageID, *c.applySucceeded);
        } else {
            EXPECT_TRUE(succeeded.empty());
        }
        // Whatever the outcome, both flags have to fall back, or the model would refuse the next
        // action.
        EXPECT_FALSE(model->isApplying().get());
        EXPECT_FALSE(model->isRunning());
    }
}

TEST_F(RewritePanelViewModelTest, WhatIsNotInTheDocumentIsOfferedAndSaysWhy) {
    using Reason = UnappliedAnswer::Reason;
    const QString answer = QStringLiteral("Rewritten: hello world");
    const QString rest = QStringLiteral("lo world");
    auto notice = [](const char* key) { return LT(QStringLiteral("MacPanel"), QString::fromLatin1(key)); };
    struct Case {
        const char* name;
        UnappliedAnswer leftOver;
        std::optional<QString> notice;
        // The whole answer as the second choice: only beside the rest of one.
        bool offersWhole;
    };
    // The first text is the whole answer, the second the part that is not in the document. With
    // "lo world" left, "Rewritten: hel" has already gone in, so the notice is the partial one and
    // the whole answer becomes a second choice. When both texts are equal nothing went in, and a
    // separate whole answer would only repeat the first choice.
    const Case cases[] = {
        {"not taken", {answer, answer, Reason::notTaken}, std::nullopt, false},
        {"the application left before the first piece",
         {answer, answer, Reason::targetLeft},
         notice("mac.rewrite_panel.unapplied.target_left"),
         false},
        {"the application left after the start went in",
         {answer, rest, Reason::targetLeft},
         notice("mac.rewrite_panel.unapplied.partial.target_left"),
         true},
        {"the application stopped taking the text",
         {answer, rest, Reason::targetStopped},
         notice("mac.rewrite_panel.unapplied.partial.stopped"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel();
        actions.leftOver = c.leftOver;
        EXPECT_FALSE(test::run(model->perform(false, {})));
        const auto result = model->unappliedResult().get();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, c.leftOver.rest);
        EXPECT_EQ(result->notice, c.notice);
        // A notice without an entry in the text table would show its raw key, which begins with
        // "mac.".
        EXPECT_FALSE(result->notice && result->notice->startsWith(QStringLiteral("mac.")))
            << "no text for " << result->notice->toStdString();
        // Copying what is offered next to what is in the document duplicates nothing.
        EXPECT_EQ(model->copyableUnappliedText(), c.leftOver.rest);
        EXPECT_EQ(model->copyableWholeAnswer(),
                  c.offersWhole ? std::optional<QString>(answer) : std::nullopt);
        EXPECT_EQ(result->wholeText.has_value(), c.offersWhole);
        // Each copy has its mark, and takes the other's.
        model->copyWholeAnswer();
        EXPECT_TRUE(model->unappliedResult().get()->isWholeCopied);
        EXPECT_FALSE(model->unappliedResult().get()->isCopied);
        model->copyUnappliedResult();
        EXPECT_TRUE(model->unappliedResult().get()->isCopied);
        EXPECT_FALSE(model->unappliedResult().get()->isWholeCopied);
    }

    // While the answer still streams in, the panel already says the application left.
    auto model = makeModel();
    // The outcome is the same answer in full, while the preview below holds only its first word.
    // The two checks on the text can therefore tell the streaming state from the final one.
    actions.leftOver = UnappliedAnswer{answer, answer, Reason::targetLeft};
    actions.previews = {QStringLiteral("Rewritten:")};
    actions.previewReason = Reason::targetLeft;
    // Stops the action between its preview and its return, the moment at which the streaming state
    // can be observed.
    actions.gate = std::make_shared<Gate>();
    auto running = model->perform(false, {});
    ASSERT_TRUE(test::waitUntil([&] { return model->unappliedResult().get().has_value(); }));
    EXPECT_EQ(model->unappliedResult().get()->text, QStringLiteral("Rewritten:"));
    // The preview has no part in the target, so it carries the plain notice and not the partial
    // one, even though the answer is still incomplete.
    EXPECT_EQ(model->unappliedResult().get()->notice, notice("mac.rewrite_panel.unapplied.target_left"));
    actions.gate->release();
    EXPECT_FALSE(test::run(std::move(running)));
    EXPECT_EQ(model->unappliedResult().get()->text, answer);
}

TEST_F(RewritePanelViewModelTest, ApplyGoesThroughTheSignInGate) {
    struct Case {
        const char* name;
        bool practice;
        bool signedIn;
        bool runs;
        bool isPracticeRun;
    };
    // A practice run needs no sign-in, and it is reported as practice even when the user is signed
    // in. Only the last case ends in a sign-in request, and there neither the capture nor the
    // action happens.
    const Case cases[] = {
        {"signed in", false, true, true, false},
        {"practice for a signed-out user", true, false, true, true},
        {"practice for a signed-in user", true, true, true, true},
        {"signed out, no practice", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel();
        actions.calls.clear();
        controller.captures = 0;
        controller.signInRequests = 0;
        practice.active = c.practice;
        controller.signedIn = c.signedIn;
        // Notes both marks whenever either of them changes. Pending is cleared before processing
        // is set, so a normal run shows an idle pair between the two; after the action, processing
        // is cleared as well, which gives four entries.
        std::vector<std::pair<std::optional<RewritePanelActionKind>, std::optional<RewritePanelActionKind>>>
            states;
        auto watch = [&] {
            states.emplace_back(model->pendingAction().get(), model->processingAction().get());
        };
        // ChangesOnly leaves out the delivery of the current value, which would otherwise add an
        // idle pair for each subscription before the click.
        auto pending = model->pendingAction().subscribe(
            [&](const auto&) { watch(); },
            Published<std::optional<RewritePanelActionKind>>::Delivery::ChangesOnly);
        auto processing = model->processingAction().subscribe(
            [&](const auto&) { watch(); },
            Published<std::optional<RewritePanelActionKind>>::Delivery::ChangesOnly);
        model->apply();
        ASSERT_TRUE(test::waitUntil(
            [&] { return !model->pendingAction().get() && !model->processingAction().get(); }));
        EXPECT_EQ(controller.captures, c.runs ? 1 : 0);
        EXPECT_EQ(controller.signInRequests, c.runs ? 0 : 1);
        ASSERT_EQ(actions.calls.size(), c.runs ? 1u : 0u);
        if (c.runs) {
            EXPECT_EQ(actions.calls[0].isPracticeRun, c.isPracticeRun);
            using K = RewritePanelActionKind;
            using S = std::pair<std::optional<K>, std::optional<K>>;
            // pending -> processing (on start) -> idle
            EXPECT_EQ(states, (std::vector<S>{{K::rewrite, std::nullopt},
                                              {std::nullopt, std::nullopt},
                                              {std::nullopt, K::rewrite},
                                              {std::nullopt, std::nullopt}}));
        }
    }
}

TEST_F(RewritePanelViewModelTest, ApplyTranslatesWhenATargetIsChosen) {
    auto model = makeModel();
    model->selectLanguage(german.id);
    // Keeps the click pending long enough to read its kind, which is settled from the chosen
    // target before the capture has finished.
    controller.gate = std::make_shared<Gate>();
    model->apply();
    EXPECT_EQ(model->pendingAction().get(), RewritePanelActionKind::translate);
    controller.gate->release();
    ASSERT_TRUE(test::waitUntil([&] { return !model->isRunning() && !model->processingAction().get(); }));
    ASSERT_EQ(actions.calls.size(), 1u);
    EXPECT_EQ(actions.calls[0].target, german);
}

TEST_F(RewritePanelViewModelTest, SlidersSaveDefaultsAndTellTheTutorialOnlyOnChange) {
    // Switched on before the model is made, so that slider moves are stored and the second model
    // further down can pick them up.
    settings.rememberLastRewriteConfig.set(true);
    auto model = makeModel();
    db->resetCounts();
    // Sets the slider to the value it already has, which must cause neither a write nor an event.
    model->setSliderIndex(RewriteSliderDimension::tone, model->sliderIndex(RewriteSliderDimension::tone));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(db->writtenKeys().isEmpty());

    // Index 9 is beyond the end and becomes 4. The clamped value is what the model keeps and what
    // the next model reads back.
    model->setSliderIndex(RewriteSliderDimension::tone, 9);
    EXPECT_EQ(model->sliderIndex(RewriteSliderDimension::tone), 4);
    // Only the key of the moved slider is written; the other five stay untouched.
    EXPECT_EQ(db->writtenKeys(), QStringList{QStringLiteral("mac.rewriteDefault.toneIndex")});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], OnboardingTutorialEvent::sliderChanged(model->configuration().get()));

    // A second model starts from the saved default.
    auto reloaded = makeModel();
    EXPECT_EQ(reloaded->sliderIndex(RewriteSliderDimension::tone), 4);

    settings.rememberLastRewriteConfig.set(false);
    db->resetCounts();
    model->setSliderIndex(RewriteSliderDimension::length, 0);
    // Filtered by prefix because this test makes a statement about the rewrite defaults alone, not
    // about other keys that may be written.
    EXPECT_TRUE(db->writtenKeys().filter(QStringLiteral("mac.rewriteDefault.")).isEmpty());
    // With the switch off, a new model begins with the built-in defaults and not with the tone of
    // 4 chosen earlier.
    EXPECT_EQ(makeModel()->configuration().get(), RewriteConfig::defaults());
}

TEST_F(RewritePanelViewModelTest, ResetWithoutRememberingWritesNoDefaultsButClearsTheTarget) {
    settings.rememberLastRewriteConfig.set(false);
    auto model = makeModel();
    model->selectLanguage(french.id);
    // Moves a slider off its default of 0, so the reset has a slider change to report besides the
    // cleared language.
    model->setSliderIndex(RewriteSliderDimension::emoji, 3);
    db->resetCounts();
    events.clear();
    model->resetDefaults();
    EXPECT_EQ(model->configuration().get(), RewriteConfig::defaults());
    EXPECT_FALSE(model->targetLanguage().get().has_value());
    EXPECT_TRUE(db->writtenKeys().filter(QStringLiteral("mac.rewriteDefault.")).isEmpty());
    // The whole list is compared, so the order counts: first the language event with an empty id,
    // then one slider event for the complete configuration.
    EXPECT_EQ(events, (std::vector<OnboardingTutorialEvent>{
                          OnboardingTutorialEvent::translateLanguageChanged(QString()),
                          OnboardingTutorialEvent::sliderChanged(RewriteConfig::defaults())}));
}

TEST_F(RewritePanelViewModelTest, ARemovedFavouriteClearsTheTargetButTheChoiceStaysStored) {
    // Remembering has to be on before the language is chosen, otherwise there would be no stored
    // choice to come back to.
    settings.rememberLastRewriteConfig.set(true);
    auto model = makeModel();
    model->selectLanguage(german.id);
    EXPECT_EQ(model->selectedLanguageID(), german.id);
    events.clear();
    // Reaches the existing model through the setting alone; the target is dropped without a
    // reload.
    settings.favoriteTranslateLanguageIDs.set(QStringList{french.id});
    EXPECT_FALSE(model->targetLanguage().get().has_value());
    EXPECT_EQ(events, std::vector<OnboardingTutorialEvent>{
                          OnboardingTutorialEvent::translateLanguageChanged(QString())});
    // Losing the favourite clears the target in the model but not the stored id, and the reload
    // below relies on that.
    EXPECT_TRUE(db->contains(QStringLiteral("composer_lastConfig_targetLanguageID")));
    // Back among the favourites, the remembered choice comes back with the next presentation.
    settings.favoriteTranslateLanguageIDs.set(QStringList{french.id, german.id});
    // Reads the remembered choice again. The empty selection shows that the target does not depend
    // on there being any text.
    model->reloadConfiguration(selectionOf(QString()));
    EXPECT_EQ(model->targetLanguage().get(), german);
    // An id that is not a favourite selects nothing.
    model->selectLanguage(QStringLiteral("klingon"));
    // The unknown id does more than fail to select: it also takes away the target that was set
    // until then.
    EXPECT_FALSE(model->targetLanguage().get().has_value());
}

TEST_F(RewritePanelViewModelTest, TheCopiedMarkLastsTwoSecondsAfterTheLastCopy) {
    auto model = makeModel();
    // The outer spaces are there to show that neither the offer nor the end of the mark trims the
    // text.
    actions.leftOver = notTaken(QStringLiteral("  left over  "));
    EXPECT_FALSE(test::run(model->perform(false, {})));
    EXPECT_EQ(model->copyableUnappliedText(), QStringLiteral("  left over  "));
    model->copyUnappliedResult();
    EXPECT_TRUE(model->unappliedResult().get()->isCopied);
    model->copyUnappliedResult();
    // Every copy starts a sleep of its own, so the second copy does not simply reuse the time left
    // from the first.
    ASSERT_EQ(sleeps.pending.size(), 2u);
    // The first mark's timer was replaced: its end changes nothing.
    test::spin();
    EXPECT_TRUE(model->unappliedResult().get()->isCopied);
    // Ends the sleep of the second copy, the one that the mark now depends on. The first gate is
    // never opened.
    sleeps.pending[1]->release();
    ASSERT_TRUE(test::waitUntil([&] { return !model->unappliedResult().get()->isCopied; }));
    // The end of the sleep removes the mark alone; the answer stays on offer.
    EXPECT_EQ(model->unappliedResult().get()->text, QStringLiteral("  left over  "));
}

TEST_F(RewritePanelViewModelTest, ABlankResultIsNotOfferedForCopying) {
    auto model = makeModel();
    // Only white space and a line break. It still counts as left over, so perform returns false,
    // but there is nothing worth copying.
    actions.leftOver = notTaken(QStringLiteral(" \n "));
    EXPECT_FALSE(test::run(model->perform(false, {})));
    EXPECT_FALSE(model->copyableUnappliedText().has_value());
}

TEST_F(RewritePanelViewModelTest, ASnapshotClearsTheResultOnlyWhenIdle) {
    auto model = makeModel();
    actions.previews = {QStringLiteral("shown")};
    actions.gate = std::make_shared<Gate>();
    auto running = model->perform(false, {});
    ASSERT_TRUE(test::waitUntil([&] { return model->unappliedResult().get().has_value(); }));
    // A new selection that arrives during a run must not wipe the preview of that run.
    model->setSnapshot(selectionOf(QStringLiteral("other")));
    EXPECT_TRUE(model->unappliedResult().get().has_value());
    // Can be set this late because the scripted action looks at its failure only after the gate
    // has opened.
    actions.failure = std::make_exception_ptr(AIServiceError::noData());
    actions.gate->release();
    ASSERT_TRUE(test::waitUntil([&] { return !model->isRunning(); }));
    EXPECT_TRUE(model->applyErrorMessage().get().has_value());
    // The same call as before, now with the model idle, clears both the error and the preview that
    // the failure had left standing.
    model->setSnapshot(selectionOf(QStringLiteral("other")));
    EXPECT_FALSE(model->applyErrorMessage().get().has_value());
    EXPECT_FALSE(model->unappliedResult().get().has_value());
}

TEST_F(RewritePanelViewModelTest, DismissCancelsTheRunningActionAndClearsEverything) {
    auto model = makeModel();
    actions.previews = {QStringLiteral("shown")};
    // Never released in this test, so the action can finish only if the dismissal cancels its
    // token.
    actions.gate = std::make_shared<Gate>();
    model->apply();
    ASSERT_TRUE(test::waitUntil([&] { return model->unappliedResult().get().has_value(); }));
    model->dismissResultAndError();
    ASSERT_TRUE(test::waitUntil([&] { return !model->isRunning() && !model->processingAction().get(); }));
    // Checked after the action has ended, so a late result or error from the cancelled run would
    // be noticed here.
    EXPECT_FALSE(model->unappliedResult().get().has_value());
    EXPECT_FALSE(model->applyErrorMessage().get().has_value());
    // A dismissed action must not count as a success for the tutorial.
    EXPECT_TRUE(eventsOf(OnboardingTutorialEvent::Kind::applySucceeded).empty());
}

} // namespace
} // namespace quorvane
