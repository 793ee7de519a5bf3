// The step illustration: which scene each of the fourteen steps shows, a new illustration
// starts its scene afresh, the dictation card gives way to the processing capsule and comes
// back, and a change of the favourites reaches the scene without anything being written.
#include "tutorial/TutorialStepIllustration.h"

#include "tutorial/MockDesktopScenery.h"
#include "tutorial/TutorialDemoScenes.h"

#include "SceneTestSupport.h"

#include <QJsonArray>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Builds the tutorial's step illustration on a hand-stepped clock and a settings store that counts
// its writes. The helper make returns an illustration that is sized but not shown, so a test
// decides when its scene starts by calling show, and then advances the clock. The tests follow it
// from the choice of scene through the crossfade to the processing capsule and on to a change of
// the stored favourites. That last change arrives through the event loop, so its test also waits
// in real time.
class StepIllustrationTest : public testing::Test {
protected:
    test::ManualLook env;
    // Starts out empty, so the favourites are the store's defaults until a test replaces them.
    test::CountedSettings stored;

    // The two shortcut texts differ on purpose of the checks: a step that took the voice keys for
    // the panel keys would show the wrong one.
    std::unique_ptr<TutorialStepIllustration> make(OnboardingTutorialStep step, bool awaiting = false) {
        auto view = std::make_unique<TutorialStepIllustration>(
            env.look, *stored.settings,
            TutorialStepIllustration::Inputs{step, QStringLiteral("Ctrl + K"), QStringLiteral("Ctrl"),
                                             awaiting});
        view->resize(336, 224);
        return view;
    }
};

} // namespace

TEST_F(StepIllustrationTest, EveryStepShowsItsScene) {
    using S = OnboardingTutorialStep;
    using K = TutorialDemoSceneKind;
    // One row per step with what tutorialStepDemo must return. Rows without a shortcut or a script
    // expect those fields to be empty, and the action is rewrite everywhere except for
    // applyTranslate, also where the scene has no action button.
    struct Case {
        S step;
        K kind;
        QString keys;
        PanelActionID action;
        QString script;
    } cases[] = {
        {S::selectText, K::select, {}, PanelActionID::rewrite, {}},
        {S::invokePanel, K::shortcut, "Ctrl + K", PanelActionID::rewrite, {}},
        {S::adjustSlider, K::slider, {}, PanelActionID::rewrite, {}},
        {S::applyRewrite, K::apply, {}, PanelActionID::rewrite, {}},
        {S::invokeVoice, K::shortcut, "Ctrl", PanelActionID::rewrite, {}},
        {S::adjustVoiceSlider, K::voiceExpand, {}, PanelActionID::rewrite, {}},
        {S::dictateVoice,
         K::dictation,
         {},
         PanelActionID::rewrite,
         "onboarding.tutorial.v2.task2.voiceScript"},
        {S::selectTranslateText, K::select, {}, PanelActionID::rewrite, {}},
        {S::invokePanelForTranslate, K::shortcut, "Ctrl + K", PanelActionID::rewrite, {}},
        {S::selectTranslateLanguage, K::language, {}, PanelActionID::rewrite, {}},
        {S::applyTranslate, K::apply, {}, PanelActionID::translate, {}},
        {S::invokeVoiceForTranslate, K::shortcut, "Ctrl", PanelActionID::rewrite, {}},
        {S::selectVoiceTranslateLanguage, K::voiceTranslate, {}, PanelActionID::rewrite, {}},
        {S::dictateVoiceTranslate,
         K::dictation,
         {},
         PanelActionID::rewrite,
         "onboarding.tutorial.v2.task3.prefill"},
    };
    // A step added to the tutorial without a row here fails at this line.
    ASSERT_EQ(std::size(cases), allTutorialSteps().size());
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.step).toStdString());
        const TutorialStepDemo demo =
            tutorialStepDemo(c.step, QStringLiteral("Ctrl + K"), QStringLiteral("Ctrl"));
        EXPECT_EQ(demo.kind, c.kind);
        EXPECT_EQ(demo.keys, c.keys);
        EXPECT_EQ(demo.action, c.action);
        EXPECT_EQ(demo.scriptKey, c.script);
        // The description is checked first, then the widget built for the same step, so a failure
        // tells whether the mapping or the construction is off.
        const auto view = make(c.step);
        EXPECT_EQ(view->height(), 224);
        EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_TRUE(isHiddenFromAccessibility(view.get()));
        // Dictation steps have a card instead of a scene, so scene() is null for them; the other
        // steps must have a scene.
        if (c.kind == K::dictation) {
            EXPECT_EQ(view->scene(), nullptr);
            ASSERT_NE(view->dictationCard(), nullptr);
            EXPECT_EQ(view->dictationCard()->scriptKey(), c.script);
        } else {
            ASSERT_NE(view->scene(), nullptr);
            EXPECT_TRUE(isHiddenFromAccessibility(view->scene()));
        }
        if (c.kind == K::shortcut) {
            // The cast relies on the kind checked above: a shortcut step's scene is a
            // ShortcutDemoSceneView.
            EXPECT_EQ(static_cast<ShortcutDemoSceneView*>(view->scene())->keys(), c.keys);
        }
    }
}

