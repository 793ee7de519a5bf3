/*
 * Implements a vertical slider with discrete steps, highest index at the top, together with its
 * step geometry, title fitting and drag label. The selected index lives behind a binding:
 * dragChanged and dragEnded write it, and outside changes arrive through bindingChanged or are
 * noticed in paintEvent. thumbCentreY chooses between preview, drag and animated position, and
 * painting, label and release rely on it. Thumb position, thumb size and label opacity are
 * animations evaluated at a given time, and code that starts one also calls startFrames. The
 * fitted title is cached because size hint and painting both need it.
 */
#include "VerticalStepSlider.h"

#include "SliderValueLabelPanel.h"
#include "core/Localization.h"
#include "ui/GlassPainter.h"
#include "ui/PanelFont.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace quorvane {

using M = StepSliderMetrics;

// The thumb's travel is the core height less one thumb and the inset at both ends, and it is
// divided by the number of gaps: five steps have maxIndex 4 and so four gaps. A single step has no
// gap, and 0 is returned instead of dividing by zero.
qreal StepSliderMetrics::spacing(int maxIndex, qreal s) {
    if (maxIndex <= 0) {
        return 0;
    }
    return (coreHeight - thumbDiameter - 2 * thumbInset) * s / maxIndex;
}

// Indexes count upwards while y grows downwards, hence maxIndex - clamped: with maxIndex 4, index
// 4 sits at 24s and index 0 four spacings below it. An index out of range lands on the nearest
// end.
qreal StepSliderMetrics::stepY(int index, int maxIndex, qreal s) {
    const int clamped = std::clamp(index, 0, std::max(maxIndex, 0));
    return 24.0 * s + (maxIndex - clamped) * spacing(maxIndex, s);
}

int StepSliderMetrics::nearestStep(qreal y, int maxIndex, qreal s) {
    const qreal step = spacing(maxIndex, s);
    // The negated comparison also catches a NaN spacing, along with zero and negative ones, before
    // the division.
    if (maxIndex <= 0 || !(step > 0)) {
        return 0;
    }
    // std::round rounds halves away from zero.
    const double r = std::round((y - 24.0 * s) / step);
    // With maxIndex 4, a y of 1.5 spacings below the top step gives r = 2 and step 4 - 2 = 2, so a
    // point half-way goes to the lower step. The clamp works on doubles before the cast, so a y
    // far outside cannot overflow the int.
    return static_cast<int>(std::clamp<double>(maxIndex - r, 0, maxIndex));
}

// The continuous counterpart of stepY: 2.5 with maxIndex 4 lies 1.5 spacings below the top. A
// value that is not finite counts as 0, the bottom, because std::clamp would let NaN through.
qreal StepSliderMetrics::previewY(double previewValue, int maxIndex, qreal s) {
    if (maxIndex <= 0) {
        return 24.0 * s;
    }
    const double clamped = std::isfinite(previewValue) ? std::clamp<double>(previewValue, 0, maxIndex) : 0.0;
    return 24.0 * s + spacing(maxIndex, s) * (maxIndex - clamped);
}

// The blur grows from 0 at the thumb's edge to its full 2s at a depth of 2s inside. At s = 1 and
// an effective radius of 20, a tick 19 from the centre has coverage (20 - 19) / 2 = 0.5 and blur
// 1. Ticks outside the thumb come out negative, are clamped to 0 and stay sharp.
qreal StepSliderMetrics::tickBlurRadius(qreal tickY, qreal thumbY, bool thumbEnlarged, qreal s) {
    if (!(s > 0)) {
        return 0;
    }
    const qreal radius = thumbDiameter / 2 * s * (thumbEnlarged ? enlargedThumbScale : 1.0);
    const qreal coverage = std::clamp<qreal>((radius - std::abs(tickY - thumbY)) / (2 * s), 0, 1);
    return coverage * 2 * s;
}

QString StepSliderMetrics::labelFor(const QStringList& labels, int step) {
    // Has to come before the clamp, whose upper bound would be -1 for an empty list and so lie
    // below its lower bound.
    if (labels.isEmpty()) {
        return {};
    }
    return labels.at(std::clamp<qsizetype>(step, 0, labels.size() - 1));
}

