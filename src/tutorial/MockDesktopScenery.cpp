/*
 * Draws the static parts of imitation desktop windows and decides what assistive tools learn about
 * them. Each constructor fixes its size or size policy and stores what it needs; each paint
 * handler then fetches the colours for the current scheme from the LookAndFeel, so a repaint after
 * a scheme change picks up the other set. Two accessibility factories, installed once by the first
 * piece that needs them, blank out widgets carrying a marker property and expose a bubble's
 * message. Layout arithmetic sits in small rectangle helpers that measuring and painting share, so
 * the two cannot drift apart.
 */
#include "tutorial/MockDesktopScenery.h"

#include "core/Localization.h"
#include "ui/GlassPainter.h"
#include "ui/PanelFont.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

namespace quorvane {
namespace {

constexpr const char* hiddenProperty = "quorvane.accessibilityHidden";

// Scenery: present in the tree (Qt has no way to leave a widget out), but invisible and without
// a role or a name, which assistive tools skip.
class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        // Starts from the widget's real state, so flags such as disabled still come through; only
        // visibility and focusability are overridden.
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
    // Ignores the requested kind, so even an accessible name or tooltip set on the widget is not
    // passed on.
    QString text(QAccessible::Text) const override { return {}; }
};

// Qt offers factories the objects that need an accessible interface. Returning null for an
// unmarked object lets Qt go on to other factories and its built-in widget support, so ordinary
// widgets are unaffected.
QAccessibleInterface* hiddenSceneryFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->property(hiddenProperty).toBool()) {
        return new HiddenAccessible(widget);
    }
    return nullptr;
}

