/*
 * Drives the tutorial model with scripted events and user operations, then checks the step it
 * stands on, the steps it counts as complete and the analytics it reports. The first tests check
 * the lookup tables and the target language rule without a model. The others build a fixture, send
 * events to bring the model to the step in question and assert there, so each case depends on the
 * exact order of the sends before it. A finished task stays put until the test continues it, and
 * skipping is the short way to a later task. Draining the recorded analytics before an action
 * leaves only the reports of that action to compare.
 */
#include "TutorialLogicSupport.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Step = OnboardingTutorialStep;
using Task = OnboardingTutorialTask;
using Mode = OnboardingTutorialPresentationMode;
using test::TutorialModelFixture;

TEST(TutorialModelTables, TasksOwnTheirStepsInTutorialOrder) {
    EXPECT_EQ(stepsOf(Task::rewriteEmail), (std::vector<Step>{Step::selectText, Step::invokePanel,
                                                              Step::adjustSlider, Step::applyRewrite}));
    EXPECT_EQ(stepsOf(Task::voiceNote),
              (std::vector<Step>{Step::invokeVoice, Step::adjustVoiceSlider, Step::dictateVoice}));
    EXPECT_EQ(stepsOf(Task::translateChat).size(), 4u);
    EXPECT_EQ(stepsOf(Task::voiceTranslateChat).back(), Step::dictateVoiceTranslate);
    // Four steps for the email, three for the note and four for the chat make 11, which leaves
    // three for the voice chat. A new step changes this total and also the completed count in the
    // skipping test below.
    EXPECT_EQ(allTutorialSteps().size(), 14u);
    // Analytics names are not derived from the step's raw value: invokeVoice reports as
    // voice_start and applyTranslate as plain translate. Renaming a step must leave these strings
    // alone.
    EXPECT_EQ(analyticsID(Step::invokeVoice), QStringLiteral("mac_tutorial_voice_start"));
    EXPECT_EQ(analyticsID(Step::applyTranslate), QStringLiteral("mac_tutorial_translate"));
    EXPECT_EQ(rawValue(Step::selectVoiceTranslateLanguage), QStringLiteral("selectVoiceTranslateLanguage"));
    EXPECT_TRUE(isPanelInvocation(Step::invokePanelForTranslate));
    EXPECT_FALSE(isPanelInvocation(Step::invokeVoice));
    EXPECT_TRUE(isVoiceInvocation(Step::invokeVoiceForTranslate));
}

TEST(TutorialModelTables, DetailsFillOnlyTheArgumentTheirStepNames) {
    const QString hot = QStringLiteral("Ctrl + K");
    const QString voice = QStringLiteral("Ctrl");
    const QString language = QStringLiteral("Spanish");
    EXPECT_TRUE(detail(Step::invokePanel, hot, voice, language).contains(hot));
    EXPECT_FALSE(detail(Step::invokePanel, hot, voice, language).contains(language));
    EXPECT_TRUE(
        detail(Step::invokeVoiceForTranslate, hot, voice, language).contains(voice + QLatin1Char(' ')));
    EXPECT_TRUE(detail(Step::selectTranslateLanguage, hot, voice, language).contains(language));
    // The dictation texts live in the onboarding table.
    EXPECT_FALSE(
        detail(Step::dictateVoice, hot, voice, language).startsWith(QStringLiteral("mac.onboarding")));
    EXPECT_FALSE(title(Step::dictateVoiceTranslate).startsWith(QStringLiteral("mac.onboarding")));
    // selectText takes no argument, and no raw placeholder may be left in its text either.
    EXPECT_FALSE(detail(Step::selectText, hot, voice, language).contains(QStringLiteral("%@")));
}

