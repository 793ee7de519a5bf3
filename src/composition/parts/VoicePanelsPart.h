#pragma once

// The voice panels part. Made of: the microphone capture over the root's audio input, microphone
// permission and cue player, the realtime
// speech client (installed on the root's AI service), the voice session over the root's text
// replacement and capture, the result panel and the voice panel controller. Hands on: the
// controller as the shell's voice panel, and the session's events to the tutorial.
//
// Main thread. Made once by ProgramComposition after the shell and the rewrite panel, destroyed
// before them; the composition root, the look-and-feel and the window support outlive it.

#include "shell/ShellPanels.h"

#include <QObject>
#include <functional>
#include <memory>

namespace quorvane {

class CompositionRoot;
class FloatingWindowSupport;
class LookAndFeel;
class OnboardingTutorialEventCenter;
class VoiceInputPanelController;
class VoiceInputResultPanelController;

class VoicePanelsPart {
public:
    struct Hooks {
        std::function<void()> mainWindowPresenter;
        std::function<void()> hideRewritePanel;
        // The tutorial's practice session runs with this program in front.
        std::function<bool()> isPracticeSession;
        // Opens the settings at the favourite translation languages.
        std::function<void()> revealFavoriteLanguages = {};
    };

    VoicePanelsPart(CompositionRoot& root, LookAndFeel& look, FloatingWindowSupport& windowSupport,
                    Hooks hooks);
    ~VoicePanelsPart();

    VoiceInputPanelController& controller();
    // The controller as the shell's voice panel.
    VoiceInputPanelControl& shellPanel();
    VoiceInputResultPanelController& resultPanel();
    // What the user does in the voice capsule reaches the tutorial, whether or not one runs.
    void forwardEventsTo(OnboardingTutorialEventCenter& tutorialEvents);

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace quorvane
