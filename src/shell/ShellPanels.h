#pragma once

// What the shell needs of the program's panels, as interfaces: the floating rewrite panel and
// the voice capsule. The program's composition (composition/parts/) adapts the real panel
// controllers to them; until the voice panels exist, NoVoiceInputPanel stands in.
// Main thread only; nothing throws.

#include "textio/FocusedElementSnapshot.h"

#include <QUuid>
#include <functional>
#include <optional>

namespace quorvane {

class RewritePanelPresenter {
public:
    virtual ~RewritePanelPresenter() = default;
    // Whether the panel exists, is shown and is on the current desktop.
    virtual bool isPanelVisibleOnActiveSpace() const = 0;
    virtual void hidePanel() = 0;
    // Shows the panel for `targetApplication` (absent: no other application is in front).
    // `presentationAttemptID` names this attempt in the tutorial's events.
    virtual void showPanel(FocusedElementSnapshot snapshot,
                           std::optional<RunningApplication> targetApplication,
                           QUuid presentationAttemptID) = 0;
    // Hides the panel and forgets its state (the account went away).
    virtual void hideAndResetPanel() { hidePanel(); }
};

class VoiceInputPanelControl {
public:
    virtual ~VoiceInputPanelControl() = default;
    // A voice session is preparing, recording or processing.
    virtual bool isSessionBusy() const = 0;
    // Hides the capsule and cancels an idle session; callable when nothing is shown.
    virtual void dismissPanel() = 0;
    // The voice hot key's action.
    virtual void toggleVoiceInput() = 0;
    // Hides the voice result panel (an open streaming preview's close action runs): the rewrite
    // panel and sign-out take it away. Callable when nothing is shown.
    virtual void hideResultPanel() {}
};

// Until voice input has its panels: never busy, nothing to dismiss; the voice hot key sends a
// signed-out user to the main window (where signing in starts) and does nothing otherwise.
class NoVoiceInputPanel final : public VoiceInputPanelControl {
public:
    NoVoiceInputPanel(std::function<bool()> isLoggedIn, std::function<void()> mainWindowPresenter)
        : m_isLoggedIn(std::move(isLoggedIn)), m_mainWindowPresenter(std::move(mainWindowPresenter)) {}
    bool isSessionBusy() const override { return false; }
    void dismissPanel() override {}
    void toggleVoiceInput() override {
        if (!m_isLoggedIn() && m_mainWindowPresenter) {
            m_mainWindowPresenter();
        }
    }

private:
    std::function<bool()> m_isLoggedIn;
    std::function<void()> m_mainWindowPresenter;
};

// A panel that is never shown: the unit-test mode, and programs built without the panel.
class NoRewritePanel final : public RewritePanelPresenter {
public:
    bool isPanelVisibleOnActiveSpace() const override { return false; }
    void hidePanel() override {}
    void showPanel(FocusedElementSnapshot, std::optional<RunningApplication>, QUuid) override {}
};

} // namespace quorvane