// The locale picks a default, es-ES for English and en-US for anything else. The favourites then
// decide: if they hold the default it wins wherever it stands in the list, otherwise the first
// favourite is taken, and with no favourites the default remains. For example, fr-FR and de-DE
// under English give fr-FR, while fr-FR and es-ES give es-ES.
TEST(TutorialModelTables, TargetLanguageRule) {
    struct Case {
        const char* name;
        QStringList favorites;
        TutorialLocale locale;
        QString expected;
    };
    // The first list holds the program's localizations and the second the user's languages. The
    // second matters only when the first is empty, as the German and the French cases show.
    const TutorialLocale english{{QStringLiteral("en")}, {}};
    // Odd capitals and a region suffix must not keep this from counting as English.
    const TutorialLocale englishGB{{QStringLiteral("EN-gb")}, {}};
    const TutorialLocale german{{QStringLiteral("de")}, {QStringLiteral("en-US")}};
    const TutorialLocale onlyLanguages{{}, {QStringLiteral("fr-FR")}};
    // With both lists empty the rule falls back to English, so the expected target is es-ES and
    // not en-US.
    const TutorialLocale nothing{{}, {}};
    const Case cases[] = {
        {"English, no favourites", {}, english, QStringLiteral("es-ES")},
        {"English in upper case", {}, englishGB, QStringLiteral("es-ES")},
        {"English, a foreign first favourite",
         {QStringLiteral("fr-FR"), QStringLiteral("de-DE")},
         english,
         QStringLiteral("fr-FR")},
        {"English, favourites holding the default",
         {QStringLiteral("fr-FR"), QStringLiteral("es-ES")},
         english,
         QStringLiteral("es-ES")},
        {"German localization wins over English languages", {}, german, QStringLiteral("en-US")},
        {"German, favourites without en-US", {QStringLiteral("ja-JP")}, german, QStringLiteral("ja-JP")},
        {"no localization: the first language", {}, onlyLanguages, QStringLiteral("en-US")},
        {"neither: English", {}, nothing, QStringLiteral("es-ES")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tutorialTargetLanguageID(c.favorites, c.locale), c.expected);
    }
}

// An English program whose user's first favourite is French: the translate steps ask for
// French, while a translated dictation in the note task counts only into Spanish.
TEST(TutorialModel, ForeignFirstFavouriteSteersTranslateButNotTheNoteDictation) {
    TutorialModelFixture f(Mode::practice, {QStringLiteral("fr-FR"), QStringLiteral("de-DE")});
    // Skipping the email task puts the model at the first step of the note, where voice events
    // count.
    f.model->skipCurrentTask();
    f.send(OnboardingTutorialEvent::voiceStarted());
    // Tone 3 with structure 2 completes the slider step, so the dictation step is reached before
    // any result arrives.
    f.send(OnboardingTutorialEvent::voiceConfigurationChanged(test::rewriteSnapshot(3, 2)));
    ASSERT_EQ(f.model->currentStep(), Step::dictateVoice);
    f.send(OnboardingTutorialEvent::voiceStopped());
    f.send(OnboardingTutorialEvent::voiceSucceeded(test::translateSnapshot(QStringLiteral("fr-FR"))));
    EXPECT_EQ(f.model->currentStep(), Step::dictateVoice)
        << "French is no dictation success in the note task";
    f.send(OnboardingTutorialEvent::voiceStarted());
    f.send(OnboardingTutorialEvent::voiceStopped());
    // Spanish is accepted although this model's translate target is French. The note task
    // therefore must not be tied to the target language.
    f.send(OnboardingTutorialEvent::voiceSucceeded(test::translateSnapshot(QStringLiteral("es-ES"))));
    EXPECT_TRUE(f.model->completedSteps().contains(Step::dictateVoice));

    // The dictation was the note's last step, so the model holds the chat task as pending and
    // moves there only on this call.
    f.model->continueToPendingTask();
    f.send(OnboardingTutorialEvent::selectionChanged(true));
    f.openPanel();
    ASSERT_EQ(f.model->currentStep(), Step::selectTranslateLanguage);
    // es-ES was good enough for the note, but here only the target fr-FR completes the step, so
    // the model stays where it is.
    f.send(OnboardingTutorialEvent::translateLanguageChanged(QStringLiteral("es-ES")));
    EXPECT_EQ(f.model->currentStep(), Step::selectTranslateLanguage);
    f.send(OnboardingTutorialEvent::translateLanguageChanged(QStringLiteral("fr-FR")));
    EXPECT_EQ(f.model->currentStep(), Step::applyTranslate);
    // An empty language ID marks the applied result as a rewrite. It must not complete the
    // translate step even though something was applied.
    f.send(OnboardingTutorialEvent::applySucceeded(QString()));
    EXPECT_EQ(f.model->currentStep(), Step::applyTranslate) << "a rewrite is no translation";
    f.send(OnboardingTutorialEvent::applySucceeded(QStringLiteral("fr-FR")));
    EXPECT_EQ(f.model->pendingNextTaskStep(), Step::invokeVoiceForTranslate);
}

