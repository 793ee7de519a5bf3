// The demonstration views on a hand-stepped clock: they loop while shown, stop and forget when
// hidden, stand still with reduce motion, move their drawn state with each phase's animation
// (the slider thumb and the pointer together), and their props never write a setting. The
// props' geometry and the completion celebration's check.
#include "tutorial/TutorialCompletionCelebration.h"
#include "tutorial/TutorialDemoScenes.h"

#include "panel/ui/PanelActionButtonRow.h"
#include "panel/ui/PanelButtons.h"
#include "panel/ui/PanelConfigurationGrid.h"
#include "panel/ui/VoiceInputControlBar.h"

#include "SceneTestSupport.h"

#include <QJsonArray>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Builds the demonstration views on a fixture whose clock moves when a test moves it, then
// compares their phase and drawn state with expected numbers. A typical test shows a view,
// advances the clock one phase hold at a time, and reads shownPhase and currentState in between.
// State reaches the real controls inside a view when it paints, so tests that inspect a control
// call grab first. Reduce motion is switched on the shared appearance object and takes effect on
// views already on show. The plain TEST cases need no clock: they check geometry, language options
// and the checkmark path as pure functions.
class SceneViewsTest : public testing::Test {
protected:
    // The views take env.look, and they are locals of the test bodies, so they are destroyed
    // before this member. Keep it that way: a view stored in the fixture would have to be declared
    // after env.
    test::ManualLook env;
    // The target es-ES is also among the options, which lets the language scene end with it
    // selected in its picker.
    DemoPropInputs inputs = [] {
        DemoPropInputs value;
        value.scene.targetLanguageID = QStringLiteral("es-ES");
        value.languageOptions = demoLanguageOptions({QStringLiteral("es-ES"), QStringLiteral("en-US")});
        return value;
    }();

    // Does not move the clock despite its name: the view is still at the very start of its first
    // phase afterwards, which the hold sums in the tests rely on. The size is set before show so
    // that the first layout already has it.
    template <typename View> void showAndSettle(View& view) {
        view.resize(336, 224);
        view.show();
    }
};

// Sends a press, a drag upwards and a release to `widget`, as a user would.
void dragOn(QWidget& widget) {
    // Runs straight up the middle of the widget, from 70 % of the height to 2 points below the
    // top, so a vertical slider that accepted the drag would change its step.
    const QPointF start(widget.width() / 2.0, widget.height() * 0.7);
    const QPointF end(widget.width() / 2.0, 2);
    // sendEvent delivers synchronously and does not take ownership, which is why the three events
    // can live on the stack and arrive in order.
    QMouseEvent press(QEvent::MouseButtonPress, start, widget.mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
    // A move names no button as its cause but reports the left one as held; without the held
    // button a control would see hovering instead of a drag.
    QMouseEvent move(QEvent::MouseMove, end, widget.mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &move);
    // The release is the reverse: the left button is the cause and is no longer among the held
    // ones.
    QMouseEvent release(QEvent::MouseButtonRelease, end, widget.mapToGlobal(end), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &release);
}

// click() does nothing on a disabled button, so this acts as a user's click would.
void clickOn(QAbstractButton& button) {
    button.click();
}

} // namespace

TEST_F(SceneViewsTest, LoopsWhileShownAndForgetsWhenHidden) {
    SliderDemoSceneView view(env.look, inputs);
    // Before it is shown nothing runs.
    EXPECT_FALSE(view.loop().isRunning());
    showAndSettle(view);
    EXPECT_EQ(view.shownPhase(), SliderDemoScene::Phase::rest);
    EXPECT_TRUE(view.loop().isRunning());
    env.advance(0.8);
    EXPECT_EQ(view.shownPhase(), SliderDemoScene::Phase::approach);
    // These two holds are advanced separately because they belong to two phases: 0.65 s ends the
    // approach and 0.32 s ends the phase before the drag.
    env.advance(0.65);
    env.advance(0.32);
    EXPECT_EQ(view.shownPhase(), SliderDemoScene::Phase::drag);

    view.hide();
    EXPECT_FALSE(view.loop().isRunning());
    // Far longer than the holds passed so far, so a timer left running by hide would have moved
    // the index.
    env.advance(10);
    EXPECT_EQ(view.loop().index(), 0u);
    // Shown again, it starts at its first phase, drawn at once.
    view.show();
    EXPECT_EQ(view.shownPhase(), SliderDemoScene::Phase::rest);
    EXPECT_DOUBLE_EQ(view.currentState().toneValue, 2.0);
    EXPECT_DOUBLE_EQ(view.currentState().pointerOpacity, 0.0);
}

