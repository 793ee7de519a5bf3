#pragma once

// Voice input as the running program has it: the microphone capture over the sound server, the
// realtime speech client installed on the AI service, the voice session, the result panel and
// the voice panel controller, which the shell receives as its voice panel.
//
// Main thread. Made once by main() after the shell and the rewrite panel, destroyed before them;
// the composition root, the look-and-feel and the window support outlive it.

#include "app/shell/ShellPanels.h"

#include <QObject>
#include <functional>
#include <memory>

namespace quorvane {

class CompositionRoot;
class FloatingWindowSupport;
class LookAndFeel;
class VoiceInputPanelController;
class VoiceInputResultPanelController;

class VoicePanelParts {
public:
    struct Hooks {
        std::function<void()> mainWindowPresenter;
        std::function<void()> hideRewritePanel;
        // The tutorial's practice session runs with this program in front.
        std::function<bool()> isPracticeSession;
        // Opens the settings at the favourite translation languages.
        std::function<void()> revealFavoriteLanguages = {};
    };

    VoicePanelParts(CompositionRoot& root, LookAndFeel& look, FloatingWindowSupport& windowSupport,
                    Hooks hooks);
    ~VoicePanelParts();

    VoiceInputPanelController& controller();
    // The controller as the shell's voice panel.
    VoiceInputPanelControl& shellPanel();
    VoiceInputResultPanelController& resultPanel();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace quorvane