// Tones run from 0 to 4 with 2 in the middle, and the step needs a tone strictly above 2. Tone 2
// therefore leaves the model on adjustSlider, while tone 3 moves it to applyRewrite.
TEST(TutorialModel, ToneAboveTheMiddleCompletesTheSlider) {
    const struct {
        qint64 tone;
        bool completes;
    } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tone);
        // Each tone gets a new model, because a step completed by one case would stay complete for
        // the next.
        TutorialModelFixture f;
        f.send(OnboardingTutorialEvent::selectionChanged(true));
        f.openPanel();
        ASSERT_EQ(f.model->currentStep(), Step::adjustSlider);
        f.slide(c.tone);
        EXPECT_EQ(f.model->completedSteps().contains(Step::adjustSlider), c.completes);
        EXPECT_EQ(f.model->currentStep(), c.completes ? Step::applyRewrite : Step::adjustSlider);
    }
}

// Both conditions must hold in the same snapshot. Tone 4 with structure 1 fails on the structure,
// and tone 2 with structure 2 fails on the tone.
TEST(TutorialModel, VoiceSliderNeedsToneAboveTheMiddleAndTopStructure) {
    const struct {
        OnboardingVoiceSnapshot snapshot;
        bool completes;
    } cases[] = {
        {test::rewriteSnapshot(3, 2), true},
        {test::rewriteSnapshot(4, 2), true},
        {test::rewriteSnapshot(2, 2), false},
        {test::rewriteSnapshot(4, 1), false},
        // the mode is not looked at
        {{VoiceInputMode::translate, 3, 2, QStringLiteral("es-ES")}, true},
    };
    for (const auto& c : cases) {
        TutorialModelFixture f(Mode::practice);
        f.model->skipCurrentTask();
        f.send(OnboardingTutorialEvent::voiceStarted());
        f.send(OnboardingTutorialEvent::voiceConfigurationChanged(c.snapshot));
        EXPECT_EQ(f.model->currentStep(), c.completes ? Step::dictateVoice : Step::adjustVoiceSlider);
    }
}

// The model remembers one pending attempt at a time, and only a success with that attempt's id
// completes the step. A newer request, a hidden panel and a failure each end the older attempt, so
// a late success for it is ignored.
TEST(TutorialModel, PresentationCountsOnlyForThePendingAttempt) {
    TutorialModelFixture f;
    f.send(OnboardingTutorialEvent::selectionChanged(true));
    ASSERT_EQ(f.model->currentStep(), Step::invokePanel);
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    f.send(OnboardingTutorialEvent::hotKeyPresentationRequested(first));
    f.send(OnboardingTutorialEvent::hotKeyPresentationRequested(second)); // replaces the first
    f.send(OnboardingTutorialEvent::hotKeyPresentationSucceeded(first));
    EXPECT_EQ(f.model->currentStep(), Step::invokePanel);
    f.send(OnboardingTutorialEvent::panelHidden()); // clears the pending attempt
    f.send(OnboardingTutorialEvent::hotKeyPresentationSucceeded(second));
    EXPECT_EQ(f.model->currentStep(), Step::invokePanel);
    // The ignored successes must leave no trace here either. A task recorded by mistake would let
    // a later selection complete the panel step without a panel.
    EXPECT_EQ(f.model->hotKeyInvokedTask(), std::nullopt);
    const QUuid third = QUuid::createUuid();
    f.send(OnboardingTutorialEvent::hotKeyPresentationRequested(third));
    f.send(OnboardingTutorialEvent::hotKeyPresentationFailed(third));
    f.send(OnboardingTutorialEvent::hotKeyPresentationSucceeded(third));
    EXPECT_EQ(f.model->currentStep(), Step::invokePanel);
    // A complete, matching request and success still works after the failed attempts, so none of
    // them has blocked the step.
    f.openPanel();
    EXPECT_EQ(f.model->currentStep(), Step::adjustSlider);
}

