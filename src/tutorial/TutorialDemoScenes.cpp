/*
 * Paints the tutorial's demonstrations, from a key press to a voice panel, as widgets that redraw
 * themselves while something in them moves. The shared view turns loop events into drawn state:
 * the loop reports a phase index, enterPhase moves or jumps the state there, and each paint
 * samples that state once and hands it to the scene's paintState. Scenes keep no timing of their
 * own; they centre a prop in the view and place the pointer relative to the prop's top-left
 * corner. Props held as members are built from m_inputs, because the constructor's inputs argument
 * has been moved from by then. The dictation card stands apart: it has no phases, and one optional
 * start time drives its ring and bars.
 */
#include "tutorial/TutorialDemoScenes.h"

#include "core/Localization.h"
#include "onboarding/OnboardingKeycaps.h"
#include "ui/GlassPainter.h"
#include "ui/PanelFont.h"

#include <QPaintEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quorvane {

// --- The shared view ------------------------------------------------------------------------

TutorialDemoSceneView::TutorialDemoSceneView(LookAndFeel& look, std::vector<double> holds, QWidget* parent)
    : PaintedWidget(look, parent),
      m_loop(look.ticker(), std::move(holds), [this](std::size_t index) { phaseEntered(index); }),
      m_colors(DemoPropColors::from(look)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // The motion setting goes in before the index is read, because it decides which phase the loop
    // shows. The derived constructor then uses m_shownIndex to jump its state; enterPhase cannot
    // be called from here, as it is still pure virtual at this point.
    m_loop.setAnimated(!look.reduceMotion());
    m_shownIndex = m_loop.shownIndex();
}

TutorialDemoSceneView::~TutorialDemoSceneView() = default;

QSize TutorialDemoSceneView::sizeHint() const {
    return {336, static_cast<int>(DemoSceneFrames::illustrationHeight)};
}

// The loop calls this as it moves on. It is the one path that animates into a phase; showing,
// freezing and showPhase all jump instead.
void TutorialDemoSceneView::phaseEntered(std::size_t index) {
    m_shownIndex = index;
    enterPhase(index, true);
    startFrames();
    update();
}

void TutorialDemoSceneView::showPhase(std::size_t index) {
    // Stopping the loop first keeps a later phase change from replacing the picture chosen here.
    m_loop.setOnScreen(false);
    // An index past the end gives the last phase: with 4 phases, 9 becomes 3. The phase table must
    // not be empty, since count() - 1 is unsigned and would wrap.
    m_shownIndex = std::min(index, m_loop.count() - 1);
    enterPhase(m_shownIndex, false);
    update();
}

void TutorialDemoSceneView::showEvent(QShowEvent* event) {
    PaintedWidget::showEvent(event);
    // A scene coming on screen starts at its first phase, shown at once.
    m_loop.setOnScreen(true);
    m_shownIndex = m_loop.shownIndex();
    // Jumping drops whatever values the state still held from before the view was hidden, so no
    // leftover motion plays on return.
    enterPhase(m_shownIndex, false);
    startFrames();
}

void TutorialDemoSceneView::hideEvent(QHideEvent* event) {
    m_loop.setOnScreen(false);
    PaintedWidget::hideEvent(event);
}

// Decides whether frames keep coming. The tests go from the state's own animations, to controls
// that never rest, to a short tail after each phase change.
bool TutorialDemoSceneView::isAnimating(double time) const {
    if (stateIsAnimating(time)) {
        return true;
    }
    if (movesContinuously() && m_loop.isAnimated() && m_loop.isOnScreen()) {
        return true;
    }
    // The real controls inside run short animations of their own after a phase change (a
    // thumb growing, a language name sliding in): keep painting a little longer.
    return m_loop.isAnimated() && m_loop.isOnScreen() && time - m_loop.enteredAt() < 0.8;
}

void TutorialDemoSceneView::appearanceDidChange() {
    m_colors = DemoPropColors::from(look());
    // Taken before setAnimated so that a real switch of the motion setting can be told from a mere
    // colour change, which must not disturb the running phase.
    const bool wasAnimated = m_loop.isAnimated();
    m_loop.setAnimated(!reduceMotion());
    if (wasAnimated != m_loop.isAnimated()) {
        // Reduce motion freezes the picture on the final phase at once; turned off again, the
        // loop resumes where it stood.
        m_shownIndex = m_loop.shownIndex();
        enterPhase(m_shownIndex, false);
        startFrames();
    }
}

void TutorialDemoSceneView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The time is read once per paint, so all parts of the picture show the same moment.
    paintScene(painter, now());
}

