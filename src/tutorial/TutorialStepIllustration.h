#pragma once

// The demonstration of the tutorial's current step in the sidebar: 224 points high, the width
// it is given, no mouse input. It picks one of the looping scenes by the step (the hot key
// pressed, text selected, a slider dragged, Apply pressed, a language picked, the voice capsule
// opening) or, for the two dictation steps, the script card to read aloud, which gives way to
// a processing voice capsule (a 0.25 s cross-fade) while the dictation's result is awaited.
//
// The sidebar makes a new illustration for every new step, so every step starts its scene at
// its first phase, also between two steps that show the same scene. The settings are only read:
// the visible slider columns and the favourite languages (which also decide the tutorial's
// target language); a change of them reaches the scene at once and its next pass.
//
// Main thread. The look-and-feel and the settings must outlive the view.

#include "core/Published.h"
#include "tutorial/OnboardingTutorialModel.h"
#include "tutorial/TutorialDemoProps.h"
#include "ui/Animation.h"

#include <QWidget>

namespace quorvane {

class AppSettings;
class DictationDemoSceneView;
class TutorialDemoSceneView;

enum class TutorialDemoSceneKind {
    shortcut,
    select,
    slider,
    apply,
    language,
    voiceExpand,
    voiceTranslate,
    dictation
};

// Which scene demonstrates a step, and with what.
struct TutorialStepDemo {
    TutorialDemoSceneKind kind = TutorialDemoSceneKind::select;
    // The shortcut scene's keys (the display text of the hot key the step asks for).
    QString keys;
    PanelActionID action = PanelActionID::rewrite;
    // The dictation card's script.
    QString scriptKey;
    bool operator==(const TutorialStepDemo&) const = default;
};
TutorialStepDemo tutorialStepDemo(OnboardingTutorialStep step, const QString& hotKeyText,
                                  const QString& voiceHotKeyText);

class TutorialStepIllustration final : public QWidget {
    Q_OBJECT
public:
    static constexpr int illustrationHeight = 224;
    static constexpr double dictationFadeDuration = 0.25;

    struct Inputs {
        OnboardingTutorialStep step = OnboardingTutorialStep::selectText;
        QString hotKeyText;
        QString voiceHotKeyText;
        bool isAwaitingVoiceResult = false;
    };

    TutorialStepIllustration(LookAndFeel& look, const AppSettings& settings, Inputs inputs,
                             QWidget* parent = nullptr);
    ~TutorialStepIllustration() override;

    const Inputs& inputs() const { return m_inputs; }
    const TutorialStepDemo& demo() const { return m_demo; }
    // The looping scene shown, or null for the dictation steps.
    TutorialDemoSceneView* scene() const { return m_scene; }
    DictationDemoSceneView* dictationCard() const { return m_card; }
    QWidget* processingCapsule() const { return m_capsule; }
    const DemoPropInputs& propInputs() const { return m_propInputs; }

    // The tutorial model's value: a dictation's result is awaited.
    void setAwaitingVoiceResult(bool awaiting);
    // How far the processing capsule has replaced the card now, 0 ... 1.
    double processingFade() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void settingsChanged();
    void applyFade();

    LookAndFeel& m_look;
    const AppSettings& m_settings;
    Inputs m_inputs;
    TutorialStepDemo m_demo;
    DemoPropInputs m_propInputs;
    TutorialDemoSceneView* m_scene = nullptr;
    DictationDemoSceneView* m_card = nullptr;
    QWidget* m_capsule = nullptr;
    AnimatedValue m_fade;
    Subscription m_fadeFrames;
    std::vector<Subscription> m_settingsSubscriptions;
};

} // namespace quorvane
