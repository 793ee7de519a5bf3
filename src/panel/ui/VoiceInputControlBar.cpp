/*
 * Paints a fixed-size voice bar in which a level meter, a processing label and a round thumb fade
 * and move between three phases, and reports clicks on the thumb through a callback. New inputs
 * are reduced to one phase; the thumb takes the collapse origin and then the phase, and the bar
 * starts its own fades to match. Painting samples all animated values at one time and also
 * advances the smoothed audio level, so the meter moves only while frames are drawn. The frame
 * loop is kept going by the animation checks of both classes, which must stay true as long as
 * something on screen still changes.
 */
#include "VoiceInputControlBar.h"

#include "core/Localization.h"
#include "ui/GlassPainter.h"
#include "ui/PanelFont.h"
#include "ui/PlainText.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace quorvane {
namespace {

// Bar coordinates. The thumb's frame starts at the same corner as the meter, and the circle is as
// tall as the meter (24), so the thumb slides along the meter's own strip.
constexpr qreal circleSide = 24.0;
constexpr qreal frameLeft = 6.0;
constexpr qreal frameTop = 6.0;
constexpr qreal stopSide = 10.5;
constexpr qreal stopCornerRadius = 1.125;
const QRectF meterRect(6.0, 6.0, 57.0, 24.0);

// Quadratic fade from 1 to 0: halfway through stopFadeDuration the remainder is 0.5 and the
// opacity 0.25. The min holds the result at 0 once the time has passed; without it the square
// would grow again.
double fadeOfStop(double elapsed) {
    const double remaining = 1.0 - std::min(elapsed / VoiceInputPersistentThumb::stopFadeDuration, 1.0);
    return remaining * remaining;
}

void paintSpinner(QPainter& painter, QPointF centre, const QColor& color, double now, bool still) {
    // Eight spokes, the brightest one stepping round twelve times a second.
    constexpr int spokes = 8;
    // The spokes reach from 2.52 to 5.6 around the centre.
    const qreal outer = 16.0 * 0.7 / 2.0;
    const qreal inner = outer * 0.45;
    // With reduced motion the brightest spoke stays at the top and the wheel stands still.
    const int head = still ? 0 : static_cast<int>(std::floor(now * 12.0)) % spokes;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < spokes; ++k) {
        // How many steps ago the head was at this spoke. Adding the count keeps it from going
        // negative: head 2 and spoke 3 give 7, the oldest. Age 0 is drawn at the full alpha of the
        // colour, age 7 at a quarter of it.
        const int age = (head - k + spokes) % spokes;
        QColor spoke = color;
        spoke.setAlphaF(color.alphaF() * (1.0 - 0.75 * age / (spokes - 1.0)));
        QPen pen(spoke, 1.4, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Spoke 0 points up; as y runs downwards, rising k goes clockwise.
        const double angle = 2.0 * M_PI * k / spokes - M_PI / 2.0;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(centre + direction * inner, centre + direction * outer);
    }
    painter.restore();
}

} // namespace

// Starts at rest in the given phase, with nothing gliding in. Processing also needs its start time
// here, because both the sweep and the fade of the stop square are computed from it.
VoiceInputPersistentThumb::VoiceInputPersistentThumb(PanelVoiceControlPhase phase,
                                                     std::optional<VoiceInputCollapseOrigin> collapseOrigin,
                                                     bool reduceMotion, double now)
    : m_phase(phase), m_collapseOrigin(collapseOrigin), m_reduceMotion(reduceMotion),
      m_displayedOffset(phase == PanelVoiceControlPhase::Preparing ? centreOffset : trailingOffset),
      m_preparingIndicatorOpacity(phase == PanelVoiceControlPhase::Preparing ? 1.0 : 0.0),
      m_stopIconOpacity(phase == PanelVoiceControlPhase::Preparing ? 0.0 : 1.0) {
    if (phase == PanelVoiceControlPhase::Processing) {
        m_processingStartedAt = now;
    }
}

