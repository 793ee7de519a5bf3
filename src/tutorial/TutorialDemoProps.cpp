/*
 * Draws the pieces of the tutorial's demonstrations: pointer, selection lines, listening bars,
 * button, capsule, and mock panels built round real panel controls that are rendered into a
 * painter. Progress, press and slider positions come in with each paint call, so the caller drives
 * the movement. Props that own controls first push this state into them and then paint them
 * through a DemoControlPicture, which draws live while its key changes and from an image once it
 * has settled; the voice bar alone is rendered directly. The mini voice panel combines the slider
 * grid, the capsule surface and three controls.
 */
#include "tutorial/TutorialDemoProps.h"

#include "core/Localization.h"
#include "onboarding/OnboardingPalette.h"
#include "panel/ui/PanelActionButtonRow.h"
#include "panel/ui/PanelButtons.h"
#include "panel/ui/PanelConfigurationGrid.h"
#include "panel/ui/VoiceInputControlBar.h"
#include "shared/AppSettings.h"
#include "textio/TranslateTarget.h"
#include "ui/GlassPainter.h"
#include "ui/PanelFont.h"

#include <QCoreApplication>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace quorvane {

// --- Inputs and colours ---------------------------------------------------------------------

DemoPropColors DemoPropColors::from(const LookAndFeel& look) {
    const OnboardingPalette& onboarding = OnboardingPalette::of(look);
    // The button colours come from the real apply button's style, so the drawn button follows any
    // change to it.
    const auto action = PanelCapsuleButtonStyle::applyButton(look.palette());
    DemoPropColors colors;
    colors.ink = onboarding.ink;
    colors.secondaryText = onboarding.secondaryText;
    colors.surface = onboarding.surface;
    colors.accent = onboarding.accent;
    colors.success = onboarding.success;
    colors.primaryActionFill = action.enabledFill;
    colors.primaryActionText = action.enabledText;
    // The capsule grey is the light capsule's; the dark controls drawn on it need the dark
    // capsule's own surface, as the real capsule has.
    colors.capsuleGrey =
        look.palette().isDark() ? look.palette().panelBackgroundSolid : QColor(227, 228, 231);
    colors.capsuleEdge = look.palette().isDark() ? look.palette().panelBorder : QColor(0, 0, 0, 15);
    return colors;
}

std::vector<PanelLanguageOption> demoLanguageOptions(const QStringList& favoriteLanguageIDs) {
    return translationTargetOptions(TranslateTarget::available(favoriteLanguageIDs));
}

// Reads the settings once; a later change to the sliders or favourite languages needs new inputs.
DemoPropInputs DemoPropInputs::from(const AppSettings& settings, QString targetLanguageID) {
    DemoPropInputs inputs;
    inputs.scene.visibleDimensions = settings.visibleRewriteSliderDimensions();
    inputs.scene.targetLanguageID = std::move(targetLanguageID);
    inputs.languageOptions = demoLanguageOptions(settings.favoriteTranslateLanguageIDs.get());
    return inputs;
}

void renderDemoWidget(QPainter& painter, QWidget& widget, QPointF origin) {
    painter.save();
    painter.translate(origin);
    // Leaving DrawWindowBackground out of the flags keeps the widget's backdrop from covering the
    // scene. The origin goes through the painter's translation because the offset argument is a
    // whole-number QPoint and would lose fractions.
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.restore();
}

void DemoControlPicture::paint(QPainter& painter, QWidget& widget, QPointF origin, const QString& inputs,
                               double now) {
    paint(painter, QRectF(origin, QSizeF(widget.size())), inputs, now,
          [&widget, origin](QPainter& picture) { renderDemoWidget(picture, widget, origin); });
}

