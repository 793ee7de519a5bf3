/*
 * Draws a push button and animates its states. Event handlers only set targets for three values
 * that run between 0 and 1 (hover, enabled, pressed); paintEvent reads them at the current time
 * and blends the colours from them. A change that animates calls startFrames, which asks for
 * repaints from the shared ticker until isAnimating turns false. The widget is larger than the
 * button seen: a margin leaves room for the short growth, or pop, when a primary button becomes
 * enabled, so hit testing and painting start from frameRect() and not rect().
 */
#include "OnboardingButton.h"

#include "onboarding/OnboardingMotion.h"
#include "ui/GlassPainter.h"
#include "ui/LookAndFeel.h"
#include "ui/PanelFont.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QShortcut>
#include <algorithm>
#include <cmath>

namespace quorvane {
namespace {

constexpr double symbolFontSize = 12.0;
constexpr double symbolSpacing = 6.0;

// Opaque white mixed with fully clear black at t = 0.5 has alpha 0.5; each channel is (1 * 1 + (0
// * 0 - 1 * 1) * 0.5) / 0.5 = 1, so the result is half-clear white, not grey.
QColor mix(const QColor& a, const QColor& b, double t) {
    if (t <= 0.0) {
        return a;
    }
    if (t >= 1.0) {
        return b;
    }
    // Premultiplied, so a fade to a clear colour does not pass through its hue.
    const double aa = a.alphaF();
    const double ba = b.alphaF();
    const double alpha = aa + (ba - aa) * t;
    auto channel = [&](double ca, double cb) {
        const double premultiplied = ca * aa + (cb * ba - ca * aa) * t;
        // A fully clear result has no colour to recover, so it gives 0 instead of dividing by
        // zero. The clamp takes up rounding errors before fromRgbF, which expects 0 to 1.
        return alpha > 0.0 ? std::clamp(premultiplied / alpha, 0.0, 1.0) : 0.0;
    };
    return QColor::fromRgbF(static_cast<float>(channel(a.redF(), b.redF())),
                            static_cast<float>(channel(a.greenF(), b.greenF())),
                            static_cast<float>(channel(a.blueF(), b.blueF())), static_cast<float>(alpha));
}

// The attribute stops mouse events for a widget and its children but not keyboard shortcuts, so
// the default action has to check the whole parent chain itself.
bool ignoresInput(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (w->testAttribute(Qt::WA_TransparentForMouseEvents)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Only full-size primary and secondary buttons get a minimum width; for the others it stays unset
// and idealFrameSize counts it as 0.
OnboardingButton::Metrics OnboardingButton::metricsFor(Kind kind, bool compact) {
    Metrics metrics;
    metrics.fontSize = compact ? 12.5 : 14.0;
    metrics.horizontalPadding = kind == Kind::plain ? 6.0 : (compact ? 12.0 : 18.0);
    if (kind != Kind::plain && !compact) {
        metrics.minimumWidth = 104.0;
    }
    metrics.minimumHeight = compact ? 28.0 : 38.0;
    return metrics;
}

// Colours of one settled state, which paintEvent then blends. For an enabled primary button
// pressed wins over hovered (0.82, not 0.92); the other kinds ignore pressed, and disabled buttons
// ignore hover.
OnboardingButton::Colors OnboardingButton::colorsFor(Kind kind, const OnboardingPalette& palette,
                                                     bool enabled, bool hovered, bool pressed) {
    switch (kind) {
    case Kind::primary: {
        if (!enabled) {
            return {palette.color(OnboardingColor::secondaryText, 0.7), palette.disabledFill};
        }
        const double opacity = pressed ? 0.82 : (hovered ? 0.92 : 1.0);
        return {QColor(Qt::white), palette.color(OnboardingColor::accent, opacity)};
    }
    case Kind::secondary:
        return {palette.color(OnboardingColor::ink, enabled ? 0.82 : 0.4),
                palette.color(OnboardingColor::ink, hovered && enabled ? 0.10 : 0.06)};
    case Kind::plain:
        return {hovered && enabled ? palette.ink : palette.secondaryText, QColor(Qt::transparent)};
    }
    return {palette.ink, QColor(Qt::transparent)};
}

// The scale at a time since the pop began: it eases from 1 to popPeak during popRise, then a
// spring takes it back. The halves meet, because a spring fraction of 0 gives popPeak and a
// fraction of 1 gives 1.
double OnboardingButton::popScaleAt(double elapsed) {
    if (elapsed <= 0.0) {
        return 1.0;
    }
    if (elapsed < popRise) {
        return 1.0 + (popPeak - 1.0) * TimingCurve::easeOut().value(elapsed / popRise);
    }
    // The second animation starts from the peak and springs back to rest.
    const Animation back = OnboardingMotion::popSpring();
    const double t = elapsed - popRise;
    if (back.isFinished(t)) {
        return 1.0;
    }
    return popPeak + (1.0 - popPeak) * back.fraction(t);
}

OnboardingButton::OnboardingButton(LookAndFeel& look, Kind kind, bool compact, const QString& label,
                                   QWidget* parent)
    : QAbstractButton(parent), m_look(look), m_kind(kind), m_compact(compact) {
    // Focus comes by Tab; a click does not take it from another widget.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLabel(label);
    // Set directly, not animated, so a new button appears in its state without a fade.
    m_enabled.set(isEnabled() ? 1.0 : 0.0);
    connect(&look, &LookAndFeel::appearanceChanged, this, qOverload<>(&QWidget::update));
    // Follows the base class's signals rather than mouse events, so the press made by
    // animateClick() for the default shortcuts is shown as well.
    connect(this, &QAbstractButton::pressed, this, [this] {
        m_pressed.animateTo(1.0, Animation::spring(pressSpring()).reduced(m_look.reduceMotion()),
                            m_look.now());
        startFrames();
    });
    connect(this, &QAbstractButton::released, this, [this] {
        m_pressed.animateTo(0.0, Animation::spring(pressSpring()).reduced(m_look.reduceMotion()),
                            m_look.now());
        startFrames();
    });
}

OnboardingButton::~OnboardingButton() = default;

void OnboardingButton::setLabel(const QString& label) {
    setText(label);
    setAccessibleName(label);
    updateGeometry();
    update();
}

void OnboardingButton::setTrailingSymbol(const QString& name) {
    m_symbol = name;
    updateGeometry();
    update();
}

void OnboardingButton::setDefaultAction(bool isDefault) {
    // An unchanged value returns early, so a repeated call does not add a second pair of
    // shortcuts.
    if (isDefault == isDefaultAction()) {
        return;
    }
    if (!isDefault) {
        for (QShortcut* shortcut : m_defaultShortcuts) {
            delete shortcut;
        }
        m_defaultShortcuts.clear();
        return;
    }
    // Return and the keypad's Enter are different keys in Qt. With two visible, enabled default
    // buttons in one window the key would be ambiguous, and Qt would not emit activated for
    // either.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (isVisible() && isEnabled() && !ignoresInput(this)) {
                animateClick();
            }
        });
        m_defaultShortcuts.push_back(shortcut);
    }
}

