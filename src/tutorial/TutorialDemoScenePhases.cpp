/*
 * Holds the script of each looping demonstration: a table of phases to play in order, and a
 * function that turns one phase into the numbers to draw. A player takes a phase from steps(),
 * asks state() for its target, and moves the animated fields there with the animation stored
 * beside that phase. The hold is counted from the phase's entry, so the holds of a table add up to
 * one pass. Every state is computed from its arguments alone, so phases can be asked for in any
 * order. In the slider scenes the pointer follows the thumb, because both come from the same
 * slider value through thumbPoint().
 */
#include "tutorial/TutorialDemoScenePhases.h"

#include <algorithm>

namespace quorvane {

using M = TutorialDemoMotion;

// Capped at the last valid step index, so a label set with fewer than four steps still yields an
// existing step: three steps give 2.
int DemoSceneInputs::draggedToneStep() {
    return std::min(3, stepCount(RewriteSliderDimension::tone) - 1);
}

int DemoSceneInputs::draggedStructureStep() {
    return std::min(2, stepCount(RewriteSliderDimension::structured) - 1);
}

// Columns sit 48 points apart, 36 wide plus a 12-point gap, and the group is centred in the grid.
// With six columns the margin is 0 and the third centre is x = 18 + 96 = 114; a single column gets
// a margin of 120 and sits at 138, the middle.
QPointF DemoSliderGeometry::thumbPoint(const std::vector<RewriteSliderDimension>& visible,
                                       RewriteSliderDimension dimension, double value) {
    const auto n = static_cast<double>(visible.size());
    const auto found = std::find(visible.begin(), visible.end(), dimension);
    const double c = found == visible.end() ? 0.0 : static_cast<double>(found - visible.begin());
    const int k = stepCount(dimension);
    // The number of intervals between steps, kept at 1 or more so that a slider with a single step
    // does not divide by zero below.
    const double d = k < 3 ? 1.0 : static_cast<double>(k - 1);
    const double x = 18 + 48 * c + (gridWidth - (12 * std::max(0.0, n - 1) + 36 * n)) / 2;
    // Higher values lie further up, so y shrinks as the value grows. With four steps d is 3 and
    // one step is 24 points: value 0 gives 90, value 2 gives 42 and value 3 gives 18. Clamping
    // keeps the thumb on its track for values outside the range.
    const double y = 18 + (d - std::clamp(value, 0.0, d)) * 72 / d;
    return {x, y};
}

// --- Shortcut -------------------------------------------------------------------------------

const std::vector<SceneStep<ShortcutDemoScene::Phase>>& ShortcutDemoScene::steps() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The other scenes' tables work the same way.
    static const std::vector<SceneStep<Phase>> table{
        {Phase::rest, Animation::easeInOut(0.35), 1.0},
        {Phase::press, M::press(), 0.18},
        {Phase::done, M::pop(), 2.2},
    };
    return table;
}

ShortcutDemoScene::State ShortcutDemoScene::state(Phase phase, const DemoSceneInputs&) {
    if (phase == Phase::press) {
        return {1, 2};
    }
    // Rest and done share this picture and differ only in timing: the release is played on
    // entering done, and the later change to rest moves nothing.
    return {0, 0};
}

// --- Select ---------------------------------------------------------------------------------

const std::vector<SceneStep<SelectDemoScene::Phase>>& SelectDemoScene::steps() {
    // The sweep lasts 1.05 s inside a hold of 1.1 s, so the selection is complete before the
    // I-beam starts to fade.
    static const std::vector<SceneStep<Phase>> table{
        // Snaps back at once when the loop wraps.
        {Phase::idle, Animation::none(), 0.8},
        {Phase::selecting, Animation::curve(TimingCurve(0.45, 0, 0.25, 1), 1.05), 1.1},
        {Phase::selected, Animation::easeOut(0.25), 1.2},
    };
    return table;
}

SelectDemoScene::State SelectDemoScene::state(Phase phase, const DemoSceneInputs&) {
    switch (phase) {
    case Phase::idle:
        return {0, 1};
    case Phase::selecting:
        return {1, 1};
    case Phase::selected:
        return {1, 0};
    }
    return {};
}

// --- Slider ---------------------------------------------------------------------------------