namespace {

// Fades whatever `paint` draws out over 12 points at the left and right edges of `area`.
void paintWithFadedEdges(QPainter& painter, const QRectF& area, const std::function<void(QPainter&)>& paint) {
    // The layer is made in device pixels, so the content stays as sharp as if it were painted
    // directly on a high-density screen.
    const qreal scale = std::max<qreal>(1.0, glass::deviceScale(painter));
    // At least one pixel each way, because a painter cannot open on an empty image.
    QImage layer((area.size() * scale).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is drawn; an image should not be read
        // while a painter is still active on it.
        QPainter inner(&layer);
        inner.setRenderHint(QPainter::Antialiasing);
        // Lets `paint` use the same coordinates as the outer painter, wherever `area` lies.
        inner.translate(-area.topLeft());
        paint(inner);
        // The mask is laid out from the layer's own corner, so the shift above has to go first.
        inner.resetTransform();
        // Keeps what is already painted and multiplies it by the mask's alpha; the mask's black is
        // never seen.
        inner.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        const double w = area.width();
        QLinearGradient mask(0, 0, w, 0);
        // At a width of 336 the ramp ends at 12 / 336, about 0.036. At 24 or less the two ramps
        // meet in the middle, which also avoids dividing by zero and keeps the stops in order.
        const double edge = w > 24 ? 12 / w : 0.5;
        mask.setColorAt(0, Qt::transparent);
        mask.setColorAt(edge, Qt::black);
        mask.setColorAt(1 - edge, Qt::black);
        mask.setColorAt(1, Qt::transparent);
        inner.fillRect(QRectF(QPointF(0, 0), area.size()), mask);
    }
    painter.drawImage(area, layer);
}

// Content larger than the area gets a negative offset and overhangs equally on both sides.
QPointF centredOrigin(const QRectF& area, QSizeF size) {
    return {area.left() + (area.width() - size.width()) / 2,
            area.top() + (area.height() - size.height()) / 2};
}

// Scales about `anchor` by 1 + 0.8 · zoom and moves by `shift` · zoom: at full zoom the
// anchor lands at anchor + shift.
void applyZoom(QPainter& painter, QPointF anchor, QPointF shift, double zoom) {
    // Painter transforms apply to points in reverse order: the anchor goes to zero, is scaled,
    // then moves to its new place. At zoom 1 a point 10 right of the anchor ends 18 right of it;
    // at zoom 0 nothing changes.
    const double scale = 1 + 0.8 * zoom;
    painter.translate(anchor + shift * zoom);
    painter.scale(scale, scale);
    painter.translate(-anchor);
}

} // namespace

// --- Shortcut -------------------------------------------------------------------------------

ShortcutDemoSceneView::ShortcutDemoSceneView(LookAndFeel& look, DemoPropInputs inputs, QString keys,
                                             QWidget* parent)
    : DemoSceneViewFor(look, std::move(inputs), parent),
      m_keycaps(std::make_unique<OnboardingKeycaps>(look, std::move(keys), false, true)) {
    // paintState centres the keycaps by their current size, so they need their preferred size
    // before the first paint.
    m_keycaps->resize(m_keycaps->sizeHint());
}

// Defined here, where OnboardingKeycaps is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
ShortcutDemoSceneView::~ShortcutDemoSceneView() = default;

const QString& ShortcutDemoSceneView::keys() const {
    return m_keycaps->text();
}

void ShortcutDemoSceneView::paintState(QPainter& painter, const State& state, double) {
    // The keycaps know just pressed or not, so the number switches them as it passes halfway;
    // exactly 0.5 still counts as released.
    m_keycaps->setPressed(state.pressed > 0.5);
    const QSizeF size = m_keycaps->size();
    const QPointF origin = centredOrigin(QRectF(rect()), size) + QPointF(0, state.drop);
    renderDemoWidget(painter, *m_keycaps, origin);
}

// --- Select ---------------------------------------------------------------------------------

SelectDemoSceneView::SelectDemoSceneView(LookAndFeel& look, DemoPropInputs inputs, QWidget* parent)
    : DemoSceneViewFor(look, std::move(inputs), parent) {}

void SelectDemoSceneView::paintState(QPainter& painter, const State& state, double) {
    const DemoSelectionLines lines{SelectDemoScene::firstLineWidth, SelectDemoScene::secondLineWidth,
                                   SelectDemoScene::rowHeight, SelectDemoScene::rowSpacing};
    lines.paint(painter, centredOrigin(QRectF(rect()), lines.size()), state.progress, state.cursorOpacity,
                colors());
}

// --- Slider ---------------------------------------------------------------------------------