// Paints through a cached image once the key has stayed the same for settleTime; until then it
// calls `draw` directly, so a moving control is not rasterised on each frame. The key must name
// whatever alters the look or the size, because apart from a new scale nothing else discards the
// image. The position is not part of it: a settled picture can be drawn at another origin without
// being made again.
void DemoControlPicture::paint(QPainter& painter, const QRectF& bounds, const QString& inputs, double now,
                               const std::function<void(QPainter&)>& draw) {
    if (inputs != m_inputs) {
        m_inputs = inputs;
        m_changedAt = now;
        m_image = QImage();
    }
    if (now - m_changedAt < settleTime || bounds.isEmpty()) {
        draw(painter);
        return;
    }
    const qreal deviceScale = std::max<qreal>(1.0, glass::deviceScale(painter));
    // Rounds the scale up to a power of two, so a gradual zoom remakes the image only when it
    // crosses such a step: 1.5 gives 2 and 3 gives 4. The small subtraction absorbs rounding
    // noise, so 2.0000001 still gives 2 and not 4.
    const qreal scale = std::pow(2.0, std::ceil(std::log2(deviceScale) - 1e-6));
    if (m_image.isNull() || !qFuzzyCompare(scale, m_imageScale)) {
        m_imageScale = scale;
        m_image = QImage(QSize(static_cast<int>(std::ceil(bounds.width() * scale)),
                               static_cast<int>(std::ceil(bounds.height() * scale))),
                         QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, the painter on the image works in the same logical units as the
        // scene, so `draw` needs no knowledge of the scale.
        m_image.setDevicePixelRatio(scale);
        m_image.fill(Qt::transparent);
        QPainter picture(&m_image);
        picture.setRenderHint(QPainter::Antialiasing);
        // `draw` uses scene coordinates; this moves the top-left of the bounds to the image's
        // corner.
        picture.translate(-bounds.topLeft());
        draw(picture);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The target is the image's own size over the scale, not the bounds, because the pixel size
    // was rounded up. A width of 10.3 at scale 2 takes 21 pixels and is drawn 10.5 wide; squeezing
    // it into 10.3 would blur it.
    painter.drawImage(QRectF(bounds.topLeft(), QSizeF(m_image.size()) / scale), m_image);
    painter.restore();
}

// --- Pointer and I-beam ---------------------------------------------------------------------

static QPainterPath pointerOutline() {
    QPainterPath path;
    // The tip is at the origin, so scaling after the translation in paintDemoPointer leaves the
    // tip where it points.
    path.moveTo(0, 0);
    path.lineTo(0, 16);
    path.lineTo(4, 12.4);
    path.lineTo(6.8, 18.6);
    path.lineTo(9.4, 17.5);
    path.lineTo(6.6, 11.4);
    path.lineTo(11.8, 11.4);
    path.closeSubpath();
    return path;
}

void paintDemoPointer(QPainter& painter, QPointF tip, double pressed, double opacity, double scale) {
    if (opacity <= 0.001) {
        return;
    }
    static const QPainterPath outline = pointerOutline();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * std::clamp(opacity, 0.0, 1.0));
    painter.translate(tip);
    // A full press shrinks the pointer to 85 %; with a scale of 2 that makes 1.7.
    const double pressScale = 1.0 - 0.15 * std::clamp(pressed, 0.0, 1.0);
    painter.scale(scale * pressScale, scale * pressScale);
    QPainterPathStroker stroker;
    stroker.setWidth(2.4);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // The stroke is centred on the outline, so 1.2 of its 2.4 width lies outside. Joined with the
    // outline it forms one white shape that also casts the shadow, with the black arrow drawn on
    // top.
    const QPainterPath halo = stroker.createStroke(outline).united(outline);
    glass::paintShadow(painter, halo, QColor(0, 0, 0, 51), 1.5, QPointF(0, 1));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(halo);
    painter.setBrush(Qt::black);
    painter.drawPath(outline);
    painter.restore();
}

void paintDemoIBeam(QPainter& painter, QPointF topCentre, double height, const QColor& ink) {
    // Two serifs of 1.6 and the stem add up to the height: 20 leaves a stem of 16.8. The stem is
    // at least 1, so heights below 4.2 are drawn 4.2 tall.
    const double stem = std::max(1.0, height - 3.2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    const double x = topCentre.x();
    double y = topCentre.y();
    painter.drawPath(glass::capsule(QRectF(x - 3.5, y, 7, 1.6)));
    y += 1.6;
    painter.drawRect(QRectF(x - 0.8, y, 1.6, stem));
    y += stem;
    painter.drawPath(glass::capsule(QRectF(x - 3.5, y, 7, 1.6)));
    painter.restore();
}

// --- Selection lines ------------------------------------------------------------------------

QSizeF DemoSelectionLines::size() const {
    // The 28 is an inset of 14 on each side; paint starts the rows at the left one.
    return {std::max(firstLineWidth, secondLineWidth) + 28, 2 * rowHeight + rowSpacing};
}

// Gives the selected width of each row as a drag from the start of the first line to the end of
// the second would. In the first half the selection ends at the cursor's x; from the middle on,
// the first row is whole and the second reaches the cursor. With lines of 200 and 120, progress
// 0.25 gives 30 and 0, and 0.5 gives 200 and 60.
std::pair<double, double> DemoSelectionLines::selectedWidths(double progress) const {
    const double p = std::clamp(progress, 0.0, 1.0);
    if (p < 0.5) {
        return {p * secondLineWidth, 0.0};
    }
    return {firstLineWidth, p * secondLineWidth};
}

// Top-left corner of the cursor's 7 by 20 box, measured from the start of the rows and not from
// the prop's origin. The x before the 3.5 is the same product as in selectedWidths, so the cursor
// stays on the selection's edge; change both together.
QPointF DemoSelectionLines::cursorOffset(double progress) const {
    const double p = std::clamp(progress, 0.0, 1.0);
    return {p * secondLineWidth - 3.5, p * (rowHeight + rowSpacing) + (rowHeight - 20) / 2};
}

void DemoSelectionLines::paint(QPainter& painter, QPointF origin, double progress, double cursorOpacity,
                               const DemoPropColors& colors) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF rows = origin + QPointF(14, 0);
    const auto [firstSelected, secondSelected] = selectedWidths(progress);
    const double widths[] = {firstLineWidth, secondLineWidth};
    const double selected[] = {firstSelected, secondSelected};
    QColor line = colors.ink;
    line.setAlphaF(0.16);
    QColor highlight = colors.accent;
    highlight.setAlphaF(0.18);
    QColor selectedLine = colors.accent;
    selectedLine.setAlphaF(0.75);
    for (int row = 0; row < 2; ++row) {
        const double w = widths[row];
        const QPointF top = rows + QPointF(0, row * (rowHeight + rowSpacing));
        const double lineTop = top.y() + (rowHeight - 10) / 2;
        painter.setBrush(line);
        painter.drawPath(glass::capsule(QRectF(top.x(), lineTop, w, 10)));
        // Also keeps a line of zero width out of the division below.
        if (selected[row] <= 0 || w <= 0) {
            continue;
        }
        // The selection overhangs the line by 6 points on each side and is uncovered from the
        // line's start.
        const QRectF selection(top.x() - 6, top.y(), w + 12, rowHeight);
        // The share of the line is applied to the wider selection: 60 of a 120 line reveals 66 of
        // 132, which, less the overhang of 6, ends exactly at 60. The cap covers a first row
        // shorter than the cursor's x.
        const double revealed = selection.width() * std::min(1.0, selected[row] / w);
        painter.save();
        // Clipping the full shape, rather than drawing a narrower one, keeps the rounded corners
        // in place while the selection grows.
        painter.setClipRect(QRectF(selection.left(), selection.top(), revealed, selection.height()),
                            Qt::IntersectClip);
        painter.setBrush(highlight);
        painter.drawPath(glass::continuousRoundedRect(selection, 4));
        painter.setBrush(selectedLine);
        painter.drawPath(glass::capsule(QRectF(top.x(), lineTop, w, 10)));
        painter.restore();
    }
    if (cursorOpacity > 0.001) {
        painter.setOpacity(painter.opacity() * std::clamp(cursorOpacity, 0.0, 1.0));
        const QPointF offset = cursorOffset(progress);
        // The offset gives the box's left edge but the cursor is placed by its centre, so the 3.5
        // is added back.
        paintDemoIBeam(painter, rows + offset + QPointF(3.5, 0), 20, colors.ink);
    }
    painter.restore();
}

// --- Listening bars -------------------------------------------------------------------------

double DemoListeningBars::barHeight(int bar, double t, bool animated) {
    if (!animated) {
        return 8;
    }
    // The sine is brought to 0 ... 1, so heights run from 5 to 16, the height size() reports. The
    // 1.3 per bar shifts each bar's phase, which makes the wave travel; at t = 0 bar 0 is 10.5
    // high.
    return 5 + 11 * (std::sin(1.3 * bar + 6 * t) + 1) / 2;
}

QSizeF DemoListeningBars::size() {
    // Bars of 3 with gaps of 3, so five would take 27. The step of 6 in paint is the same sum.
    return {count * 3.0 + (count - 1) * 3.0, 16};
}

void DemoListeningBars::paint(QPainter& painter, QPointF centre, double t, bool animated,
                              const DemoPropColors& colors) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = colors.accent;
    fill.setAlphaF(0.75);
    painter.setBrush(fill);
    double x = centre.x() - size().width() / 2;
    for (int i = 0; i < count; ++i) {
        const double h = barHeight(i, t, animated);
        painter.drawPath(glass::capsule(QRectF(x, centre.y() - h / 2, 3, h)));
        x += 6;
    }
    painter.restore();
}

