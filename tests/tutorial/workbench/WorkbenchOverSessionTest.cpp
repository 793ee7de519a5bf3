// The workbench bound to a real tutorial session, the way the stage column binds it: what the
// user does in the practice text reaches the tutorial event centre as selection events (and the
// model's first step completes), the reset button restores the starting text and reports that
// nothing is selected, and a dictation written through the registry lands in the session's text.

#include "tutorial/OnboardingTutorialSession.h"
#include "tutorial/PracticeTextViewRegistry.h"
#include "tutorial/PracticeWorkbench.h"

#include "onboarding/OnboardingButton.h"
#include "shared/AppSettings.h"
#include "shared/UserNotices.h"
#include "support/TestSupport.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"

#include "WorkbenchTestSupport.h"

#include <QApplication>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>
#include <memory>

using namespace quorvane;
using namespace quorvane::test;

namespace {

using Task = OnboardingTutorialTask;
using Step = OnboardingTutorialStep;
using Kind = OnboardingTutorialEvent::Kind;

// Both functions keep a reference to the field, so the field must outlive every copy of the
// binding. Writing through the published field is what lets its subscribers hear of an edit made
// in the workbench.
Binding<QString> bind(Published<QString>& field) {
    return {[&field] { return field.get(); },
            [&field](QString value) { field.setIfChanged(std::move(value)); }};
}

// Member order matters: each member is built after those it refers to and destroyed before them.
// The subscriptions in `watching` go first, so none can call into a dead workbench. The workbench
// goes before its parent `window`, which then no longer has it as a child to delete.
struct SessionBench {
    ManualLook env;
    OnboardingTutorialEventCenter center;
    std::shared_ptr<InMemoryDefaultsDatabase> db = std::make_shared<InMemoryDefaultsDatabase>();
    UserNotices notices;
    AppSettings settings{db, notices, false, QStringLiteral("com.quorvane.mac")};
    std::vector<OnboardingTutorialEvent> events;
    // Declared after `events`, which the callback fills, so the subscription ends before the
    // vector is gone.
    Subscription receiving =
        center.subscribe([this](const OnboardingTutorialEvent& e) { events.push_back(e); });
    // The four callbacks do nothing; the tests watch the session through the event centre, its
    // texts and its model.
    OnboardingTutorialSession session{OnboardingTutorialPresentationMode::practice,
                                      {center, settings, [](auto, auto, const auto&) {}, [](bool) {}, [] {},
                                       [] {}, TutorialLocale{{"en"}, {"en-US"}}}};
    PracticeTextViewRegistry registry;
    // The focus flag lives here and not in the session; the workbench reads and writes it through
    // its binding.
    bool focused = false;
    QWidget window;
    std::unique_ptr<OnboardingTutorialWorkbench> workbench;
    std::vector<Subscription> watching;