// The timing shared by the thumb's opacities and the bar's meter, so that they change together.
// Reduced motion shortens the first two phases; processing takes 0.16 either way.
Animation VoiceInputPersistentThumb::animationTo(PanelVoiceControlPhase phase, bool reduceMotion) {
    switch (phase) {
    case PanelVoiceControlPhase::Preparing:
        return Animation::curve(phaseCurve(), reduceMotion ? 0.1 : 0.28);
    case PanelVoiceControlPhase::Recording:
        return Animation::curve(phaseCurve(), reduceMotion ? 0.12 : 0.36);
    case PanelVoiceControlPhase::Processing:
        return Animation::easeInOut(0.16);
    }
    return Animation::none();
}

double VoiceInputPersistentThumb::sweepOffset(double elapsed) {
    const double u = std::max(elapsed, 0.0) / sweepDuration;
    const double v = std::fmod(u, 2.0);
    return v <= 1.0 ? trailingOffset * (1.0 - processingSweepEasing(v))
                    : trailingOffset * processingSweepEasing(v - 1.0);
}

// Zero outside processing, and never negative if a caller's time lies before the start.
double VoiceInputPersistentThumb::processingElapsed(double now) const {
    return m_processingStartedAt ? std::max(0.0, now - *m_processingStartedAt) : 0.0;
}

// Where the thumb belongs in a phase once any glide is over. The elapsed time matters only to the
// sweep; with reduced motion the thumb stays in the centre instead.
double VoiceInputPersistentThumb::phaseOffset(PanelVoiceControlPhase phase, double elapsed) const {
    switch (phase) {
    case PanelVoiceControlPhase::Preparing:
        return centreOffset;
    case PanelVoiceControlPhase::Recording:
        return trailingOffset;
    case PanelVoiceControlPhase::Processing:
        return m_reduceMotion ? centreOffset : sweepOffset(elapsed);
    }
    return centreOffset;
}

// Processing bypasses m_displayedOffset, since the sweep is a function of time and not an
// animation with an end. This is why setPhase has to write the swept position back when processing
// ends.
double VoiceInputPersistentThumb::offset(double now) const {
    if (m_phase == PanelVoiceControlPhase::Processing) {
        return phaseOffset(m_phase, processingElapsed(now));
    }
    return m_displayedOffset.value(now);
}

// During processing the fade is computed from the start time and m_stopIconOpacity is not read, so
// a collapse origin has no effect on the square until the phase changes.
double VoiceInputPersistentThumb::stopOpacity(double now) const {
    if (m_phase == PanelVoiceControlPhase::Processing) {
        return fadeOfStop(processingElapsed(now));
    }
    return m_stopIconOpacity.value(now);
}

// Moves to another phase without a visible jump. The same phase again is ignored, so repeated
// inputs do not restart the sweep or a glide.
void VoiceInputPersistentThumb::setPhase(PanelVoiceControlPhase phase, double now) {
    if (phase == m_phase) {
        return;
    }
    const PanelVoiceControlPhase old = m_phase;
    // Must be read before m_processingStartedAt is replaced below, or the old sweep position and
    // fade would be lost.
    const double elapsed = processingElapsed(now);
    if (old == PanelVoiceControlPhase::Processing) {
        // The stop square keeps the opacity it had on screen.
        m_stopIconOpacity.set(fadeOfStop(elapsed));
    }
    m_processingStartedAt =
        phase == PanelVoiceControlPhase::Processing ? std::optional<double>(now) : std::nullopt;
    if (phase == PanelVoiceControlPhase::Processing) {
        // Not drawn during processing; the sweep itself begins at this same offset, which is where
        // a settled recording thumb already stands.
        m_displayedOffset.set(trailingOffset);
    } else {
        // Start where the thumb is on screen now, so nothing jumps.
        m_displayedOffset.set(old == PanelVoiceControlPhase::Processing ? phaseOffset(old, elapsed)
                                                                        : m_displayedOffset.value(now));
        const double target = phase == PanelVoiceControlPhase::Preparing ? centreOffset : trailingOffset;
        if (m_reduceMotion) {
            m_displayedOffset.set(target);
        } else {
            // The same durations as animationTo gives without reduced motion, so the glide ends
            // together with the fades.
            const double duration = phase == PanelVoiceControlPhase::Preparing ? 0.28 : 0.36;
            m_displayedOffset.animateTo(target, Animation::curve(phaseCurve(), duration), now);
        }
    }
    m_phase = phase;
    applyOpacities(phase, now);
}