const std::vector<SceneStep<SliderDemoScene::Phase>>& SliderDemoScene::steps() {
    static const std::vector<SceneStep<Phase>> table{
        {Phase::rest, M::settle(), 0.8},  {Phase::approach, M::move(), 0.65},
        {Phase::grab, M::press(), 0.32},  {Phase::drag, M::drag(), 0.7},
        {Phase::snap, M::settle(), 0.45}, {Phase::release, M::press(), 1.4},
    };
    return table;
}

std::optional<DemoSliderPointer> SliderDemoScene::sliderPointer(Phase phase, const DemoSceneInputs&) {
    const auto tone = RewriteSliderDimension::tone;
    switch (phase) {
    case Phase::rest:
    case Phase::release:
        return std::nullopt;
    case Phase::approach:
        return DemoSliderPointer{tone, 2.0, false};
    case Phase::grab:
        return DemoSliderPointer{tone, 2.0, true};
    case Phase::drag:
        return DemoSliderPointer{tone, 2.82, true};
    case Phase::snap:
        return DemoSliderPointer{tone, 3.0, false};
    }
    return std::nullopt;
}

SliderDemoScene::State SliderDemoScene::state(Phase phase, const DemoSceneInputs& inputs) {
    // The dragged step outlasts the pointer: release has no pointer but still shows the new step,
    // and only the wrap to rest returns the thumb to 2.
    const bool dragged = phase == Phase::drag || phase == Phase::snap || phase == Phase::release;
    const double configuredTone = dragged ? DemoSceneInputs::draggedToneStep() : 2;
    const auto pointer = sliderPointer(phase, inputs);
    State state;
    // A pointer's fractional value wins over the configured step, so the thumb stays under the tip
    // during the drag.
    state.toneValue = pointer ? pointer->value : configuredTone;
    state.pointerOpacity = pointer ? 1 : 0;
    state.pointerPressed = pointer && pointer->isPressed ? 1 : 0;
    state.isDragging = pointer && pointer->isPressed;
    // Without a slider pointer the pointer fades out where the thumb is.
    const QPointF tip = DemoSliderGeometry::thumbPoint(inputs.visibleDimensions, RewriteSliderDimension::tone,
                                                       state.toneValue);
    state.pointerX = tip.x();
    state.pointerY = tip.y();
    return state;
}

// --- Apply ----------------------------------------------------------------------------------

const std::vector<SceneStep<ApplyDemoScene::Phase>>& ApplyDemoScene::steps() {
    static const std::vector<SceneStep<Phase>> table{
        {Phase::rest, Animation::easeInOut(0.35), 0.7},
        {Phase::approach, M::move(), 0.75},
        {Phase::press, Animation::easeOut(0.14), 0.3},
        {Phase::release, Animation::spring(Spring(0.42, 0.5)), 0.55},
        {Phase::done, Animation::easeOut(0.3), 1.2},
    };
    return table;
}

// The ring sits at the click point (88, 24). Press shows it small at opacity 0.55, release grows
// it to 1.5 while fading it to 0, and done keeps it there unseen. Rest can then reset its scale to
// 0.2 without a visible jump.
ApplyDemoScene::State ApplyDemoScene::state(Phase phase, const DemoSceneInputs&) {
    //             button ring scale, opacity  pointer opacity, pressed, x, y
    switch (phase) {
    case Phase::rest:
        return {0, 0.2, 0, 0, 0, 132, 58};
    case Phase::approach:
        return {0, 0.2, 0, 1, 0, 88, 24};
    case Phase::press:
        return {1, 0.35, 0.55, 1, 1, 88, 24};
    case Phase::release:
        return {0, 1.5, 0, 1, 0, 88, 24};
    case Phase::done:
        return {0, 1.5, 0, 0, 0, 88, 24};
    }
    return {};
}

// The field number is an index into State::animatedFields, where 1 is ringScale and 2 is
// ringOpacity. Reordering that array without changing these numbers would give the ring's timing
// to other fields.
Animation ApplyDemoScene::fieldAnimation(std::size_t field, Phase entered, const Animation& phaseAnimation) {
    const bool isRingField = field == 1 || field == 2;
    if (!isRingField) {
        return phaseAnimation;
    }
    // Without its own timing the ring would follow the button's spring on release. Its 0.55 s
    // burst fills the whole hold of that phase.
    return entered == Phase::release ? Animation::easeOut(0.55) : Animation::none();
}