VerticalStepSlider::VerticalStepSlider(LookAndFeel& look, Binding<int> selectedIndex,
                                       PanelSliderDescriptor descriptor, bool showsTitle, qreal scale,
                                       std::optional<double> previewValue, bool isPreviewDragging,
                                       InteractionHandler onInteractionChanged,
                                       ValueLabelHandler onValueLabelChanged, QWidget* parent)
    : PaintedWidget(look, parent), m_selectedIndex(std::move(selectedIndex)),
      m_descriptor(std::move(descriptor)), m_showsTitle(showsTitle), m_scale(scale),
      m_previewValue(previewValue), m_isPreviewDragging(isPreviewDragging),
      m_onInteractionChanged(std::move(onInteractionChanged)),
      m_onValueLabelChanged(std::move(onValueLabelChanged)) {
    setAttribute(Qt::WA_NoSystemBackground);
    // A slider with a preview value is for display only and lets the mouse through to what lies
    // beneath; setPreviewValue keeps this attribute in step.
    setAttribute(Qt::WA_TransparentForMouseEvents, m_previewValue.has_value());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Set and not animated, so a new slider appears with its thumb already at the selected step.
    m_thumbY.set(M::stepY(m_selectedIndex.value(), maxIndex(), m_scale));
    m_thumbScale.set(m_isPreviewDragging ? M::enlargedThumbScale : 1.0);
    updateAccessibility();
}

VerticalStepSlider::~VerticalStepSlider() {
    // The inline label lives in our parent; it goes with us.
    delete m_inlineLabel.data();
}

SliderValueLabelView* VerticalStepSlider::inlineLabel() const {
    return m_inlineLabel.data();
}

// Covers the thumb's movement and size. The fade of the inline label in dragEnded does not go
// through here and so runs with reduced motion as well.
Animation VerticalStepSlider::glide(double duration) const {
    return reduceMotion() ? Animation::none() : Animation::easeInOut(duration);
}

// Another descriptor can place the steps differently, so the thumb jumps to its new place instead
// of gliding. The title feeds the size hint, which is why the layout is told too.
void VerticalStepSlider::setDescriptor(PanelSliderDescriptor descriptor) {
    m_descriptor = std::move(descriptor);
    syncThumbToBinding(false);
    updateAccessibility();
    updateGeometry();
    updateMask();
    update();
}

void VerticalStepSlider::setScale(qreal scale) {
    // A change of the panel scale is never animated.
    m_scale = scale;
    syncThumbToBinding(false);
    updateGeometry();
    updateMask();
    update();
}

void VerticalStepSlider::setShowsTitle(bool showsTitle) {
    m_showsTitle = showsTitle;
    updateGeometry();
    updateMask();
    update();
}

void VerticalStepSlider::setPreviewValue(std::optional<double> previewValue) {
    m_previewValue = previewValue;
    setAttribute(Qt::WA_TransparentForMouseEvents, m_previewValue.has_value());
    update();
}

void VerticalStepSlider::setPreviewDragging(bool isPreviewDragging) {
    if (isPreviewDragging == m_isPreviewDragging) {
        return;
    }
    m_isPreviewDragging = isPreviewDragging;
    // A drag of the slider's own keeps the thumb enlarged when the preview drag ends, and
    // dragEnded makes the reverse check, so the thumb shrinks only when neither is going on.
    m_thumbScale.animateTo(isPreviewDragging || m_isDragging ? M::enlargedThumbScale : 1.0, glide(0.3),
                           now());
    startFrames();
    update();
}

// To be called when the index changes from outside. paintEvent also notices a silent change and
// moves the thumb, but it does not renew the accessible name, which is done here.
void VerticalStepSlider::bindingChanged() {
    syncThumbToBinding(true);
    updateAccessibility();
}

