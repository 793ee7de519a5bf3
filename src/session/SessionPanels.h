#pragma once

namespace quorvane {

// The panels that must close when the account goes away: the voice capsule, the voice result
// panel and the floating rewrite panel. The shell installs the real ones; until then, and in
// tests that do not care, nothing happens.
class SessionPanels {
public:
    virtual ~SessionPanels() = default;
    virtual void dismissVoiceInputPanel() {}
    virtual void hideVoiceInputResultPanel() {}
    virtual void hideAndResetFloatingPanel() {}

    // A panel set that does nothing.
    static SessionPanels& none() {
        static SessionPanels panels;
        return panels;
    }
};

} // namespace quorvane