QFont OnboardingButton::labelFont() const {
    return panelFont(metricsFor(m_kind, m_compact).fontSize, QFont::DemiBold);
}

// For a label 40 wide without a symbol, a compact secondary button is 40 + 2 * 12 = 64 wide; the
// full-size one comes to 40 + 2 * 18 = 76 and is raised to 104.
QSizeF OnboardingButton::idealFrameSize() const {
    const Metrics metrics = metricsFor(m_kind, m_compact);
    const QFontMetricsF fm(labelFont());
    double width = fm.horizontalAdvance(text());
    if (!m_symbol.isEmpty()) {
        width += symbolSpacing + SymbolImages::boxSideForFontSize(symbolFontSize);
    }
    width = std::ceil(width + 2.0 * metrics.horizontalPadding);
    double height = std::ceil(fm.height());
    width = std::max(width, metrics.minimumWidth.value_or(0.0));
    height = std::max(height, metrics.minimumHeight);
    return {width, height};
}

// The button grows around its centre, so half of the extra size falls on each side. With a peak of
// 1.05, a frame 104 wide would need 104 * 0.05 / 2 = 2.6, rounded up to 3 so that the pop is not
// clipped.
QMargins OnboardingButton::bleed() const {
    const QSizeF frame = idealFrameSize();
    const int horizontal = static_cast<int>(std::ceil(frame.width() * (popPeak - 1.0) / 2.0));
    const int vertical = static_cast<int>(std::ceil(frame.height() * (popPeak - 1.0) / 2.0));
    return {horizontal, vertical, horizontal, vertical};
}

QSize OnboardingButton::sizeHint() const {
    const QSizeF frame = idealFrameSize();
    const QMargins margins = bleed();
    return QSize(static_cast<int>(frame.width()), static_cast<int>(frame.height())).grownBy(margins);
}

QSize OnboardingButton::minimumSizeHint() const {
    return sizeHint();
}

QRect OnboardingButton::frameRect() const {
    return rect().marginsRemoved(bleed());
}

// Clicks in the margin or outside the rounded corners do not count. The shape is the frame at
// rest, so the target does not shrink while the button is pressed.
bool OnboardingButton::hitButton(const QPoint& pos) const {
    return glass::continuousRoundedRect(QRectF(frameRect()), cornerRadius).contains(QPointF(pos));
}

double OnboardingButton::popScale() const {
    return m_popStart ? popScaleAt(m_look.now() - *m_popStart) : 1.0;
}

double OnboardingButton::currentScale() const {
    const double pressed = m_pressed.value(m_look.now());
    // The first factor goes from 1 at rest to pressedScale when fully pressed; a running pop
    // multiplies it.
    return (1.0 - (1.0 - pressedScale) * pressed) * popScale();
}