    SessionBench() {
        OnboardingTutorialWorkbench::Bindings bindings;
        bindings.emailSource = bind(session.emailSource);
        bindings.noteSource = bind(session.noteSource);
        bindings.chatSource = bind(session.chatSource);
        bindings.voiceChatSource = bind(session.voiceChatSource);
        bindings.isDemoInputFocused = {[this] { return focused; }, [this](bool value) { focused = value; }};
        // The session is given only the selected text; the range is dropped.
        bindings.onSelectionChange = [this](const TextEditorSelection& s) {
            session.handleSelectionChange(s.selectedText);
        };
        bindings.onResetText = [this] { session.resetDemoText(); };
        workbench =
            std::make_unique<OnboardingTutorialWorkbench>(env.look, bindings, inputs(), &registry, &window);
        workbench->resize(800, 640);
        window.resize(800, 640);
        // What the stage column does: every change of the session or the model reaches the bench.
        auto follow = [this](const auto&) { workbench->setInputs(inputs()); };
        // The note and chat texts are not followed, so a test that edits the note hands the inputs
        // in itself. The step is followed because selecting text can move the model on without any
        // text changing.
        watching.push_back(session.emailSource.subscribe(follow));
        watching.push_back(session.voiceChatSource.subscribe(follow));
        watching.push_back(session.tutorialModel().currentStep.subscribe(follow));
    }
    // Built afresh from the session at each call, so a caller gets the state of that moment and
    // must pass it to `setInputs` for the workbench to see it.
    OnboardingTutorialWorkbench::Inputs inputs() const {
        const auto& model = session.tutorialModel();
        return {model.currentTask(), model.currentStep.get(), session.isDemoTextModified()};
    }
    // Waits for an active window and not just a visible one, since a widget gets keyboard focus
    // only in the active window.
    bool show() {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
    // Takes the recorded events and leaves the list empty, so the next call sees only what came
    // later. Events of other kinds are discarded with them. Each entry tells whether that
    // selection had text.
    std::vector<bool> selectionEvents() {
        std::vector<bool> hasText;
        for (const auto& e : std::exchange(events, {})) {
            if (e.kind == Kind::selectionChanged) {
                hasText.push_back(e.hasText);
            }
        }
        return hasText;
    }
};

} // namespace

TEST(WorkbenchOverSession, SelectingTheMailCompletesTheFirstStepAndResetReportsNoSelection) {
    SessionBench bench;
    ASSERT_TRUE(bench.show());
    // The pointer is kept for the whole test, which also checks that a step change does not
    // replace the editor.
    ExactTextEdit* mail = bench.workbench->practiceText();
    ASSERT_TRUE(waitUntil([&] { return mail->hasFocus(); }));
    const QString sample = OnboardingTutorialSession::initialText(Task::rewriteEmail);
    ASSERT_EQ(mail->text(), sample);
    // Showing and focusing the editor may report selections of their own; they are let through and
    // thrown away so that the checks below see only the test's selections.
    spin();
    bench.events.clear();

    // Blank selections do not count; a word does, and the model moves on.
    select(*mail, 2, 1); // the space after "hi"
    ASSERT_TRUE(waitUntil([&] { return !bench.events.empty(); }));
    // The wait ends at the first event of any kind, so the rest are let in before the last
    // selection report is read.
    spin();
    EXPECT_EQ(bench.selectionEvents().back(), false);
    select(*mail, 0, 2);
    ASSERT_TRUE(waitUntil([&] { return !bench.events.empty(); }));
    spin();
    EXPECT_EQ(bench.selectionEvents().back(), true);
    EXPECT_EQ(bench.session.tutorialModel().currentStep.get(), Step::invokePanel);
    EXPECT_EQ(bench.workbench->practiceText(), mail) << "a step change keeps the window";

    // An edit makes the text modified: the reset button shows.
    QTest::keyClicks(mail, "H");
    EXPECT_TRUE(bench.session.isDemoTextModified());
    EXPECT_TRUE(bench.workbench->inputs().isDemoTextModified);
    // The button's fade runs on the hand-stepped clock, so it must be brought to its end before
    // the button is checked and clicked.
    bench.env.settle();
    OnboardingButton* reset = bench.workbench->resetButton();
    ASSERT_TRUE(reset->isVisible());
    spin();
    bench.events.clear();

    QTest::mouseClick(reset, Qt::LeftButton, {}, reset->frameRect().center());
    EXPECT_EQ(mail->text(), sample) << "the starting text is back in the editor";
    EXPECT_EQ(bench.session.emailSource.get(), sample);
    // Read before any further events are processed, so these are the reports sent during the click
    // itself. Those that come later are checked after the `spin` below, where having none is also
    // accepted.
    const std::vector<bool> afterReset = bench.selectionEvents();
    ASSERT_FALSE(afterReset.empty());
    EXPECT_EQ(afterReset.front(), false) << "the reset reports that nothing is selected";
    spin();
    for (bool hasText : bench.selectionEvents()) {
        EXPECT_FALSE(hasText) << "the editor's own report after the new text says the same";
    }
    EXPECT_FALSE(bench.workbench->inputs().isDemoTextModified);
    bench.env.settle();
    EXPECT_FALSE(reset->isVisible()) << "the button faded out";
}

TEST(WorkbenchOverSession, ADictationThroughTheRegistryLandsInTheSessionText) {
    SessionBench bench;
    // The model and the session are each told of the task. The inputs are then handed in by hand,
    // as no subscription here follows the task itself.
    bench.session.tutorialModel().startTutorialTask(Task::voiceTranslateChat);
    bench.session.handleTaskChange(Task::voiceTranslateChat);
    bench.workbench->setInputs(bench.inputs());
    ASSERT_EQ(bench.workbench->shownWindow(), PracticeWindowKind::voiceChat);
    bench.focused = true;
    ASSERT_TRUE(bench.show());
    bench.env.settle();
    ASSERT_TRUE(waitUntil([&] { return bench.workbench->practiceText()->hasFocus(); }));

    // The registry answers for the focused editor, hence the wait for focus above. With no
    // selection the range is empty, so the replacement is a plain insertion at the caret.
    const auto caret = bench.registry.focusedSnapshot();
    ASSERT_TRUE(caret.has_value());
    EXPECT_FALSE(caret->hasSelection());
    const auto written = bench.registry.replaceInFocused(caret->selectedRange, "¿Nos vemos mañana? 👋");
    ASSERT_TRUE(written.has_value());
    // "¿Nos vemos mañana?" is 18 units, the space makes 19, and the emoji's surrogate pair brings
    // it to 21.
    EXPECT_EQ(written->length, 21) << "UTF-16 units: the emoji counts two";
    EXPECT_EQ(bench.session.voiceChatSource.get(), "¿Nos vemos mañana? 👋");
    EXPECT_TRUE(bench.session.isDemoTextModified());
    EXPECT_TRUE(bench.workbench->inputs().isDemoTextModified);
}

TEST(WorkbenchOverSession, ANoteWithAnyTextOffersTheResetWhichEmptiesIt) {
    SessionBench bench;
    bench.session.tutorialModel().startTutorialTask(Task::voiceNote);
    bench.session.handleTaskChange(Task::voiceNote);
    bench.workbench->setInputs(bench.inputs());
    ASSERT_EQ(bench.workbench->shownWindow(), PracticeWindowKind::notes);
    ASSERT_TRUE(bench.show());
    bench.env.settle();
    ExactTextEdit* note = bench.workbench->practiceText();
    ASSERT_TRUE(waitUntil([&] { return note->hasFocus(); }));
    OnboardingButton* reset = bench.workbench->resetButton();
    // The note's starting text is empty, so an untouched note has nothing to reset.
    EXPECT_FALSE(reset->isVisible());

    QTest::keyClicks(note, " ");
    EXPECT_EQ(bench.session.noteSource.get(), " ");
    // The column hands the modified flag in after every change of the session's texts.
    bench.workbench->setInputs(bench.inputs());
    bench.env.settle();
    ASSERT_TRUE(reset->isVisible()) << "a single space already counts";

    QTest::mouseClick(reset, Qt::LeftButton, {}, reset->frameRect().center());
    // The click empties the session's note, which nothing in the bench follows, so the cleared
    // flag is handed over and the editor refreshed before its text is read.
    bench.workbench->setInputs(bench.inputs());
    bench.workbench->refresh();
    EXPECT_TRUE(bench.session.noteSource.get().isEmpty());
    EXPECT_TRUE(note->text().isEmpty());
    // The button is still fading until the clock is stepped, so its absence can be checked only
    // after this.
    bench.env.settle();
    EXPECT_FALSE(reset->isVisible());
}
