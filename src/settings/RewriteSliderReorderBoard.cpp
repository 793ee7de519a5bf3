/*
 * Lays out one column per slider by hand and lets the user reorder them by their handles and hide
 * them with their eye buttons. Mouse events on a handle arrive through eventFilter, which feeds
 * the drag state; that state supplies a draft order and the column offsets until the drop writes
 * the order to the settings. Changes of the stored order or hidden list come back through
 * subscriptions to render, which updates the eyes and pictures and gives each column its target.
 * Two separate frame requests then carry the motion, one for column positions and one for picture
 * fades.
 */
#include "settings/RewriteSliderReorderBoard.h"

#include "core/Localization.h"
#include "settings/SettingsLook.h"
#include "settings/SymbolView.h"
#include "shared/AppSettings.h"
#include "ui/LookAndFeel.h"
#include "ui/PlainText.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvane {
namespace {

// Moves columns that make way during a drag or follow a change in the settings; the dragged column
// itself does not use it.
Animation reorderSpring() {
    return Animation::spring(Spring(0.2, 0.85));
}
Animation dropSpring() {
    return Animation::spring(Spring(0.18, 0.85));
}
Animation visibilitySpring() {
    return Animation::spring(Spring(0.18, 0.85));
}

// A missing picture and a picture without an opacity effect both count as fully opaque.
double drawnOpacity(const QWidget* picture) {
    const auto* effect =
        picture ? qobject_cast<const QGraphicsOpacityEffect*>(picture->graphicsEffect()) : nullptr;
    return effect ? effect->opacity() : 1.0;
}

} // namespace

// --- Eye button ---

SliderBoardEyeButton::SliderBoardEyeButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(24, 22);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

// The symbol shows the present state, while the tooltip and the accessible name tell what a click
// would do: a hidden slider has the slashed eye and the text for showing it.
void SliderBoardEyeButton::setShowsHidden(bool hidden) {
    m_hidden = hidden;
    setToolTip(
        plainToolTip(L(hidden ? QStringLiteral("mac.common.show") : QStringLiteral("mac.common.hide"))));
    setAccessibleName(toolTip());
    update();
}

void SliderBoardEyeButton::paintEvent(QPaintEvent*) {
    const SettingsLook& look = SettingsLook::of(this);
    QPainter painter(this);
    painter.setOpacity(drawnOpacity());
    const int size = 14;
    const QPixmap symbol =
        SymbolView::pixmap(m_hidden ? QStringLiteral("eye.slash.fill") : QStringLiteral("eye.fill"),
                           look.secondary, size, devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - size) / 2.0, (height() - size) / 2.0), symbol);
}

// --- Board ---