void VerticalStepSlider::syncThumbToBinding(bool animated) {
    // During a drag the pointer owns the thumb. Nothing is lost by returning: dragEnded writes the
    // index and starts the glide to its step.
    if (m_isDragging) {
        return;
    }
    const qreal target = M::stepY(m_selectedIndex.value(), maxIndex(), m_scale);
    // This branch leaves the repaint to its callers, setDescriptor and setScale, which both end
    // with update.
    if (!animated) {
        m_thumbY.set(target);
        return;
    }
    m_thumbY.animateTo(target, glide(0.4), now());
    startFrames();
    update();
}

// The first that applies wins: a preview value, the live drag position, then the animated
// position. The result is measured from the top of the track.
qreal VerticalStepSlider::thumbCentreY() const {
    if (m_previewValue) {
        return M::previewY(*m_previewValue, maxIndex(), m_scale);
    }
    if (m_dragYPosition) {
        return *m_dragYPosition;
    }
    return m_thumbY.value(now());
}

// The track is centred because a long title can make the widget wider than the track; it starts at
// the widget's top edge.
QRectF VerticalStepSlider::coreRect() const {
    const qreal width = M::coreWidth * m_scale;
    return QRectF((this->width() - width) / 2, 0, width, M::coreHeight * m_scale);
}

QString VerticalStepSlider::accessibleText() const {
    const int selected = std::clamp(m_selectedIndex.value(), 0, maxIndex());
    return Localization::format(QStringLiteral("mac.rewrite.slider.accessibility.value"),
                                {m_descriptor.title, M::labelFor(m_descriptor.labels, selected)});
}

void VerticalStepSlider::updateAccessibility() {
    setAccessibleName(accessibleText());
}

namespace {

bool isVowel(QChar c) {
    return QStringLiteral("aeiouyAEIOUY").contains(c);
}

// Two letters that spell one sound are not split.
bool isDigraph(QChar first, QChar second) {
    static const QStringList digraphs = {QStringLiteral("ch"), QStringLiteral("ck"), QStringLiteral("gh"),
                                         QStringLiteral("ph"), QStringLiteral("sh"), QStringLiteral("th"),
                                         QStringLiteral("wh"), QStringLiteral("qu")};
    return digraphs.contains(QString(first).toLower() + QString(second).toLower());
}

// The ways a title may be set in two lines, best first: at a space; inside the word between two
// consonants (where a syllable most often ends); anywhere inside the word, keeping three
// letters on each side. Within a group the more balanced split comes first.
std::vector<std::vector<QStringList>> twoLineSplits(const QString& title, const QFontMetricsF& metrics) {
    std::vector<QStringList> atSpace;
    std::vector<QStringList> betweenConsonants;
    std::vector<QStringList> inWord;
    const QString text = title.trimmed();
    // Each space gives its own candidate: "Tone of voice" yields "Tone" / "of voice" and "Tone of"
    // / "voice". The empty check drops splits that would leave a line blank.
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text.at(i).isSpace()) {
            const QString first = text.left(i).trimmed();
            const QString second = text.mid(i + 1).trimmed();
            if (!first.isEmpty() && !second.isEmpty()) {
                atSpace.push_back({first, second});
            }
        }
    }
    if (atSpace.empty()) {
        // i is the length of the first part and runs from 3 to size - 3, so a word of fewer than
        // six letters has no split.
        for (qsizetype i = 3; i + 3 <= text.size(); ++i) {
            const QChar before = text.at(i - 1);
            const QChar after = text.at(i);
            if (!before.isLetter() || !after.isLetter()) {
                continue;
            }
            QStringList lines{text.left(i) + QLatin1Char('-'), text.mid(i)};
            // In "Formality" the break between r and m gives "For-" / "mality" in the better
            // group, while the breaks after m, a and l touch a vowel and go to the last one.
            if (!isVowel(before) && !isVowel(after) && !isDigraph(before, after)) {
                betweenConsonants.push_back(lines);
            } else {
                inWord.push_back(std::move(lines));
            }
        }
    }
    std::vector<std::vector<QStringList>> groups{std::move(atSpace), std::move(betweenConsonants),
                                                 std::move(inWord)};
    for (auto& group : groups) {
        // The wider of the two lines is compared, since it limits the font size. The stable sort
        // leaves equally wide splits in their order from left to right.
        std::stable_sort(group.begin(), group.end(), [&](const QStringList& a, const QStringList& b) {
            const auto widest = [&](const QStringList& lines) {
                return std::max(metrics.horizontalAdvance(lines.at(0)),
                                metrics.horizontalAdvance(lines.at(1)));
            };
            return widest(a) < widest(b);
        });
    }
    return groups;
}

} // namespace

