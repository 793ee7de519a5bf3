#pragma once

// The phase tables of the tutorial's looping demonstrations, as data: for each scene, its
// phases in playing order with the animation that leads into each and its hold, and a pure
// function from a phase to the picture's drawn state. The scene views (TutorialDemoScenes.h)
// animate between those states; nothing here draws or reads a clock, so every table is tested
// and every phase rendered on its own.
//
// A drawn state is a struct of numbers: each member listed in its `animatedFields` moves to a
// new phase's value with that phase's animation; the other members (a chosen language, which
// slider is held) switch at the phase's entry. Pointer positions are those of the arrow's tip in
// the scene's top-left overlay; a hidden pointer has opacity 0 and still moves.
//
// Plain values; the states read only `DemoSceneInputs`, which the illustration takes from the
// settings (visible sliders, the tutorial's target language) without writing anything back.

#include "shared/RewriteConfig.h"
#include "tutorial/TutorialSceneLoop.h"

#include <QPointF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace quorvane {

// What the pictures depend on besides their phase.
struct DemoSceneInputs {
    // The slider columns shown, in the user's order (never empty: all six when every one is
    // hidden, as the settings give them).
    std::vector<RewriteSliderDimension> visibleDimensions{allRewriteSliderDimensions().begin(),
                                                          allRewriteSliderDimensions().end()};
    // The language the translate steps ask for.
    QString targetLanguageID;

    // The tone step the demonstrations drag to and the structure step: min(3, steps - 1) and
    // min(2, steps - 1) of the dimensions' label sets.
    static int draggedToneStep();
    static int draggedStructureStep();

    bool operator==(const DemoSceneInputs&) const = default;
};

// A mouse pointer resting on a slider's thumb: which slider, where its thumb is drawn (a
// fractional step, 0 = the first label) and whether the button is down.
struct DemoSliderPointer {
    RewriteSliderDimension dimension = RewriteSliderDimension::tone;
    double value = 0.0;
    bool isPressed = false;
    bool operator==(const DemoSliderPointer&) const = default;
};

// The geometry of the demo slider grid: six columns at most, 36 points wide and 12 apart (the
// panel slider at scale 0.75), centred in 276 points; the thumb's centre runs over 72 points
// from 18 below the top of the track, the first step at the bottom.
struct DemoSliderGeometry {
    static constexpr double gridWidth = 276.0;
    static constexpr double scale = 0.75;
    // The tip of a pointer resting on the thumb of `dimension` at `value`, in grid coordinates
    // (the track's top edge is y = 0). A dimension that is not shown is placed over the first
    // column.
    static QPointF thumbPoint(const std::vector<RewriteSliderDimension>& visible,
                              RewriteSliderDimension dimension, double value);
};

// --- The scenes. Each has `Phase`, `State`, `steps()` and `state(phase, inputs)`. ----------

// The hot key's key caps going down and springing back. One pass 3.38 s.
struct ShortcutDemoScene {
    enum class Phase { rest, press, done };
    struct State {
        double pressed = 0; // 0 up ... 1 down
        double drop = 0;    // points moved down
        static constexpr std::array animatedFields{&State::pressed, &State::drop};
    };
    static const std::vector<SceneStep<Phase>>& steps();
    static State state(Phase phase, const DemoSceneInputs& inputs);
};

// Two lines of text being selected with an I-beam. One pass 3.1 s.
struct SelectDemoScene {
    enum class Phase { idle, selecting, selected };
    struct State {
        double progress = 0;
        double cursorOpacity = 1;
        static constexpr std::array animatedFields{&State::progress, &State::cursorOpacity};
    };
    static constexpr double firstLineWidth = 208;
    static constexpr double secondLineWidth = 148;
    static constexpr double rowHeight = 22;
    static constexpr double rowSpacing = 8;
    static const std::vector<SceneStep<Phase>>& steps();
    static State state(Phase phase, const DemoSceneInputs& inputs);
};

// The pointer dragging the tone slider one step up. One pass 4.32 s.
struct SliderDemoScene {
    enum class Phase { rest, approach, grab, drag, snap, release };
    struct State {
        // Where the tone thumb is drawn (the configuration's step, or the pointer's value).
        double toneValue = 2;
        double pointerOpacity = 0;
        double pointerPressed = 0;
        // The pointer's tip, in the focused sliders' coordinates.
        double pointerX = 0;
        double pointerY = 0;
        // Switches at entry: the thumb in its held look.
        bool isDragging = false;
        static constexpr std::array animatedFields{&State::toneValue, &State::pointerOpacity,
                                                   &State::pointerPressed, &State::pointerX,
                                                   &State::pointerY};
    };
    static const std::vector<SceneStep<Phase>>& steps();
    static State state(Phase phase, const DemoSceneInputs& inputs);
    // The table's slider pointer of a phase (none where the pointer has left).
    static std::optional<DemoSliderPointer> sliderPointer(Phase phase, const DemoSceneInputs& inputs);
};