RewriteSliderReorderBoard::RewriteSliderReorderBoard(AppSettings& settings, LookAndFeel& look,
                                                     PictureFactory picture, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_look(look), m_picture(std::move(picture)) {
    setObjectName(QStringLiteral("rewrite_slider_reorder_board"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QFont titleFont = SettingsLook::font(SettingsLook::Text::body);
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::Medium);
    // Columns are made once, in declaration order, and only ever move.
    for (auto dimension : allRewriteSliderDimensions()) {
        Column column;
        column.widget = new QWidget(this);
        column.widget->setAccessibleName(localizedTitle(dimension));
        auto* layout = new QVBoxLayout(column.widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addStretch(1);
        auto* handle = new SymbolView(QStringLiteral("line.3.horizontal"), SymbolView::Tint::secondary,
                                      QSize(48, 28), 17, column.widget);
        handle->setToolTip(plainToolTip(L(QStringLiteral("mac.rewrite_slider_settings.drag_help"))));
        handle->setCursor(Qt::OpenHandCursor);
        // The board handles the drag itself, so the handle's mouse events are routed to
        // eventFilter.
        handle->installEventFilter(this);
        column.handle = handle;
        layout->addWidget(handle, 0, Qt::AlignHCenter);
        layout->addSpacing(8);
        // An own layout keeps the picture's place between handle and title, so a rebuilt picture
        // lands there and not at the end of the column.
        column.pictureBox = new QVBoxLayout;
        column.pictureBox->setContentsMargins(0, 0, 0, 0);
        layout->addLayout(column.pictureBox);
        layout->addSpacing(6);
        column.title = new QLabel(localizedTitle(dimension), column.widget);
        column.title->setTextFormat(Qt::PlainText);
        column.title->setFont(titleFont);
        column.title->setAlignment(Qt::AlignCenter);
        setTextRole(column.title, textRole::secondary);
        layout->addWidget(column.title, 0, Qt::AlignHCenter);
        layout->addSpacing(6);
        column.eye = new SliderBoardEyeButton(column.widget);
        layout->addWidget(column.eye, 0, Qt::AlignHCenter);
        connect(column.eye, &QAbstractButton::clicked, this, [this, dimension] {
            // The state is read at the click: an eye that shows hidden asks to show the slider,
            // otherwise to hide it.
            toggleVisibility(dimension, m_columns.at(dimension).eye->showsHidden());
        });
        m_columns.emplace(dimension, std::move(column));
    }
    auto changed = [this](const QStringList&) { render(true); };
    m_subscriptions.push_back(
        m_settings.rewriteSliderOrder.subscribe(changed, Published<QStringList>::Delivery::ChangesOnly));
    m_subscriptions.push_back(
        m_settings.hiddenRewriteSliderIDs.subscribe(changed, Published<QStringList>::Delivery::ChangesOnly));
    rebuildPictures();
}

RewriteSliderReorderBoard::~RewriteSliderReorderBoard() {
    // Released before the members go: the callbacks' guarded pointer is cleared only in the base
    // class destructor, so it would still let a call through while the columns are being
    // destroyed.
    m_frames.reset();
    m_fadeFrames.reset();
    m_subscriptions.clear();
}

// Built from both the drag's draft order and the stored one, so the result can change in the
// middle of a drag; callers ask again after each step of the drag state.
QStringList RewriteSliderReorderBoard::displayedIDs() const {
    return sliderboard::rawValues(
        sliderboard::displayedDimensions(m_drag.draftOrderedIDs(), m_settings.rewriteSliderDimensionOrder()));
}

QStringList RewriteSliderReorderBoard::visibleIDs() const {
    return sliderboard::rawValues(m_settings.visibleRewriteSliderDimensions());
}

// The board's width is shared equally: six columns in 600 pixels get 100 each. An empty list
// counts as one to avoid dividing by zero.
double RewriteSliderReorderBoard::slotWidth() const {
    const auto count = displayedIDs().size();
    return width() / static_cast<double>(count > 0 ? count : 1);
}

QWidget* RewriteSliderReorderBoard::column(RewriteSliderDimension d) const {
    return m_columns.at(d).widget;
}
QWidget* RewriteSliderReorderBoard::handle(RewriteSliderDimension d) const {
    return m_columns.at(d).handle;
}
SliderBoardEyeButton* RewriteSliderReorderBoard::eyeButton(RewriteSliderDimension d) const {
    return m_columns.at(d).eye;
}
QWidget* RewriteSliderReorderBoard::picture(RewriteSliderDimension d) const {
    return m_columns.at(d).picture;
}
QLabel* RewriteSliderReorderBoard::title(RewriteSliderDimension d) const {
    return m_columns.at(d).title;
}

// Replaces every picture even when its visibility is unchanged, since the positions drawn in it
// may differ. Each column then has its shown state up to date, so the render that follows does not
// build the pictures again.
void RewriteSliderReorderBoard::rebuildPictures() {
    const QStringList visible = visibleIDs();
    for (auto& [dimension, column] : m_columns) {
        rebuildPicture(dimension, column, visible.contains(rawValue(dimension)), false);
    }
    render(false);
}

void RewriteSliderReorderBoard::rebuildPicture(RewriteSliderDimension dimension, Column& column,
                                               bool isVisible, bool animated) {
    // Taken before the old picture is deleted, so a toggle in the middle of a fade goes on from
    // the opacity on screen. A first picture has nothing to fade from and starts at 1.0.
    const double from = column.picture ? column.opacity.value(m_look.now()) : 1.0;
    delete column.picture;
    column.picture = m_picture ? m_picture(dimension, isVisible) : nullptr;
    column.shownVisible = isVisible;
    column.fadeEffectIsOurs = false;
    if (!column.picture) {
        return;
    }
    column.pictureBox->addWidget(column.picture, 0, Qt::AlignHCenter);
    // The factory decides the final opacity; it is read before any effect is added for fading.
    column.opacityTarget = drawnOpacity(column.picture);
    if (!animated || m_look.reduceMotion() || std::abs(from - column.opacityTarget) < 1e-6) {
        column.opacity.set(column.opacityTarget);
        return;
    }
    // The picture comes with its final opacity; it fades there from the old one.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(column.picture->graphicsEffect());
    // A picture that ends fully opaque may come without an effect, yet needs one to fade in. It is
    // marked as the board's own so that fadeAt can remove it afterwards.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(column.picture);
        column.picture->setGraphicsEffect(effect);
        column.fadeEffectIsOurs = true;
    }
    column.opacity.set(from);
    column.opacity.animateTo(column.opacityTarget, visibilitySpring(), m_look.now());
    // Applied at once, or the new picture could be painted at its final opacity before the first
    // frame.
    effect->setOpacity(from);
    QPointer<RewriteSliderReorderBoard> self(this);
    // One request serves all columns: fadeAt walks the whole map, so replacing an earlier request
    // does not stop a fade already under way in another column.
    m_fadeFrames = m_look.ticker().requestFrames([self](double time) { return self && self->fadeAt(time); });
}

// Moves every fade to the given time and returns whether one is still running, which the frame
// callback hands on to the ticker.
bool RewriteSliderReorderBoard::fadeAt(double now) {
    bool moving = false;
    for (auto& [dimension, column] : m_columns) {
        auto* effect = column.picture
                           ? qobject_cast<QGraphicsOpacityEffect*>(column.picture->graphicsEffect())
                           : nullptr;
        if (!effect) {
            continue;
        }
        const bool fading = column.opacity.isAnimating(now);
        // Once the spring is done the exact target is written, so no small remainder of the motion
        // is left.
        effect->setOpacity(fading ? column.opacity.value(now) : column.opacityTarget);
        if (!fading && column.fadeEffectIsOurs) {
            // Fully shown again: no effect left to draw through.
            column.picture->setGraphicsEffect(nullptr);
            column.fadeEffectIsOurs = false;
        }
        moving = moving || fading;
    }
    return moving;
}

// Pictures and eyes are settled first, then the column targets are worked out from one snapshot of
// the order, slot width and time. Calling it again with nothing changed rebuilds no picture.
void RewriteSliderReorderBoard::render(bool animated) {
    const QStringList visible = visibleIDs();
    for (auto& [dimension, column] : m_columns) {
        const bool isVisible = visible.contains(rawValue(dimension));
        column.eye->setShowsHidden(!isVisible);
        // The last visible slider cannot be hidden: with one visible, its eye is disabled while
        // the eyes of the hidden ones stay enabled.
        column.eye->setEnabled(!isVisible || visible.size() > 1);
        if (isVisible != column.shownVisible) {
            rebuildPicture(dimension, column, isVisible, animated);
        }
    }
    const QStringList displayed = displayedIDs();
    const double w = slotWidth();
    const double now = m_look.now();
    const bool moves = animated && !m_look.reduceMotion();
    for (auto& [dimension, column] : m_columns) {
        const QString id = rawValue(dimension);
        const double target = m_drag.offset(id, displayed, w);
        // The dragged column is set directly, as a spring would make it trail behind the pointer.
        if (m_drag.draggingID() == id || !moves) {
            column.x.set(target);
        } else {
            column.x.animateTo(target, reorderSpring(), now);
        }
    }
    placeColumns(now);
}

void RewriteSliderReorderBoard::placeColumns(double now) {
    // The columns are placed at once, also when nothing is moving; frames are requested only if a
    // spring still runs.
    if (!placeAt(now)) {
        return;
    }
    QPointer<RewriteSliderReorderBoard> self(this);
    m_frames = m_look.ticker().requestFrames([self](double time) { return self && self->placeAt(time); });
}

bool RewriteSliderReorderBoard::placeAt(double now) {
    const double w = slotWidth();
    bool moving = false;
    for (auto& [dimension, column] : m_columns) {
        column.widget->setGeometry(qRound(column.x.value(now)), 0, qRound(w), height());
        moving = moving || column.x.isAnimating(now);
    }
    // Raised so that the dragged column passes over its neighbours and not beneath them.
    if (const auto& dragging = m_drag.draggingID()) {
        if (auto d = rewriteSliderDimensionFromRawValue(*dragging)) {
            m_columns.at(*d).widget->raise();
        }
    }
    return moving;
}

void RewriteSliderReorderBoard::dragChanged(RewriteSliderDimension dimension, double startX,
                                            double currentX) {
    const double w = slotWidth();
    // Without a width there are no slots to compare with; written this way the test would also
    // turn away a value that is not a number.
    if (!(w > 0)) {
        return;
    }
    const bool reordered = m_drag.changed(rawValue(dimension), startX, currentX, w, displayedIDs());
    // The dragged column follows at once; the others spring only when the draft order moved.
    auto& dragged = m_columns.at(dimension);
    // The order is asked for again, because the call above may have changed the draft and with it
    // the column's own slot.
    dragged.x.set(m_drag.offset(rawValue(dimension), displayedIDs(), w));
    if (reordered) {
        render(true);
    } else {
        placeColumns(m_look.now());
    }
}

// Ends the drag state, stores the order it returns and springs every column, the dropped one
// included, into its slot.
void RewriteSliderReorderBoard::dragEnded() {
    const QStringList order = m_drag.ended(displayedIDs());
    // Written on every drop, also an unchanged one, so a bad stored order is replaced by all six.
    m_settings.rewriteSliderOrder.set(order);
    const double w = slotWidth();
    const double now = m_look.now();
    for (auto& [dimension, column] : m_columns) {
        // Counted from the order just returned: index 2 with slots of 100 pixels gives x = 200.
        const double target = order.indexOf(rawValue(dimension)) * w;
        if (m_look.reduceMotion()) {
            column.x.set(target);
        } else {
            column.x.animateTo(target, dropSpring(), now);
        }
    }
    placeColumns(now);
}

void RewriteSliderReorderBoard::toggleVisibility(RewriteSliderDimension dimension, bool show) {
    // An empty result means there is nothing to store. When the list is written, the redraw comes
    // through the subscription made in the constructor, not from here.
    const auto hidden = sliderboard::hiddenAfterToggle(displayedIDs(), visibleIDs(), dimension, show);
    if (hidden) {
        m_settings.hiddenRewriteSliderIDs.set(*hidden);
    }
}

bool RewriteSliderReorderBoard::eventFilter(QObject* watched, QEvent* event) {
    std::optional<RewriteSliderDimension> owner;
    for (const auto& [dimension, column] : m_columns) {
        if (column.handle == watched) {
            owner = dimension;
        }
    }
    // Events from anything but a handle take the normal path.
    if (!owner) {
        return QWidget::eventFilter(watched, event);
    }
    auto* handleWidget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Measured from the global position: the handle itself moves with its column.
            m_press = std::make_pair(*owner, mapFromGlobal(mouse->globalPosition()).x());
            m_dragging = false;
            handleWidget->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Moves count only after a left press on this same handle.
        if (!m_press || m_press->first != *owner) {
            break;
        }
        const double x = mapFromGlobal(mouse->globalPosition()).x();
        // Small movements are swallowed, so a shaky click does not reorder. The start stays at the
        // press point, so the distance covered so far is included once the drag begins.
        if (!m_dragging && std::abs(x - m_press->second) < dragStartDistance) {
            return true;
        }
        m_dragging = true;
        dragChanged(*owner, m_press->second, x);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        handleWidget->setCursor(Qt::OpenHandCursor);
        // Remembered before the press state is cleared, so that state is already clean when
        // dragEnded writes the settings. A press that never became a drag stores nothing.
        const bool wasDragging = m_dragging;
        m_press.reset();
        m_dragging = false;
        if (wasDragging) {
            dragEnded();
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void RewriteSliderReorderBoard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // New slot widths apply at once; with springs the columns would lag behind the window's edge.
    render(false);
}

} // namespace quorvane
