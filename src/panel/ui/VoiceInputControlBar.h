#pragma once

// The bar of the small voice capsule, 96 × 36 points (it does not follow the panel scale):
// - preparing: a round thumb in the middle with a spinner;
// - recording: the live level meter, and the thumb at the right end as a red stop button;
// - processing: a "Processing…" label while the thumb sweeps from end to end.
// The thumb (`VoiceInputPersistentThumb`) stays on screen through all phases and moves between
// its places instead of being replaced. Collapsing back to the preparing look (the session
// says from where: `VoiceInputCollapseOrigin`) leaves an empty circle in the middle.
//
// The voice panels and the tutorial's mock capsule host it; they pass the voice session's
// flags and level, and `onStop`, which is called once per click on the thumb while recording
// (clicks in any other phase do nothing). Reduce motion (from the LookAndFeel): no shrinking
// meter, the thumb jumps instead of gliding and stays centred while processing.
//
// Main thread. Times are seconds on the LookAndFeel's ticker. Texts are looked up in the
// default table ("keyboard.voice_input.processing", "voice_input.action.stop_recording").

#include "ProcessingCapsuleThumb.h"
#include "VoiceInputWaveform.h"
#include "shared/VoiceInputCollapseOrigin.h"
#include "ui/PaintedWidget.h"

#include <functional>
#include <optional>

namespace quorvane {

enum class PanelVoiceControlPhase { Preparing, Recording, Processing };
// The thumb's state and look. Offsets move its 24-point circle inside an 84 × 24 frame that
// starts 6 points from the bar's leading edge: 0 = left end, 30 = centre, 60 = right end.
class VoiceInputPersistentThumb {
public:
    static constexpr double centreOffset = 30.0;
    static constexpr double trailingOffset = 60.0;
    static constexpr double stopFadeDuration = 0.16;
    static constexpr double sweepDuration = 0.88;
    static TimingCurve phaseCurve() { return {0.23, 1.0, 0.32, 1.0}; }

    // The thumb as first shown in `phase` at `now`.
    VoiceInputPersistentThumb(PanelVoiceControlPhase phase,
                              std::optional<VoiceInputCollapseOrigin> collapseOrigin, bool reduceMotion,
                              double now);

    void setPhase(PanelVoiceControlPhase phase, double now);
    void setCollapseOrigin(std::optional<VoiceInputCollapseOrigin> collapseOrigin, double now);
    void setReduceMotion(bool reduceMotion) { m_reduceMotion = reduceMotion; }

    PanelVoiceControlPhase phase() const { return m_phase; }
    bool acceptsClicks() const { return m_phase == PanelVoiceControlPhase::Recording; }
    // Seconds since processing began (0 outside processing).
    double processingElapsed(double now) const;
    double offset(double now) const;
    double stopOpacity(double now) const;
    double spinnerOpacity(double now) const { return m_preparingIndicatorOpacity.value(now); }
    bool isAnimating(double now) const;

    // The sweep position `elapsed` seconds into processing: from the right end to the left in
    // 0.88 s, back in another 0.88 s, and so on.
    static double sweepOffset(double elapsed);
    // The animation with which the bar enters a phase.
    static Animation animationTo(PanelVoiceControlPhase phase, bool reduceMotion);

    // The circle's rectangle for a frame whose top-left is `frameTopLeft`.
    QRectF circleRect(QPointF frameTopLeft, double now) const;
    void paint(QPainter& painter, QPointF frameTopLeft, const PanelPalette& palette, double now) const;

private:
    double phaseOffset(PanelVoiceControlPhase phase, double elapsed) const;
    void applyOpacities(PanelVoiceControlPhase phase, double now);

    PanelVoiceControlPhase m_phase;
    std::optional<VoiceInputCollapseOrigin> m_collapseOrigin;
    bool m_reduceMotion;
    std::optional<double> m_processingStartedAt;
    AnimatedValue m_displayedOffset;
    AnimatedValue m_preparingIndicatorOpacity;
    AnimatedValue m_stopIconOpacity;
};

struct VoiceControlBarInputs {
    double audioLevel = 0.0;
    bool isPreparing = false;
    bool isRecording = false;
    bool isProcessing = false;
    bool isCollapsingToPreparing = false;
    std::optional<VoiceInputCollapseOrigin> collapseOrigin;

    bool operator==(const VoiceControlBarInputs&) const = default;
};

class VoiceInputControlBar final : public PaintedWidget {
    Q_OBJECT
public:
    static constexpr int barWidth = 96;
    static constexpr int barHeight = 36;

    VoiceInputControlBar(LookAndFeel& look, VoiceControlBarInputs inputs, std::function<void()> onStop,
                         QWidget* parent = nullptr);

    void setInputs(const VoiceControlBarInputs& inputs);
    void setAudioLevel(double level);
    const VoiceControlBarInputs& inputs() const { return m_inputs; }

    // The first rule that holds: collapsing → preparing; processing → processing; recording
    // and not preparing → recording; otherwise preparing.
    static PanelVoiceControlPhase controlPhase(const VoiceControlBarInputs& inputs);
    PanelVoiceControlPhase phase() const { return m_thumb.phase(); }
    const VoiceInputPersistentThumb& thumb() const { return m_thumb; }
    QRectF thumbCircleRect() const;
    double meterOpacity(double now) const { return m_meterOpacity.value(now); }
    double meterScale(double now) const { return m_meterScale.value(now); }
    double labelOpacity(double now) const { return m_labelOpacity.value(now); }

    QSize sizeHint() const override { return {barWidth, barHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool isAnimating(double now) const override;
    void appearanceDidChange() override;

private:
    void enterPhase(PanelVoiceControlPhase phase, double now, bool animated);

    VoiceControlBarInputs m_inputs;
    std::function<void()> m_onStop;
    VoiceInputPersistentThumb m_thumb;
    VoiceInputLevelFollower m_follower;
    AnimatedValue m_meterOpacity;
    AnimatedValue m_meterScale;
    AnimatedValue m_labelOpacity;
    bool m_pressedOnThumb = false;
};

} // namespace quorvane