// --- Demo action button ---------------------------------------------------------------------

QString DemoActionButton::title(PanelActionID) {
    return L(QStringLiteral("toolbar.tab.rewrite"));
}

void DemoActionButton::paint(QPainter& painter, QPointF origin, PanelActionID action, double pressed,
                             const DemoPropColors& colors) {
    const double p = std::clamp(pressed, 0.0, 1.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(origin, QSizeF(width, height));
    const double scale = 1.0 - 0.1 * p;
    // Moves the centre to the origin, scales, and moves back, so the button shrinks about its
    // middle.
    painter.translate(frame.center());
    painter.scale(scale, scale);
    painter.translate(-frame.center());
    const QPainterPath shape = glass::capsule(frame);
    // Released: a deep soft shadow; pressed: a flat close one.
    const double shadowAlpha = 0.14 + (0.05 - 0.14) * p;
    // The shadow values run straight from released to pressed: at half a press the alpha is 0.095,
    // the radius 6 and the offset 3, with the button at 95 %.
    const double shadowRadius = 10 + (2 - 10) * p;
    const double shadowOffset = 5 + (1 - 5) * p;
    QColor shadow(0, 0, 0);
    shadow.setAlphaF(shadowAlpha);
    glass::paintShadow(painter, shape, shadow, shadowRadius, QPointF(0, shadowOffset));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.primaryActionFill);
    painter.drawPath(shape);
    if (p > 0) {
        QColor dim(0, 0, 0);
        dim.setAlphaF(0.14 * p);
        painter.setBrush(dim);
        painter.drawPath(shape);
    }
    painter.setPen(colors.primaryActionText);
    painter.setFont(panelFont(16, QFont::DemiBold));
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, title(action));
    painter.restore();
}