SliderDemoSceneView::SliderDemoSceneView(LookAndFeel& look, DemoPropInputs inputs, QWidget* parent)
    : DemoSceneViewFor(look, std::move(inputs), parent),
      m_sliders(look, m_inputs, DemoSliderGeometry::scale, DemoSliderGeometry::gridWidth) {}

void SliderDemoSceneView::paintState(QPainter& painter, const State& state, double) {
    const QPointF origin =
        centredOrigin(QRectF(rect()), QSizeF(DemoSliderGeometry::gridWidth, m_sliders.height()));
    // Only the tone follows the state; the other sliders stay at the defaults of
    // DemoSliderPositions.
    DemoSliderPositions positions;
    positions.tone = state.toneValue;
    if (state.isDragging) {
        positions.held = RewriteSliderDimension::tone;
    }
    m_sliders.paint(painter, origin, positions);
    // Painted last so that the pointer lies over the sliders, and offset from the same origin so
    // that it stays on the control it drags.
    paintDemoPointer(painter, origin + QPointF(state.pointerX, state.pointerY), state.pointerPressed,
                     state.pointerOpacity);
}

// --- Apply ----------------------------------------------------------------------------------

ApplyDemoSceneView::ApplyDemoSceneView(LookAndFeel& look, DemoPropInputs inputs, PanelActionID action,
                                       QWidget* parent)
    : DemoSceneViewFor(look, std::move(inputs), parent), m_action(action) {}

void ApplyDemoSceneView::paintState(QPainter& painter, const State& state, double) {
    const QPointF origin =
        centredOrigin(QRectF(rect()), QSizeF(DemoActionButton::width, DemoActionButton::height));
    DemoActionButton::paint(painter, origin, m_action, state.buttonPressed, colors());
    if (state.ringOpacity > 0.001) {
        painter.save();
        QColor ring = colors().accent;
        // setAlphaF expects 0 to 1, and a spring can carry an animated value past its target.
        ring.setAlphaF(std::clamp(state.ringOpacity, 0.0, 1.0));
        painter.setBrush(Qt::NoBrush);
        // The whole ring scales, its line too.
        painter.translate(origin + QPointF(ApplyDemoScene::ringX, ApplyDemoScene::ringY));
        painter.scale(state.ringScale, state.ringScale);
        painter.setPen(QPen(ring, 2));
        // The ellipse is centred on zero, so the scale grows it evenly around the ring's centre.
        // At a scale of 1.5 the 2-point line is drawn 3 points wide.
        const double r = ApplyDemoScene::ringDiameter / 2;
        painter.drawEllipse(QRectF(-r, -r, 2 * r, 2 * r));
        painter.restore();
    }
    paintDemoPointer(painter, origin + QPointF(state.pointerX, state.pointerY), state.pointerPressed,
                     state.pointerOpacity, 1.25);
}

// --- Language -------------------------------------------------------------------------------

LanguageDemoSceneView::LanguageDemoSceneView(LookAndFeel& look, DemoPropInputs inputs, QWidget* parent)
    : DemoSceneViewFor(look, std::move(inputs), parent), m_row(look, m_inputs) {}

void LanguageDemoSceneView::paintState(QPainter& painter, const State& state, double) {
    const QRectF area(rect());
    const QPointF origin =
        centredOrigin(area, QSizeF(LanguageDemoScene::rowWidth, LanguageDemoScene::rowHeight));
    const QString language = state.showsTarget ? m_inputs.scene.targetLanguageID : QString();
    paintWithFadedEdges(painter, area, [&](QPainter& p) {
        p.save();
        // Zoomed on the picker: the centre of a 36 x 30 box at the row's leading edge comes to
        // the middle of the row.
        applyZoom(p, origin + QPointF(18, 15), QPointF(114, 0), state.zoom);
        m_row.paint(p, origin, language, std::nullopt);
        p.restore();
        // Painted after the restore, so the pointer keeps its size and its coordinates are those
        // of the unzoomed view. It is still inside the layer and fades at the edges with the row.
        paintDemoPointer(p, origin + QPointF(state.pointerX, state.pointerY), state.pointerPressed,
                         state.pointerOpacity);
    });
}

// --- Voice expand ---------------------------------------------------------------------------

VoiceExpandDemoSceneView::VoiceExpandDemoSceneView(LookAndFeel& look, DemoPropInputs inputs, QWidget* parent)
    : DemoSceneViewFor(look, std::move(inputs), parent), m_panel(look, m_inputs) {}