// Takes effect at once only while preparing. In the other phases it is just stored, and the next
// setPhase applies it.
void VoiceInputPersistentThumb::setCollapseOrigin(std::optional<VoiceInputCollapseOrigin> collapseOrigin,
                                                  double now) {
    if (collapseOrigin == m_collapseOrigin) {
        return;
    }
    m_collapseOrigin = collapseOrigin;
    if (m_phase == PanelVoiceControlPhase::Preparing) {
        applyOpacities(PanelVoiceControlPhase::Preparing, now);
    }
}

// Sets the targets of the spinner and the stop square. A collapse origin outranks the phase: from
// processing both vanish at once, from recording both fade out, and neither comes back while that
// origin stays set.
void VoiceInputPersistentThumb::applyOpacities(PanelVoiceControlPhase phase, double now) {
    const Animation animation = animationTo(phase, m_reduceMotion);
    if (m_collapseOrigin == VoiceInputCollapseOrigin::processing) {
        m_preparingIndicatorOpacity.set(0.0);
        m_stopIconOpacity.set(0.0);
        return;
    }
    if (m_collapseOrigin == VoiceInputCollapseOrigin::recording) {
        m_preparingIndicatorOpacity.animateTo(0.0, animation, now);
        m_stopIconOpacity.animateTo(0.0, animation, now);
        return;
    }
    switch (phase) {
    case PanelVoiceControlPhase::Preparing:
        // A plain swap without a fade: the spinner is there from the first frame of preparing.
        m_preparingIndicatorOpacity.set(1.0);
        m_stopIconOpacity.set(0.0);
        break;
    case PanelVoiceControlPhase::Recording:
        m_preparingIndicatorOpacity.animateTo(0.0, animation, now);
        m_stopIconOpacity.animateTo(1.0, animation, now);
        break;
    case PanelVoiceControlPhase::Processing:
        // The stop square is left alone here because stopOpacity computes its fade during
        // processing.
        m_preparingIndicatorOpacity.animateTo(0.0, animation, now);
        break;
    }
}

// With motion, processing never comes to rest. With reduced motion the thumb stands still, so
// frames are needed only until the stop square has faded.
bool VoiceInputPersistentThumb::isAnimating(double now) const {
    if (m_phase == PanelVoiceControlPhase::Processing) {
        return !m_reduceMotion || processingElapsed(now) < stopFadeDuration;
    }
    // A visible spinner needs frames even when no animated value is changing, as its head is
    // derived from the clock.
    const bool spinning = !m_reduceMotion && spinnerOpacity(now) > 0.0;
    return spinning || m_displayedOffset.isAnimating(now) || m_preparingIndicatorOpacity.isAnimating(now) ||
           m_stopIconOpacity.isAnimating(now);
}

// Used for painting as well as for clicks and tooltips, so the sensitive area follows the moving
// thumb.
QRectF VoiceInputPersistentThumb::circleRect(QPointF frameTopLeft, double now) const {
    return QRectF(frameTopLeft.x() + offset(now), frameTopLeft.y(), circleSide, circleSide);
}

void VoiceInputPersistentThumb::paint(QPainter& painter, QPointF frameTopLeft, const PanelPalette& palette,
                                      double now) const {
    const QRectF circle = circleRect(frameTopLeft, now);
    const QPainterPath shape = glass::capsule(circle);
    glass::paintShadow(painter, shape, palette.glassShadowColor, 1.5, QPointF(0, 0.375));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.glassSolidFill);
    painter.drawPath(shape);
    painter.restore();

    const double spinner = spinnerOpacity(now);
    // Practically invisible parts are skipped, which also saves their painting cost.
    if (spinner > 0.001) {
        QColor color = palette.secondaryLabel;
        color.setAlphaF(color.alphaF() * spinner);
        paintSpinner(painter, circle.center(), color, now, m_reduceMotion);
    }
    const double stop = stopOpacity(now);
    if (stop > 0.001) {
        QColor red = palette.systemRed;
        red.setAlphaF(0.78 * stop);
        const QRectF square(circle.center().x() - stopSide / 2, circle.center().y() - stopSide / 2, stopSide,
                            stopSide);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(red);
        painter.drawPath(glass::continuousRoundedRect(square, stopCornerRadius));
        painter.restore();
    }
}