// Fitting measures many fonts and lines, so the result is kept until the title, the scale or the
// application font changes. If the fitting comes to depend on anything else, that must join the
// key, or the old lines would stay.
VerticalStepSlider::TitleLayout VerticalStepSlider::titleLayout() const {
    const QString& title = m_descriptor.title;
    TitleKey key{title, m_scale, QGuiApplication::font().key()};
    if (m_titleLayout && m_titleLayout->first == key) {
        return m_titleLayout->second;
    }
    const qreal available = M::titleMaximumWidth * m_scale;
    const qreal fullSize = M::titleFontSize * m_scale;
    const QFont full = panelFont(fullSize, QFont::DemiBold);
    const auto fits = [&](const QFont& font, const QStringList& lines) {
        const QFontMetricsF metrics(font);
        return std::all_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return metrics.horizontalAdvance(line) <= available; });
    };
    // As large as it fits, the regular face before the condensed one at each size; one line
    // before two. Text width does not scale exactly with the size (hinting): each size is
    // measured.
    const auto largestFitting =
        [&](const std::vector<QStringList>& candidates) -> std::optional<TitleLayout> {
        // The size falls in steps of 2 percent of the full size, 1.0, 0.98, 0.96 and so on, and is
        // held at the minimum fraction. That last size is still tried, as the test for giving up
        // comes after the measuring.
        for (int step = 0;; ++step) {
            const qreal fraction = std::max(M::titleMinimumFontFraction, 1.0 - 0.02 * step);
            for (const int stretch : {int(QFont::Unstretched), int(QFont::SemiCondensed)}) {
                QFont font = panelFont(fullSize * fraction, QFont::DemiBold);
                font.setStretch(stretch);
                // All the candidates are tried at one size and face before the font gets smaller,
                // so within a group a larger font wins over an earlier split.
                for (const QStringList& lines : candidates) {
                    if (fits(font, lines)) {
                        return TitleLayout{font, lines};
                    }
                }
            }
            if (fraction <= M::titleMinimumFontFraction) {
                return std::nullopt;
            }
        }
    };
    std::optional<TitleLayout> layout;
    if (fits(full, {title}) || title.isEmpty()) {
        layout = TitleLayout{full, {title}};
    } else {
        layout = largestFitting({{title}});
        if (!layout) {
            // A group that fits at some permitted size wins over the later ones, even if they
            // would allow a larger font. A title with an inner space fills only the first group,
            // so it is not broken inside a word.
            for (const auto& group : twoLineSplits(title, QFontMetricsF(full))) {
                if (!group.empty() && (layout = largestFitting(group))) {
                    break;
                }
            }
        }
    }
    if (!layout) {
        // Fits in no way: elided, one line at the smallest legible size.
        QFont font = panelFont(fullSize * M::titleMinimumFontFraction, QFont::DemiBold);
        layout = TitleLayout{font, {QFontMetricsF(font).elidedText(title, Qt::ElideRight, available)}};
    }
    m_titleLayout.emplace(std::move(key), *layout);
    return *layout;
}

qreal VerticalStepSlider::titleHeight() const {
    const QFontMetricsF full(panelFont(M::titleFontSize * m_scale, QFont::DemiBold));
    const TitleLayout layout = titleLayout();
    if (layout.lines.size() <= 1) {
        return full.height();
    }
    // The first line sits on the full-size line's baseline, the others below it.
    const QFontMetricsF used(layout.font);
    // With a full-size ascent of 12 and descent of 4, one line takes 16. Two lines in a smaller
    // font with line spacing 14 and descent 3 take 12 + 14 + 3 = 29.
    return std::max(full.height(),
                    full.ascent() + (layout.lines.size() - 1) * used.lineSpacing() + used.descent());
}

