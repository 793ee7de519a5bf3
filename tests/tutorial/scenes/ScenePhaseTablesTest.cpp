// The demonstrations' phase tables as data: pass lengths, playing order, the drawn state of
// every phase (with the final phase that reduce motion shows), the thumb geometry the pointer
// follows, and the loop timeline with its wrap.
#include "tutorial/TutorialDemoScenePhases.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvane;

namespace {

// Checks that a step's place in the table equals its phase's enum value. The loop works with
// indices while the state functions take phases, so the two can stand for each other only while
// this holds. It also makes steps().back() the last declared phase. An empty table would pass,
// which is why the phase counts are checked separately.
template <typename Scene> void expectPlayingOrder() {
    const auto& steps = Scene::steps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(steps[i].phase), i)
            << "phase " << i << " out of declaration order";
    }
}

// Sets only the target language and keeps the default visibleDimensions. The pointer positions
// expected further down rely on that default showing all six columns: tone is the third, at x 114.
DemoSceneInputs allSliders(QString target = QStringLiteral("es-ES")) {
    DemoSceneInputs inputs;
    inputs.targetLanguageID = std::move(target);
    return inputs;
}

} // namespace

TEST(ScenePhaseTables, PassLengthsAndPlayingOrder) {
    struct Case {
        // Names the scene in the failure trace.
        const char* scene;
        std::vector<double> holds;
        std::size_t phases;
        // Expected length of one pass in seconds, written out by hand so that a change to any
        // single hold shows up here.
        double pass;
    } cases[] = {
        {"shortcut", sceneHolds(ShortcutDemoScene::steps()), 3, 3.38},
        {"select", sceneHolds(SelectDemoScene::steps()), 3, 3.1},
        {"slider", sceneHolds(SliderDemoScene::steps()), 6, 4.32},
        {"apply", sceneHolds(ApplyDemoScene::steps()), 5, 3.5},
        {"language", sceneHolds(LanguageDemoScene::steps()), 6, 3.66},
        {"voice expand", sceneHolds(VoiceExpandDemoScene::steps()), 13, 7.06},
        {"voice translate", sceneHolds(VoiceTranslateDemoScene::steps()), 7, 4.36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        EXPECT_EQ(c.holds.size(), c.phases);
        // The holds are decimal fractions whose sum is not exact in binary, hence the tolerance.
        EXPECT_NEAR(scenePassDuration(c.holds), c.pass, 1e-9);
    }
    // A template argument cannot come from the table of cases, so each scene is listed once more.
    // A new scene needs a line in both places.
    expectPlayingOrder<ShortcutDemoScene>();
    expectPlayingOrder<SelectDemoScene>();
    expectPlayingOrder<SliderDemoScene>();
    expectPlayingOrder<ApplyDemoScene>();
    expectPlayingOrder<LanguageDemoScene>();
    expectPlayingOrder<VoiceExpandDemoScene>();
    expectPlayingOrder<VoiceTranslateDemoScene>();
}

TEST(ScenePhaseTables, EntryAnimations) {
    // The select scene snaps back at once on the wrap; the others lead in with the shared
    // animations of the table.
    EXPECT_TRUE(SelectDemoScene::steps().front().animation.isNone());
    // Steps are picked by index here, which is sound because the playing order test ties index to
    // phase: 1 is the sweep of the select scene and, below, 3 is the drag of the slider scene.
    EXPECT_EQ(SelectDemoScene::steps()[1].animation.timingCurve(), TimingCurve(0.45, 0, 0.25, 1));
    EXPECT_DOUBLE_EQ(SelectDemoScene::steps()[1].animation.duration(), 1.05);
    EXPECT_EQ(SliderDemoScene::steps()[3].animation.timingCurve(), TimingCurve(0.77, 0, 0.175, 1));
    EXPECT_DOUBLE_EQ(SliderDemoScene::steps()[3].animation.duration(), 0.65);
    EXPECT_TRUE(ShortcutDemoScene::steps()[2].animation.isSpring());
    EXPECT_DOUBLE_EQ(TutorialDemoMotion::zoom().duration(), 0.7);
    EXPECT_DOUBLE_EQ(TutorialDemoMotion::press().duration(), 0.12);
    // Made once: every use is the same object.
    EXPECT_EQ(&TutorialDemoMotion::move(), &TutorialDemoMotion::move());
}

TEST(ScenePhaseTables, FinalPhaseIsTheStillPicture) {
    // With reduce motion the loop shows the last phase and stays there, so each of these states
    // has to make sense as a picture that never moves: nothing pressed and no pointer left over.
    const DemoSceneInputs inputs = allSliders();
    const int t3 = DemoSceneInputs::draggedToneStep();
    // The numbers expected in this and the following tests are built on these two steps. If either
    // changes, the test stops here instead of failing in many places.
    ASSERT_EQ(t3, 3);
    ASSERT_EQ(DemoSceneInputs::draggedStructureStep(), 2);

    const auto shortcut = ShortcutDemoScene::state(ShortcutDemoScene::steps().back().phase, inputs);
    EXPECT_EQ(shortcut.pressed, 0);
    EXPECT_EQ(shortcut.drop, 0);

    const auto select = SelectDemoScene::state(SelectDemoScene::steps().back().phase, inputs);
    EXPECT_EQ(select.progress, 1);
    EXPECT_EQ(select.cursorOpacity, 0);

    // The result of the drag stays visible: tone ends on step 3, one above its resting value of 2.
    const auto slider = SliderDemoScene::state(SliderDemoScene::steps().back().phase, inputs);
    EXPECT_EQ(slider.toneValue, t3);
    EXPECT_EQ(slider.pointerOpacity, 0);

    const auto apply = ApplyDemoScene::state(ApplyDemoScene::steps().back().phase, inputs);
    EXPECT_EQ(apply.buttonPressed, 0);
    EXPECT_EQ(apply.ringOpacity, 0);
    EXPECT_EQ(apply.pointerOpacity, 0);

    const auto language = LanguageDemoScene::state(LanguageDemoScene::steps().back().phase, inputs);
    EXPECT_EQ(language.zoom, 0);
    EXPECT_TRUE(language.showsTarget);
    EXPECT_EQ(language.pointerOpacity, 0);

    // Unlike the slider scene, this one ends with its values reset to 2 and 1. They equal those of
    // the collapsed phase, so the wrap changes no slider.
    const auto expand = VoiceExpandDemoScene::state(VoiceExpandDemoScene::steps().back().phase, inputs);
    EXPECT_EQ(expand.expansion, 0);
    EXPECT_EQ(expand.toneValue, 2);
    EXPECT_EQ(expand.structureValue, 1);
    EXPECT_EQ(expand.pointerOpacity, 0);

    // This scene ends with its panel still open, so the chosen language can be read in the still
    // picture.
    const auto translate =
        VoiceTranslateDemoScene::state(VoiceTranslateDemoScene::steps().back().phase, inputs);
    EXPECT_EQ(translate.expansion, 1);
    EXPECT_EQ(translate.zoom, 0);
    EXPECT_TRUE(translate.showsTarget);
}

TEST(ScenePhaseTables, SliderSceneDragsToneOneStepAndBack) {
    using P = SliderDemoScene::Phase;
    // The rows climb from 2 to 3 and stay there through release. The way back is the wrap, when
    // rest shows 2 again.
    const DemoSceneInputs inputs = allSliders();
    struct Row {
        P phase;
        double tone;
        double opacity;
        double pressed;
    } rows[] = {
        {P::rest, 2, 0, 0},    {P::approach, 2, 1, 0}, {P::grab, 2, 1, 1},
        {P::drag, 2.82, 1, 1}, {P::snap, 3, 1, 0},     {P::release, 3, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.phase));
        const auto state = SliderDemoScene::state(row.phase, inputs);
        EXPECT_DOUBLE_EQ(state.toneValue, row.tone);
        EXPECT_EQ(state.pointerOpacity, row.opacity);
        EXPECT_EQ(state.pointerPressed, row.pressed);
        // Dragging starts with the grab, before the value has moved, and ends with the snap, when
        // the pointer is no longer pressed but still visible.
        EXPECT_EQ(state.isDragging, row.pressed == 1);
        // The pointer rests on the tone thumb wherever it is drawn.
        const QPointF thumb =
            DemoSliderGeometry::thumbPoint(inputs.visibleDimensions, RewriteSliderDimension::tone, row.tone);
        // This scene uses the slider geometry without an offset, while the voice panel below adds
        // 12 points in both directions.
        EXPECT_DOUBLE_EQ(state.pointerX, thumb.x());
        EXPECT_DOUBLE_EQ(state.pointerY, thumb.y());
    }
}

