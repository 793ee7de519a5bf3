/*
 * Turns a tutorial step into a picture that fills the view: tutorialStepDemo chooses the scene
 * kind and its data, and the constructor builds either one looping scene or, for dictation, a
 * script card with a processing capsule on top of it. From then on two inputs change the picture.
 * A settings change replaces the looping scene when something it shows differs, and
 * setAwaitingVoiceResult runs the fade between card and capsule, which applyFade turns into
 * opacity and visibility. The scene pointer and the card and capsule pair are never set together,
 * so code that touches the children checks for null.
 */
#include "tutorial/TutorialStepIllustration.h"

#include "shared/AppSettings.h"
#include "textio/TranslateTarget.h"
#include "tutorial/MockDesktopScenery.h"
#include "tutorial/TutorialDemoScenes.h"
#include "ui/PaintedWidget.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

namespace quorvane {

// Steps that differ only in their text share a scene kind. Fields a kind has no use for keep a
// filler value: makeScene reads action only for apply and keys only for shortcut, and scriptKey
// matters only for dictation.
TutorialStepDemo tutorialStepDemo(OnboardingTutorialStep step, const QString& hotKeyText,
                                  const QString& voiceHotKeyText) {
    using S = OnboardingTutorialStep;
    using K = TutorialDemoSceneKind;
    switch (step) {
    case S::selectText:
    case S::selectTranslateText:
        return {K::select, {}, PanelActionID::rewrite, {}};
    case S::invokePanel:
    case S::invokePanelForTranslate:
        return {K::shortcut, hotKeyText, PanelActionID::rewrite, {}};
    case S::invokeVoice:
    case S::invokeVoiceForTranslate:
        return {K::shortcut, voiceHotKeyText, PanelActionID::rewrite, {}};
    case S::adjustSlider:
        return {K::slider, {}, PanelActionID::rewrite, {}};
    case S::applyRewrite:
        return {K::apply, {}, PanelActionID::rewrite, {}};
    case S::applyTranslate:
        return {K::apply, {}, PanelActionID::translate, {}};
    case S::selectTranslateLanguage:
        return {K::language, {}, PanelActionID::rewrite, {}};
    case S::adjustVoiceSlider:
        return {K::voiceExpand, {}, PanelActionID::rewrite, {}};
    case S::selectVoiceTranslateLanguage:
        return {K::voiceTranslate, {}, PanelActionID::rewrite, {}};
    case S::dictateVoice:
        return {K::dictation,
                {},
                PanelActionID::rewrite,
                QStringLiteral("onboarding.tutorial.v2.task2.voiceScript")};
    case S::dictateVoiceTranslate:
        return {
            K::dictation, {}, PanelActionID::rewrite, QStringLiteral("onboarding.tutorial.v2.task3.prefill")};
    }
    // Reached only by a value outside the listed steps; the default demo is the select scene.
    return {};
}

namespace {

// The voice capsule collapsed and processing, standing for the real one while the dictation's
// result is on its way.
class ProcessingCapsuleView final : public PaintedWidget {
public:
    ProcessingCapsuleView(LookAndFeel& look, const DemoPropInputs& inputs, QWidget* parent)
        : PaintedWidget(look, parent), m_prop(look, inputs, true) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The view paints nothing but the capsule, so the card underneath stays visible around it
        // during the cross-fade.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void showEvent(QShowEvent* event) override {
        PaintedWidget::showEvent(event);
        // applyFade hides this view when the fade is at 0, so frames are requested again each time
        // it is shown.
        startFrames();
    }
    // The bar's thumb sweeps while processing (it stands still with reduce motion).
    bool isAnimating(double) const override { return !reduceMotion(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half of the space left over goes on each side; in a view smaller than the capsule the
        // origin turns negative and both sides are cut equally.
        const QPointF origin((width() - DemoSceneFrames::voicePanelWidth) / 2,
                             (height() - DemoSceneFrames::voicePanelHeight) / 2);
        m_prop.paint(painter, origin, 0, true, DemoSliderPositions{}, QString(),
                     DemoPropColors::from(look()));
    }

private:
    DemoMiniVoicePanelProp m_prop;
};

// The constructor and settingsChanged both build their inputs here, so the target language is
// derived the same way as in the comparison that decides on a rebuild.
DemoPropInputs propInputsFrom(const AppSettings& settings) {
    return DemoPropInputs::from(settings,
                                tutorialTargetLanguageID(settings.favoriteTranslateLanguageIDs.get()));
}

// The parent owns the returned scene. Dictation gives null, because the constructor makes its two
// views itself.
TutorialDemoSceneView* makeScene(LookAndFeel& look, const TutorialStepDemo& demo,
                                 const DemoPropInputs& inputs, QWidget* parent) {
    using K = TutorialDemoSceneKind;
    switch (demo.kind) {
    case K::shortcut:
        return new ShortcutDemoSceneView(look, inputs, demo.keys, parent);
    case K::select:
        return new SelectDemoSceneView(look, inputs, parent);
    case K::slider:
        return new SliderDemoSceneView(look, inputs, parent);
    case K::apply:
        return new ApplyDemoSceneView(look, inputs, demo.action, parent);
    case K::language:
        return new LanguageDemoSceneView(look, inputs, parent);
    case K::voiceExpand:
        return new VoiceExpandDemoSceneView(look, inputs, parent);
    case K::voiceTranslate:
        return new VoiceTranslateDemoSceneView(look, inputs, parent);
    case K::dictation:
        return nullptr;
    }
    return nullptr;
}

} // namespace

// m_demo is built from m_inputs, not from the moved-from parameter, which relies on m_inputs being
// declared first in the class. The fade starts at its end value, so a view created while a result
// is awaited shows the capsule at once, without a fade.
TutorialStepIllustration::TutorialStepIllustration(LookAndFeel& look, const AppSettings& settings,
                                                   Inputs inputs, QWidget* parent)
    : QWidget(parent), m_look(look), m_settings(settings), m_inputs(std::move(inputs)),
      m_demo(tutorialStepDemo(m_inputs.step, m_inputs.hotKeyText, m_inputs.voiceHotKeyText)),
      m_propInputs(propInputsFrom(settings)), m_fade(m_inputs.isAwaitingVoiceResult ? 1.0 : 0.0) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(illustrationHeight);
    if (m_demo.kind == TutorialDemoSceneKind::dictation) {
        m_card = new DictationDemoSceneView(look, m_demo.scriptKey, this);
        m_capsule = new ProcessingCapsuleView(look, m_propInputs, this);
        // Each widget takes ownership of its effect. applyFade casts these effects without a
        // check, so they must be installed before it runs and must stay opacity effects.
        m_card->setGraphicsEffect(new QGraphicsOpacityEffect(m_card));
        m_capsule->setGraphicsEffect(new QGraphicsOpacityEffect(m_capsule));
        applyFade();
    } else {
        m_scene = makeScene(look, m_demo, m_propInputs, this);
    }
    connect(&settings, &AppSettings::valuesChanged, this, [this] { settingsChanged(); });
    // A picture of what the step's text says: assistive tools read the step, not this.
    hideFromAccessibility(this);
    // The casts give the three pointers one common type for the list; those the step does not use
    // are null and are skipped.
    for (QWidget* child : {static_cast<QWidget*>(m_scene), static_cast<QWidget*>(m_card), m_capsule}) {
        if (child) {
            hideFromAccessibility(child);
        }
    }
}