TEST_F(SceneViewsTest, ReduceMotionShowsTheFinalPictureUntilMotionReturns) {
    // Set before the view exists, so this covers construction under reduce motion; the switches
    // further down cover a change while the view is shown.
    env.appearance.setReduceMotion(true);
    VoiceExpandDemoSceneView view(env.look, inputs);
    showAndSettle(view);
    EXPECT_EQ(view.shownPhase(), VoiceExpandDemoScene::Phase::collapse);
    EXPECT_FALSE(view.loop().isRunning());
    // Kept to compare with the state after 8 s, which shows that the picture itself stands still
    // and not merely the phase name.
    const auto still = view.currentState();
    env.run(8);
    EXPECT_EQ(view.shownPhase(), VoiceExpandDemoScene::Phase::collapse);
    EXPECT_EQ(view.currentState().expansion, still.expansion);
    EXPECT_EQ(view.currentState().pointerOpacity, 0);

    // Motion allowed: the loop starts at its stored position (never run: the first phase).
    env.appearance.setReduceMotion(false);
    EXPECT_EQ(view.shownPhase(), VoiceExpandDemoScene::Phase::collapsed);
    EXPECT_TRUE(view.loop().isRunning());
    env.advance(0.8);
    env.advance(0.35);
    EXPECT_EQ(view.shownPhase(), VoiceExpandDemoScene::Phase::expand);
    // Reduce motion again: frozen on the final picture at once, nothing scheduled.
    env.appearance.setReduceMotion(true);
    EXPECT_EQ(view.shownPhase(), VoiceExpandDemoScene::Phase::collapse);
    EXPECT_EQ(view.currentState().expansion, 0);
    EXPECT_FALSE(view.loop().isRunning());
}

TEST_F(SceneViewsTest, ThumbAndPointerTravelTogetherDuringTheDrag) {
    SliderDemoSceneView view(env.look, inputs);
    showAndSettle(view);
    env.advance(0.8);
    env.advance(0.65);
    env.advance(0.32);
    ASSERT_EQ(view.shownPhase(), SliderDemoScene::Phase::drag);
    // The grid hands out its sliders in column order, so the tone slider is found by its
    // descriptor id and not by a position that hidden columns would shift.
    VerticalStepSlider* tone = nullptr;
    for (VerticalStepSlider* slider : view.sliders().grid().sliders()) {
        if (slider->descriptor().id == QStringLiteral("tone")) {
            tone = slider;
        }
    }
    ASSERT_NE(tone, nullptr);
    std::vector<double> seen;
    // Thirty frames of 1/60 s cover the first 0.5 s of the drag, enough for the tone to pass 2.5.
    for (int frame = 0; frame < 30; ++frame) {
        env.advance(1.0 / 60.0);
        const auto state = view.currentState();
        seen.push_back(state.toneValue);
        // Painting hands the state to the real slider.
        (void)view.grab();
        // The pointer, the geometry function and the real slider's thumb must give the same height
        // in every frame. The expected point is computed from the state just read, so an animation
        // with a different curve for one of them would fail here.
        const QPointF tip = DemoSliderGeometry::thumbPoint(inputs.scene.visibleDimensions,
                                                           RewriteSliderDimension::tone, state.toneValue);
        EXPECT_NEAR(state.pointerY, tip.y(), 1e-6);
        EXPECT_NEAR(tone->thumbCentreY(), tip.y(), 1e-6);
    }
    // Moving up from 2 towards 2.82, never back.
    EXPECT_GT(seen.back(), 2.5);
    EXPECT_LE(seen.back(), 2.82 + 1e-9);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The slider's thumb is drawn at fractional values such as 2.7 while its selected step stays
    // 2: the drag is a picture and does not go through the control's selection.
    EXPECT_TRUE(tone->selectedIndex() == 2) << "the demo slider's binding never changes";
}