TEST(TutorialModel, PanelOpenedBeforeSelectingCompletesBothStepsAtOnce) {
    TutorialModelFixture f;
    f.openPanel();
    // The open panel does not move the model past selectText, but the task it was opened in is
    // remembered for the moment the selection comes.
    EXPECT_EQ(f.model->currentStep(), Step::selectText);
    EXPECT_EQ(f.model->hotKeyInvokedTask(), Task::rewriteEmail);
    // Drops the reports made so far, so that the list below holds only what the selection causes.
    f.analytics.take();
    f.send(OnboardingTutorialEvent::selectionChanged(true));
    EXPECT_EQ(f.model->currentStep(), Step::adjustSlider);
    // One event completes two steps, yet the reports read as if they had been taken one by one.
    // The panel step is reported as viewed before it is reported as completed, although the user
    // never stopped on it.
    EXPECT_EQ(f.analytics.take(), (std::vector<QString>{
                                      QStringLiteral("onboarding_step_completed mac_tutorial_select_text"),
                                      QStringLiteral("onboarding_step_viewed mac_tutorial_invoke_panel"),
                                      QStringLiteral("onboarding_step_completed mac_tutorial_invoke_panel"),
                                      QStringLiteral("onboarding_step_viewed mac_tutorial_adjust_slider"),
                                  }));
}

// The model starts in the email task, which has no voice step. Here voice events must not even be
// recorded, or a start made now could count later as the start of the note's dictation.
TEST(TutorialModel, VoiceEventsDuringPanelTasksChangeNothing) {
    TutorialModelFixture f;
    f.send(OnboardingTutorialEvent::voiceStarted());
    f.send(OnboardingTutorialEvent::voiceConfigurationChanged(test::rewriteSnapshot(4, 2)));
    f.send(OnboardingTutorialEvent::voiceStopped());
    EXPECT_FALSE(f.model->didStartVoice());
    EXPECT_FALSE(f.model->isAwaitingVoiceResult());
    EXPECT_EQ(f.model->currentVoiceSnapshot(), OnboardingVoiceSnapshot::initial());
}

// A result counts only after a start and a stop seen in this task. The test offers a stop without
// a start, then a success without a stop, and only then the full sequence.
TEST(TutorialModel, DictationNeedsAStartAndAStopInTheCurrentTask) {
    TutorialModelFixture f(Mode::practice);
    f.model->skipCurrentTask();
    f.send(OnboardingTutorialEvent::voiceStopped()); // nothing started
    EXPECT_FALSE(f.model->didStopVoice());
    EXPECT_FALSE(f.model->isAwaitingVoiceResult());
    // This start completes invokeVoice as well as opening the attempt, and the next snapshot
    // completes the slider step.
    f.send(OnboardingTutorialEvent::voiceStarted());
    f.send(OnboardingTutorialEvent::voiceConfigurationChanged(test::rewriteSnapshot(3, 2)));
    ASSERT_EQ(f.model->currentStep(), Step::dictateVoice);
    f.send(OnboardingTutorialEvent::voiceSucceeded(test::rewriteSnapshot(3, 2))); // never stopped
    EXPECT_EQ(f.model->currentStep(), Step::dictateVoice);
    EXPECT_FALSE(f.model->didVoiceSucceed());
    f.send(OnboardingTutorialEvent::voiceStopped());
    EXPECT_TRUE(f.model->isAwaitingVoiceResult());
    // The end of voice input only stops the waiting. It does not discard the attempt, as the
    // success accepted further down shows.
    f.send(OnboardingTutorialEvent::voiceEnded());
    EXPECT_FALSE(f.model->isAwaitingVoiceResult());
    // Tone 2 is not above the middle, so this result is refused. The refusal does not use up the
    // attempt: the next result is accepted without another start and stop.
    f.send(OnboardingTutorialEvent::voiceSucceeded(test::rewriteSnapshot(2, 2))); // wrong result
    EXPECT_EQ(f.model->currentStep(), Step::dictateVoice);
    f.send(OnboardingTutorialEvent::voiceSucceeded(test::rewriteSnapshot(3, 2)));
    EXPECT_EQ(f.model->pendingNextTaskStep(), Step::selectTranslateText);
}

