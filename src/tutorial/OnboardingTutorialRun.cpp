/*
 * Wires the tutorial together: it adapts the concrete workbench and demonstration widgets to the
 * neutral structs the columns expect, and gives each run a session built from shared services. The
 * factory keeps one copy of the services, and each run it makes holds a share of it. Both columns
 * of a run work on the same session, so progress made in the stage shows in the sidebar. Injected
 * practice or sidebar parts take the place of the defaults made here.
 */
#include "tutorial/OnboardingTutorialRun.h"

#include "onboarding/OnboardingHotKeySetupRow.h"
#include "onboarding/OnboardingTutorialFinishedSummary.h"
#include "shared/AppSettings.h"
#include "shell/InteractionModel.h"
#include "tutorial/OnboardingTutorialSession.h"
#include "tutorial/PracticeWorkbench.h"
#include "tutorial/TutorialCompletionCelebration.h"
#include "tutorial/TutorialStepIllustration.h"

namespace quorvane {

OnboardingTutorialPracticeAreaFactory practiceWorkbenchArea(LookAndFeel& look,
                                                            PracticeTextViewRegistry* registry) {
    // The look is held by reference and the registry as a plain pointer, so both must outlive the
    // factory and every area made from it.
    return [&look, registry](OnboardingTutorialPracticeArea::Bindings bindings,
                             OnboardingTutorialPracticeArea::Inputs inputs, QWidget* parent) {
        auto* workbench = new OnboardingTutorialWorkbench(
            look,
            {bindings.emailSource, bindings.noteSource, bindings.chatSource, bindings.voiceChatSource,
             bindings.isDemoInputFocused, bindings.onSelectionChange, bindings.onResetText},
            {inputs.task, inputs.step, inputs.isDemoTextModified}, registry, parent);
        // The area's functions are plain values that may be called after the parent has deleted
        // the workbench. The guarded pointer then reads null and the call does nothing.
        QPointer<OnboardingTutorialWorkbench> guarded(workbench);
        OnboardingTutorialPracticeArea area;
        area.widget = workbench;
        area.setInputs = [guarded](const OnboardingTutorialPracticeArea::Inputs& next) {
            if (guarded) {
                guarded->setInputs({next.task, next.step, next.isDemoTextModified});
            }
        };
        area.refresh = [guarded] {
            if (guarded) {
                guarded->refresh();
            }
        };
        return area;
    };
}

OnboardingTutorialSidebarParts programSidebarParts(LookAndFeel& look, AppSettings& settings) {
    OnboardingTutorialSidebarParts parts;
    // The widgets of all these parts are made without a parent; the sidebar's layouts adopt them
    // when it adds them.
    parts.illustration = [&look,
                          &settings](const OnboardingTutorialSidebarParts::Illustration& inputs) -> QWidget* {
        return new TutorialStepIllustration(
            look, settings,
            {inputs.step, inputs.hotKeyText, inputs.voiceHotKeyText, inputs.isAwaitingVoiceResult});
    };
    // The sidebar hands back the widget as a plain QWidget. The cast gives null for another class
    // or a null pointer, and the call is then ignored.
    parts.setAwaitingVoiceResult = [](QWidget* shown, bool awaiting) {
        if (auto* illustration = qobject_cast<TutorialStepIllustration*>(shown)) {
            illustration->setAwaitingVoiceResult(awaiting);
        }
    };
    parts.celebration = [&look](const QString& text) -> QWidget* {
        return new TutorialCompletionCelebration(look, text);
    };
    parts.finishedSummary = [&look](const QString& hotKeyText, const QString& voiceHotKeyText) -> QWidget* {
        return new OnboardingTutorialFinishedSummary(look, hotKeyText, voiceHotKeyText);
    };
    parts.hotKeySetupRow = [&look](const OnboardingTutorialSidebarParts::HotKeySetup& setup) -> QWidget* {
        return new OnboardingHotKeySetupRow(look, setup.titleKey, setup.configuration,
                                            setup.registrationError, setup.onCapture,
                                            setup.onRecordingChanged, setup.onRefresh);
    };
    // Only the configuration and the error are renewed. The title and the callbacks stay those
    // given when the row was made, so a change to them needs a new row.
    parts.updateHotKeySetupRow = [](QWidget* row, const OnboardingTutorialSidebarParts::HotKeySetup& setup) {
        if (auto* setupRow = qobject_cast<OnboardingHotKeySetupRow*>(row)) {
            setupRow->setConfiguration(setup.configuration);
            setupRow->setRegistrationError(setup.registrationError);
        }
    };
    // The favourites are read at each call, so a changed list is reflected the next time the
    // sidebar asks for the name.
    parts.languageName = [&settings] {
        return tutorialTargetLanguageName(settings.favoriteTranslateLanguageIDs.get());
    };
    return parts;
}

OnboardingTutorialProgramRun::OnboardingTutorialProgramRun(
    std::shared_ptr<const OnboardingTutorialRunServices> servicesPointer, InteractionModel& interactionModel,
    OnboardingTutorialPresentationMode mode)
    : m_services(std::move(servicesPointer)), m_interactionModel(interactionModel) {
    // The parameter has been moved from and is empty by now, so the services must be read through
    // the member.
    const OnboardingTutorialRunServices& services = *m_services;
    // The session calls the practice flag again from its destructor when practice is still on. If
    // the interaction model has gone by then, the guard turns that call into nothing.
    QPointer<InteractionModel> interaction(&interactionModel);
    m_session = std::make_unique<OnboardingTutorialSession>(
        mode, OnboardingTutorialSession::Dependencies{
                  .events = services.events,
                  .settings = services.settings,
                  .capture = services.capture,
                  .setPracticeSessionEnabled =
                      [interaction](bool enabled) {
                          if (interaction) {
                              interaction->isOnboardingSessionEnabled = enabled;
                          }
                      },
                  .hideRewritePanelIfVisible = services.hideRewritePanelIfVisible,
                  .dismissVoicePanel = services.dismissVoicePanel,
              });
}

// Defined here because destroying the unique_ptr needs the complete session type, which this
// source file includes.
OnboardingTutorialProgramRun::~OnboardingTutorialProgramRun() = default;

// A new column is made at each call, but on the run's single session, so a column made again
// continues with the same texts and progress.
QWidget* OnboardingTutorialProgramRun::makeStageColumn(std::function<void()> onComplete) {
    OnboardingTutorialPracticeAreaFactory area =
        m_services->practiceArea ? m_services->practiceArea
                                 : practiceWorkbenchArea(m_services->look, m_services->practiceTexts);
    return new OnboardingTutorialStageColumn(m_services->look, *m_session, std::move(area),
                                             std::move(onComplete));
}

QWidget* OnboardingTutorialProgramRun::makeSidebarColumn(std::function<void()> onComplete) {
    // The parts are copied for each column, because the column takes its set over by move and the
    // services must stay usable for the next one.
    OnboardingTutorialSidebarParts parts = m_services->sidebarParts
                                               ? *m_services->sidebarParts
                                               : programSidebarParts(m_services->look, m_services->settings);
    return new OnboardingTutorialSidebarColumn(m_services->look, *m_session,
                                               OnboardingTutorialHotKeys::of(m_interactionModel),
                                               std::move(parts), std::move(onComplete));
}

OnboardingTutorialRunFactory makeOnboardingTutorialRunFactory(OnboardingTutorialRunServices services) {
    // One shared constant copy serves every run, and a run's share keeps it alive even if the
    // factory itself is destroyed first.
    auto shared = std::make_shared<const OnboardingTutorialRunServices>(std::move(services));
    return [shared](InteractionModel& interactionModel,
                    OnboardingTutorialPresentationMode mode) -> std::unique_ptr<OnboardingTutorialRun> {
        return std::make_unique<OnboardingTutorialProgramRun>(shared, interactionModel, mode);
    };
}

} // namespace quorvane