// A bubble's text, readable by assistive tools.
class BubbleAccessible final : public QAccessibleWidget {
public:
    explicit BubbleAccessible(OnboardingChatBubble* bubble)
        : QAccessibleWidget(bubble, QAccessible::StaticText) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            // The cast needs no check because the constructor accepts only a bubble. Kinds other
            // than the name keep the standard widget answer.
            return static_cast<OnboardingChatBubble*>(widget())->text();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* bubbleFactory(const QString&, QObject* object) {
    if (auto* bubble = qobject_cast<OnboardingChatBubble*>(object)) {
        return new BubbleAccessible(bubble);
    }
    return nullptr;
}

void installAccessibleFactories() {
    // The function-local static runs the lambda on the first call only, so each constructor can
    // call this freely and no separate start-up step is needed.
    static const bool installed = [] {
        QAccessible::installFactory(hiddenSceneryFactory);
        QAccessible::installFactory(bubbleFactory);
        return true;
    }();
    (void)installed;
}

// Scales the alpha the colour already has instead of replacing it. The light separator has alpha
// 0.24, so a factor of 0.48 gives about 0.115; an opaque colour simply ends up with the factor as
// its alpha.
QColor withAlpha(QColor color, qreal factor) {
    color.setAlphaF(color.alphaF() * factor);
    return color;
}

// Builds one full set: some entries are fixed per scheme, the others are copied from the panel
// palette. `accent` and `blue` share one source, as do `outgoingBubble` and `green`, so a change
// to the palette's blue or green moves both.
MockDesktopColors makeColors(ColorScheme scheme) {
    const PanelPalette& panel = PanelPalette::forScheme(scheme);
    MockDesktopColors c;
    const bool dark = scheme == ColorScheme::Dark;
    c.controlBackground = dark ? QColor(38, 38, 41) : QColor(255, 255, 255);
    c.textBackground = dark ? QColor(36, 36, 39) : QColor(255, 255, 255);
    c.windowBackground = dark ? QColor(46, 46, 50) : QColor(242, 242, 244);
    c.separator = dark ? QColor::fromRgbF(1, 1, 1, 0.26) : QColor::fromRgbF(0, 0, 0, 0.24);
    c.incomingBubble = dark ? QColor(70, 70, 74) : QColor(225, 225, 230);
    c.outgoingBubble = panel.systemGreen;
    c.red = panel.systemRed;
    c.yellow = dark ? QColor(255, 214, 10) : QColor(255, 204, 0);
    c.green = panel.systemGreen;
    c.blue = panel.systemBlue;
    c.purple = dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    c.orange = panel.systemOrange;
    c.primary = panel.primaryLabel;
    c.secondary = panel.secondaryLabel;
    c.tertiary = panel.tertiaryLabel;
    c.accent = panel.systemBlue;
    return c;
}

// Centres a square box on the frame and paints the symbol in it. The side follows from the point
// size alone, so the frame sets only the position and a large symbol may reach beyond it. With a
// 28 by 28 frame and a side of 16, the box would run from 6 to 22 both ways.
void paintSymbol(QPainter& painter, const LookAndFeel& look, const QString& name, const QRectF& frame,
                 qreal pointSize, const QColor& tint) {
    const qreal side = SymbolImages::boxSideForFontSize(pointSize);
    const QRectF box(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    look.symbols().paint(painter, name, box, tint);
}

} // namespace

const MockDesktopColors& MockDesktopColors::forScheme(ColorScheme scheme) {
    // Both sets are built on the first call, whichever scheme is asked for, and then stay fixed,
    // so the returned references remain valid. A scheme other than Dark gets the light set.
    static const MockDesktopColors light = makeColors(ColorScheme::Light);
    static const MockDesktopColors dark = makeColors(ColorScheme::Dark);
    return scheme == ColorScheme::Dark ? dark : light;
}

const MockDesktopColors& MockDesktopColors::of(const LookAndFeel& look) {
    return forScheme(look.appearance().colorScheme);
}

namespace mockDesktopText {
// These sizes feed measurement as well as drawing: the contact row and the bubble compute their
// rectangles from the same fonts they paint with, so a new size here also moves their text and
// changes bubble heights.
QFont body(QFont::Weight weight) {
    return panelFont(13, weight);
}
QFont callout(QFont::Weight weight) {
    return panelFont(12, weight);
}
QFont caption(QFont::Weight weight) {
    return panelFont(10.5, weight);
}
QFont caption2(QFont::Weight weight) {
    return panelFont(10, weight);
}
QFont title2(QFont::Weight weight) {
    return panelFont(17, weight);
}
} // namespace mockDesktopText

// Fills exactly the rectangle it is given, so the thickness comes from the caller; `opacity`
// multiplies the separator's own alpha.
void paintHairline(QPainter& painter, const QRectF& rect, const QColor& separator, qreal opacity) {
    painter.fillRect(rect, withAlpha(separator, opacity));
}

void hideFromAccessibility(QWidget* widget) {
    // Factories must be in place before Qt is asked for this widget's interface, because Qt caches
    // the interface it creates for an object. That is why the pieces call this from their
    // constructors. The mark covers this one widget and not its children, which have to be marked
    // themselves.
    installAccessibleFactories();
    widget->setProperty(hiddenProperty, true);
}

bool isHiddenFromAccessibility(const QWidget* widget) {
    // A widget that was never marked has no such property; the invalid variant converts to false.
    return widget->property(hiddenProperty).toBool();
}

// --- Traffic lights ---

OnboardingTrafficLights::OnboardingTrafficLights(LookAndFeel& look, QWidget* parent)
    : PaintedWidget(look, parent) {
    // The width of 49 is the extent of the painted circles: they start at 0, 19 and 38, and the
    // last is 11 across. Changing the diameter or the step in the paint handler means changing the
    // size hint too.
    setFixedSize(sizeHint());
    hideFromAccessibility(this);
}

void OnboardingTrafficLights::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MockDesktopColors& colors = MockDesktopColors::of(look());
    const QColor fills[] = {colors.red, colors.yellow, colors.green};
    qreal x = 0;
    for (const QColor& fill : fills) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(x, 0, 11, 11));
        x += 19;
    }
}

// --- Title bar ---

