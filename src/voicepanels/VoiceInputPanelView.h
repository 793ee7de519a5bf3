#pragma once

// What the voice capsule shows. It decides the capsule's presentation (preparing, compact,
// expanded, processing) from the session's phase, the pointer and the user's use of its
// controls, and reports every change to the controller, which resizes the window. It never
// resizes the window itself: it lays its content out at the window's current size, so that
// while the window grows the processing options (rewrite sliders, translation target, reset)
// are revealed step by step. In every presentation it shows the voice control bar with the
// level and the stop control. The reset button's tooltip rests above the pointer inside the
// expanded capsule; the picker's "more languages" entry asks for the favourite languages.
//
// It reads the session through `VoiceCapsuleSnapshot` (the controller pushes one on every
// change) and changes it only through `Actions`.
//
// Main thread. Owned by the capsule window; the look-and-feel, the window support (for the
// language menu) and the ticker outlive it. The end of the recording entry is a ticker step
// that holds the view weakly.

#include "panel/ui/PanelLayout.h"
#include "panel/ui/PanelTranslationPicker.h"
#include "panel/ui/SliderValueLabelEvent.h"
#include "ui/PaintedWidget.h"
#include "voicepanels/VoicePanelDecisions.h"

#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

class AnchoredPanelContentHost;
class FloatingWindowSupport;
class PanelConfigurationGrid;
class PanelDragHandle;
class PanelResetDefaultsButton;
class PanelTooltipBubble;
class VoiceInputControlBar;
class VoiceInputHoverTracker;

struct VoiceCapsuleSnapshot {
    VoiceCapsulePhase phase = VoiceCapsulePhase::idle;
    bool isCollapsingToPreparing = false;
    std::optional<VoiceCapsuleCollapseOrigin> collapseOrigin;
    double audioLevel = 0;
    // Empty: no translation target.
    QString targetLanguageID;
    bool operator==(const VoiceCapsuleSnapshot&) const = default;
};

class VoiceInputPanelView final : public PaintedWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(VoiceInputPanelPresentation)> onPresentationChanged;
        std::function<void()> onPanelDragBegan;
        std::function<void()> onPanelDragEnded;
        std::function<void(const SliderValueLabelEvent&)> onSliderLabelChanged;
        std::function<void()> onStop;
        std::function<void(const QString&)> selectTargetLanguage;
        std::function<void()> resetProcessingOptions;
        // The picker's "more languages" entry: the favourite languages in the settings.
        std::function<void()> onMoreLanguages;
    };

    // `pointerPosition` (global coordinates) feeds the hover tracking; empty: the cursor.
    VoiceInputPanelView(LookAndFeel& look, FloatingWindowSupport& windowSupport, Actions actions,
                        std::function<QPointF()> pointerPosition = {}, QWidget* parent = nullptr);
    ~VoiceInputPanelView() override;

    void setSnapshot(const VoiceCapsuleSnapshot& snapshot);
    // One column per visible rewrite dimension, bound to the session's options.
    void setSliderItems(std::vector<PanelSliderItem> items);
    // The bound values changed elsewhere (a reset).
    void sliderBindingsChanged();
    void setLanguages(std::vector<PanelLanguageOption> languages);
    // The content's opacity while the capsule comes into view (1 otherwise).
    void setAppearOpacity(double opacity);
    double appearOpacity() const { return m_appearOpacity; }

    // The hover tracker's report.
    void setHovered(bool hovered);
    // A slider is dragged or the translation menu is open.
    void setControlInteracting(bool interacting);

    VoiceInputPanelPresentation presentation() const { return m_presentation; }
    const VoiceCapsuleViewState& viewState() const { return m_state; }
    const VoiceCapsuleSnapshot& snapshot() const { return m_snapshot; }

    VoiceInputControlBar& controlBar() { return *m_bar; }
    PanelConfigurationGrid& grid() { return *m_grid; }
    PanelTranslationPicker& picker() { return *m_picker; }
    PanelResetDefaultsButton& resetButton() { return *m_reset; }
    QWidget& expandedControls() { return *m_controls; }
    AnchoredPanelContentHost& contentHost() { return *m_host; }
    VoiceInputHoverTracker& hoverTracker() { return *m_hover; }
    // The reset button's tooltip, drawn by the view (the capsule is never the active window).
    PanelTooltipBubble& resetTooltip() { return *m_tooltip; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void handlePhase(VoiceCapsulePhase phase);
    void updatePresentation();
    void updateControlBar();
    void layoutContent();
    void showResetTooltip(std::optional<QPointF> anchor);

    Actions m_actions;
    VoiceCapsuleSnapshot m_snapshot;
    VoiceCapsuleViewState m_state;
    VoiceInputPanelPresentation m_presentation = VoiceInputPanelPresentation::compact;
    bool m_presentationKnown = false;
    double m_appearOpacity = 1.0;
    Subscription m_recordingEntryEnd;

    QWidget* m_content;
    PanelDragHandle* m_drag;
    QWidget* m_controls;
    PanelConfigurationGrid* m_grid;
    PanelTranslationPicker* m_picker;
    PanelResetDefaultsButton* m_reset;
    VoiceInputControlBar* m_bar;
    AnchoredPanelContentHost* m_host;
    VoiceInputHoverTracker* m_hover;
    PanelTooltipBubble* m_tooltip;
};

} // namespace quorvane