TEST(TutorialModel, FinishedTaskWaitsForTheUser) {
    TutorialModelFixture f;
    f.completeRewriteEmail();
    // The current step stays on the task's last one, and the coming step is known only through
    // pendingNextTaskStep until the user continues.
    EXPECT_EQ(f.model->currentStep(), Step::applyRewrite);
    EXPECT_EQ(f.model->pendingNextTaskStep(), Step::invokeVoice);
    EXPECT_EQ(f.model->displayedSteps(), stepsOf(Task::rewriteEmail));
    // Events still record, but complete nothing.
    f.send(OnboardingTutorialEvent::selectionChanged(true));
    EXPECT_TRUE(f.model->hasSelectedText());
    EXPECT_EQ(f.model->currentStep(), Step::applyRewrite);
    f.model->continueToPendingTask();
    EXPECT_EQ(f.model->currentStep(), Step::invokeVoice);
    EXPECT_EQ(f.model->pendingNextTaskStep(), std::nullopt);
    // The selection recorded while the task was waiting is cleared with the task change. Otherwise
    // it could complete the chat's selection step before the user selects anything there.
    EXPECT_FALSE(f.model->hasSelectedText());
    EXPECT_EQ(f.model->appliedTargetLanguageID(), std::nullopt);
    EXPECT_EQ(f.model->currentToneIndex(), 3) << "panel fields survive a task change";
    // A finished task shows all of its steps, while a task just entered shows only its first.
    EXPECT_EQ(f.model->displayedSteps(), std::vector<Step>{Step::invokeVoice});
    // A second call must be harmless, because it finds no pending step and so may not move on by
    // another task.
    f.model->continueToPendingTask(); // nothing pending
    EXPECT_EQ(f.model->currentStep(), Step::invokeVoice);
}

TEST(TutorialModel, SkippingTheLastTaskFinishesOnceAndReportsOnce) {
    for (const Mode mode : {Mode::onboarding, Mode::practice}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        TutorialModelFixture f(mode);
        // Three skips lead from the first of the four tasks to the last, and the fourth skip below
        // finishes the tutorial.
        for (int i = 0; i < 3; ++i) {
            f.model->skipCurrentTask();
        }
        ASSERT_EQ(f.model->currentTask(), Task::voiceTranslateChat);
        EXPECT_FALSE(f.model->isFinished());
        f.analytics.take();
        f.model->skipCurrentTask();
        EXPECT_TRUE(f.model->isFinished());
        f.model->skipCurrentTask(); // the finished screen: finishes again, reports nothing
        EXPECT_TRUE(f.model->isFinished());
        // The comparison is exact, so skipped steps are not reported as completed or viewed by
        // this last skip. Practice mode reports nothing at all for finishing.
        const std::vector<QString> expected =
            mode == Mode::onboarding
                ? std::vector<QString>{QStringLiteral("onboarding_completed mac_tutorial")}
                : std::vector<QString>{};
        EXPECT_EQ(f.analytics.take(), expected);
        // Skipping counts the steps of the skipped tasks as completed, so all 14 are there
        // although no event was sent.
        EXPECT_EQ(f.model->completedSteps().size(), 14u);
        EXPECT_EQ(f.model->displayedSteps(), stepsOf(Task::voiceTranslateChat));
    }
}