// When the loop wraps from the last phase to the first, the change is animated with the first
// phase's animation, so each scene decides by its first step whether it jumps back or glides back.
TEST_F(SceneViewsTest, WrapAnimatesWithTheFirstPhasesOwnAnimation) {
    // Select: the zero-length idle snaps the selection away at once.
    SelectDemoSceneView select(env.look, inputs);
    showAndSettle(select);
    env.advance(0.8);
    env.advance(1.1);
    env.run(1.0);
    // The extra millisecond is margin, so that the clock is past the end of the hold and not a
    // rounding error short of it.
    env.advance(0.2 + 1e-3);
    ASSERT_EQ(select.shownPhase(), SelectDemoScene::Phase::idle);
    EXPECT_EQ(select.currentState().progress, 0);

    // Slider: back to tone 2 with the settle of its first phase.
    SliderDemoSceneView slider(env.look, inputs);
    showAndSettle(slider);
    // Advancing by every step's hold makes one full pass and lands exactly on the wrap. No time
    // has gone by in the new rest phase yet, so the tone still reads 3.0, where the last pass left
    // it.
    for (const auto& step : SliderDemoScene::steps()) {
        env.advance(step.hold);
    }
    ASSERT_EQ(slider.shownPhase(), SliderDemoScene::Phase::rest);
    EXPECT_NEAR(slider.currentState().toneValue, 3.0, 1e-9);
    // Partway through the settle the tone lies strictly between 3 and 2; after 0.2 + 0.25 = 0.45 s
    // it has arrived at 2.
    env.advance(0.2);
    EXPECT_GT(slider.currentState().toneValue, 2.0);
    EXPECT_LT(slider.currentState().toneValue, 3.0);
    env.advance(0.25);
    EXPECT_NEAR(slider.currentState().toneValue, 2.0, 1e-9);
}

// Ring and button start on the same press but follow different animations: the ring's opacity
// jumps to 0.55 while the button is still on its way down. The ring then grows to 1.5 and fades to
// 0 during the release.
TEST_F(SceneViewsTest, ApplyRingShowsAtOnceAndBurstsOnRelease) {
    ApplyDemoSceneView view(env.look, inputs, PanelActionID::translate);
    showAndSettle(view);
    env.advance(0.7);
    env.advance(0.75);
    ASSERT_EQ(view.shownPhase(), ApplyDemoScene::Phase::press);
    // At once, while the button goes down over 0.14 s.
    EXPECT_DOUBLE_EQ(view.currentState().ringOpacity, 0.55);
    EXPECT_LT(view.currentState().buttonPressed, 1.0);
    env.advance(0.3);
    ASSERT_EQ(view.shownPhase(), ApplyDemoScene::Phase::release);
    // 0.2 s into the release the ring is mid-burst, and 0.35 s later, at 0.55 s in total, it has
    // finished. The strict bounds at the first point would fail if the burst jumped straight to
    // its end.
    env.advance(0.2);
    const auto bursting = view.currentState();
    EXPECT_GT(bursting.ringScale, 0.35);
    EXPECT_LT(bursting.ringScale, 1.5);
    EXPECT_GT(bursting.ringOpacity, 0.0);
    env.advance(0.35);
    EXPECT_NEAR(view.currentState().ringScale, 1.5, 1e-9);
    EXPECT_NEAR(view.currentState().ringOpacity, 0.0, 1e-9);
    // The same title for both actions.
    EXPECT_EQ(DemoActionButton::title(PanelActionID::translate),
              DemoActionButton::title(PanelActionID::rewrite));
    EXPECT_FALSE(DemoActionButton::title(PanelActionID::rewrite).isEmpty());
}

// The view is never shown here: showPhase puts a phase's end state in place without starting the
// loop, and grab then paints it into the picker. Index 4 is the chosen phase, index 0 the one
// before any selection.
TEST_F(SceneViewsTest, ShowPhaseDrawsOnePhaseAsAStill) {
    LanguageDemoSceneView view(env.look, inputs);
    view.resize(336, 224);
    view.showPhase(4);
    EXPECT_EQ(view.shownPhase(), LanguageDemoScene::Phase::chosen);
    EXPECT_EQ(view.currentState().zoom, 1);
    (void)view.grab();
    EXPECT_EQ(view.row().row().picker().selectedLanguageID(), QStringLiteral("es-ES"));
    view.showPhase(0);
    (void)view.grab();
    EXPECT_EQ(view.row().row().picker().selectedLanguageID(), QString());
    EXPECT_FALSE(view.loop().isRunning());
}