bool OnboardingButton::isAnimating() const {
    const double now = m_look.now();
    const bool popping = m_popStart && popScaleAt(now - *m_popStart) != 1.0;
    // At the moment a pop starts its scale is still exactly 1, which alone would look finished.
    // Counting the whole rise as animating keeps the frames coming.
    const bool popPending = m_popStart && now - *m_popStart < popRise;
    return m_hover.isAnimating(now) || m_enabled.isAnimating(now) || m_pressed.isAnimating(now) || popping ||
           popPending;
}

void OnboardingButton::startFrames() {
    update();
    // One subscription serves every animation: a change made while it is active joins in, because
    // the callback checks all of them each time.
    if (m_frames.isActive() || !isAnimating()) {
        return;
    }
    m_frames = m_look.ticker().requestFrames([this](double) {
        // Comes before the check, so the resting state is painted once more after the last
        // animation ends.
        update();
        if (!isAnimating()) {
            m_popStart.reset();
            // Dropping the subscription makes isActive() false, so the next change can ask for
            // frames again.
            m_frames = Subscription();
            return false;
        }
        return true;
    });
}

void OnboardingButton::setHovered(bool hovered) {
    if (hovered == m_hovered) {
        return;
    }
    m_hovered = hovered;
    m_hover.animateTo(hovered ? 1.0 : 0.0, Animation::easeOut(0.18), m_look.now());
    startFrames();
}

void OnboardingButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void OnboardingButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void OnboardingButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() != QEvent::EnabledChange) {
        return;
    }
    const bool enabled = isEnabled();
    const double now = m_look.now();
    m_enabled.animateTo(enabled ? 1.0 : 0.0, Animation::easeInOut(0.28), now);
    // The pop marks a primary button becoming available; it is left out when motion is reduced,
    // while the colour fade above still runs.
    if (enabled && m_kind == Kind::primary && !m_look.reduceMotion()) {
        m_popStart = now;
    }
    startFrames();
}

void OnboardingButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    // The focus ring is for keyboard users: focus that returns for another reason, such as the
    // window being activated again, does not show it.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
}

void OnboardingButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    m_keyboardFocus = false;
    update();
}

void OnboardingButton::paintEvent(QPaintEvent*) {
    const double now = m_look.now();
    const OnboardingPalette& palette = OnboardingPalette::of(m_look);
    const double e = m_enabled.value(now);
    const double h = m_hover.value(now);
    const double p = m_pressed.value(now);
    // Each state fades on its own curve: blend the eight corner colours by the three fractions.
    auto corner = [&](bool enabled, bool hovered, bool pressed) {
        return colorsFor(m_kind, palette, enabled, hovered, pressed);
    };
    // Blends over pressed, then hover, then enabled; pick chooses text or background colour. With
    // p = 0, h = 0.5 and e = 1 the result lies halfway between the enabled resting colour and the
    // enabled hovered one.
    auto blend = [&](auto pick) {
        auto overPressed = [&](bool enabled, bool hovered) {
            return mix(pick(corner(enabled, hovered, false)), pick(corner(enabled, hovered, true)), p);
        };
        auto overHover = [&](bool enabled) {
            return mix(overPressed(enabled, false), overPressed(enabled, true), h);
        };
        return mix(overHover(false), overHover(true), e);
    };
    const QColor foreground = blend([](const Colors& c) { return c.foreground; });
    const QColor background = blend([](const Colors& c) { return c.background; });

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF frame(frameRect());
    const double scale = currentScale();
    // Moves the frame's centre to the origin, scales, and moves it back; scaling alone would pull
    // the button towards the widget's top left corner.
    painter.translate(frame.center());
    painter.scale(scale, scale);
    painter.translate(-frame.center());

    const QPainterPath shape = glass::continuousRoundedRect(frame, cornerRadius);
    if (background.alpha() > 0) {
        painter.fillPath(shape, background);
    }
    if (m_keyboardFocus && hasFocus()) {
        painter.setPen(QPen(palette.color(OnboardingColor::accent, 0.55), 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(
            glass::continuousRoundedRect(frame.adjusted(-1.5, -1.5, 1.5, 1.5), cornerRadius + 1.5));
    }

    const QFont font = labelFont();
    const QFontMetricsF fm(font);
    const double textWidth = fm.horizontalAdvance(text());
    const double symbolSide = m_symbol.isEmpty() ? 0.0 : SymbolImages::boxSideForFontSize(symbolFontSize);
    const double contentWidth = textWidth + (m_symbol.isEmpty() ? 0.0 : symbolSpacing + symbolSide);
    // Text and symbol are centred as one group: with text 40 wide and a symbol box of 14, the
    // content is 40 + 6 + 14 = 60 and starts 30 left of the centre.
    const double left = frame.center().x() - contentWidth / 2.0;
    painter.setFont(font);
    painter.setPen(foreground);
    const QRectF textRect(left, frame.top(), textWidth, frame.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    if (!m_symbol.isEmpty()) {
        const QRectF box(left + textWidth + symbolSpacing, frame.center().y() - symbolSide / 2.0, symbolSide,
                         symbolSide);
        m_look.symbols().paint(painter, m_symbol, box, foreground);
    }
}

} // namespace quorvane