TutorialStepIllustration::~TutorialStepIllustration() = default;

// The width is only a preference, since the horizontal policy is Expanding; the height is fixed.
QSize TutorialStepIllustration::sizeHint() const {
    return {336, illustrationHeight};
}

void TutorialStepIllustration::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Card and capsule get the same rectangle, so one fades into the other in place.
    for (QWidget* child : {static_cast<QWidget*>(m_scene), static_cast<QWidget*>(m_card), m_capsule}) {
        if (child) {
            child->setGeometry(rect());
        }
    }
}

void TutorialStepIllustration::settingsChanged() {
    // The settings change often (the voice level among them): compare the little the scenes
    // read before building anything.
    const QStringList favourites = m_settings.favoriteTranslateLanguageIDs.get();
    QStringList targetIDs;
    for (const TranslateTarget& language : TranslateTarget::available(favourites)) {
        targetIDs << language.id;
    }
    QStringList shownIDs;
    for (const PanelLanguageOption& option : m_propInputs.languageOptions) {
        shownIDs << option.id;
    }
    // The language lists are compared in order, so the same ids in another sequence also count as
    // a change.
    if (m_settings.visibleRewriteSliderDimensions() == m_propInputs.scene.visibleDimensions &&
        tutorialTargetLanguageID(favourites) == m_propInputs.scene.targetLanguageID &&
        targetIDs == shownIDs) {
        return;
    }
    // Stored even when there is no scene to rebuild, so the next change is compared with the
    // latest values.
    m_propInputs = propInputsFrom(m_settings);
    if (!m_scene) {
        return;
    }
    // The scene is built from the settings it shows: a new one takes their place.
    const bool visible = m_scene->isVisible();
    delete m_scene;
    // Not null here: a scene existed, so the kind is not dictation, and m_demo never changes after
    // construction.
    m_scene = makeScene(m_look, m_demo, m_propInputs, this);
    hideFromAccessibility(m_scene);
    // No resize of this view follows a rebuild, so the new scene must be given its geometry here.
    // Qt also leaves a child hidden when it is added to a parent already shown, hence the explicit
    // setVisible.
    m_scene->setGeometry(rect());
    m_scene->setVisible(visible || isVisible());
}

