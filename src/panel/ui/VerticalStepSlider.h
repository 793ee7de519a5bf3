#pragma once

// The vertical, stepped glass slider with which the user sets one rewrite dimension: a pill
// track with one tick per step, a round thumb with the dimension's symbol, and the title
// under the track. The user drags (or clicks) anywhere on the track; the thumb follows the
// pointer, the selection changes live at every step, and on release the thumb glides to the
// nearest step. While dragging, the label of the step under the thumb is shown: in the host's
// floating label window when the host passes `onValueLabelChanged`, else in a capsule above
// the thumb (drawn in the slider's parent, so it may reach above the slider).
//
// Used by the panel's slider grid, the voice panel, settings, onboarding and the tutorial.
// For demonstrations: `previewValue` draws the thumb at a fractional step and makes the slider
// ignore the pointer; `isPreviewDragging` draws it enlarged as if dragged. A slider built with
// `Binding<int>::constant(...)`, no callbacks and a preview value paints correctly off-screen.
//
// Sizes are design points times the scale s (the panel scale). Index 0 is at the bottom. The
// title and step labels are shown as the descriptor gives them (plain text); a title wider than
// its column (the track plus the gaps to its neighbours, 64s) is set as large as it fits, in the
// regular face or the condensed one, down to 80 % of the full size; a title that fits in one line
// at none of these sizes breaks into two (at a space, else inside the word with a hyphen), its
// first line on the same baseline as its neighbours' titles. Only a title that fits in neither is
// elided, so neighbouring titles never overlap (the accessible name keeps it whole). A
// descriptor with fewer than two labels still works: the travel has two steps and a step
// without a label shows no text.
//
// Main thread. The slider writes the selection only through its binding (while dragging, at
// each step change, and once more on release). Step feedback (a haptic tick elsewhere) goes to
// `setStepFeedback`, if any: the desktop has no haptics.

#include "SliderValueLabelEvent.h"
#include "panel/PanelSliderDescriptor.h"
#include "ui/Animation.h"
#include "ui/Binding.h"
#include "ui/PaintedWidget.h"
#include <QFont>
#include <QPixmap>
#include <QStringList>

#include <QPointer>

#include <functional>
#include <optional>

namespace quorvane {

class SliderValueLabelView;

// The slider's geometry in its core's coordinates (origin top-left, y downwards).
struct StepSliderMetrics {
    static constexpr qreal coreWidth = 48.0;
    static constexpr qreal coreHeight = 144.0;
    static constexpr qreal thumbDiameter = 40.0;
    static constexpr qreal enlargedThumbScale = 1.08;
    static constexpr qreal thumbInset = 4.0;
    static constexpr qreal labelAboveThumb = 53.0;
    static constexpr qreal titleGap = 4.0;
    static constexpr qreal titleFontSize = 14.0;
    // A title may use the track's width plus the gap to each neighbour in the panel's row.
    static constexpr qreal titleMaximumWidth = 64.0;
    // Below this a title reads as small print next to its neighbours: it takes two lines instead.
    static constexpr qreal titleMinimumFontFraction = 0.8;
    static constexpr int titleMaximumLines = 2;
    static constexpr qreal symbolFontSize = 18.0;

    static int maxIndexFor(qsizetype labelCount) {
        return labelCount - 1 > 1 ? static_cast<int>(labelCount - 1) : 1;
    }
    static qreal spacing(int maxIndex, qreal s);
    static qreal stepY(int index, int maxIndex, qreal s);
    // The step nearest a thumb centre y (halves away from zero), clamped to 0...maxIndex.
    static int nearestStep(qreal y, int maxIndex, qreal s);
    static qreal previewY(double previewValue, int maxIndex, qreal s);
    // Blur of a tick at tickY under a thumb centred at thumbY (sharp 20s away, 2s at the centre).
    static qreal tickBlurRadius(qreal tickY, qreal thumbY, bool thumbEnlarged, qreal s);
    // The label of a step, clamped to the labels there are; empty when there are none.
    static QString labelFor(const QStringList& labels, int step);
};

class VerticalStepSlider final : public PaintedWidget {
    Q_OBJECT
public:
    using InteractionHandler = std::function<void(bool isInteracting)>;
    using ValueLabelHandler = std::function<void(const SliderValueLabelEvent&)>;

