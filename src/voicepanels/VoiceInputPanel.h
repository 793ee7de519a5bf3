#pragma once

// The voice capsule's window: a floating window (never focused, shown without activation, so
// the application the user dictates into keeps its focus), and the anchor it is laid out on. The controller
// stores the anchor it established (or clears it); every change is announced with `anchorDidChange`, and the
// capsule's content follows it.
//
// Main thread. Made once by the voice panel controller and never destroyed before it; hidden
// between sessions. It owns its content widget.

#include "ui/FloatingWindow.h"
#include "voicepanels/VoicePanelGeometry.h"

#include <optional>

namespace quorvane {

// A window that knows the anchor its content is centred on (absent: none established yet).
class VoiceInputPanelAnchorProviding {
public:
    virtual ~VoiceInputPanelAnchorProviding() = default;
    virtual std::optional<VoiceInputPanelAnchor> voiceInputPanelAnchor() const = 0;
};

class VoiceInputPanel final : public FloatingWindow, public VoiceInputPanelAnchorProviding {
    Q_OBJECT
public:
    explicit VoiceInputPanel(bool translucent, QWidget* parent = nullptr);

    std::optional<VoiceInputPanelAnchor> voiceInputPanelAnchor() const override { return m_anchor; }
    // Stores the anchor (or none) and announces it, also when it did not change.
    void setVoiceInputPanelAnchor(std::optional<VoiceInputPanelAnchor> anchor);

Q_SIGNALS:
    void anchorDidChange();
    // The window moved or changed size.
    void frameDidChange();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<VoiceInputPanelAnchor> m_anchor;
};

} // namespace quorvane