TEST_F(SceneViewsTest, PropsNeverWriteSettings) {
    // One hidden slider id leaves five columns, and the two favourites come in an order that the
    // options must keep. The write counts already start at zero, because CountedSettings resets
    // them after loading.
    test::CountedSettings stored(QJsonObject{
        {QStringLiteral("translate_favoriteLanguageIDs"),
         QJsonArray{QStringLiteral("german"), QStringLiteral("es-ES")}},
        {QStringLiteral("hiddenRewriteSliderIDs"), QJsonArray{QStringLiteral("length")}},
    });
    const AppSettings& settings = *stored.settings;
    // Snapshots for the end of the test: the counts reveal writes to the database, these reveal a
    // change of the values the store hands out.
    const QStringList favourites = settings.favoriteTranslateLanguageIDs.get();
    const QStringList hidden = settings.hiddenRewriteSliderIDs.get();
    const DemoPropInputs fromSettings = DemoPropInputs::from(settings, QStringLiteral("german"));
    // The settings decide the columns and the languages.
    ASSERT_EQ(fromSettings.scene.visibleDimensions.size(), 5u);
    EXPECT_EQ(fromSettings.scene.visibleDimensions.front(), RewriteSliderDimension::professionalism);
    ASSERT_GE(fromSettings.languageOptions.size(), 2u);
    EXPECT_EQ(fromSettings.languageOptions.front().id, QStringLiteral("german"));
    EXPECT_EQ(fromSettings.languageOptions.size(), static_cast<std::size_t>(favourites.size()));

    std::vector<std::unique_ptr<TutorialDemoSceneView>> scenes;
    scenes.push_back(
        std::make_unique<ShortcutDemoSceneView>(env.look, fromSettings, QStringLiteral("Ctrl + K")));
    scenes.push_back(std::make_unique<SelectDemoSceneView>(env.look, fromSettings));
    auto slider = std::make_unique<SliderDemoSceneView>(env.look, fromSettings);
    // The vector holds base class pointers, so the concrete type is remembered here for the later
    // checks. These raw pointers do not own anything; they stay valid when the vector grows,
    // because it moves the unique_ptrs and not the views.
    auto* sliderView = slider.get();
    scenes.push_back(std::move(slider));
    scenes.push_back(std::make_unique<ApplyDemoSceneView>(env.look, fromSettings, PanelActionID::rewrite));
    auto language = std::make_unique<LanguageDemoSceneView>(env.look, fromSettings);
    auto* languageView = language.get();
    scenes.push_back(std::move(language));
    auto expand = std::make_unique<VoiceExpandDemoSceneView>(env.look, fromSettings);
    auto* expandView = expand.get();
    scenes.push_back(std::move(expand));
    scenes.push_back(std::make_unique<VoiceTranslateDemoSceneView>(env.look, fromSettings));
    for (auto& scene : scenes) {
        scene->resize(336, 224);
        scene->show();
    }
    // A full pass of the longest scene and the start of the next, painting now and then.
    for (int frame = 0; frame < 60 * 8; ++frame) {
        env.advance(1.0 / 60.0);
        if (frame % 10 == 0) {
            for (auto& scene : scenes) {
                (void)scene->grab();
            }
        }
    }
    // A user's hands on the props' real controls change nothing either.
    EXPECT_EQ(sliderView->sliders().grid().sliders().size(), 5u);
    for (VerticalStepSlider* s : sliderView->sliders().grid().sliders()) {
        dragOn(*s);
        // After the drag the step must still be the default of its dimension. The parsed id is
        // dereferenced without a check, so the descriptors' ids have to be raw values the parser
        // knows.
        EXPECT_EQ(s->selectedIndex(), static_cast<int>(RewriteConfig::defaults().index(
                                          *rewriteSliderDimensionFromRawValue(s->descriptor().id))));
    }
    for (VerticalStepSlider* s : expandView->panel().sliders().grid().sliders()) {
        dragOn(*s);
    }
    clickOn(expandView->panel().resetButton());
    clickOn(languageView->row().row().resetButton());
    clickOn(languageView->row().row().applyButton());
    // Called directly on the picker, to act as if a language had been chosen without opening a
    // menu.
    languageView->row().row().picker().languageSelected(QStringLiteral("es-ES"));
    expandView->panel().controlBar().grab();

    const auto counts = stored.database->counts();
    // On failure the written keys are printed, which tells which setting a prop has touched.
    EXPECT_EQ(counts.setObject, 0) << stored.database->writtenKeys().join(", ").toStdString();
    EXPECT_EQ(counts.remove, 0);
    EXPECT_EQ(settings.favoriteTranslateLanguageIDs.get(), favourites);
    EXPECT_EQ(settings.hiddenRewriteSliderIDs.get(), hidden);
}