OnboardingDesktopTitleBar::OnboardingDesktopTitleBar(LookAndFeel& look, QWidget* leading, QWidget* trailing,
                                                     const QString& title, QWidget* parent)
    : PaintedWidget(look, parent) {
    installAccessibleFactories();
    setFixedHeight(barHeight);
    // The title is never painted; it is set only as the accessible name, which is why this bar
    // does not hide itself.
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
    row->addWidget(new OnboardingTrafficLights(look, this), 0, Qt::AlignVCenter);
    // Either part may be null and is then left out. Adding a widget to the row makes it a child of
    // the bar, which deletes it in turn. The bar does not mark these parts as hidden, so each one
    // decides that for itself.
    if (leading) {
        row->addWidget(leading, 0, Qt::AlignVCenter);
    }
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (trailing) {
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

void OnboardingDesktopTitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const MockDesktopColors& colors = MockDesktopColors::of(look());
    painter.fillRect(rect(), colors.controlBackground);
    // The line occupies the lowest half pixel inside the bar, from 45.5 to 46 at the fixed height,
    // and is painted after the background so that the fill does not cover it.
    paintHairline(painter, QRectF(0, height() - 0.5, width(), 0.5), colors.separator, 0.48);
}

// --- Chrome button ---

OnboardingChromeButton::OnboardingChromeButton(LookAndFeel& look, QString systemImage, int size,
                                               bool isCircle, QWidget* parent)
    : PaintedWidget(look, parent), m_systemImage(std::move(systemImage)), m_size(size), m_isCircle(isCircle) {
    setFixedSize(size, size);
    hideFromAccessibility(this);
}

std::optional<qreal> OnboardingChromeButton::cornerRadius(int size, bool isCircle) {
    if (isCircle) {
        return std::nullopt;
    }
    // Half the size is the largest radius that fits a square. A size of 28 gives 9, a size of 16
    // gives 8, and the two limits meet at 18.
    return std::min<qreal>(9.0, size / 2.0);
}

void OnboardingChromeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MockDesktopColors& colors = MockDesktopColors::of(look());
    const QRectF frame(0, 0, m_size, m_size);
    // A stroke is centred on its path, so the outline is inset by half of the 0.5 pen width.
    // Without the inset the outer half of the edge would be clipped by the widget's bounds.
    const QRectF edge = frame.adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    if (const auto radius = cornerRadius(m_size, m_isCircle)) {
        shape = glass::continuousRoundedRect(edge, *radius);
    } else {
        shape.addEllipse(edge);
    }
    painter.fillPath(shape, colors.textBackground);
    painter.strokePath(shape, QPen(withAlpha(colors.separator, 0.45), 0.5));
    paintSymbol(painter, look(), m_systemImage, frame, 12, colors.secondary);
}

// --- Primary circle button ---

OnboardingPrimaryCircleButton::OnboardingPrimaryCircleButton(LookAndFeel& look, QString systemImage, int size,
                                                             QWidget* parent)
    : PaintedWidget(look, parent), m_systemImage(std::move(systemImage)), m_size(size) {
    setFixedSize(size, size);
    hideFromAccessibility(this);
}

void OnboardingPrimaryCircleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MockDesktopColors& colors = MockDesktopColors::of(look());
    const QRectF frame(0, 0, m_size, m_size);
    // The circle fills the whole widget, so the default outline pen has to be switched off; it
    // would otherwise add a dark rim that is partly clipped. The symbol is white in both schemes
    // because it sits on the accent colour.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.accent);
    painter.drawEllipse(frame);
    paintSymbol(painter, look(), m_systemImage, frame, 11, Qt::white);
}

// --- Search field ---

OnboardingMockSearchField::OnboardingMockSearchField(LookAndFeel& look, QWidget* parent)
    : PaintedWidget(look, parent) {
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hideFromAccessibility(this);
}

void OnboardingMockSearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MockDesktopColors& colors = MockDesktopColors::of(look());
    // The inset is half the 0.75 pen width, which keeps the stroke inside the widget. The symbol's
    // frame starts at 9 and is 14 wide, so the magnifier stays centred at x = 16 however wide the
    // field becomes.
    const QPainterPath shape =
        glass::continuousRoundedRect(QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375), 7);
    painter.fillPath(shape, colors.textBackground);
    painter.strokePath(shape, QPen(withAlpha(colors.separator, 0.55), 0.75));
    paintSymbol(painter, look(), QStringLiteral("magnifyingglass"), QRectF(9, 0, 14, height()), 12,
                colors.secondary);
}

// --- Toolbar button ---

ToolbarMockButton::ToolbarMockButton(LookAndFeel& look, MockToolbarItem item, QWidget* parent)
    : PaintedWidget(look, parent), m_item(std::move(item)) {
    setFixedSize(28, 28);
    hideFromAccessibility(this);
}

void ToolbarMockButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, look(), m_item.symbol, QRectF(rect()), 13, MockDesktopColors::of(look()).secondary);
}

// --- Action bars ---

OnboardingMockActionBar::OnboardingMockActionBar(LookAndFeel& look, std::vector<MockToolbarItem> items,
                                                 QWidget* parent)
    : PaintedWidget(look, parent) {
    setFixedHeight(barHeight);
    hideFromAccessibility(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(4);
    // The stretch comes first and takes all spare width, which pushes the buttons to the right
    // end. `items` is taken by value, so each entry can be moved into its button.
    row->addStretch(1);
    for (MockToolbarItem& item : items) {
        row->addWidget(new ToolbarMockButton(look, std::move(item), this), 0, Qt::AlignVCenter);
    }
}

std::vector<ToolbarMockButton*> OnboardingMockActionBar::buttons() const {
    std::vector<ToolbarMockButton*> result;
    // Buttons are created in item order and the child list keeps that order, so no separate list
    // is stored. The cast filters out the layout, which is also a child. Calling raise() or
    // lower() on a button would reorder the children and so this result.
    for (QObject* child : children()) {
        if (auto* button = qobject_cast<ToolbarMockButton*>(child)) {
            result.push_back(button);
        }
    }
    return result;
}

void OnboardingMockActionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const MockDesktopColors& colors = MockDesktopColors::of(look());
    painter.fillRect(rect(), colors.controlBackground);
    paintHairline(painter, QRectF(0, 0, width(), 0.5), colors.separator, 0.48);
}

OnboardingFloatingCapsuleActionBar::OnboardingFloatingCapsuleActionBar(LookAndFeel& look,
                                                                       std::vector<MockToolbarItem> items,
                                                                       QWidget* parent)
    : PaintedWidget(look, parent) {
    hideFromAccessibility(this);
    auto* row = new QHBoxLayout(this);
    // The margins hold the shadow space plus the capsule's inner padding, 20 at the sides and 16
    // above and below. Three buttons need 3 * 28 + 2 * 2 = 88, so the widget becomes 128 by 60 and
    // the capsule inside it 104 by 36.
    row->setContentsMargins(shadowMargin + 8, shadowMargin + 4, shadowMargin + 8, shadowMargin + 4);
    row->setSpacing(2);
    for (MockToolbarItem& item : items) {
        row->addWidget(new ToolbarMockButton(look, std::move(item), this));
    }
    // Ties the widget's size to the layout's size hint, so the bar fits its buttons and cannot be
    // stretched by its owner.
    row->setSizeConstraint(QLayout::SetFixedSize);
}

std::vector<ToolbarMockButton*> OnboardingFloatingCapsuleActionBar::buttons() const {
    std::vector<ToolbarMockButton*> result;
    // Relies on the child order matching the item order, just as the action bar does.
    for (QObject* child : children()) {
        if (auto* button = qobject_cast<ToolbarMockButton*>(child)) {
            result.push_back(button);
        }
    }
    return result;
}