// --- Capsule surface ------------------------------------------------------------------------

static void paintCapsuleBody(QPainter& painter, const QRectF& rect, double radius,
                             const DemoPropColors& colors) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Shadow and fill are kept together, apart from content and edge, so that they can be cached
    // as one picture.
    glass::paintShadow(painter, glass::continuousRoundedRect(rect, radius), QColor(0, 0, 0, 31), 12,
                       QPointF(0, 5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.capsuleGrey);
    painter.drawPath(glass::continuousRoundedRect(rect, radius));
    painter.restore();
}

// Draws the body, then the content clipped to the capsule, then the edge, which comes last so that
// content cannot cover it. `bodyPicture` may be null; the body is then painted directly and `now`
// is not used. `content` may be empty too.
void paintDemoCapsuleSurface(QPainter& painter, const QRectF& rect, double radius,
                             const DemoPropColors& colors, const std::function<void(QPainter&)>& content,
                             DemoControlPicture* bodyPicture, double now) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = glass::continuousRoundedRect(rect, radius);
    if (bodyPicture) {
        // Drawn relative to the rectangle, so the picture follows the capsule wherever it is; the
        // shadow reaches 12 points out and 5 down.
        const QRectF local(QPointF(0, 0), rect.size());
        // While the capsule grows the key differs from frame to frame and the body is painted
        // live; the image comes in when the size rests. The position is left out on purpose, as
        // moving does not change the body.
        const QString key = QStringLiteral("%1 %2 %3 %4")
                                .arg(rect.width(), 0, 'f', 3)
                                .arg(rect.height(), 0, 'f', 3)
                                .arg(radius, 0, 'f', 3)
                                .arg(colors.capsuleGrey.rgba());
        painter.save();
        painter.translate(rect.topLeft());
        // The bounds must hold the whole shadow, since an image cuts off what lies outside it: 12
        // fits into 14 at the sides, and 12 plus 5 into 20 below.
        bodyPicture->paint(painter, local.adjusted(-14, -14, 14, 20), key, now,
                           [&](QPainter& p) { paintCapsuleBody(p, local, radius, colors); });
        painter.restore();
    } else {
        paintCapsuleBody(painter, rect, radius, colors);
    }
    if (content) {
        painter.save();
        painter.setClipPath(shape, Qt::IntersectClip);
        content(painter);
        painter.restore();
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colors.capsuleEdge, 0.5));
    // The inset is half the pen's width, which keeps the hairline within the capsule; the radius
    // shrinks by as much to stay parallel, but not below zero.
    painter.drawPath(
        glass::continuousRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), std::max(0.0, radius - 0.25)));
    painter.restore();
}

