#pragma once

// The interactive tutorial part: the run factory the onboarding flow asks for a tutorial run.
// Made of: the shared look, the tutorial's event centre, the root's settings and analytics, the
// rewrite panel and voice panels it hides at every way out, and the practice text registry
// through which the root's capture and text replacement reach the practice editors. Hands on:
// the run factory to the onboarding part. A run (its session, windows and demonstrations) is made
// only when the tutorial is shown.
//
// Main thread. Everything it refers to outlives the onboarding part that holds its factory.

#include "onboarding/OnboardingTutorialParts.h"

namespace quorvane {

class CompositionRoot;
class LookAndFeel;
class OnboardingTutorialEventCenter;
class PracticeTextViewRegistry;
class RewritePanelPart;
class VoicePanelsPart;

struct TutorialPart {
    CompositionRoot& root;
    LookAndFeel& look;
    OnboardingTutorialEventCenter& events;
    RewritePanelPart& rewritePanel;
    VoicePanelsPart* voicePanels;
    PracticeTextViewRegistry& practiceTexts;

    OnboardingTutorialRunFactory runFactory() const;
};

} // namespace quorvane