QSize VerticalStepSlider::sizeHint() const {
    qreal width = M::coreWidth * m_scale;
    qreal height = M::coreHeight * m_scale;
    if (m_showsTitle) {
        const TitleLayout layout = titleLayout();
        const QFontMetricsF metrics(layout.font);
        // The title may be wider than the track (up to its column).
        for (const QString& line : layout.lines) {
            width = std::max(width, std::ceil(metrics.horizontalAdvance(line)));
        }
        height += M::titleGap * m_scale + std::ceil(titleHeight());
    }
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void VerticalStepSlider::updateMask() {
    // Only the track and the title are ours: a wide title must not take clicks meant for the
    // neighbouring slider's track.
    QRegion region(coreRect().toAlignedRect());
    if (m_showsTitle) {
        // Starting at the rounded-down bottom leaves no gap between track and title: for a bottom
        // at 108.5 the title's part begins at 108.
        region += QRect(0, static_cast<int>(std::floor(coreRect().bottom())), width(),
                        height() - static_cast<int>(std::floor(coreRect().bottom())));
    }
    setMask(region);
}

void VerticalStepSlider::resizeEvent(QResizeEvent* event) {
    PaintedWidget::resizeEvent(event);
    updateMask();
}

void VerticalStepSlider::paintEvent(QPaintEvent*) {
    const double time = now();
    if (!m_isDragging && !m_previewValue) {
        const qreal target = M::stepY(m_selectedIndex.value(), maxIndex(), m_scale);
        // Compared with the animation's target and not its current value; otherwise a glide under
        // way would be started again at each repaint.
        if (std::abs(m_thumbY.target() - target) > 1e-9) {
            // The binding moved without telling us: glide there as if told.
            m_thumbY.animateTo(target, glide(0.4), time);
            startFrames();
        }
    }
    QPainter painter(this);
    // A moving slider looks different from frame to frame and is painted directly. At rest its
    // face comes from a pixmap, so repaints caused by neighbours or the panel cost little.
    const bool atRest = !m_isDragging && !m_isPreviewDragging && !m_previewValue &&
                        !m_thumbY.isAnimating(time) && !m_thumbScale.isAnimating(time);
    if (!atRest) {
        m_restingFace.reset();
        paintFace(painter, time);
        return;
    }
    const auto& palette = panelPalette();
    // The key of the cached picture: a difference in one of these fields draws it again, and a
    // change that shows in none of them leaves the old pixmap in use.
    const RestingFace face{size(),
                           devicePixelRatioF(),
                           m_scale,
                           thumbCentreY(),
                           m_descriptor.title,
                           m_descriptor.iconName,
                           palette.sliderTrackTint.rgba(),
                           palette.primaryLabel.rgba(),
                           palette.secondaryLabel.rgba()};
    if (m_restingFace != face) {
        // The pixmap is sized in device pixels: at a ratio of 2, a widget of 60 by 170 gets 120 by
        // 340. Setting the ratio before painting lets paintFace keep working in logical
        // coordinates.
        m_restingPixmap = QPixmap(size() * face.devicePixelRatio);
        m_restingPixmap.setDevicePixelRatio(face.devicePixelRatio);
        m_restingPixmap.fill(Qt::transparent);
        QPainter cache(&m_restingPixmap);
        paintFace(cache, time);
        m_restingFace = face;
    }
    painter.drawPixmap(0, 0, m_restingPixmap);
}

void VerticalStepSlider::paintFace(QPainter& painter, double time) {
    const auto& palette = panelPalette();
    const qreal s = m_scale;
    const QRectF core = coreRect();
    painter.setRenderHint(QPainter::Antialiasing);

    // 1. Track.
    glass::fillGlass(painter, glass::capsule(core), palette, palette.sliderTrackTint);

    // 2. Ticks, soft where the glass thumb covers them.
    const qreal thumbY = thumbCentreY();
    // The ticks go by the drag flags and not by the animated scale, so they blur for the enlarged
    // thumb at once, while the thumb itself is still growing.
    const bool enlarged = m_isDragging || m_isPreviewDragging;
    const int top = maxIndex();
    for (int i = 0; i <= top; ++i) {
        const qreal y = M::stepY(i, top, s);
        // A bar of 4s by 2s centred on the step, with its middle 24s from the track's left edge,
        // the same axis the thumb uses.
        const QRectF tick(core.left() + 24 * s - 2 * s, y - 1 * s, 4 * s, 2 * s);
        glass::paintBlurred(painter, glass::capsule(tick), palette.sliderTickTint,
                            M::tickBlurRadius(y, thumbY, enlarged, s));
    }

    // 3. Thumb with its symbol.
    const qreal thumbScale = m_thumbScale.value(time);
    const qreal diameter = M::thumbDiameter * s * thumbScale;
    const QPointF centre(core.left() + 24 * s, thumbY);
    const QRectF thumb(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
    const QPainterPath thumbShape = glass::capsule(thumb);
    glass::paintShadow(painter, thumbShape, palette.glassShadowColor, 3 * s, QPointF(0, 1 * s));
    glass::fillGlass(painter, thumbShape, palette, palette.glassFillTint);
    const qreal symbolSide = SymbolImages::boxSideForFontSize(M::symbolFontSize * s * thumbScale);
    look().symbols().paint(
        painter, m_descriptor.iconName,
        QRectF(centre.x() - symbolSide / 2, centre.y() - symbolSide / 2, symbolSide, symbolSide),
        palette.primaryLabel);

    // 4. Title.
    if (m_showsTitle) {
        const TitleLayout layout = titleLayout();
        painter.setFont(layout.font);
        painter.setPen(palette.secondaryLabel);
        // Shrunk titles keep the full-size title's line, so every title in a row sits level; a
        // second line goes below it.
        const QFontMetricsF full(panelFont(M::titleFontSize * s, QFont::DemiBold));
        const QFontMetricsF used(layout.font);
        qreal baseline = core.bottom() + M::titleGap * s + full.ascent();
        for (const QString& line : layout.lines) {
            const qreal textWidth = used.horizontalAdvance(line);
            painter.drawText(QPointF(width() / 2.0 - textWidth / 2.0, baseline), line);
            baseline += used.lineSpacing();
        }
    }
}

void VerticalStepSlider::mousePressEvent(QMouseEvent* event) {
    // Only a left press on the track starts a drag. Ignored presses, such as those on the title,
    // go on to the parent widget.
    if (event->button() != Qt::LeftButton || m_previewValue || !coreRect().contains(event->position())) {
        event->ignore();
        return;
    }
    event->accept();
    // The press itself already counts as a movement: the thumb jumps to the pointer and the step
    // there is selected.
    dragChanged(event->position().y() - coreRect().top());
}

void VerticalStepSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_isDragging) {
        event->ignore();
        return;
    }
    event->accept();
    dragChanged(event->position().y() - coreRect().top());
}

void VerticalStepSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_isDragging || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    dragEnded();
}

// Serves the press and the later movements alike; m_isDragging still being false marks the first
// call, which enlarges the thumb and reports the start of the interaction.
void VerticalStepSlider::dragChanged(qreal pointerY) {
    const qreal s = m_scale;
    const double time = now();
    if (!m_isDragging) {
        m_isDragging = true;
        m_thumbScale.animateTo(M::enlargedThumbScale, glide(0.3), time);
        if (m_onInteractionChanged) {
            m_onInteractionChanged(true);
        }
    }
    // Beyond the ends of the travel the thumb stays at the top or bottom: at s = 0.75 its centre
    // is kept between 18 and 90.
    const qreal y = std::clamp<qreal>(pointerY, 24 * s, 120 * s);
    m_dragYPosition = y;
    // Kept in step although thumbCentreY reads m_dragYPosition during the drag, so that the glide
    // after the release starts where the thumb was let go.
    m_thumbY.set(y);
    const int step = M::nearestStep(y, maxIndex(), s);
    // Gives feedback once for a step entered, not for each movement. dragEnded empties the stored
    // index, so the press that begins the next drag gives feedback too, even on the same step.
    if (m_pendingHapticIndex != step) {
        m_pendingHapticIndex = step;
        if (m_stepFeedback) {
            m_stepFeedback();
        }
    }
    // Several movements usually fall on one step; the binding is written only when the step
    // differs from what it holds.
    if (m_selectedIndex.value() != step) {
        m_selectedIndex.write(step);
        updateAccessibility();
    }
    // A host with a handler gets the label's centre in global coordinates, as it may show it in a
    // window of its own. Without a handler the slider shows its inline label, at full opacity from
    // the first movement.
    if (m_onValueLabelChanged) {
        const QPointF centre =
            mapToGlobal(QPointF(coreRect().left() + 24 * s, coreRect().top() + y - M::labelAboveThumb * s));
        m_onValueLabelChanged(SliderValueLabelEvent::show(M::labelFor(m_descriptor.labels, step), centre, s));
    } else {
        m_inlineLabelOpacity.set(1.0);
        updateInlineLabel(time);
    }
    startFrames();
    update();
}