// --- Slider grid ----------------------------------------------------------------------------

double DemoSliderPositions::value(RewriteSliderDimension dimension) const {
    // Tone and structure can be given as fractional positions, which lets their knobs glide
    // between steps. Without one, and for other dimensions, the configured whole step counts.
    if (dimension == RewriteSliderDimension::tone && tone) {
        return *tone;
    }
    if (dimension == RewriteSliderDimension::structured && structure) {
        return *structure;
    }
    return static_cast<double>(configuration.index(dimension));
}

// The outer columns' titles may be wider than their tracks: the grid widget reaches this far
// beyond the frame on each side so they are not cut.
static constexpr double titleOverhang = 12;

DemoSliderGridProp::DemoSliderGridProp(LookAndFeel& look, const DemoPropInputs& inputs, double scale,
                                       double width)
    : m_grid(std::make_unique<PanelConfigurationGrid>(look)), m_width(width) {
    std::vector<PanelSliderItem> items;
    const RewriteConfig defaults = RewriteConfig::defaults();
    for (RewriteSliderDimension dimension : inputs.scene.visibleDimensions) {
        // A constant binding has no state behind it; the position drawn comes from the preview
        // value set before painting.
        items.push_back({PanelSliderDescriptor(dimension),
                         Binding<int>::constant(static_cast<int>(defaults.index(dimension)))});
    }
    m_grid->setScale(scale);
    m_grid->setItems(std::move(items));
    // Demonstration sliders show, they never take the pointer.
    m_grid->setHandlers({}, {});
    m_grid->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Wider by the overhang on both sides; paint moves the grid left by the same amount, so the
    // columns still line up with the frame.
    m_grid->resize(static_cast<int>(std::ceil(width + 2 * titleOverhang)), m_grid->columnsHeight());
    // A widget never shown gets its resize event only when rendered whole; the sliders are
    // rendered one by one, so the grid lays them out now.
    QResizeEvent resized(m_grid->size(), QSize());
    QCoreApplication::sendEvent(m_grid.get(), &resized);
    for (VerticalStepSlider* slider : m_grid->sliders()) {
        slider->setPreviewValue(2.0);
    }
    // One picture per slider, matched by index in paint, so the items must not change after this.
    m_pictures.resize(m_grid->sliders().size());
}

DemoSliderGridProp::~DemoSliderGridProp() = default;

double DemoSliderGridProp::height() const {
    return m_grid->columnsHeight();
}