// The order of the tests settles conflicting flags: collapsing beats processing, and processing
// beats recording. Recording while still preparing counts as preparing, as does having no flag
// set.
PanelVoiceControlPhase VoiceInputControlBar::controlPhase(const VoiceControlBarInputs& inputs) {
    if (inputs.isCollapsingToPreparing) {
        return PanelVoiceControlPhase::Preparing;
    }
    if (inputs.isProcessing) {
        return PanelVoiceControlPhase::Processing;
    }
    if (inputs.isRecording && !inputs.isPreparing) {
        return PanelVoiceControlPhase::Recording;
    }
    return PanelVoiceControlPhase::Preparing;
}

// The thumb is built from m_inputs because the parameter has already been moved from; m_inputs
// must therefore stay declared before m_thumb.
VoiceInputControlBar::VoiceInputControlBar(LookAndFeel& look, VoiceControlBarInputs inputs,
                                           std::function<void()> onStop, QWidget* parent)
    : PaintedWidget(look, parent), m_inputs(std::move(inputs)), m_onStop(std::move(onStop)),
      m_thumb(controlPhase(m_inputs), m_inputs.collapseOrigin, look.reduceMotion(), look.now()) {
    setFixedSize(barWidth, barHeight);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    // The voice capsule is never the active window; Qt shows tooltips only in active ones.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    enterPhase(m_thumb.phase(), now(), false);
}

// Starts the bar's own fades for a phase the thumb has already taken. The meter shows only in
// recording and shrinks to 0.84 otherwise, unless motion is reduced; the label shows only in
// processing.
void VoiceInputControlBar::enterPhase(PanelVoiceControlPhase phase, double time, bool animated) {
    const Animation animation =
        animated ? VoiceInputPersistentThumb::animationTo(phase, reduceMotion()) : Animation::none();
    const bool recording = phase == PanelVoiceControlPhase::Recording;
    m_meterOpacity.animateTo(recording ? 1.0 : 0.0, animation, time);
    m_meterScale.animateTo(recording || reduceMotion() ? 1.0 : 0.84, animation, time);
    m_labelOpacity.animateTo(phase == PanelVoiceControlPhase::Processing ? 1.0 : 0.0,
                             animated ? Animation::easeInOut(0.16) : Animation::none(), time);
    const QString stopText = L(QStringLiteral("voice_input.action.stop_recording"));
    // The accessible name is empty while preparing, when there is neither a recording to stop nor
    // processing to announce.
    setAccessibleName(recording ? stopText
                                : (phase == PanelVoiceControlPhase::Processing
                                       ? L(QStringLiteral("keyboard.voice_input.processing"))
                                       : QString()));
}

void VoiceInputControlBar::setInputs(const VoiceControlBarInputs& inputs) {
    const double time = now();
    m_inputs = inputs;
    // The origin first: a collapse and its origin usually arrive together.
    m_thumb.setCollapseOrigin(inputs.collapseOrigin, time);
    const PanelVoiceControlPhase phase = controlPhase(inputs);
    // Most updates leave the phase as it is; starting the fades again each time would keep them
    // from settling.
    if (phase != m_thumb.phase()) {
        m_thumb.setPhase(phase, time);
        enterPhase(phase, time, true);
    }
    startFrames();
    update();
}

// Only stores the level. It is smoothed at the next paint, and outside recording it is not used at
// all.
void VoiceInputControlBar::setAudioLevel(double level) {
    m_inputs.audioLevel = level;
    startFrames();
}

QRectF VoiceInputControlBar::thumbCircleRect() const {
    return m_thumb.circleRect(QPointF(frameLeft, frameTop), now());
}