TEST_F(SceneViewsTest, HiddenColumnMovesThePointer) {
    DemoPropInputs fewer = inputs;
    fewer.scene.visibleDimensions = {RewriteSliderDimension::professionalism, RewriteSliderDimension::tone,
                                     RewriteSliderDimension::structured};
    VoiceExpandDemoSceneView view(env.look, fewer);
    EXPECT_EQ(view.panel().sliders().grid().sliders().size(), 3u);
    view.resize(336, 224);
    // The enum value is used as the step index, which requires the phases to be declared in the
    // order of the scene's steps.
    view.showPhase(static_cast<std::size_t>(VoiceExpandDemoScene::Phase::approachTone));
    // Three columns of 36 with 12 between, centred in 276: tone in the middle.
    EXPECT_DOUBLE_EQ(view.currentState().pointerX, 30 + 48 + (276 - (24 + 108)) / 2.0);
}

// With these sizes the lines are 22 high and 8 apart, so the height is 22 + 8 + 22 = 52. The
// cursor moves linearly, x = 148 × progress − 3.5 and y = 1 + 30 × progress; at 0.5 that is (70.5,
// 16). The second case has the first line selected up to 148 × 0.25 = 37. By 0.5 the first line is
// full at 208 and the second has 148 × 0.5 = 74. Progress beyond 1 gives the same as 1.
TEST(DemoProps, SelectionLinesSweep) {
    const DemoSelectionLines lines{208, 148, 22, 8};
    EXPECT_EQ(lines.size(), QSizeF(236, 52));
    struct Case {
        double progress;
        double first;
        double second;
        QPointF cursor;
    } cases[] = {
        {0.0, 0, 0, {-3.5, 1}},       {0.25, 37, 0, {33.5, 8.5}},   {0.5, 208, 74, {70.5, 16}},
        {1.0, 208, 148, {144.5, 31}}, {1.5, 208, 148, {144.5, 31}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        const auto [first, second] = lines.selectedWidths(c.progress);
        EXPECT_DOUBLE_EQ(first, c.first);
        EXPECT_DOUBLE_EQ(second, c.second);
        EXPECT_EQ(lines.cursorOffset(c.progress), c.cursor);
    }
}

// A bar that is not moving has height 8 whatever the time, while a moving one stays within 5 to
// 16, the upper bound being the height of the whole meter.
TEST(DemoProps, ListeningBarsAndCapsule) {
    for (int bar = 0; bar < DemoListeningBars::count; ++bar) {
        EXPECT_EQ(DemoListeningBars::barHeight(bar, 12.3, false), 8);
        const double moving = DemoListeningBars::barHeight(bar, 12.3, true);
        EXPECT_GE(moving, 5);
        EXPECT_LE(moving, 16);
    }
    // Two moments of the same bar must differ, or a constant height within the range would pass as
    // moving.
    EXPECT_NE(DemoListeningBars::barHeight(0, 0.1, true), DemoListeningBars::barHeight(0, 0.3, true));
    EXPECT_EQ(DemoListeningBars::size(), QSizeF(27, 16));

    // Collapsed, the capsule is centred on the bottom edge of the full panel: (300 − 96) / 2 = 102
    // and 186 − 36 = 150.
    EXPECT_EQ(DemoMiniVoicePanelProp::capsuleRect(0), QRectF(102, 150, 96, 36));
    EXPECT_EQ(DemoMiniVoicePanelProp::capsuleRect(1), QRectF(0, 0, 300, 186));
    EXPECT_DOUBLE_EQ(DemoMiniVoicePanelProp::cornerRadius(96), 18);
    EXPECT_DOUBLE_EQ(DemoMiniVoicePanelProp::cornerRadius(300), 24);
    // The radius is interpolated by width: 198 is halfway between 96 and 300, so it gets 21,
    // halfway between 18 and 24.
    EXPECT_DOUBLE_EQ(DemoMiniVoicePanelProp::cornerRadius(198), 21);
    // A spring overshooting the full size does not round the corners further.
    EXPECT_DOUBLE_EQ(DemoMiniVoicePanelProp::cornerRadius(310), 24);
}

TEST(DemoProps, LanguageOptionsFromFavourites) {
    EXPECT_TRUE(demoLanguageOptions({}).empty());
    // The unknown id is dropped without leaving a gap, and the known ones keep the order of the
    // list.
    const auto options = demoLanguageOptions(
        {QStringLiteral("es-ES"), QStringLiteral("no-such-language"), QStringLiteral("en-US")});
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].id, QStringLiteral("es-ES"));
    EXPECT_EQ(options[0].name, shortLanguageBadge(QStringLiteral("es-ES")));
    const auto spanish = TranslateLanguage::language(QStringLiteral("es-ES"));
    ASSERT_TRUE(spanish);
    // The menu title pairs the language's own name with its name in en_US, so the expected text is
    // built with that locale spelled out.
    const QString localized = localizedLanguageName(spanish->code, QStringLiteral("en_US"));
    EXPECT_EQ(options[0].menuTitle, isolatedLanguagePairLabel(spanish->name, localized));
    EXPECT_EQ(options[1].id, QStringLiteral("en-US"));
}