    VerticalStepSlider(LookAndFeel& look, Binding<int> selectedIndex, PanelSliderDescriptor descriptor,
                       bool showsTitle, qreal scale, std::optional<double> previewValue = std::nullopt,
                       bool isPreviewDragging = false, InteractionHandler onInteractionChanged = {},
                       ValueLabelHandler onValueLabelChanged = {}, QWidget* parent = nullptr);
    ~VerticalStepSlider() override;

    void setDescriptor(PanelSliderDescriptor descriptor);
    void setScale(qreal scale);
    void setShowsTitle(bool showsTitle);
    void setPreviewValue(std::optional<double> previewValue);
    void setPreviewDragging(bool isPreviewDragging);
    void setStepFeedback(std::function<void()> feedback) { m_stepFeedback = std::move(feedback); }
    // The bound value changed elsewhere (reset to defaults, a restored configuration): the
    // thumb glides to it.
    void bindingChanged();

    const PanelSliderDescriptor& descriptor() const { return m_descriptor; }
    qreal scale() const { return m_scale; }
    int maxIndex() const { return StepSliderMetrics::maxIndexFor(m_descriptor.labels.size()); }
    int selectedIndex() const { return m_selectedIndex.value(); }
    bool isDragging() const { return m_isDragging; }
    // Where the thumb's centre is drawn now, in core coordinates.
    qreal thumbCentreY() const;
    qreal thumbScale() const { return m_thumbScale.value(now()); }
    // The core (track) in widget coordinates; the title lies below it.
    QRectF coreRect() const;
    QString accessibleText() const;
    // The title as drawn: its font (shrunk or condensed to fit, at most to 80 %) and its one or
    // two lines (the last elided only when even the smallest font is too wide).
    struct TitleLayout {
        QFont font;
        QStringList lines;
        QString text() const { return lines.join(QLatin1Char(' ')); }
    };
    TitleLayout titleLayout() const;
    // The height the title takes under the track: as many lines of its font as it has, at least
    // the full-size line.
    qreal titleHeight() const;
    // The inline label's window-side widget while one exists (hosts without a label handler).
    SliderValueLabelView* inlineLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool isAnimating(double now) const override;
    void advanceFrame(double now) override;

private:
    void dragChanged(qreal pointerY);
    void dragEnded();
    void syncThumbToBinding(bool animated);
    void updateInlineLabel(double now);
    void updateAccessibility();
    void updateMask();
    Animation glide(double duration) const;

    Binding<int> m_selectedIndex;
    PanelSliderDescriptor m_descriptor;
    bool m_showsTitle;
    qreal m_scale;
    std::optional<double> m_previewValue;
    bool m_isPreviewDragging;
    InteractionHandler m_onInteractionChanged;
    ValueLabelHandler m_onValueLabelChanged;
    std::function<void()> m_stepFeedback;

    std::optional<qreal> m_dragYPosition;
    bool m_isDragging = false;
    std::optional<int> m_pendingHapticIndex;
    AnimatedValue m_thumbY;
    AnimatedValue m_thumbScale{1.0};
    // The slider as last painted at rest (thumb on a step, nothing moving): its blurred ticks
    // and the thumb's shadow are most of a panel's paint, and a panel shown again paints them
    // from here.
    struct RestingFace {
        QSize size;
        qreal devicePixelRatio = 0;
        qreal scale = 0;
        qreal thumbY = 0;
        QString title;
        QString iconName;
        QRgb track = 0;
        QRgb label = 0;
        QRgb secondaryLabel = 0;
        bool operator==(const RestingFace&) const = default;
    };
    std::optional<RestingFace> m_restingFace;
    // Finding a title's size takes many measurements; it changes only with the text, the scale
    // and the application's font.
    struct TitleKey {
        QString title;
        qreal scale = 0;
        QString font;
        bool operator==(const TitleKey&) const = default;
    };
    mutable std::optional<std::pair<TitleKey, TitleLayout>> m_titleLayout;
    QPixmap m_restingPixmap;
    void paintFace(QPainter& painter, double time);
    AnimatedValue m_inlineLabelOpacity{0.0};
    QPointer<SliderValueLabelView> m_inlineLabel;
};

} // namespace quorvane
