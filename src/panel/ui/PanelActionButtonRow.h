#pragma once

// The bottom row of the rewrite panel: the translation picker on the left, the Apply capsule in
// the middle and the reset-or-cancel button on the right. While a generation runs the capsule
// widens into a processing capsule with a sweeping thumb, the picker and Apply fade out and the
// right-hand button turns into Cancel; while an unapplied result is shown the row is hidden.
// The row keeps no state of its own: its host sets it with `setState`.
//
// Main thread. Parent-owned; the look-and-feel and the window support must outlive it.

#include "panel/ui/PanelButtons.h"
#include "panel/ui/PanelTranslationPicker.h"
#include "panel/ui/ProcessingCapsuleThumb.h"
#include "ui/PaintedWidget.h"

namespace quorvane {

// The processing thumb's style in the Apply capsule at a user scale.
ProcessingCapsuleThumbStyle applyCapsuleThumbStyle(double userScale, const PanelPalette& palette);

class PanelActionButtonRow final : public PaintedWidget {
    Q_OBJECT
public:
    struct State {
        bool isProcessing = false;
        bool isPending = false;
        bool isHidden = false;
        bool isActionEnabled = true;
        bool isSelectorEnabled = true;
        // Whether a running action can be cancelled (the right-hand button turns into Cancel).
        bool offersCancel = true;
        bool operator==(const State&) const = default;
    };

    PanelActionButtonRow(LookAndFeel& look, FloatingWindowSupport& windowSupport, QWidget* parent = nullptr);

    void setPanelLayout(PanelLayout layout);
    void setState(const State& state);
    const State& state() const { return m_state; }

    PanelTranslationPicker& picker() { return *m_picker; }
    ActionCapsuleButton& applyButton() { return *m_apply; }
    PanelResetDefaultsButton& resetButton() { return *m_reset; }
    // The capsule's rectangle now, in row coordinates.
    QRectF capsuleRect() const;

Q_SIGNALS:
    void applyRequested();
    void resetRequested();
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool isAnimating(double now) const override;
    void advanceFrame(double now) override;
    void appearanceDidChange() override;

private:
    void layoutChildren();
    void applyChildStates(double now);

    PanelLayout m_layout;
    State m_state;
    PanelTranslationPicker* m_picker;
    ActionCapsuleButton* m_apply;
    PanelResetDefaultsButton* m_reset;
    QWidget* m_processingAccessible;
    // 0 idle, 1 processing: width, colour and shadow of the capsule.
    AnimatedValue m_processing{0.0};
    // 1 while pending: the capsule and Apply shrink to 0.96 (dim to 0.8 with reduce motion).
    AnimatedValue m_pending{0.0};
    // 1 while hidden.
    AnimatedValue m_hidden{0.0};
    // Opacity of the reset-or-cancel button.
    AnimatedValue m_resetOpacity{1.0};
    ProcessingCapsuleThumbMotion m_thumb;
    bool m_thumbRunning = false;
};

} // namespace quorvane