TEST_F(SceneViewsTest, CelebrationDrawsItsCheckOnce) {
    TutorialCompletionCelebration celebration(env.look, QStringLiteral("Done"));
    celebration.resize(336, 224);
    EXPECT_EQ(celebration.check(), 0);
    celebration.show();
    EXPECT_EQ(celebration.check(), 0);
    // The check is drawn over 0.3 s with an ease-out curve, so 0.15 s is half the time but not
    // half the stroke; the expected value comes from the curve at 0.5.
    env.advance(0.15);
    EXPECT_NEAR(celebration.check(), TimingCurve::easeOut().value(0.5), 1e-6);
    env.advance(0.15);
    EXPECT_NEAR(celebration.check(), 1.0, 1e-9);
    // Stays drawn, also when shown again.
    celebration.hide();
    celebration.show();
    env.advance(1.0);
    EXPECT_NEAR(celebration.check(), 1.0, 1e-9);
    EXPECT_EQ(celebration.accessibleName(), QStringLiteral("Done"));

    // For a celebration created under reduce motion the check is complete on show, without any
    // advance of the clock.
    env.appearance.setReduceMotion(true);
    TutorialCompletionCelebration still(env.look, QStringLiteral("Done"));
    still.resize(336, 224);
    still.show();
    EXPECT_EQ(still.check(), 1.0);
}

// The mark is one move and two lines: from (10, 30.64) on the left edge down to (19.36, 39) on the
// bottom edge and up to the top right corner at (36, 20).
TEST(CompletionCheckmark, PathAndTrim) {
    const QRectF rect(10, 20, 26, 19);
    const QPainterPath path = tutorialCheckmarkPath(rect);
    ASSERT_EQ(path.elementCount(), 3);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(10, 20 + 9.5 + 0.06 * 19));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(10 + 0.36 * 26, 39));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(36, 20));
    EXPECT_EQ(trimmedTutorialCheckmark(rect, 0).elementCount(), 0);
    EXPECT_NEAR(trimmedTutorialCheckmark(rect, 1).length(), path.length(), 1e-9);
    // Trimming goes by length, not by segment. The strokes are about 12.55 and 25.26 long, so half
    // of the total, about 18.9, ends some 6.35 into the second stroke.
    EXPECT_NEAR(trimmedTutorialCheckmark(rect, 0.5).length(), path.length() / 2, 1e-9);
    // The trim starts at the left end.
    EXPECT_EQ(QPointF(trimmedTutorialCheckmark(rect, 0.1).elementAt(0)), QPointF(path.elementAt(0)));
}

