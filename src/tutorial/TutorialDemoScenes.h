#pragma once

// The tutorial's looping demonstrations as views: each plays its phase table
// (TutorialDemoScenePhases.h) on a `TutorialSceneLoop` and paints the drawn state of the moment
// from the props (TutorialDemoProps.h). A phase change moves every animated number of the
// drawn state from where it is now to the new phase's value with the new phase's animation
// (a spring keeps its speed), so a phase's animation and its hold overlap.
//
// The loop runs while the view is shown and motion is allowed (the look-and-feel's reduce
// motion off); with reduce motion the view shows its final phase as a still picture and
// schedules nothing. Hiding the view stops the loop and forgets its place: shown again, the
// scene starts at its first phase.
//
// `showPhase` puts a scene on one phase at once without running it (sheets of every phase,
// tests).
//
// Main thread. The look-and-feel (and its ticker) must outlive the views. They take no mouse
// input and are not accessible: the illustration describes the step as a whole.

#include "tutorial/TutorialDemoProps.h"
#include "tutorial/TutorialDemoScenePhases.h"
#include "tutorial/TutorialSceneLoop.h"
#include "ui/PaintedWidget.h"

#include <array>
#include <memory>

namespace quorvane {

class OnboardingKeycaps;

class TutorialDemoSceneView : public PaintedWidget {
    Q_OBJECT
public:
    TutorialDemoSceneView(LookAndFeel& look, std::vector<double> holds, QWidget* parent = nullptr);
    ~TutorialDemoSceneView() override;

    const TutorialSceneLoop& loop() const { return m_loop; }
    // The phase painted now (the final one while motion is reduced).
    std::size_t shownPhaseIndex() const { return m_shownIndex; }
    // Shows one phase's picture at once, as a still, and stops the loop (until the view is
    // shown again).
    void showPhase(std::size_t index);
    // Whether the loop is allowed to run (reduce motion off).
    bool isAnimated() const { return m_loop.isAnimated(); }

    QSize sizeHint() const override;

protected:
    // Moves the drawn state to the phase at `index`; `animated` false jumps there.
    virtual void enterPhase(std::size_t index, bool animated) = 0;
    virtual bool stateIsAnimating(double now) const = 0;
    virtual void paintScene(QPainter& painter, double now) = 0;
    // Whether the scene has a control that moves all the time while the loop runs (the voice
    // capsule's live level meter): then it is painted on every frame, not only after changes.
    virtual bool movesContinuously() const { return false; }

    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool isAnimating(double now) const override;
    void appearanceDidChange() override;

    const DemoPropColors& colors() const { return m_colors; }

private:
    void phaseEntered(std::size_t index);

