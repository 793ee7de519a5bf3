/*
 * Assembles the run factory for the tutorial from shared services and from callbacks that record
 * analytics and take the rewrite and voice panels off the screen.
 */
#include "composition/parts/TutorialPart.h"

#include "composition/CompositionRoot.h"
#include "composition/parts/RewritePanelPart.h"
#include "composition/parts/VoicePanelsPart.h"
#include "panel/ui/FloatingPanelController.h"
#include "panel/ui/FloatingPanelWindow.h"
#include "shared/AnalyticsService.h"
#include "tutorial/OnboardingTutorialRun.h"
#include "voicepanels/VoiceInputPanelController.h"

namespace quorvane {

OnboardingTutorialRunFactory TutorialPart::runFactory() const {
    AnalyticsService& analytics = root.analytics();
    FloatingPanelController& rewrite = rewritePanel.controller();
    // Copied as a pointer because it may be null: the callback tests it on each call, and without
    // voice panels it does nothing.
    VoicePanelsPart* voice = voicePanels;
    return makeOnboardingTutorialRunFactory({
        look,
        events,
        root.appSettings(),
        [&analytics](AnalyticsEvent event, std::optional<AnalyticsSurface> surface,
                     const AnalyticsProperties& properties) {
            analytics.capture(event, surface, properties);
        },
        [&rewrite] {
            // panel() can be null, and hidePanel() is called only for a panel that is on screen.
            if (rewrite.panel() && rewrite.panel()->isVisible()) {
                rewrite.hidePanel();
            }
        },
        [voice] {
            if (voice) {
                voice->controller().dismissPanel();
            }
        },
        &practiceTexts,
    });
}

} // namespace quorvane