void DemoSliderGridProp::paint(QPainter& painter, QPointF origin, const DemoSliderPositions& positions) {
    const QPointF gridOrigin = origin - QPointF(titleOverhang, 0);
    const auto& sliders = m_grid->sliders();
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        VerticalStepSlider* slider = sliders[i];
        const auto dimension = rewriteSliderDimensionFromRawValue(slider->descriptor().id);
        if (!dimension) {
            // A slider whose identifier is not a known dimension has no position to show and is
            // left out.
            continue;
        }
        const double value = positions.value(*dimension);
        const bool held = positions.held == dimension;
        slider->setPreviewValue(value);
        slider->setPreviewDragging(held);
        // Only a slider that moves is painted anew; the others are drawn from their pictures.
        m_pictures[i].paint(painter, *slider, gridOrigin + QPointF(slider->pos()),
                            QStringLiteral("%1 %2").arg(value, 0, 'f', 4).arg(held), slider->now());
    }
}

// --- Action row -----------------------------------------------------------------------------

DemoActionRowProp::DemoActionRowProp(LookAndFeel& look, const DemoPropInputs& inputs)
    : m_row(std::make_unique<PanelActionButtonRow>(look, m_windowSupport)) {
    m_row->setPanelLayout(PanelLayout{1.0});
    m_row->resize(static_cast<int>(width), static_cast<int>(height));
    m_row->picker().setLanguages(inputs.languageOptions);
    m_row->setAttribute(Qt::WA_TransparentForMouseEvents);
}

DemoActionRowProp::~DemoActionRowProp() = default;

void DemoActionRowProp::paint(QPainter& painter, QPointF origin, const QString& languageID,
                              std::optional<PanelActionID> pendingAction) {
    PanelActionButtonRow::State state;
    state.isProcessing = false;
    // Only whether an action is pending reaches the row, not which one. This flag and the language
    // are the parts of the state that vary, so together they form the picture's key.
    state.isPending = pendingAction.has_value();
    state.isHidden = false;
    state.isActionEnabled = true;
    state.isSelectorEnabled = true;
    state.offersCancel = false;
    m_row->setState(state);
    m_row->picker().setSelectedLanguageID(languageID);
    m_picture.paint(painter, *m_row, origin, languageID + QString::number(state.isPending), m_row->now());
}

// --- Mini voice panel -----------------------------------------------------------------------

namespace {
constexpr double panelWidth = DemoSceneFrames::voicePanelWidth;
constexpr double panelHeight = DemoSceneFrames::voicePanelHeight;
constexpr double gridFrameHeight = 150;
constexpr double rowHeight = 36;
constexpr double rowSideWidth = 90;
constexpr double sideInset = 12;
} // namespace

static VoiceControlBarInputs demoBarInputs(bool isProcessing) {
    // Recording and processing exclude each other here. The level is a fixed one while recording,
    // as no microphone is read.
    VoiceControlBarInputs inputs;
    inputs.audioLevel = isProcessing ? 0.0 : 0.65;
    inputs.isRecording = !isProcessing;
    inputs.isProcessing = isProcessing;
    return inputs;
}