double TutorialStepIllustration::processingFade() const {
    return std::clamp(m_fade.value(m_look.now()), 0.0, 1.0);
}

void TutorialStepIllustration::setAwaitingVoiceResult(bool awaiting) {
    if (awaiting == m_inputs.isAwaitingVoiceResult) {
        return;
    }
    // Recorded for every step, so inputs() stays current even where there is no card to fade.
    m_inputs.isAwaitingVoiceResult = awaiting;
    if (!m_card) {
        return;
    }
    // The cross-fade keeps its 0.25 s with reduce motion too: it is a fade, not a movement.
    m_fade.animateTo(awaiting ? 1.0 : 0.0, Animation::easeInOut(dictationFadeDuration), m_look.now());
    // The frame callback holds a guarded pointer that turns null with the view, so a late call
    // ends without touching it.
    QPointer<TutorialStepIllustration> self(this);
    m_fadeFrames = m_look.ticker().requestFrames([self](double now) {
        if (!self) {
            return false;
        }
        // Applied before asking whether the fade still runs, so the frame that finds it finished
        // has already drawn the final value.
        self->applyFade();
        return self->m_fade.isAnimating(now);
    });
    applyFade();
}

void TutorialStepIllustration::applyFade() {
    if (!m_card || !m_capsule) {
        return;
    }
    // At f = 0.25 the card has opacity 0.75 and the capsule 0.25, and both are visible; at exactly
    // 0 or 1 only one of them remains shown.
    const double f = processingFade();
    static_cast<QGraphicsOpacityEffect*>(m_card->graphicsEffect())->setOpacity(1.0 - f);
    static_cast<QGraphicsOpacityEffect*>(m_capsule->graphicsEffect())->setOpacity(f);
    // A view faded out is hidden, so its own motion stops; the card shown again starts its
    // badge's pulse anew.
    m_card->setVisible(f < 1.0);
    m_capsule->setVisible(f > 0.0);
}

} // namespace quorvane