void VoiceExpandDemoSceneView::paintState(QPainter& painter, const State& state, double) {
    // The centred box has a fixed size whatever the expansion, so the origin stands still while
    // the panel opens.
    const QPointF origin = centredOrigin(
        QRectF(rect()), QSizeF(DemoSceneFrames::voicePanelWidth, DemoSceneFrames::voicePanelHeight));
    DemoSliderPositions positions;
    positions.tone = state.toneValue;
    positions.structure = state.structureValue;
    positions.held = state.heldSlider;
    m_panel.paint(painter, origin, state.expansion, false, positions, QString(), colors());
    paintDemoPointer(painter, origin + QPointF(state.pointerX, state.pointerY), state.pointerPressed,
                     state.pointerOpacity);
}

// --- Voice translate ------------------------------------------------------------------------

VoiceTranslateDemoSceneView::VoiceTranslateDemoSceneView(LookAndFeel& look, DemoPropInputs inputs,
                                                         QWidget* parent)
    : DemoSceneViewFor(look, std::move(inputs), parent), m_panel(look, m_inputs) {}

void VoiceTranslateDemoSceneView::paintState(QPainter& painter, const State& state, double) {
    const QRectF area(rect());
    const QPointF origin =
        centredOrigin(area, QSizeF(DemoSceneFrames::voicePanelWidth, DemoSceneFrames::voicePanelHeight));
    const QString language = state.showsTarget ? m_inputs.scene.targetLanguageID : QString();
    paintWithFadedEdges(painter, area, [&](QPainter& p) {
        p.save();
        // Zoomed on the picker at the panel's bottom-left: that point comes to the middle.
        applyZoom(p, origin + QPointF(22.5, 168), QPointF(127.5, -75), state.zoom);
        m_panel.paint(p, origin, state.expansion, false, DemoSliderPositions{}, language, colors());
        p.restore();
        paintDemoPointer(p, origin + QPointF(state.pointerX, state.pointerY), state.pointerPressed,
                         state.pointerOpacity);
    });
}

// --- Dictation ------------------------------------------------------------------------------

namespace {
// Padding counts on both sides: a card 336 wide leaves 296 for the text. heightForWidth and
// paintEvent share these constants and must keep using them alike, or the measured card will not
// fit what is painted.
constexpr double cardHorizontalPadding = 20;
constexpr double cardVerticalPadding = 18;
constexpr double badgeSide = 28;
constexpr double headerSpacing = 14;
constexpr double scriptLineSpacing = 6;

// A QTextLayout can be neither copied nor moved, so it is held by pointer to let the result be
// returned.
struct ScriptLayout {
    std::unique_ptr<QTextLayout> layout;
    double height = 0;
};

// Breaks the text into lines for both measuring and painting, so equal widths give equal line
// breaks.
ScriptLayout layOutScript(const QString& text, double width) {
    ScriptLayout result;
    result.layout = std::make_unique<QTextLayout>(text, panelFont(16, QFont::Medium));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    result.layout->setTextOption(option);
    result.layout->beginLayout();
    double y = 0;
    bool first = true;
    while (true) {
        QTextLine line = result.layout->createLine();
        if (!line.isValid()) {
            break;
        }
        // Keeps the width positive when the view is narrower than its padding.
        line.setLineWidth(std::max(1.0, width));
        if (!first) {
            y += scriptLineSpacing;
        }
        first = false;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    result.layout->endLayout();
    result.height = y;
    return result;
}
} // namespace

// m_script is looked up through m_scriptKey, because the argument has been moved from. This relies
// on m_scriptKey being declared before m_script in the class.
DictationDemoSceneView::DictationDemoSceneView(LookAndFeel& look, QString scriptKey, QWidget* parent)
    : PaintedWidget(look, parent), m_scriptKey(std::move(scriptKey)), m_script(L(m_scriptKey)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Tells layouts that the height depends on the width, as the script wraps to more lines in a
    // narrower card.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize DictationDemoSceneView::sizeHint() const {
    return {336, heightForWidth(336)};
}

int DictationDemoSceneView::heightForWidth(int width) const {
    const double textWidth = width - 2 * cardHorizontalPadding;
    const double height =
        2 * cardVerticalPadding + badgeSide + headerSpacing + layOutScript(m_script, textWidth).height;
    // Rounded up so that the last line is not cut: a script 61.3 high gives 36 + 28 + 14 + 61.3 =
    // 139.3, so 140.
    return static_cast<int>(std::ceil(height));
}

// The card takes the full width and no more height than it needs. A 140-high card in a view 200
// high starts at 30; in a shorter view it shrinks to the view's height.
QRectF DictationDemoSceneView::cardRect() const {
    const double h = std::min<double>(height(), heightForWidth(width()));
    return {0, (height() - h) / 2, static_cast<double>(width()), h};
}

std::pair<double, double> DictationDemoSceneView::ring(double time) const {
    if (!m_pulseStartedAt) {
        return {1.0, 0.35};
    }
    const double elapsed = std::max(0.0, time - *m_pulseStartedAt);
    // Position within the current pulse, from 0 up to 1. With a start at 10.0 and a time of 12.1,
    // 2.1 s have passed, 0.7 s of them in the second pulse, giving 0.5.
    const double within = std::fmod(elapsed, pulseDuration) / pulseDuration;
    const double f = TimingCurve::easeOut().value(within);
    // As f goes from 0 to 1 the ring grows from 1.0 to 1.6 and its opacity falls from 0.35 to 0,
    // so it has faded out when the next pulse starts small again.
    return {1.0 + 0.6 * f, 0.35 * (1 - f)};
}

void DictationDemoSceneView::showEvent(QShowEvent* event) {
    PaintedWidget::showEvent(event);
    if (!reduceMotion()) {
        m_pulseStartedAt = now();
        startFrames();
    }
}

void DictationDemoSceneView::hideEvent(QHideEvent* event) {
    // Clearing the start time also ends the frames, since isAnimating looks at nothing else.
    m_pulseStartedAt.reset();
    PaintedWidget::hideEvent(event);
}

bool DictationDemoSceneView::isAnimating(double) const {
    return m_pulseStartedAt.has_value();
}

void DictationDemoSceneView::appearanceDidChange() {
    if (reduceMotion()) {
        m_pulseStartedAt.reset();
    } else if (!m_pulseStartedAt && isVisible()) {
        m_pulseStartedAt = now();
        startFrames();
    }
    update();
}

void DictationDemoSceneView::paintEvent(QPaintEvent*) {
    const double time = now();
    const DemoPropColors colors = DemoPropColors::from(look());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    const QPainterPath shape = glass::continuousRoundedRect(card, 16);
    glass::paintShadow(painter, shape, QColor(0, 0, 0, 13), 9, QPointF(0, 6));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.surface);
    painter.drawPath(shape);