// ring takes the time as an argument, so the pulse can be sampled at any moment without moving the
// clock. It returns scale and opacity, starting at 1.0 and 0.35.
TEST_F(SceneViewsTest, DictationBadgePulsesOnlyWithMotion) {
    DictationDemoSceneView card(env.look, QStringLiteral("onboarding.tutorial.v2.task2.voiceScript"));
    card.resize(336, 224);
    EXPECT_FALSE(card.isListening());
    card.show();
    EXPECT_TRUE(card.isListening());
    const double start = env.look.now();
    EXPECT_NEAR(card.ring(start).first, 1.0, 1e-9);
    EXPECT_NEAR(card.ring(start).second, 0.35, 1e-9);
    // 0.7 s is half of the 1.4 s period, and the scale grows by up to 0.6 along an ease-out curve.
    EXPECT_NEAR(card.ring(start + 0.7).first, 1.0 + 0.6 * TimingCurve::easeOut().value(0.5), 1e-6);
    // Repeats without reversing: every 1.4 s it starts small again.
    EXPECT_NEAR(card.ring(start + 1.4 + 0.7).first, card.ring(start + 0.7).first, 1e-6);

    env.appearance.setReduceMotion(true);
    EXPECT_FALSE(card.isListening());
    // The same offset that gave a grown ring above now gives the resting pair, so the time no
    // longer matters.
    EXPECT_EQ(card.ring(env.look.now() + 0.7), std::make_pair(1.0, 0.35));
}

TEST_F(SceneViewsTest, OnlyTheVoiceScenesPaintBetweenPhaseChanges) {
    // Well into a long hold nothing of the slider scene moves: no frames are asked for.
    SliderDemoSceneView slider(env.look, inputs);
    showAndSettle(slider);
    // Stops before advancing the hold of the release, so the scene has just entered that phase.
    // One second later its animations must have ended while the hold is still going on.
    for (const auto& step : SliderDemoScene::steps()) {
        if (step.phase == SliderDemoScene::Phase::release) {
            break;
        }
        env.advance(step.hold);
    }
    ASSERT_EQ(slider.shownPhase(), SliderDemoScene::Phase::release);
    env.run(1.0);
    EXPECT_EQ(env.look.ticker().frameHandlerCount(), 0u);
    // The ticker is shared by all views. Left on show, the slider scene would reach its next
    // animation and add frame handlers to the count meant for the voice scene.
    slider.hide();

    // The voice capsule's level meter lives on: its scene keeps painting while it runs.
    VoiceTranslateDemoSceneView voice(env.look, inputs);
    showAndSettle(voice);
    // Five holds lead from index 0 to index 5, the chosen phase.
    for (std::size_t i = 0; i < 5; ++i) {
        env.advance(VoiceTranslateDemoScene::steps()[i].hold);
    }
    ASSERT_EQ(voice.shownPhase(), VoiceTranslateDemoScene::Phase::chosen);
    env.run(1.0);
    EXPECT_GT(env.look.ticker().frameHandlerCount(), 0u);
    // With reduce motion it is a still picture.
    env.appearance.setReduceMotion(true);
    env.run(1.0);
    EXPECT_EQ(env.look.ticker().frameHandlerCount(), 0u);
}

TEST_F(SceneViewsTest, RenderedControlsFollowThePaintersOpacityAndScale) {
    // The voice panel's expanded controls fade in with the capsule and the zoomed scenes scale
    // the real controls: both rely on rendering under the painter's state.
    PanelResetDefaultsButton button(env.look);
    button.setPanelLayout(PanelLayout{1.0});
    button.resize(40, 30);
    // Draws the button on a transparent image and returns the strongest alpha and the rightmost
    // column with any ink: the first measures the opacity, the second the scale. At the largest
    // scale used the button takes 72 × 54 points, which fits into 120 × 90.
    auto render = [&](double opacity, double scale) {
        QImage image(QSize(120, 90), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setOpacity(opacity);
        painter.scale(scale, scale);
        renderDemoWidget(painter, button, QPointF(0, 0));
        // Painting has to be finished before the pixels are read.
        painter.end();
        int maxAlpha = 0;
        int right = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                maxAlpha = std::max(maxAlpha, alpha);
                if (alpha > 0) {
                    right = std::max(right, x);
                }
            }
        }
        return std::make_pair(maxAlpha, right);
    };
    const auto [fullAlpha, fullRight] = render(1.0, 1.0);
    // The opacity check compares within 8 alpha levels, so a button that is almost invisible at
    // full opacity would let it pass without proving anything.
    ASSERT_GT(fullAlpha, 100);
    const auto [faintAlpha, faintRight] = render(0.3, 1.0);
    EXPECT_NEAR(faintAlpha, fullAlpha * 0.3, 8);
    const auto [zoomAlpha, zoomRight] = render(1.0, 1.8);
    // 1.6 instead of the full 1.8 leaves room for the button's inner margin and softened edges.
    EXPECT_GT(zoomRight, fullRight * 1.6);
    (void)faintRight;
    (void)zoomAlpha;
}