void VoiceInputControlBar::paintEvent(QPaintEvent*) {
    const double time = now();
    const auto& palette = panelPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // 1. The level meter, scaled about its centre and faded with the phase.
    const bool meterActive = phase() == PanelVoiceControlPhase::Recording;
    // Stepped on every paint, even with the meter hidden. Outside recording it is fed 0, so the
    // bars sink smoothly and a later recording does not start from an old level.
    const double smoothed = m_follower.step(meterActive ? m_inputs.audioLevel : 0.0, time);
    const double meterAlpha = meterOpacity(time);
    if (meterAlpha > 0.001) {
        painter.save();
        painter.setOpacity(meterAlpha);
        const qreal scale = meterScale(time);
        // Moving the centre to the origin and back makes the scaling keep the meter's middle in
        // place.
        painter.translate(meterRect.center());
        painter.scale(scale, scale);
        painter.translate(-meterRect.center());
        VoiceInputWaveform::paintBars(painter, meterRect, time, smoothed, meterActive, palette.primaryLabel,
                                      0.75);
        painter.restore();
    }

    // 2. The processing label, under the thumb.
    const double labelAlpha = labelOpacity(time);
    if (labelAlpha > 0.001) {
        painter.save();
        painter.setOpacity(labelAlpha);
        painter.setFont(panelFont(10.5, QFont::Medium));
        painter.setPen(palette.secondaryLabel);
        painter.drawText(QRectF(6, 6, barWidth - 12, barHeight - 12), Qt::AlignCenter | Qt::TextSingleLine,
                         L(QStringLiteral("keyboard.voice_input.processing")));
        painter.restore();
    }

    // 3. The thumb on top.
    m_thumb.paint(painter, QPointF(frameLeft, frameTop), palette, time);
}

void VoiceInputControlBar::mousePressEvent(QMouseEvent* event) {
    m_pressedOnThumb = event->button() == Qt::LeftButton && m_thumb.acceptsClicks() &&
                       thumbCircleRect().contains(event->position());
    // Anything but the stop button belongs to the panel behind the bar (its drag, for one).
    if (!m_pressedOnThumb) {
        event->ignore();
        return;
    }
    event->accept();
}

// A click counts only if the thumb is under the pointer at release too, measured where the thumb
// is by then, and the phase still accepts clicks.
void VoiceInputControlBar::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressedOnThumb) {
        event->ignore();
        return;
    }
    const bool click = event->button() == Qt::LeftButton && m_thumb.acceptsClicks() &&
                       thumbCircleRect().contains(event->position());
    // Cleared before the callback, which may change this bar's inputs; the callback comes last so
    // that nothing here depends on the state it leaves.
    m_pressedOnThumb = false;
    event->accept();
    if (click && m_onStop) {
        m_onStop();
    }
}

bool VoiceInputControlBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (thumbCircleRect().contains(help->pos())) {
            // The rectangle makes Qt hide the tooltip when the pointer leaves the thumb's area as
            // it was when the tooltip appeared.
            QToolTip::showText(help->globalPos(),
                               plainToolTip(L(QStringLiteral("voice_input.action.stop_recording"))), this,
                               thumbCircleRect().toAlignedRect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return PaintedWidget::event(event);
}

// Recording always needs frames for the live meter. Afterwards the smoothed level keeps them
// coming until it is practically 0, or the meter would freeze partway down.
bool VoiceInputControlBar::isAnimating(double time) const {
    return m_thumb.isAnimating(time) || m_meterOpacity.isAnimating(time) || m_meterScale.isAnimating(time) ||
           m_labelOpacity.isAnimating(time) || phase() == PanelVoiceControlPhase::Recording ||
           m_follower.current() > 1e-4;
}

// The thumb holds its own copy of the setting, so it has to be told. The meter's resting scale is
// set without animation; in recording the scale is 1 or heading there under either setting and is
// left alone.
void VoiceInputControlBar::appearanceDidChange() {
    m_thumb.setReduceMotion(reduceMotion());
    // The meter never shrinks with reduce motion.
    if (phase() != PanelVoiceControlPhase::Recording) {
        m_meterScale.set(reduceMotion() ? 1.0 : 0.84);
    }
}

} // namespace quorvane