    TutorialSceneLoop m_loop;
    std::size_t m_shownIndex = 0;
    bool m_stillPicture = false;
    DemoPropColors m_colors;
};

// The drawn state of one scene, animated field by field.
template <typename Scene> class DemoSceneState {
public:
    using State = typename Scene::State;
    using Phase = typename Scene::Phase;

    void jump(const State& target) {
        m_target = target;
        for (std::size_t i = 0; i < State::animatedFields.size(); ++i) {
            m_values[i].set(target.*State::animatedFields[i]);
        }
    }
    void animate(const State& target, Phase entered, const Animation& animation, double now) {
        m_target = target;
        for (std::size_t i = 0; i < State::animatedFields.size(); ++i) {
            Animation fieldAnimation = animation;
            if constexpr (requires { Scene::fieldAnimation(i, entered, animation); }) {
                fieldAnimation = Scene::fieldAnimation(i, entered, animation);
            }
            const double value = target.*State::animatedFields[i];
            if (fieldAnimation.isNone()) {
                m_values[i].set(value);
            } else {
                m_values[i].animateTo(value, fieldAnimation, now);
            }
        }
    }
    State at(double now) const {
        State state = m_target;
        for (std::size_t i = 0; i < State::animatedFields.size(); ++i) {
            state.*State::animatedFields[i] = m_values[i].value(now);
        }
        return state;
    }
    bool isAnimating(double now) const {
        return std::any_of(m_values.begin(), m_values.end(),
                           [now](const AnimatedValue& value) { return value.isAnimating(now); });
    }
    const State& target() const { return m_target; }

private:
    State m_target;
    std::array<AnimatedValue, State::animatedFields.size()> m_values;
};

// A scene view over a phase table: plays it and hands the state of the moment to `paintState`.
template <typename Scene> class DemoSceneViewFor : public TutorialDemoSceneView {
public:
    using State = typename Scene::State;
    using Phase = typename Scene::Phase;

    DemoSceneViewFor(LookAndFeel& look, DemoPropInputs inputs, QWidget* parent = nullptr)
        : TutorialDemoSceneView(look, sceneHolds(Scene::steps()), parent), m_inputs(std::move(inputs)) {
        m_state.jump(Scene::state(Scene::steps()[shownPhaseIndex()].phase, m_inputs.scene));
    }

    // The drawn state now.
    State currentState() const { return m_state.at(now()); }
    Phase shownPhase() const { return Scene::steps()[shownPhaseIndex()].phase; }
    const DemoPropInputs& inputs() const { return m_inputs; }

protected:
    virtual void paintState(QPainter& painter, const State& state, double now) = 0;

    void enterPhase(std::size_t index, bool animated) override {
        const auto& step = Scene::steps()[index];
        const State target = Scene::state(step.phase, m_inputs.scene);
        if (animated) {
            m_state.animate(target, step.phase, step.animation, now());
        } else {
            m_state.jump(target);
        }
    }
    bool stateIsAnimating(double time) const override { return m_state.isAnimating(time); }
    void paintScene(QPainter& painter, double time) override { paintState(painter, m_state.at(time), time); }

    DemoPropInputs m_inputs;

private:
    DemoSceneState<Scene> m_state;
};

class ShortcutDemoSceneView final : public DemoSceneViewFor<ShortcutDemoScene> {
public:
    ShortcutDemoSceneView(LookAndFeel& look, DemoPropInputs inputs, QString keys, QWidget* parent = nullptr);
    ~ShortcutDemoSceneView() override;
    const QString& keys() const;
    OnboardingKeycaps& keycaps() { return *m_keycaps; }

protected:
    void paintState(QPainter& painter, const State& state, double now) override;

private:
    std::unique_ptr<OnboardingKeycaps> m_keycaps;
};

class SelectDemoSceneView final : public DemoSceneViewFor<SelectDemoScene> {
public:
    SelectDemoSceneView(LookAndFeel& look, DemoPropInputs inputs, QWidget* parent = nullptr);

protected:
    void paintState(QPainter& painter, const State& state, double now) override;
};

class SliderDemoSceneView final : public DemoSceneViewFor<SliderDemoScene> {
public:
    SliderDemoSceneView(LookAndFeel& look, DemoPropInputs inputs, QWidget* parent = nullptr);
    DemoSliderGridProp& sliders() { return m_sliders; }

protected:
    void paintState(QPainter& painter, const State& state, double now) override;

private:
    DemoSliderGridProp m_sliders;
};

class ApplyDemoSceneView final : public DemoSceneViewFor<ApplyDemoScene> {
public:
    ApplyDemoSceneView(LookAndFeel& look, DemoPropInputs inputs, PanelActionID action,
                       QWidget* parent = nullptr);
    PanelActionID action() const { return m_action; }

protected:
    void paintState(QPainter& painter, const State& state, double now) override;

private:
    PanelActionID m_action;
};

class LanguageDemoSceneView final : public DemoSceneViewFor<LanguageDemoScene> {
public:
    LanguageDemoSceneView(LookAndFeel& look, DemoPropInputs inputs, QWidget* parent = nullptr);
    DemoActionRowProp& row() { return m_row; }

protected:
    void paintState(QPainter& painter, const State& state, double now) override;

private:
    DemoActionRowProp m_row;
};

class VoiceExpandDemoSceneView final : public DemoSceneViewFor<VoiceExpandDemoScene> {
public:
    VoiceExpandDemoSceneView(LookAndFeel& look, DemoPropInputs inputs, QWidget* parent = nullptr);
    DemoMiniVoicePanelProp& panel() { return m_panel; }

protected:
    void paintState(QPainter& painter, const State& state, double now) override;
    bool movesContinuously() const override { return true; }

private:
    DemoMiniVoicePanelProp m_panel;
};

class VoiceTranslateDemoSceneView final : public DemoSceneViewFor<VoiceTranslateDemoScene> {
public:
    VoiceTranslateDemoSceneView(LookAndFeel& look, DemoPropInputs inputs, QWidget* parent = nullptr);
    DemoMiniVoicePanelProp& panel() { return m_panel; }

protected:
    void paintState(QPainter& painter, const State& state, double now) override;
    bool movesContinuously() const override { return true; }

private:
    DemoMiniVoicePanelProp m_panel;
};

// The script to read aloud, on a card with a pulsing microphone badge and listening bars. Not
// a loop: with motion allowed the badge's ring swells and fades every 1.4 s and the bars move;
// with reduce motion both stand still.
class DictationDemoSceneView final : public PaintedWidget {
    Q_OBJECT
public:
    static constexpr double pulseDuration = 1.4;

    DictationDemoSceneView(LookAndFeel& look, QString scriptKey, QWidget* parent = nullptr);
    const QString& scriptKey() const { return m_scriptKey; }
    bool isListening() const { return m_pulseStartedAt.has_value(); }
    // The ring's scale and opacity now.
    std::pair<double, double> ring(double now) const;
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool isAnimating(double now) const override;
    void appearanceDidChange() override;

private:
    QRectF cardRect() const;
    QString m_scriptKey;
    QString m_script;
    std::optional<double> m_pulseStartedAt;
};

} // namespace quorvane