// The pointer pressing the Apply capsule, with a ring bursting from the click. One pass 3.5 s.
struct ApplyDemoScene {
    enum class Phase { rest, approach, press, release, done };
    struct State {
        double buttonPressed = 0;
        double ringScale = 0.2;
        double ringOpacity = 0;
        double pointerOpacity = 0;
        double pointerPressed = 0;
        double pointerX = 132;
        double pointerY = 58;
        static constexpr std::array animatedFields{
            &State::buttonPressed,  &State::ringScale, &State::ringOpacity, &State::pointerOpacity,
            &State::pointerPressed, &State::pointerX,  &State::pointerY};
    };
    // The ring's centre in the button's coordinates and its diameter.
    static constexpr double ringX = 88;
    static constexpr double ringY = 24;
    static constexpr double ringDiameter = 56;
    static const std::vector<SceneStep<Phase>>& steps();
    static State state(Phase phase, const DemoSceneInputs& inputs);
    // The ring keeps its own animation: its burst (an ease-out of 0.55 s) when `release` is
    // entered; at every other phase change it shows or vanishes at once.
    static Animation fieldAnimation(std::size_t field, Phase entered, const Animation& phaseAnimation);
};

// The action row zooming in on the translation picker while a language is picked. One pass
// 3.66 s.
struct LanguageDemoScene {
    enum class Phase { rest, zoom, approach, press, chosen, zoomOut };
    struct State {
        double zoom = 0; // 0 whole row ... 1 zoomed on the picker
        double pointerOpacity = 0;
        double pointerPressed = 0;
        double pointerX = 168;
        double pointerY = 45;
        // Switches at entry: the target language is shown.
        bool showsTarget = false;
        static constexpr std::array animatedFields{
            &State::zoom, &State::pointerOpacity, &State::pointerPressed, &State::pointerX, &State::pointerY};
    };
    static constexpr double rowWidth = 264;
    static constexpr double rowHeight = 30;
    static const std::vector<SceneStep<Phase>>& steps();
    static State state(Phase phase, const DemoSceneInputs& inputs);
};

// The voice capsule expanding, the tone and the structure slider dragged, and the capsule
// collapsing again. One pass 7.06 s.
struct VoiceExpandDemoScene {
    enum class Phase {
        collapsed = 0,
        approachBar,
        expand,
        approachTone,
        grabTone,
        dragTone,
        snapTone,
        approachStructured,
        grabStructured,
        dragStructured,
        snapStructured,
        leave,
        collapse,
    };
    struct State {
        double expansion = 0; // 0 the compact capsule ... 1 the expanded panel
        double toneValue = 2;
        double structureValue = 1;
        double pointerOpacity = 0;
        double pointerPressed = 0;
        double pointerX = 218;
        double pointerY = 208;
        // Switches at entry: the slider the pointer holds, if any.
        std::optional<RewriteSliderDimension> heldSlider;
        static constexpr std::array animatedFields{
            &State::expansion,      &State::toneValue, &State::structureValue, &State::pointerOpacity,
            &State::pointerPressed, &State::pointerX,  &State::pointerY};
    };
    static const std::vector<SceneStep<Phase>>& steps();
    static State state(Phase phase, const DemoSceneInputs& inputs);
    static std::optional<DemoSliderPointer> sliderPointer(Phase phase, const DemoSceneInputs& inputs);
    // The phase of a raw value 0 ... 12, none for any other.
    static std::optional<Phase> phaseFromRawValue(int raw);
};

// The voice capsule expanding and zooming in on its translation picker while a language is
// picked. One pass 4.36 s.
struct VoiceTranslateDemoScene {
    enum class Phase { collapsed, hover, zoom, approach, press, chosen, zoomOut };
    struct State {
        double expansion = 0;
        double zoom = 0;
        double pointerOpacity = 0;
        double pointerPressed = 0;
        double pointerX = 218;
        double pointerY = 208;
        bool showsTarget = false;
        static constexpr std::array animatedFields{&State::expansion,      &State::zoom,
                                                   &State::pointerOpacity, &State::pointerPressed,
                                                   &State::pointerX,       &State::pointerY};
    };
    static const std::vector<SceneStep<Phase>>& steps();
    static State state(Phase phase, const DemoSceneInputs& inputs);
};

// The scenes' frame sizes.
struct DemoSceneFrames {
    static constexpr double voicePanelWidth = 300;
    static constexpr double voicePanelHeight = 186;
    static constexpr double capsuleWidth = 96;
    static constexpr double capsuleHeight = 36;
    static constexpr double illustrationHeight = 224;
};

} // namespace quorvane