QRect OnboardingFloatingCapsuleActionBar::capsuleRect() const {
    return rect().adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

void OnboardingFloatingCapsuleActionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MockDesktopColors& colors = MockDesktopColors::of(look());
    const QRectF capsule = QRectF(capsuleRect()).adjusted(0.375, 0.375, -0.375, -0.375);
    const QPainterPath shape = glass::capsule(capsule);
    // The shadow goes down first so that the capsule's opaque fill covers the part beneath it. It
    // needs the empty margin around the capsule, since painting is clipped to the widget.
    glass::paintShadow(painter, shape, QColor::fromRgbF(0, 0, 0, 0.10), 8, QPointF(0, 3));
    painter.fillPath(shape, colors.controlBackground);
    painter.strokePath(shape, QPen(withAlpha(colors.separator, 0.65), 0.75));
}

// --- Contact row ---

OnboardingChatContactRow::OnboardingChatContactRow(LookAndFeel& look, QString initial, QString name,
                                                   std::optional<QString> subtitle, QColor accent,
                                                   bool isSelected, QWidget* parent)
    : PaintedWidget(look, parent), m_initial(std::move(initial)), m_name(std::move(name)),
      m_subtitle(std::move(subtitle)), m_accent(std::move(accent)), m_isSelected(isSelected) {
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hideFromAccessibility(this);
}

QRectF OnboardingChatContactRow::avatarRect() const {
    // Centred vertically: (44 - 30) / 2 puts the top at 7.
    return {8, (rowHeight - 30) / 2.0, 30, 30};
}

// Treats the name and the optional subtitle as one block and centres that block in the row, so the
// name moves up when there is a subtitle. The text starts at 38 + 8 = 46 and stops 8 before the
// right edge: a row 128 wide leaves 74, and one of 54 or less leaves 0 instead of a negative
// width.
QRectF OnboardingChatContactRow::nameRect(int width) const {
    const QFontMetricsF name(mockDesktopText::caption(QFont::DemiBold));
    const qreal left = avatarRect().right() + 8;
    const qreal textWidth = std::max<qreal>(0, width - 8 - left);
    qreal blockHeight = name.height();
    if (m_subtitle) {
        blockHeight += 1 + QFontMetricsF(mockDesktopText::caption2()).height();
    }
    return {left, (rowHeight - blockHeight) / 2.0, textWidth, name.height()};
}

QRectF OnboardingChatContactRow::subtitleRect(int width) const {
    if (!m_subtitle) {
        return {};
    }
    // Hangs the subtitle one pixel below the name, the same gap that `nameRect` counts in its
    // block height; the two must change together. With line heights of 14 and 13, for example, the
    // block is 28 high, the name starts at 8 and the subtitle at 23.
    const QRectF name = nameRect(width);
    return {name.left(), name.bottom() + 1, name.width(),
            QFontMetricsF(mockDesktopText::caption2()).height()};
}

void OnboardingChatContactRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MockDesktopColors& colors = MockDesktopColors::of(look());
    if (m_isSelected) {
        // The selection wash is painted before everything else so that the avatar and the text lie
        // on top of it.
        painter.fillPath(glass::continuousRoundedRect(QRectF(rect()), 9), withAlpha(colors.accent, 0.12));
    }
    const QRectF avatar = avatarRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(m_accent, 0.18));
    painter.drawEllipse(avatar);
    painter.setFont(mockDesktopText::caption(QFont::Bold));
    painter.setPen(m_accent);
    painter.drawText(avatar, Qt::AlignCenter, m_initial);

    const QRectF name = nameRect(width());
    painter.setFont(mockDesktopText::caption(QFont::DemiBold));
    painter.setPen(colors.primary);
    painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(painter.font()).elidedText(m_name, Qt::ElideRight, name.width()));
    if (m_subtitle) {
        const QRectF subtitle = subtitleRect(width());
        painter.setFont(mockDesktopText::caption2());
        painter.setPen(colors.secondary);
        painter.drawText(
            subtitle, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetricsF(painter.font()).elidedText(*m_subtitle, Qt::ElideRight, subtitle.width()));
    }
}

// --- Chat bubble ---