// Going back needs practice mode and a task before the current one. The skip count selects the
// place: 0 is the first task, 3 the last and 4 the finished screen, from which practice can still
// return.
TEST(TutorialModel, CanGoBack) {
    struct Case {
        const char* name;
        Mode mode;
        int skips;
        bool canGoBack;
    };
    const Case cases[] = {
        {"practice, first task", Mode::practice, 0, false},
        {"practice, second task", Mode::practice, 1, true},
        {"practice, last task", Mode::practice, 3, true},
        {"practice, finished", Mode::practice, 4, true},
        {"onboarding, first task", Mode::onboarding, 0, false},
        {"onboarding, third task", Mode::onboarding, 2, false},
        {"onboarding, finished", Mode::onboarding, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TutorialModelFixture f(c.mode);
        for (int i = 0; i < c.skips; ++i) {
            f.model->skipCurrentTask();
        }
        EXPECT_EQ(f.model->canGoBack(), c.canGoBack);
    }
}

TEST(TutorialModel, GoingBackResetsTwoTasksAndTheirReports) {
    TutorialModelFixture f(Mode::practice);
    // There is no task before the first one, so the call must leave the model on its first step.
    f.model->goToPreviousTask(); // first task: nothing
    EXPECT_EQ(f.model->currentStep(), Step::selectText);
    f.completeRewriteEmail();
    f.model->continueToPendingTask();
    f.model->skipCurrentTask(); // voiceNote
    f.model->skipCurrentTask(); // translateChat
    ASSERT_EQ(f.model->currentTask(), Task::voiceTranslateChat);
    // Returning clears the task being left as well as the one being entered. Here these are the
    // voice chat and the chat, while the email and the note keep their completed steps.
    f.model->goToPreviousTask();
    EXPECT_EQ(f.model->currentStep(), Step::selectTranslateText);
    for (const Step step : stepsOf(Task::translateChat)) {
        EXPECT_FALSE(f.model->completedSteps().contains(step));
    }
    EXPECT_TRUE(f.model->completedSteps().contains(Step::applyRewrite))
        << "earlier tasks keep their progress";
    EXPECT_TRUE(f.model->completedSteps().contains(Step::dictateVoice));
    // Clears the reports of the way here, so that only those of the repeated selection are
    // compared.
    f.analytics.take();
    // The reset task reports its steps again.
    f.send(OnboardingTutorialEvent::selectionChanged(true));
    EXPECT_EQ(
        f.analytics.take(),
        (std::vector<QString>{QStringLiteral("onboarding_step_completed mac_tutorial_select_translate_text"),
                              QStringLiteral("onboarding_step_viewed mac_tutorial_invoke_translate_panel")}));

    // From the finished screen back into the last task.
    f.model->skipCurrentTask();
    f.model->skipCurrentTask();
    ASSERT_TRUE(f.model->isFinished());
    // Back from the finished screen reopens the last task itself, not the one before it. Only that
    // task is reset, so the skipped chat still counts as completed.
    f.model->goToPreviousTask();
    EXPECT_FALSE(f.model->isFinished());
    EXPECT_EQ(f.model->currentStep(), Step::invokeVoiceForTranslate);
    EXPECT_FALSE(f.model->completedSteps().contains(Step::dictateVoiceTranslate));
    EXPECT_TRUE(f.model->completedSteps().contains(Step::applyTranslate));
}

// The model holds one subscription to the centre and must give it up when destroyed.
TEST(TutorialModel, StoppedSubscriptionEndsWithTheModel) {
    TutorialModelFixture f;
    EXPECT_EQ(f.center.receiverCount(), 1u);
    f.model.reset();
    EXPECT_EQ(f.center.receiverCount(), 0u);
    // The centre outlives the model here, so a send after its end must still work and must not
    // reach the destroyed object.
    f.send(OnboardingTutorialEvent::selectionChanged(true));
}

} // namespace
} // namespace quorvane