    // Header: badge, title, listening bars at the trailing edge.
    const QRectF content = card.adjusted(cardHorizontalPadding, cardVerticalPadding, -cardHorizontalPadding,
                                         -cardVerticalPadding);
    const QRectF badge(content.left(), content.top(), badgeSide, badgeSide);
    const auto [ringScale, ringOpacity] = ring(time);
    // Scaling about the badge's centre is confined to the ring; the disc and symbol that follow
    // keep their size.
    painter.save();
    painter.translate(badge.center());
    painter.scale(ringScale, ringScale);
    QColor ringColor = colors.accent;
    ringColor.setAlphaF(ringOpacity);
    painter.setPen(QPen(ringColor, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(-badgeSide / 2, -badgeSide / 2, badgeSide, badgeSide));
    painter.restore();
    QColor disc = colors.accent;
    disc.setAlphaF(0.12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(badge);
    const double symbolSide = SymbolImages::boxSideForFontSize(12);
    look().symbols().paint(
        painter, QStringLiteral("mic.fill"),
        QRectF(badge.center() - QPointF(symbolSide / 2, symbolSide / 2), QSizeF(symbolSide, symbolSide)),
        colors.accent);

    const QSizeF bars = DemoListeningBars::size();
    // The bars take the same flag as the ring, so both move or rest together.
    DemoListeningBars::paint(painter, QPointF(content.right() - bars.width() / 2, badge.center().y()), time,
                             m_pulseStartedAt.has_value(), colors);
    // Leaves 10 points on either side of the title. With content from 20 to 316, the badge ending
    // at 48 and bars 20 wide, it runs from 58 to 286.
    const QRectF title(badge.right() + 10, badge.top(),
                       content.right() - bars.width() - 10 - badge.right() - 10, badgeSide);
    painter.setPen(colors.secondaryText);
    // Set before the title is drawn, because fontMetrics() below measures the elision with the
    // painter's current font.
    painter.setFont(panelFont(13, QFont::DemiBold));
    painter.drawText(
        title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        painter.fontMetrics().elidedText(L(QStringLiteral("onboarding.tutorial.v2.task2.voiceScript.title")),
                                         Qt::ElideRight, static_cast<int>(title.width())));

    // content.width() is the view's width less both paddings, the same width heightForWidth
    // measures with, so the lines break as they were measured.
    const ScriptLayout script = layOutScript(m_script, content.width());
    painter.setPen(colors.ink);
    script.layout->draw(&painter, QPointF(content.left(), badge.bottom() + headerSpacing));
}

} // namespace quorvane