OnboardingChatBubble::OnboardingChatBubble(LookAndFeel& look, QString textKey, OnboardingChatBubbleKind kind,
                                           QWidget* parent)
    : PaintedWidget(look, parent), m_text(L(textKey)), m_kind(kind) {
    installAccessibleFactories();
    // Wrapping makes the height depend on the width, so the policy tells layouts to ask
    // `heightForWidth`. The text was looked up once in the initialiser and is kept, so measuring,
    // painting and the accessible name all use the same string.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Measures the wrapped text within what the row leaves after free space, spacing and both
// paddings. A row 320 wide leaves 320 - 48 - 8 - 24 = 240; very narrow rows are held at 1 so the
// width stays positive. The huge height lets the text take as many lines as it needs. Rounding up
// keeps a fraction of a pixel from forcing an extra wrap when painting, and the result never
// exceeds the available width.
QSizeF OnboardingChatBubble::textSize(int width) const {
    const qreal available = std::max(1, width - freeSpace - spacing - 2 * horizontalPadding);
    const QFontMetricsF metrics(mockDesktopText::body());
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, available, 1e6), Qt::TextWordWrap, m_text);
    return {std::min(available, std::ceil(bounds.width())), std::ceil(bounds.height())};
}

QRectF OnboardingChatBubble::bubbleRect(int width) const {
    const QSizeF text = textSize(width);
    const QSizeF bubble(text.width() + 2 * horizontalPadding, text.height() + 2 * verticalPadding);
    // Outgoing bubbles are placed from the right edge. In a row 320 wide, text 100 wide makes a
    // bubble of 124 at x = 196; at the full 240 the bubble is 264 wide and starts at 56, which is
    // the free space plus the spacing.
    const qreal x = m_kind == OnboardingChatBubbleKind::outgoing ? width - bubble.width() : 0.0;
    return {QPointF(x, 0), bubble};
}

QPainterPath OnboardingChatBubble::bubbleShape(const QRectF& r, OnboardingChatBubbleKind kind) {
    const bool outgoing = kind == OnboardingChatBubbleKind::outgoing;
    // Top-left, top-right, bottom-right, bottom-left.
    const qreal radii[4] = {16, 16, outgoing ? 4.0 : 16.0, outgoing ? 16.0 : 4.0};
    // Limits each radius to half of the shorter side, so neighbouring arcs cannot overlap. A
    // bubble 30 high gets 15 instead of 16, while the small corner stays at 4.
    auto clamp = [&r](qreal radius) { return std::min({radius, r.width() / 2, r.height() / 2}); };
    const qreal tl = clamp(radii[0]);
    const qreal tr = clamp(radii[1]);
    const qreal br = clamp(radii[2]);
    const qreal bl = clamp(radii[3]);
    QPainterPath path;
    // Traces the outline clockwise from the end of the top-left arc. Qt measures arc angles
    // counter-clockwise from three o'clock, so each corner sweeps -90, starting at 90, 0, 270 and
    // 180 in turn. Each arc's rectangle is the full circle, hence twice the radius, tucked into
    // its corner.
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

int OnboardingChatBubble::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(bubbleRect(width).height()));
}

QSize OnboardingChatBubble::sizeHint() const {
    // The height is worked out for the current width, so the hint matches the present wrapping;
    // 320 stands in while the width is zero.
    const int width = this->width() > 0 ? this->width() : 320;
    return {width, heightForWidth(width)};
}

void OnboardingChatBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MockDesktopColors& colors = MockDesktopColors::of(look());
    const bool outgoing = m_kind == OnboardingChatBubbleKind::outgoing;
    const QRectF bubble = bubbleRect(width());
    painter.fillPath(bubbleShape(bubble, m_kind), outgoing ? colors.outgoingBubble : colors.incomingBubble);
    painter.setFont(mockDesktopText::body());
    painter.setPen(outgoing ? QColor(Qt::white) : colors.primary);
    painter.drawText(
        bubble.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding),
        Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_text);
}

} // namespace quorvane
