#pragma once

// The rewrite panel part. Made of: the panel's scale settings over the root's settings
// database, the generation actions over the root's AI service and text replacement, and the
// floating panel controller over the root's window services, selection capture and account.
// Hands on: the presenter the shell shows and hides (setRewritePanel), the scale settings the
// settings view edits, and the controller the voice panels and the tutorial hide.
//
// Main thread. Made once, after the shell (the panel asks it for practice runs and the main
// window); the root, the shell, the look and the tutorial's event centre outlive it. The panel
// window is made on the first hot key and kept hidden afterwards.

#include "generation/GenerationActionService.h"
#include "panel/RewritePanelScaleSettings.h"

#include <memory>

namespace quorvane {

class CompositionRoot;
class FloatingPanelController;
class LookAndFeel;
class OnboardingTutorialEventCenter;
class RewritePanelPresenter;
class ShellApplication;

class RewritePanelPart {
public:
    RewritePanelPart(CompositionRoot& root, ShellApplication& shell, LookAndFeel& look,
                     OnboardingTutorialEventCenter& tutorialEvents);
    ~RewritePanelPart();
    RewritePanelPart(const RewritePanelPart&) = delete;
    RewritePanelPart& operator=(const RewritePanelPart&) = delete;

    FloatingPanelController& controller() { return *m_controller; }
    RewritePanelPresenter& presenter() { return *m_presenter; }
    RewritePanelScaleSettings& scaleSettings() { return m_scaleSettings; }
    GenerationActionService& actions() { return m_actions; }

private:
    RewritePanelScaleSettings m_scaleSettings;
    GenerationActionService m_actions;
    std::unique_ptr<FloatingPanelController> m_controller;
    std::unique_ptr<RewritePanelPresenter> m_presenter;
};

} // namespace quorvane