// --- Language -------------------------------------------------------------------------------

const std::vector<SceneStep<LanguageDemoScene::Phase>>& LanguageDemoScene::steps() {
    static const std::vector<SceneStep<Phase>> table{
        {Phase::rest, Animation::easeInOut(0.3), 0.7},
        {Phase::zoom, M::zoom(), 0.2},
        {Phase::approach, M::move(), 0.3},
        {Phase::press, M::press(), 0.16},
        {Phase::chosen, M::pop(), 1.4},
        {Phase::zoomOut, M::zoom(), 0.9},
    };
    return table;
}

LanguageDemoScene::State LanguageDemoScene::state(Phase phase, const DemoSceneInputs&) {
    // The zoom starts one phase before the pointer appears and ends in the phase that hides it, so
    // the pointer is seen only in the enlarged view.
    const bool zoomed =
        phase == Phase::zoom || phase == Phase::approach || phase == Phase::press || phase == Phase::chosen;
    const bool visible = phase == Phase::approach || phase == Phase::press || phase == Phase::chosen;
    State state;
    state.zoom = zoomed ? 1 : 0;
    state.pointerOpacity = visible ? 1 : 0;
    state.pointerPressed = phase == Phase::press ? 1 : 0;
    state.pointerX = visible ? 134 : 168;
    state.pointerY = visible ? 19 : 45;
    // The chosen language stays through zoomOut, so the full row is seen with the result; rest
    // switches it back.
    state.showsTarget = phase == Phase::chosen || phase == Phase::zoomOut;
    return state;
}

// --- Voice expand ---------------------------------------------------------------------------

const std::vector<SceneStep<VoiceExpandDemoScene::Phase>>& VoiceExpandDemoScene::steps() {
    static const std::vector<SceneStep<Phase>> table{
        {Phase::collapsed, Animation::easeInOut(0.3), 0.8},
        {Phase::approachBar, M::move(), 0.35},
        {Phase::expand, Animation::spring(Spring(0.42, 0.84)), 0.6},
        {Phase::approachTone, M::move(), 0.6},
        {Phase::grabTone, M::press(), 0.3},
        {Phase::dragTone, M::drag(), 0.68},
        {Phase::snapTone, M::settle(), 0.4},
        {Phase::approachStructured, M::move(), 0.6},
        {Phase::grabStructured, M::press(), 0.3},
        {Phase::dragStructured, M::drag(), 0.68},
        {Phase::snapStructured, M::settle(), 0.6},
        {Phase::leave, M::move(), 0.25},
        {Phase::collapse, Animation::spring(Spring(0.42, 0.9)), 0.9},
    };
    return table;
}

std::optional<VoiceExpandDemoScene::Phase> VoiceExpandDemoScene::phaseFromRawValue(int raw) {
    // The upper bound is the last enumerator, so 12 gives collapse while 13 and -1 give none. A
    // phase added after collapse would be rejected until this bound names it.
    if (raw < 0 || raw > static_cast<int>(Phase::collapse)) {
        return std::nullopt;
    }
    return static_cast<Phase>(raw);
}

std::optional<DemoSliderPointer> VoiceExpandDemoScene::sliderPointer(Phase phase, const DemoSceneInputs&) {
    const auto tone = RewriteSliderDimension::tone;
    const auto structure = RewriteSliderDimension::structured;
    switch (phase) {
    case Phase::approachTone:
        return DemoSliderPointer{tone, 2.0, false};
    case Phase::grabTone:
        return DemoSliderPointer{tone, 2.0, true};
    case Phase::dragTone:
        return DemoSliderPointer{tone, 2.82, true};
    case Phase::snapTone:
        return DemoSliderPointer{tone, 3.0, false};
    case Phase::approachStructured:
        return DemoSliderPointer{structure, 1.0, false};
    case Phase::grabStructured:
        return DemoSliderPointer{structure, 1.0, true};
    case Phase::dragStructured:
        return DemoSliderPointer{structure, 1.82, true};
    case Phase::snapStructured:
        return DemoSliderPointer{structure, 2.0, false};
    // No slider is under the pointer in these phases; state() places it at fixed points instead,
    // and it may still be visible, as in leave.
    default:
        return std::nullopt;
    }
}