TEST(ScenePhaseTables, ThumbGeometryFollowsTheVisibleColumns) {
    using D = RewriteSliderDimension;
    // Column order is length, professionalism, tone, emotion, emoji, structured. Columns are 48
    // points apart with the first at x 18, so tone is at 18 + 2 * 48 = 114 and structured at 18 +
    // 5 * 48 = 258. The five step sliders span y 18 to 90, 18 points per step with the highest
    // value on top: value 2 lies at 18 + (4 - 2) * 18 = 54. Structured covers the same height in
    // two intervals of 36.
    const std::vector<D> all{allRewriteSliderDimensions().begin(), allRewriteSliderDimensions().end()};
    // With five columns the first moves to x 42. Tone is second here, so it lies at 42 + 48 = 90.
    const std::vector<D> withoutLength{D::professionalism, D::tone, D::emotion, D::emoji, D::structured};
    // Tone is missing from the list and falls back to x 42, the first column. Its height still
    // comes from its value.
    const std::vector<D> withoutTone{D::length, D::professionalism, D::emotion, D::emoji, D::structured};
    struct Case {
        const char* name;
        std::vector<D> visible;
        D dimension;
        double value;
        QPointF expected;
    } cases[] = {
        {"tone at 2, six columns", all, D::tone, 2, {114, 54}},
        {"tone at 3, six columns", all, D::tone, 3, {114, 36}},
        {"tone at 2.82 travels with the drag", all, D::tone, 2.82, {114, 18 + (4 - 2.82) * 18}},
        {"first step at the bottom", all, D::length, 0, {18, 90}},
        {"values beyond the steps are clamped", all, D::length, 9, {18, 18}},
        {"structure has three steps", all, D::structured, 1, {258, 54}},
        {"structure at 2 is the top", all, D::structured, 2, {258, 18}},
        // Five columns are centred: 24 points in from each side.
        {"length hidden moves tone left", withoutLength, D::tone, 2, {90, 54}},
        {"a hidden dimension is placed over the first column", withoutTone, D::tone, 2, {42, 54}},
        {"one column alone is centred", {D::tone}, D::tone, 4, {138, 18}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF point = DemoSliderGeometry::thumbPoint(c.visible, c.dimension, c.value);
        // Values such as 2.82 have no exact binary form, so positions are compared with a small
        // tolerance.
        EXPECT_NEAR(point.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(point.y(), c.expected.y(), 1e-9);
    }
}

TEST(ScenePhaseTables, VoiceExpandSceneTable) {
    using P = VoiceExpandDemoScene::Phase;
    using D = RewriteSliderDimension;
    const DemoSceneInputs inputs = allSliders();
    // The whole scene written out by hand. Thumb positions are those of the geometry test moved by
    // 12 points each way, so tone at 2 is {114 + 12, 54 + 12} = {126, 66}.
    struct Row {
        P phase;
        double expansion;
        double tone;
        double structure;
        // Set only while the pointer is on a thumb. In the other phases it is empty, and the
        // position comes from the scene itself.
        std::optional<DemoSliderPointer> pointer;
        // Given for hidden phases too. The pointer keeps {288, 210} while it fades in collapse,
        // and the jump to {218, 208} on the wrap happens with both phases at opacity 0.
        QPointF at;
        bool visible;
    } rows[] = {
        {P::collapsed, 0, 2, 1, std::nullopt, {218, 208}, false},
        {P::approachBar, 0, 2, 1, std::nullopt, {162, 168}, true},
        {P::expand, 1, 2, 1, std::nullopt, {162, 168}, true},
        {P::approachTone, 1, 2, 1, DemoSliderPointer{D::tone, 2.0, false}, {126, 66}, true},
        {P::grabTone, 1, 2, 1, DemoSliderPointer{D::tone, 2.0, true}, {126, 66}, true},
        {P::dragTone, 1, 2.82, 1, DemoSliderPointer{D::tone, 2.82, true}, {126, 30 + (4 - 2.82) * 18}, true},
        {P::snapTone, 1, 3, 1, DemoSliderPointer{D::tone, 3.0, false}, {126, 48}, true},
        {P::approachStructured, 1, 3, 1, DemoSliderPointer{D::structured, 1.0, false}, {270, 66}, true},
        {P::grabStructured, 1, 3, 1, DemoSliderPointer{D::structured, 1.0, true}, {270, 66}, true},
        {P::dragStructured,
         1,
         3,
         1.82,
         DemoSliderPointer{D::structured, 1.82, true},
         {270, 30 + 0.18 * 36},
         true},
        {P::snapStructured, 1, 3, 2, DemoSliderPointer{D::structured, 2.0, false}, {270, 30}, true},
        {P::leave, 1, 3, 2, std::nullopt, {288, 210}, true},
        {P::collapse, 0, 2, 1, std::nullopt, {288, 210}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.phase));
        const auto state = VoiceExpandDemoScene::state(row.phase, inputs);
        // The pointer description and the drawn state are checked side by side, since the state
        // has to agree with it on position, press and held slider.
        EXPECT_EQ(VoiceExpandDemoScene::sliderPointer(row.phase, inputs), row.pointer);
        EXPECT_EQ(state.expansion, row.expansion);
        EXPECT_NEAR(state.toneValue, row.tone, 1e-9);
        EXPECT_NEAR(state.structureValue, row.structure, 1e-9);
        EXPECT_NEAR(state.pointerX, row.at.x(), 1e-9);
        EXPECT_NEAR(state.pointerY, row.at.y(), 1e-9);
        EXPECT_EQ(state.pointerOpacity, row.visible ? 1 : 0);
        // An empty pointer counts as not pressed, so approachBar and leave show a visible pointer
        // that holds nothing.
        const bool pressed = row.pointer && row.pointer->isPressed;
        EXPECT_EQ(state.pointerPressed, pressed ? 1 : 0);
        EXPECT_EQ(state.heldSlider.has_value(), pressed);
    }
    // Raw values 0 ... 12 in case order; anything else is no phase.
    for (int raw = 0; raw <= 12; ++raw) {
        // ASSERT rather than EXPECT, because the next line dereferences the optional.
        ASSERT_TRUE(VoiceExpandDemoScene::phaseFromRawValue(raw));
        EXPECT_EQ(static_cast<int>(*VoiceExpandDemoScene::phaseFromRawValue(raw)), raw);
    }
    EXPECT_FALSE(VoiceExpandDemoScene::phaseFromRawValue(13));
    EXPECT_FALSE(VoiceExpandDemoScene::phaseFromRawValue(-1));
    // Phases compare in playing order, which follows from their raw values.
    EXPECT_LT(P::expand, P::collapse);
}

TEST(ScenePhaseTables, TargetLanguageShowsOnlyOnceChosen) {
    const DemoSceneInputs inputs = allSliders();
    // Walks the table rather than a list of phases, so a phase added later is expected to hide the
    // target unless it is named here.
    for (const auto& step : LanguageDemoScene::steps()) {
        const bool chosen =
            step.phase == LanguageDemoScene::Phase::chosen || step.phase == LanguageDemoScene::Phase::zoomOut;
        EXPECT_EQ(LanguageDemoScene::state(step.phase, inputs).showsTarget, chosen);
    }
    // The same rule, although this scene has two phases of its own, collapsed and hover, ahead of
    // the zoom.
    for (const auto& step : VoiceTranslateDemoScene::steps()) {
        const bool chosen = step.phase == VoiceTranslateDemoScene::Phase::chosen ||
                            step.phase == VoiceTranslateDemoScene::Phase::zoomOut;
        EXPECT_EQ(VoiceTranslateDemoScene::state(step.phase, inputs).showsTarget, chosen);
    }
    // Zoomed from `zoom` to `chosen`; the pointer is pressed only in `press`.
    using L = LanguageDemoScene::Phase;
    EXPECT_EQ(LanguageDemoScene::state(L::rest, inputs).zoom, 0);
    EXPECT_EQ(LanguageDemoScene::state(L::chosen, inputs).zoom, 1);
    EXPECT_EQ(LanguageDemoScene::state(L::press, inputs).pointerPressed, 1);
    // The press ends before the zoom does: in chosen the pointer is up while the view is still
    // enlarged.
    EXPECT_EQ(LanguageDemoScene::state(L::chosen, inputs).pointerPressed, 0);
    EXPECT_EQ(LanguageDemoScene::state(L::approach, inputs).pointerX, 134);
    EXPECT_EQ(LanguageDemoScene::state(L::zoom, inputs).pointerY, 45);
}

TEST(ScenePhaseTables, ApplyRingKeepsItsOwnAnimation) {
    using P = ApplyDemoScene::Phase;
    // Stands for the animation of the phase being entered. Fields outside the ring have to hand it
    // back unchanged.
    const Animation phase = TutorialDemoMotion::move();
    for (const auto& step : ApplyDemoScene::steps()) {
        SCOPED_TRACE(static_cast<int>(step.phase));
        // Field indices 1 and 2 belong to the ring. They animate on release only; in every other
        // phase they take their new value at once, so the spread ring is never seen shrinking
        // back.
        for (std::size_t ring : {std::size_t{1}, std::size_t{2}}) {
            const Animation a = ApplyDemoScene::fieldAnimation(ring, step.phase, phase);
            if (step.phase == P::release) {
                EXPECT_DOUBLE_EQ(a.duration(), 0.55);
                EXPECT_EQ(a.timingCurve(), TimingCurve::easeOut());
            } else {
                EXPECT_TRUE(a.isNone());
            }
        }
        // Everything else follows the phase's animation.
        EXPECT_EQ(ApplyDemoScene::fieldAnimation(0, step.phase, phase).timingCurve(), phase.timingCurve());
        // Indices 0 and 5 are samples from either side of the ring's pair.
        EXPECT_EQ(ApplyDemoScene::fieldAnimation(5, step.phase, phase).duration(), phase.duration());
    }
    // Press places the small ring at scale 0.35 without animation, and release then grows it to
    // 1.5 over 0.55 s. The default inputs are enough for these values.
    const auto press = ApplyDemoScene::state(P::press, DemoSceneInputs{});
    EXPECT_DOUBLE_EQ(press.ringScale, 0.35);
    EXPECT_DOUBLE_EQ(press.ringOpacity, 0.55);
    EXPECT_EQ(press.buttonPressed, 1);
    EXPECT_DOUBLE_EQ(ApplyDemoScene::state(P::release, DemoSceneInputs{}).ringScale, 1.5);
}

TEST(SceneTimeline, PhaseAtTimeAndWrap) {
    // Holds exact in binary, so the boundaries are exact: one pass is 2 s.
    const std::vector<double> holds{0.5, 0.25, 1.25};
    struct Case {
        double t;
        std::size_t index;
        // Time of entry on the running clock, not within the pass. For 20.8 s, ten passes take 20
        // s and 0.8 s remain, which is past 0.5 + 0.25, so phase 2 was entered at 20.75.
        double enteredAt;
        std::int64_t pass;
    } cases[] = {
        {0.0, 0, 0.0, 0},
        {0.49, 0, 0.0, 0},
        // A phase is entered exactly when the previous hold ends.
        {0.5, 1, 0.5, 0},
        {0.7, 1, 0.5, 0},
        {0.75, 2, 0.75, 0},
        {1.99, 2, 0.75, 0},
        // The wrap enters the first phase again, with no pause.
        {2.0, 0, 2.0, 1},
        {2.3, 0, 2.0, 1},
        {2.5, 1, 2.5, 1},
        {20.8, 2, 20.75, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const SceneLoopPosition position = sceneLoopPosition(holds, c.t);
        EXPECT_EQ(position.index, c.index);
        EXPECT_NEAR(position.enteredAt, c.enteredAt, 1e-9);
        EXPECT_EQ(position.pass, c.pass);
    }
    // A real table: the shortcut scene's keys go down after 1 s and the pass ends at 3.38 s.
    const std::vector<double> shortcut = sceneHolds(ShortcutDemoScene::steps());
    EXPECT_EQ(sceneLoopPosition(shortcut, 1.05).index, 1u);
    EXPECT_EQ(sceneLoopPosition(shortcut, 1.2).index, 2u);
    EXPECT_EQ(sceneLoopPosition(shortcut, 3.37).index, 2u);
    EXPECT_EQ(sceneLoopPosition(shortcut, 3.39).index, 0u);
    EXPECT_EQ(sceneLoopPosition(shortcut, 3.39).pass, 1);
}

TEST(SceneTimeline, DegenerateLoops) {
    // No phases, a pass of zero length and a time before the start all give the default position.
    // Without that, a zero length pass would mean a division by zero.
    EXPECT_EQ(sceneLoopPosition({}, 5), SceneLoopPosition{});
    EXPECT_EQ(sceneLoopPosition({0, 0}, 5), SceneLoopPosition{});
    EXPECT_EQ(sceneLoopPosition({1.0}, -2), SceneLoopPosition{});
    // One element: always phase 0, a new pass every hold.
    const SceneLoopPosition single = sceneLoopPosition({0.5}, 1.25);
    EXPECT_EQ(single.index, 0u);
    EXPECT_EQ(single.pass, 2);
    EXPECT_DOUBLE_EQ(single.enteredAt, 1.0);
    // Bad holds count as nothing.
    EXPECT_EQ(sceneLoopPosition({std::nan(""), 1.0, -3}, 0.5).index, 1u);
    // Shown: the position while animated, the final phase otherwise.
    EXPECT_EQ(shownSceneIndex(2, 6, true), 2u);
    EXPECT_EQ(shownSceneIndex(2, 6, false), 5u);
    // With no phases there is no last one; count - 1 would wrap round to a huge unsigned index, so
    // 0 is expected.
    EXPECT_EQ(shownSceneIndex(0, 0, false), 0u);
}