TEST_F(SceneViewsTest, ControlPictureIsRenderedOnceItsControlSettles) {
    DemoControlPicture picture;
    int draws = 0;
    // Returns the red value at the middle region of the scaled rectangle, so a reused picture must
    // also land in the right place, not merely be reused. The callback counts its own calls, which
    // tells live drawing from reuse.
    auto paint = [&](const QString& pictureInputs, qreal scale) {
        QImage image(QSize(64, 64), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(scale, scale);
        picture.paint(painter, QRectF(4, 4, 20, 20), pictureInputs, env.look.now(), [&](QPainter& p) {
            ++draws;
            p.fillRect(QRectF(4, 4, 20, 20), Qt::red);
        });
        painter.end();
        return qRed(image.pixel(static_cast<int>(10 * scale), static_cast<int>(10 * scale)));
    };
    // A change is drawn live for a while (the control's own animations may still run).
    EXPECT_EQ(paint("a", 1), 255);
    // The control counts as settled somewhere between 0.5 s and 0.7 s after its inputs changed:
    // here it is still drawn live, 0.2 s later the picture is made.
    env.advance(0.5);
    EXPECT_EQ(paint("a", 1), 255);
    EXPECT_EQ(draws, 2);
    EXPECT_FALSE(picture.isCached());
    // Settled: one more drawing makes the picture, then it is reused.
    env.advance(0.2);
    EXPECT_EQ(paint("a", 1), 255);
    EXPECT_EQ(paint("a", 1), 255);
    EXPECT_EQ(draws, 3);
    EXPECT_TRUE(picture.isCached());
    // Zoomed within the same power of two: still the picture; beyond it: drawn anew, sharp.
    EXPECT_EQ(paint("a", 1.0), 255);
    // A scale of 1.8 needs a picture made for 2, hence the fourth drawing; 1.5 also rounds up to 2
    // and reuses it.
    EXPECT_EQ(paint("a", 1.8), 255);
    EXPECT_EQ(draws, 4);
    EXPECT_EQ(paint("a", 1.5), 255);
    EXPECT_EQ(draws, 4);
    // Other inputs: live again.
    EXPECT_EQ(paint("b", 1), 255);
    EXPECT_EQ(draws, 5);
    EXPECT_FALSE(picture.isCached());
}

TEST_F(SceneViewsTest, SliderColumnsStandWhereThePointerExpectsThem) {
    // The pointer's thumb geometry and the real sliders agree: every track's centre lies under
    // its column of the geometry, before anything was ever rendered.
    DemoSliderGridProp grid(env.look, inputs, DemoSliderGeometry::scale, DemoSliderGeometry::gridWidth);
    const auto& dimensions = inputs.scene.visibleDimensions;
    // Must stop the test on a mismatch, as the loop below indexes the sliders by dimension.
    ASSERT_EQ(grid.grid().sliders().size(), dimensions.size());
    for (std::size_t i = 0; i < dimensions.size(); ++i) {
        const VerticalStepSlider* slider = grid.grid().sliders()[i];
        // The grid widget reaches 12 points beyond the frame on each side.
        const double centre = slider->geometry().x() + slider->coreRect().center().x() - 12;
        // The value 2 affects only the thumb's height; the x compared here depends on the column.
        EXPECT_NEAR(centre, DemoSliderGeometry::thumbPoint(dimensions, dimensions[i], 2).x(), 1.0) << i;
        EXPECT_NEAR(slider->geometry().y() + slider->coreRect().top(), 0, 0.5);
    }
}