TEST_F(StepIllustrationTest, ANewStepStartsItsSceneAfresh) {
    auto first = make(OnboardingTutorialStep::selectText);
    first->show();
    // Holds of 0.8 s and 1.1 s bring the select scene to index 2, so a scene carried over to the
    // next step would not start at 0.
    env.advance(0.8);
    env.advance(1.1);
    ASSERT_EQ(first->scene()->shownPhaseIndex(), 2u);
    // The sidebar replaces the illustration on every step, also for the same scene.
    first.reset();
    auto next = make(OnboardingTutorialStep::selectTranslateText);
    next->show();
    EXPECT_EQ(next->scene()->shownPhaseIndex(), 0u);
    EXPECT_TRUE(next->scene()->loop().isRunning());
}

TEST_F(StepIllustrationTest, DictationCardGivesWayToTheProcessingCapsule) {
    auto view = make(OnboardingTutorialStep::dictateVoice);
    view->show();
    ASSERT_TRUE(view->dictationCard()->isVisible());
    EXPECT_FALSE(view->processingCapsule()->isVisible());
    EXPECT_TRUE(view->dictationCard()->isListening());

    view->setAwaitingVoiceResult(true);
    // The crossfade lasts 0.25 s, so after 0.125 s it stands at 0.5 and both widgets are visible.
    // Only at 1.0 is the card hidden, and its badge stops pulsing.
    env.advance(0.125);
    EXPECT_NEAR(view->processingFade(), 0.5, 1e-6);
    EXPECT_TRUE(view->dictationCard()->isVisible());
    EXPECT_TRUE(view->processingCapsule()->isVisible());
    env.advance(0.125);
    EXPECT_DOUBLE_EQ(view->processingFade(), 1.0);
    EXPECT_FALSE(view->dictationCard()->isVisible());
    EXPECT_FALSE(view->dictationCard()->isListening());

    // Back: the card returns with its badge pulsing anew.
    view->setAwaitingVoiceResult(false);
    // Just 0.05 s into the way back the card is already visible and listening; it does not wait
    // for the fade to end. The next 0.25 s go past the end, and the capsule is hidden.
    env.advance(0.05);
    EXPECT_TRUE(view->dictationCard()->isVisible());
    EXPECT_TRUE(view->dictationCard()->isListening());
    env.advance(0.25);
    EXPECT_DOUBLE_EQ(view->processingFade(), 0.0);
    EXPECT_FALSE(view->processingCapsule()->isVisible());

    // Made while the result is awaited, it shows the capsule at once.
    auto awaiting = make(OnboardingTutorialStep::dictateVoiceTranslate, true);
    // No clock step follows show, so the fade must already be complete and not start from 0.
    awaiting->show();
    EXPECT_DOUBLE_EQ(awaiting->processingFade(), 1.0);
    EXPECT_FALSE(awaiting->dictationCard()->isVisible());
}

TEST_F(StepIllustrationTest, FavouritesReachTheSceneAndNothingIsWritten) {
    auto view = make(OnboardingTutorialStep::selectTranslateLanguage);
    view->show();
    // The wait below ends when the target differs from this one, so the default target must not be
    // german.
    const QString before = view->propInputs().scene.targetLanguageID;
    EXPECT_EQ(before, tutorialTargetLanguageID(stored.settings->favoriteTranslateLanguageIDs.get()));
    env.run(4);
    EXPECT_EQ(stored.database->counts().setObject, 0);
    EXPECT_EQ(stored.database->counts().remove, 0);

    // The user changes the favourites elsewhere: the scene shows the new target.
    stored.database->replaceFromOutside(QJsonObject{
        {QStringLiteral("translate_favoriteLanguageIDs"),
         QJsonArray{QStringLiteral("german"), QStringLiteral("french"), QStringLiteral("japanese"),
                    QStringLiteral("korean"), QStringLiteral("cantonese")}}});
    // The outside change is delivered by the event loop, which the hand-stepped clock does not
    // drive, so this waits up to 2 s of real time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->propInputs().scene.targetLanguageID != before; }, 2000));
    EXPECT_EQ(view->propInputs().scene.targetLanguageID, QStringLiteral("german"));
    // What the store itself writes while it takes the outside change in is not the scene's.
    stored.database->resetCounts();
    env.run(4);
    // Fetched only after the change, so the check holds whether the illustration keeps its scene
    // or builds a new one.
    auto* scene = static_cast<LanguageDemoSceneView*>(view->scene());
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->inputs().scene.targetLanguageID, view->propInputs().scene.targetLanguageID);
    EXPECT_TRUE(scene->isVisible());
    EXPECT_EQ(stored.database->counts().setObject, 0);
}