// The bar's first inputs and m_processing are set from the same flag; paint relies on this when it
// updates the bar only on a change.
DemoMiniVoicePanelProp::DemoMiniVoicePanelProp(LookAndFeel& look, const DemoPropInputs& inputs,
                                               bool isProcessing)
    : m_sliders(look, inputs, DemoSliderGeometry::scale, DemoSliderGeometry::gridWidth),
      m_picker(std::make_unique<PanelTranslationPicker>(look, m_windowSupport)),
      m_reset(std::make_unique<PanelResetDefaultsButton>(look)),
      m_bar(std::make_unique<VoiceInputControlBar>(look, demoBarInputs(isProcessing), [] {})),
      m_processing(isProcessing) {
    const PanelLayout layout{1.0};
    m_picker->setPanelLayout(layout);
    m_picker->setShowsMoreLanguages(false);
    m_picker->setLanguages(inputs.languageOptions);
    m_reset->setPanelLayout(layout);
    m_reset->setShowsCancel(false);
    // A widget may report an invalid size hint, so a stand-by size is used for it.
    const QSize pickerHint = m_picker->sizeHint().isValid() ? m_picker->sizeHint() : QSize(90, 24);
    // Keeps the height between 20 and the row's 36: a hint of 24 stays, 50 becomes 36 and 10
    // becomes 20. The reset button takes the same height, so the two line up.
    const int controlHeight = std::min(static_cast<int>(rowHeight), std::max(20, pickerHint.height()));
    m_picker->resize(static_cast<int>(rowSideWidth), controlHeight);
    const QSize resetHint =
        m_reset->sizeHint().isValid() ? m_reset->sizeHint() : QSize(controlHeight, controlHeight);
    m_reset->resize(std::min(static_cast<int>(rowSideWidth), resetHint.width()), controlHeight);
    m_bar->resize(VoiceInputControlBar::barWidth, VoiceInputControlBar::barHeight);
    for (QWidget* widget : {static_cast<QWidget*>(m_picker.get()), static_cast<QWidget*>(m_reset.get()),
                            static_cast<QWidget*>(m_bar.get())}) {
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

DemoMiniVoicePanelProp::~DemoMiniVoicePanelProp() = default;

// Grows from the capsule's size at 0 to the panel's at 1, centred and with the bottom edge fixed
// at the panel's height. The expansion is not clamped: 1.1 goes a tenth of the difference beyond
// the panel, with a negative left and top.
QRectF DemoMiniVoicePanelProp::capsuleRect(double expansion) {
    const double w = DemoSceneFrames::capsuleWidth + (panelWidth - DemoSceneFrames::capsuleWidth) * expansion;
    const double h =
        DemoSceneFrames::capsuleHeight + (panelHeight - DemoSceneFrames::capsuleHeight) * expansion;
    return {(panelWidth - w) / 2, panelHeight - h, w, h};
}

double DemoMiniVoicePanelProp::cornerRadius(double width) {
    // Goes from 18 at the collapsed width to 24 at 204 beyond it; halfway, at 102, it is 21.
    // Clamping holds the radius in that range when the width overshoots.
    return 18 + 6 * std::clamp((width - DemoSceneFrames::capsuleWidth) / 204, 0.0, 1.0);
}

void DemoMiniVoicePanelProp::paint(QPainter& painter, QPointF origin, double expansion, bool isProcessing,
                                   const DemoSliderPositions& positions, const QString& languageID,
                                   const DemoPropColors& colors) {
    if (m_processing != isProcessing) {
        m_processing = isProcessing;
        m_bar->setInputs(demoBarInputs(isProcessing));
    }
    m_picker->setSelectedLanguageID(languageID);
    // The clamped value is for the opacity only; the capsule takes the raw expansion, so it may
    // overshoot while the fade stops at full.
    const double e = std::clamp(expansion, 0.0, 1.0);
    const QRectF capsule = capsuleRect(expansion).translated(origin);
    auto content = [&](QPainter& p) {
        // The expanded controls keep their place on the bottom edge while the capsule grows
        // around them, and fade in with it.
        const QPointF panelTopLeft = origin;
        // Fully collapsed, the sliders and both buttons are skipped altogether.
        if (e > 0.001) {
            p.save();
            p.setOpacity(p.opacity() * e);
            m_sliders.paint(p, panelTopLeft + QPointF((panelWidth - DemoSliderGeometry::gridWidth) / 2, 12),
                            positions);
            // Centres the controls in the row below the sliders: a picker 24 high starts at 150 +
            // 6 = 156.
            const double controlTop = gridFrameHeight + (rowHeight - m_picker->height()) / 2;
            const double now = m_bar->now();
            m_pickerPicture.paint(p, *m_picker, panelTopLeft + QPointF(sideInset, controlTop), languageID,
                                  now);
            m_resetPicture.paint(
                p, *m_reset, panelTopLeft + QPointF(panelWidth - sideInset - m_reset->width(), controlTop),
                QString(), now);
            p.restore();
        }
        // The bar stands outside the fade, so it remains visible in the collapsed capsule, centred
        // on the fixed bottom edge.
        renderDemoWidget(p, *m_bar,
                         panelTopLeft + QPointF((panelWidth - VoiceInputControlBar::barWidth) / 2,
                                                panelHeight - VoiceInputControlBar::barHeight));
    };
    // The surface clips the content to the current capsule, which hides the parts of the controls
    // it has not yet grown around.
    paintDemoCapsuleSurface(painter, capsule, cornerRadius(capsule.width()), colors, content,
                            &m_surfacePicture, m_bar->now());
}

} // namespace quorvane