VoiceExpandDemoScene::State VoiceExpandDemoScene::state(Phase phase, const DemoSceneInputs& inputs) {
    using P = Phase;
    // The comparisons below depend on the enumerators' playing order. Collapse has the highest
    // number and would pass them, so it is excluded by name.
    const int raw = static_cast<int>(phase);
    const bool expanded = phase != P::collapsed && phase != P::approachBar && phase != P::collapse;
    // The configuration: tone at t3 from dragTone on, structure at s2 from dragStructured on,
    // both back to the defaults when the capsule collapses.
    const bool toneDragged = raw >= static_cast<int>(P::dragTone) && phase != P::collapse;
    const bool structureDragged = raw >= static_cast<int>(P::dragStructured) && phase != P::collapse;
    State state;
    state.expansion = expanded ? 1 : 0;
    state.toneValue = toneDragged ? DemoSceneInputs::draggedToneStep() : 2;
    state.structureValue = structureDragged ? DemoSceneInputs::draggedStructureStep() : 1;
    const auto pointer = sliderPointer(phase, inputs);
    // The pointer's value replaces only its own slider's; the other keeps its configured step. In
    // dragStructured the structure thumb is at 1.82 while tone stays at its dragged step.
    if (pointer) {
        if (pointer->dimension == RewriteSliderDimension::tone) {
            state.toneValue = pointer->value;
        } else {
            state.structureValue = pointer->value;
        }
        // On the thumb, moved by the inset of the panel's slider area.
        const QPointF tip =
            DemoSliderGeometry::thumbPoint(inputs.visibleDimensions, pointer->dimension, pointer->value) +
            QPointF(12, 12);
        // For the first of six columns with four steps, value 2 gives (18, 42) in the grid and
        // (30, 54) here.
        state.pointerX = tip.x();
        state.pointerY = tip.y();
        state.pointerPressed = pointer->isPressed ? 1 : 0;
        state.heldSlider = pointer->isPressed ? std::optional(pointer->dimension) : std::nullopt;
    } else if (phase == P::collapsed) {
        state.pointerX = 218;
        state.pointerY = 208;
    } else if (phase == P::approachBar || phase == P::expand) {
        state.pointerX = 162;
        state.pointerY = 168;
    } else {
        // Leave and collapse share this point, so the pointer travels here first and then fades
        // out in place as the capsule closes.
        state.pointerX = 288;
        state.pointerY = 210;
    }
    state.pointerOpacity = phase == P::collapsed || phase == P::collapse ? 0 : 1;
    return state;
}

// --- Voice translate ------------------------------------------------------------------------

const std::vector<SceneStep<VoiceTranslateDemoScene::Phase>>& VoiceTranslateDemoScene::steps() {
    static const std::vector<SceneStep<Phase>> table{
        {Phase::collapsed, M::settle(), 0.8}, {Phase::hover, Animation::spring(Spring(0.42, 0.84)), 0.6},
        {Phase::zoom, M::zoom(), 0.2},        {Phase::approach, M::move(), 0.3},
        {Phase::press, M::press(), 0.16},     {Phase::chosen, M::pop(), 1.4},
        {Phase::zoomOut, M::zoom(), 0.9},
    };
    return table;
}

// The pointer is hidden while the view zooms and moves unseen to (186, 123), from where approach
// brings it in to the picker. The panel stays expanded through zoomOut with the target shown; both
// are undone on the return to collapsed.
VoiceTranslateDemoScene::State VoiceTranslateDemoScene::state(Phase phase, const DemoSceneInputs&) {
    using P = Phase;
    //            expansion zoom  opacity pressed x    y     target
    switch (phase) {
    case P::collapsed:
        return {0, 0, 0, 0, 218, 208, false};
    case P::hover:
        return {1, 0, 1, 0, 162, 168, false};
    case P::zoom:
        return {1, 1, 0, 0, 186, 123, false};
    case P::approach:
        return {1, 1, 1, 0, 152, 97, false};
    case P::press:
        return {1, 1, 1, 1, 152, 97, false};
    case P::chosen:
        return {1, 1, 1, 0, 152, 97, true};
    case P::zoomOut:
        return {1, 0, 0, 0, 186, 123, true};
    }
    return {};
}

} // namespace quorvane