void VerticalStepSlider::dragEnded() {
    const double time = now();
    const int step = M::nearestStep(thumbCentreY(), maxIndex(), m_scale);
    // Written even if unchanged, so the step under the thumb wins over a change made elsewhere
    // during the drag. m_isDragging is still set here, so a bindingChanged set off by this write
    // leaves the thumb alone, and the glide is started below.
    m_selectedIndex.write(step);
    m_dragYPosition.reset();
    m_isDragging = false;
    m_thumbY.animateTo(M::stepY(step, maxIndex(), m_scale), glide(0.4), time);
    m_thumbScale.animateTo(m_isPreviewDragging ? M::enlargedThumbScale : 1.0, glide(0.3), time);
    m_pendingHapticIndex.reset();
    updateAccessibility();
    if (m_onInteractionChanged) {
        m_onInteractionChanged(false);
    }
    if (m_onValueLabelChanged) {
        m_onValueLabelChanged(SliderValueLabelEvent::hide());
    } else {
        // The fade needs further calls of updateInlineLabel to become visible; advanceFrame makes
        // them.
        m_inlineLabelOpacity.animateTo(0.0, Animation::easeInOut(0.3), time);
        updateInlineLabel(time);
    }
    startFrames();
    update();
}

void VerticalStepSlider::updateInlineLabel(double time) {
    const double opacity = m_inlineLabelOpacity.value(time);
    // A label that would be invisible is not created; one that exists goes on, so that the end of
    // the fade can hide it.
    if (opacity <= 0.0 && !m_inlineLabel) {
        return;
    }
    // The parent hosts the label so that it can stand above the thumb even beyond the slider's own
    // bounds and mask. Without a parent it has to stay inside the slider.
    QWidget* host = parentWidget() ? parentWidget() : this;
    if (!m_inlineLabel) {
        m_inlineLabel = new SliderValueLabelView(look(), QString(), m_scale, host);
    }
    const qreal s = m_scale;
    const qreal y = thumbCentreY();
    // Taken from the thumb's current place, so the label follows the thumb while it glides to its
    // step and the label fades.
    const QString text = M::labelFor(m_descriptor.labels, M::nearestStep(y, maxIndex(), s));
    m_inlineLabel->setContent(text, s);
    m_inlineLabel->setOpacity(opacity);
    const QSizeF size = SliderValueLabelView::sizeFor(text, s);
    const QPointF centreHere(coreRect().left() + 24 * s, coreRect().top() + y - M::labelAboveThumb * s);
    const QPointF centre = host == this ? centreHere : mapTo(host, centreHere);
    m_inlineLabel->setGeometry(
        QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height())
            .toAlignedRect());
    // At opacity 0 the label is hidden but kept, and the next drag uses it again.
    m_inlineLabel->setVisible(opacity > 0.0);
    if (opacity > 0.0) {
        m_inlineLabel->raise();
    }
}

bool VerticalStepSlider::isAnimating(double time) const {
    return m_thumbY.isAnimating(time) || m_thumbScale.isAnimating(time) ||
           m_inlineLabelOpacity.isAnimating(time);
}

// The inline label is a widget of its own, so repainting the slider neither moves nor fades it; it
// is brought up to date here for the given time.
void VerticalStepSlider::advanceFrame(double time) {
    if (m_inlineLabel) {
        updateInlineLabel(time);
    }
}

} // namespace quorvane
