/*
 * Paints the action row's capsule and drives its child controls from a single State. setState
 * compares the new state with the old one, starts the animations for what changed, and has
 * applyChildStates push opacity, enabled state and visibility to the children; advanceFrame
 * repeats that push for later frames, and isAnimating tells whether more are needed. The row
 * paints the capsule itself, beneath the Apply button's title, so both must follow the same layout
 * scale. Clicks travel the other way: the buttons' triggered signals leave as the row's own
 * requests, and the row changes its look when the host sets a new State.
 */
#include "panel/ui/PanelActionButtonRow.h"

#include "core/Localization.h"
#include "ui/GlassPainter.h"

#include <QPainter>

namespace quorvane {

namespace {

constexpr double idleCapsuleWidth = 128.0;
constexpr double processingCapsuleWidth = 184.0;
constexpr double rowHeight = 40.0;

// Blends the four channels linearly, alpha included. t is clamped, so 0 or less gives a, and 1 or
// more gives b.
QColor mix(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

} // namespace

// At user scale 1 the height h is 40 * 0.75 = 30, which makes the first value 30 * 0.8333 * 0.92 =
// 23 and the second 2.5.
ProcessingCapsuleThumbStyle applyCapsuleThumbStyle(double userScale, const PanelPalette& palette) {
    const double s = userScale * 0.75;
    const double h = rowHeight * s;
    return {h * 0.8333333333333334 * 0.92,
            h * 0.08333333333333333,
            palette.glassFillTint,
            palette.glassShadowColor,
            2 * s,
            0.5 * s};
}

PanelActionButtonRow::PanelActionButtonRow(LookAndFeel& look, FloatingWindowSupport& windowSupport,
                                           QWidget* parent)
    : PaintedWidget(look, parent), m_picker(new PanelTranslationPicker(look, windowSupport, this)),
      m_apply(new ActionCapsuleButton(look, this)), m_reset(new PanelResetDefaultsButton(look, this)),
      m_processingAccessible(new QWidget(this)),
      m_thumb(applyCapsuleThumbStyle(1.0, look.palette()), processingCapsuleWidth * 0.75) {
    m_apply->setTitleKey(QStringLiteral("toolbar.tab.rewrite"));
    m_processingAccessible->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_processingAccessible->setAccessibleName(L(QStringLiteral("keyboard.voice_input.processing")));
    m_processingAccessible->hide();
    connect(m_apply, &PanelPaintedButton::triggered, this, &PanelActionButtonRow::applyRequested);
    // One button serves both requests, so its look at the moment of the click decides which signal
    // goes out.
    connect(m_reset, &PanelPaintedButton::triggered, this, [this] {
        if (m_reset->showsCancel()) {
            Q_EMIT cancelRequested();
        } else {
            Q_EMIT resetRequested();
        }
    });
    // Puts the children in line with the default State, so that they are consistent before the
    // host first calls setState.
    applyChildStates(now());
}

void PanelActionButtonRow::setPanelLayout(PanelLayout layout) {
    if (layout == m_layout) {
        return;
    }
    m_layout = layout;
    m_picker->setPanelLayout(layout);
    m_apply->setPanelLayout(layout);
    m_reset->setPanelLayout(layout);
    // A change of the panel scale is never animated.
    m_thumb.setStyle(applyCapsuleThumbStyle(layout.userScale, panelPalette()));
    m_thumb.resetWidth(processingCapsuleWidth * layout.componentScale());
    layoutChildren();
    update();
}

void PanelActionButtonRow::appearanceDidChange() {
    // The style carries colours taken from the palette, so a new appearance needs a new style. The
    // thumb's width does not depend on it.
    m_thumb.setStyle(applyCapsuleThumbStyle(m_layout.userScale, panelPalette()));
}

void PanelActionButtonRow::setState(const State& state) {
    const State old = m_state;
    m_state = state;
    const double t = now();
    const bool reduce = reduceMotion();
    // These three animations start when their own flag changes, so setting an equal state again
    // does not restart them.
    if (old.isProcessing != state.isProcessing) {
        m_processing.animateTo(state.isProcessing ? 1.0 : 0.0, Animation::easeInOut(0.34), t);
        if (state.isProcessing) {
            // The width is set before the start, so the sweep begins from the full processing
            // width at the current scale.
            m_thumb.resetWidth(processingCapsuleWidth * m_layout.componentScale());
            m_thumb.start(t, reduce);
            m_thumbRunning = true;
        } else {
            m_thumb.stop();
            m_thumbRunning = false;
        }
    }
    if (old.isPending != state.isPending) {
        m_pending.animateTo(state.isPending ? 1.0 : 0.0, Animation::easeOut(0.12), t);
    }
    if (old.isHidden != state.isHidden) {
        m_hidden.animateTo(state.isHidden ? 1.0 : 0.0, Animation::easeInOut(0.28), t);
    }
    const bool resetShown = !state.isHidden && (!state.isProcessing || state.offersCancel);
    // The right-hand button fades in step with its cause: 0.28 s like m_hidden when the row hides
    // or returns, otherwise 0.34 s like m_processing. If both flags change together, 0.28 s wins.
    const Animation resetAnimation =
        old.isHidden != state.isHidden ? Animation::easeInOut(0.28) : Animation::easeInOut(0.34);
    m_resetOpacity.animateTo(resetShown ? 1.0 : 0.0, resetAnimation, t);
    // Clicks and visibility must follow the new state now, not from the next frame on.
    applyChildStates(t);
    startFrames();
    update();
}

bool PanelActionButtonRow::isAnimating(double now) const {
    // m_thumbRunning keeps a stopped thumb from asking for further frames once processing has
    // ended.
    return m_processing.isAnimating(now) || m_pending.isAnimating(now) || m_hidden.isAnimating(now) ||
           m_resetOpacity.isAnimating(now) || (m_thumbRunning && m_thumb.isMoving(now));
}

void PanelActionButtonRow::advanceFrame(double now) {
    applyChildStates(now);
}

// Opacities come from the animated values at `now`, but what takes clicks comes straight from
// m_state. A click in the middle of a fade therefore cannot start something the new state rules
// out.
void PanelActionButtonRow::applyChildStates(double now) {
    const double processing = std::clamp(m_processing.value(now), 0.0, 1.0);
    const double hidden = std::clamp(m_hidden.value(now), 0.0, 1.0);
    // The two fades multiply, so either one alone can bring the controls to 0; with both halfway
    // the opacity is 0.25.
    const double controls = (1.0 - processing) * (1.0 - hidden);
    const bool controlsTakeClicks = !m_state.isProcessing && !m_state.isHidden;
    // With reduce motion, pending shows as a dim to 0.8 here and in paintEvent. Otherwise this
    // factor stays 1 and paintEvent shrinks the capsule instead.
    const double pendingDim = reduceMotion() ? 1.0 - 0.2 * std::clamp(m_pending.value(now), 0.0, 1.0) : 1.0;

    m_picker->setContentOpacity(controls);
    m_picker->setActionEnabled(m_state.isSelectorEnabled);
    m_apply->setContentOpacity(controls * pendingDim);
    // While pending the button is drawn enabled even when a new action could not start.
    m_apply->setActionEnabled(m_state.isPending || m_state.isActionEnabled);
    const bool showsCancel = m_state.isProcessing && m_state.offersCancel && !m_state.isHidden;
    m_reset->setShowsCancel(showsCancel);
    // Cancel has to work while an action runs, even if the host has disabled the selector for that
    // time.
    m_reset->setActionEnabled(showsCancel || m_state.isSelectorEnabled);
    const double resetOpacity = std::clamp(m_resetOpacity.value(now), 0.0, 1.0);
    m_reset->setContentOpacity(resetOpacity);
    const bool resetTakesClicks = !m_state.isHidden && (!m_state.isProcessing || m_state.offersCancel);

    // What takes no clicks is gone for accessibility too.
    m_picker->setVisible(controlsTakeClicks);
    m_apply->setVisible(controlsTakeClicks);
    // The button stays visible until its fade-out has reached 0, or it would vanish on the first
    // frame. The next line lets clicks pass through it in the meantime.
    m_reset->setVisible(resetTakesClicks || resetOpacity > 0.0);
    m_reset->setAttribute(Qt::WA_TransparentForMouseEvents, !resetTakesClicks);
    m_processingAccessible->setVisible(m_state.isProcessing && !m_state.isHidden);
    // No choice can be made from the menu while the row is processing or hidden. This runs on each
    // frame spent in such a state, so closeMenu is also called when it has been called before.
    if (!controlsTakeClicks) {
        m_picker->closeMenu();
    }
}

QRectF PanelActionButtonRow::capsuleRect() const {
    const double s = m_layout.componentScale();
    const double t = now();
    const double processing = std::clamp(m_processing.value(t), 0.0, 1.0);
    // Halfway through the animation the width is 128 + 56 * 0.5 = 156, times the scale. With
    // reduce motion the capsule takes its full 184 as soon as processing starts.
    const double w = reduceMotion() && m_state.isProcessing
                         ? processingCapsuleWidth * s
                         : (idleCapsuleWidth + (processingCapsuleWidth - idleCapsuleWidth) * processing) * s;
    const double h = rowHeight * s;
    return {(width() - w) / 2.0, (height() - h) / 2.0, w, h};
}

void PanelActionButtonRow::resizeEvent(QResizeEvent* event) {
    PaintedWidget::resizeEvent(event);
    layoutChildren();
}

// Apply is centred at its idle width, and the picker and the right-hand button take what is left
// on either side of a 4-point scaled gap. The children keep these places while the painted capsule
// widens. In a narrow row std::max stops a width from turning negative, and toAlignedRect rounds
// outwards so that fractions are not cut off.
void PanelActionButtonRow::layoutChildren() {
    const double s = m_layout.componentScale();
    const double applyWidth = idleCapsuleWidth * s;
    const double spacing = 4 * s;
    const double h = height();
    const double applyLeft = (width() - applyWidth) / 2.0;
    m_apply->setGeometry(
        QRectF(applyLeft, (h - rowHeight * s) / 2, applyWidth, rowHeight * s).toAlignedRect());
    m_picker->setGeometry(QRectF(0, 0, std::max(0.0, applyLeft - spacing), h).toAlignedRect());
    const double resetLeft = applyLeft + applyWidth + spacing;
    m_reset->setGeometry(QRectF(resetLeft, 0, std::max(0.0, width() - resetLeft), h).toAlignedRect());
    m_processingAccessible->setGeometry(
        QRectF((width() - processingCapsuleWidth * s) / 2, 0, processingCapsuleWidth * s, h).toAlignedRect());
}

void PanelActionButtonRow::paintEvent(QPaintEvent*) {
    const double t = now();
    const double processing = std::clamp(m_processing.value(t), 0.0, 1.0);
    const double hidden = std::clamp(m_hidden.value(t), 0.0, 1.0);
    const double pending = std::clamp(m_pending.value(t), 0.0, 1.0);
    const double s = m_layout.componentScale();
    const PanelPalette& palette = panelPalette();
    const auto style = PanelCapsuleButtonStyle::applyButton(palette);

    // A running action keeps the capsule shown even when isHidden is set as well.
    double opacity = m_state.isProcessing ? 1.0 : 1.0 - hidden;
    if (reduceMotion()) {
        opacity *= 1.0 - 0.2 * pending;
    }
    if (opacity <= 0.0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);

    const QRectF capsule = capsuleRect();
    painter.save();
    if (!reduceMotion()) {
        const double shrink = 1.0 - 0.04 * pending;
        // QPainter scales about its origin, so the capsule's centre is moved there and back;
        // pending then shrinks it to 0.96 in place.
        painter.translate(capsule.center());
        painter.scale(shrink, shrink);
        painter.translate(-capsule.center());
    }
    const QPainterPath shape = glass::capsule(capsule);
    const QColor idleFill =
        (m_state.isPending || m_state.isActionEnabled) ? style.enabledFill : style.disabledFill;
    QColor shadow(0, 0, 0);
    shadow.setAlphaF(0.2 * (1.0 - processing));
    // The shadow fades out as processing reaches 1; below this alpha it could not be seen, so
    // painting it is skipped.
    if (shadow.alphaF() > 0.001) {
        glass::paintShadow(painter, shape, shadow, s, QPointF(s, s));
    }
    glass::fillGlass(painter, shape, palette, mix(idleFill, palette.sliderTrackTint, processing));
    painter.restore();

    // Painted after restore(), so the pending shrink does not touch the thumb. It fades in with
    // the processing value, but goes at once when isProcessing turns false, while the capsule is
    // still narrowing.
    if (m_state.isProcessing) {
        painter.setOpacity(opacity * processing);
        ProcessingCapsuleMorphingThumb::paint(painter, m_thumb.thumbRect(capsule, t), m_thumb.style());
    }
}

} // namespace quorvane
