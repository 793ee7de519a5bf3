/*
 * Shows the favourite languages as numbered rows that can be replaced, dragged, or moved one step
 * by menu or assistive technology. Each row turns mouse events into calls on the editor, which
 * owns the drag state and is the one that writes to the settings. Row i stands for stored entry i;
 * during a drag only offsets and numbers change, and the new order is stored on release. A change
 * in the settings comes back through a subscription to reload(), which refills the rows. The
 * section at the end wraps the editor in a disclosure group.
 */
#include "settings/FavoriteTranslateLanguagesSection.h"

#include "core/Localization.h"
#include "settings/LanguagePicker.h"
#include "settings/SettingsDisclosureSection.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsMarks.h"
#include "settings/SymbolView.h"
#include "settings/logic/FavoriteLanguageOrderRules.h"
#include "settings/logic/LanguageChoice.h"
#include "shared/AppSettings.h"
#include "ui/LookAndFeel.h"
#include "ui/PlainText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvane {
namespace {

// Links the row's handle to the accessibility factory, which recognises handles by this object
// name alone.
const QString handleName = QStringLiteral("favoriteLanguageHandle");

QString settingsText(const char* key) {
    return LT(QStringLiteral("MacSettings"), QString::fromLatin1(key));
}

// The handle tells assistive technology how to move its row: increase moves it down, decrease up.
class HandleAccessible final : public QAccessibleWidget {
public:
    // The slider role suits the pair of actions offered below: a value that can be increased or
    // decreased.
    explicit HandleAccessible(QWidget* handle) : QAccessibleWidget(handle, QAccessible::Slider) {}

    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
    }
    void doAction(const QString& action) override {
        // Climbs from the handle to its row, then through the row area to the editor. This depends
        // on the widget nesting built below; if a level is added or removed, the casts fail and
        // the action does nothing.
        auto* row = qobject_cast<FavoriteLanguageRow*>(widget()->parentWidget());
        auto* editor =
            row ? qobject_cast<FavoriteTranslateLanguagesEditor*>(row->parentWidget()->parentWidget())
                : nullptr;
        if (!editor) {
            return;
        }
        if (action == increaseAction()) {
            editor->moveFavorite(row->index(), +1);
        } else if (action == decreaseAction()) {
            editor->moveFavorite(row->index(), -1);
        } else {
            QAccessibleWidget::doAction(action);
        }
    }
};

// Qt asks the factory about objects of many kinds, so the widget check must come before the cast.
// Returning null leaves every other object to Qt's remaining factories.
QAccessibleInterface* handleAccessibleFactory(const QString&, QObject* object) {
    if (object && object->isWidgetType() && object->objectName() == handleName) {
        return new HandleAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

void installHandleAccessibility() {
    // The static initializer runs once per process, so creating more rows doesn't install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(handleAccessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

// --- Row ---

FavoriteLanguageRow::FavoriteLanguageRow(FavoriteTranslateLanguagesEditor& editor, QWidget* parent)
    : QWidget(parent), m_editor(editor) {
    installHandleAccessibility();
    setFixedHeight(FavoriteTranslateLanguagesEditor::rowHeight);
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 2, 0);
    layout->setSpacing(10);
    m_number = new QLabel(this);
    m_number->setTextFormat(Qt::PlainText);
    QFont numberFont = SettingsLook::font(SettingsLook::Text::callout);
    m_number->setFont(numberFont);
    m_number->setFixedWidth(14);
    m_number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextRole(m_number, textRole::tertiary);
    layout->addWidget(m_number);

    // The callback reads m_index when a language is chosen, not when the button is built, so it
    // stays right after the row has been given another position.
    m_button = new LanguagePopUpButton(
        {}, {}, [] { return translateLanguageChoices(); },
        [this](const QString& id) { m_editor.replaceFavorite(m_index, id); }, this);
    m_button->setAccessibleDescription(settingsText("mac.settings.favorite_translate_languages.change"));
    m_button->installEventFilter(this);
    layout->addWidget(m_button, 1);

    auto* handle = new SymbolView(QStringLiteral("line.3.horizontal"), SymbolView::Tint::tertiary,
                                  QSize(24, FavoriteTranslateLanguagesEditor::rowHeight), 13, this);
    // Has to be in place before anything asks for the handle's accessible interface, since the
    // factory matches on it.
    handle->setObjectName(handleName);
    handle->setToolTip(plainToolTip(L(QStringLiteral("mac.rewrite_slider_settings.drag_help"))));
    handle->setAccessibleName(L(QStringLiteral("mac.rewrite_slider_settings.drag_help")));
    handle->setCursor(Qt::OpenHandCursor);
    m_handle = handle;
    layout->addWidget(handle);
    // The row filters its own events as well as those of its three children, so a press on a gap,
    // the number, the button or the handle goes through the same drag code.
    installEventFilter(this);
    handle->installEventFilter(this);
    m_number->installEventFilter(this);
}

// Binds the row to a stored position and its language. Rows are reused, so this may run many times
// on the same widget with different ids.
void FavoriteLanguageRow::setLanguage(int index, int count, const QString& id) {
    m_index = index;
    m_count = count;
    m_id = id;
    if (const auto language = TranslateLanguage::language(id)) {
        const LanguageChoice choice = LanguageChoice::from(*language);
        m_button->setChoice(choice);
        m_handle->setAccessibleDescription(isolatedLanguagePairLabel(choice.name, choice.localizedName));
    }
    setDisplayIndex(index);
}

// Changes only the visible number, counted from 1. During a drag it shows the provisional place,
// while m_index keeps the stored one that the editor's methods expect.
void FavoriteLanguageRow::setDisplayIndex(int displayIndex) {
    m_number->setText(QString::number(displayIndex + 1));
}

void FavoriteLanguageRow::setDragged(bool dragged) {
    m_dragged = dragged;
    static_cast<SymbolView*>(m_handle)->setTint(dragged || m_hovered ? SymbolView::Tint::secondary
                                                                     : SymbolView::Tint::tertiary);
    update();
}

void FavoriteLanguageRow::setHovered(bool hovered) {
    // While any row is being dragged, the rows passing under the pointer must not light up.
    m_hovered = hovered && !m_editor.draggingID();
    static_cast<SymbolView*>(m_handle)->setTint(m_dragged || m_hovered ? SymbolView::Tint::secondary
                                                                       : SymbolView::Tint::tertiary);
}

void FavoriteLanguageRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void FavoriteLanguageRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

bool FavoriteLanguageRow::eventFilter(QObject* watched, QEvent* event) {
    // A drag may start anywhere on the row, the language button included: past 3 pixels the
    // press becomes a drag and the button's click is withdrawn.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Global coordinates are needed because the row itself moves during the drag;
            // positions local to it would shift along with it. The press isn't consumed, so the
            // button still reacts to a plain click.
            m_pressAt = mouse->globalPosition();
            m_dragging = false;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pressAt || !(mouse->buttons() & Qt::LeftButton)) {
            break;
        }
        // Distance counts in both directions, but only the vertical part is handed on. A move by 2
        // and 2 pixels is about 2.83 long and stays a click at a threshold of 3; a move by 0 and 3
        // starts the drag.
        const QPointF delta = mouse->globalPosition() - *m_pressAt;
        if (!m_dragging &&
            std::hypot(delta.x(), delta.y()) >= FavoriteTranslateLanguagesEditor::dragStartDistance) {
            m_dragging = true;
            m_button->setDown(false);
        }
        if (m_dragging) {
            m_editor.dragChanged(m_index, delta.y());
            // Consumed, so the widget under the pointer doesn't also handle the move as its own.
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        // The row's own state is cleared before the editor is told, because dragEnded() reloads
        // the rows. A release without a drag passes on and lets the button complete its click.
        const bool wasDragging = m_dragging;
        m_pressAt.reset();
        m_dragging = false;
        if (wasDragging) {
            m_button->setDown(false);
            m_editor.dragEnded();
            return true;
        }
        break;
    }
    default:
        break;
    }
    Q_UNUSED(watched);
    return QWidget::eventFilter(watched, event);
}

void FavoriteLanguageRow::paintEvent(QPaintEvent*) {
    // Only a lifted row gets a card; resting rows leave the background of the page visible.
    if (!m_dragged) {
        return;
    }
    const SettingsLook& look = SettingsLook::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The larger inset at the bottom leaves room for the shadow inside the widget, which can't
    // paint beyond its own rectangle.
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -3);
    // A soft shadow 2 pixels down: a few widening rings of black at falling opacity.
    for (int ring = 6; ring >= 1; --ring) {
        QPainterPath shadow;
        shadow.addRoundedRect(
            card.translated(0, 2).adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0), 8 + ring / 2.0,
            8 + ring / 2.0);
        // Each ring has alpha 6, from 0.16 * 255 / 6 = 6.8 cut to an integer. Ring 6 reaches 3
        // pixels beyond the card and ring 1 half a pixel, so the shadow is darkest near the card,
        // where all six overlap.
        painter.fillPath(shadow, QColor(0, 0, 0, static_cast<int>(0.16 * 255 / 6.0)));
    }
    QPainterPath path;
    path.addRoundedRect(card, 8, 8);
    painter.fillPath(path, look.groupFill);
    painter.setPen(QPen(look.groupEdge, 1));
    painter.drawPath(path);
}

void FavoriteLanguageRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = m_editor.buildContextMenu(m_index, this);
    // popup() returns at once, so the menu has to delete itself when it closes. As a child of the
    // row it also goes away if the row is deleted first.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// --- Editor ---

FavoriteTranslateLanguagesEditor::FavoriteTranslateLanguagesEditor(AppSettings& settings, LookAndFeel& look,
                                                                   QWidget* parent)
    : QWidget(parent), m_settings(settings), m_look(look) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Has no layout of its own: layoutRows() places the rows by hand so that they can slide over
    // one another. Its height is therefore fixed explicitly in reload().
    m_rowArea = new QWidget(this);
    layout->addWidget(m_rowArea);
    m_footer = new QLabel(settingsText("mac.settings.favorite_translate_languages.footer"), this);
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setWordWrap(true);
    m_footer->setFont(SettingsLook::font(SettingsLook::Text::caption));
    m_footer->setContentsMargins(12, 4, 12, 12);
    setTextRole(m_footer, textRole::secondary);
    layout->addWidget(m_footer);
    // The callback captures this editor, so the subscription must not outlive it. The settings and
    // the look are held by reference and must outlive the editor in turn.
    m_subscription = m_settings.favoriteTranslateLanguageIDs.subscribe(
        [this](const QStringList&) {
            // Updated in place: a choice in a row's list lands here while that list is running.
            reload();
        },
        Published<QStringList>::Delivery::ChangesOnly);
    // Builds the first set of rows from the current setting.
    reload();
}

FavoriteTranslateLanguagesEditor::~FavoriteTranslateLanguagesEditor() {
    // Both the frame callback and the subscription reach into the rows and offsets, so they are
    // released before any member is destroyed.
    m_frames.reset();
    m_subscription.reset();
}

QSize FavoriteTranslateLanguagesEditor::sizeHint() const {
    // The layout has no margins or spacing, so the two heights add up exactly; the row area's
    // height is the one fixed by the last reload().
    return {360, m_rowArea->height() + m_footer->sizeHint().height()};
}

// Asks for the reduced motion setting on each call, so a change takes effect with the next
// animation.
Animation FavoriteTranslateLanguagesEditor::spring() const {
    return Animation::spring(Spring(0.22, 0.85)).reduced(m_look.reduceMotion());
}

// Makes the rows match the stored list: adds or drops rows at the end, then refills each one by
// position. It also ends the lifted look of a dragged row, which no other method switches off.
void FavoriteTranslateLanguagesEditor::reload() {
    const auto languages = m_settings.favoriteTranslateLanguages();
    const int count = static_cast<int>(languages.size());
    while (m_rows.size() < count) {
        auto* row = new FavoriteLanguageRow(*this, m_rowArea);
        row->show();
        refreshSettingsMarks(row);
        m_rows.append(row);
    }
    while (m_rows.size() > count) {
        // Deferred, because a reload can start inside a row's own event handler, for example when
        // a release ends a drag; deleting at once would pull the row away beneath it.
        m_rows.takeLast()->deleteLater();
    }
    // One offset per row, all at rest. This must come before the height change and layoutRows(),
    // since a resize also runs layoutRows(), which indexes offsets and rows together.
    m_offsets.assign(static_cast<std::size_t>(count), AnimatedValue(0.0));
    for (int i = 0; i < count; ++i) {
        m_rows[i]->setLanguage(i, count, languages[static_cast<std::size_t>(i)].id);
        m_rows[i]->setDragged(false);
    }
    // 8 pixels above the rows and 4 below, so three rows need 12 plus three row heights. The 8
    // matches the top position used when rows are placed.
    m_rowArea->setFixedHeight(8 + count * rowHeight + 4);
    layoutRows(false);
    updateGeometry();
}

void FavoriteTranslateLanguagesEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The row width follows the area's width; offsets are set directly, so rows don't glide
    // because of a resize.
    layoutRows(false);
}

void FavoriteTranslateLanguagesEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshSettingsMarks(this);
}

void FavoriteTranslateLanguagesEditor::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A drag that loses its rows (the section closed under the pointer) ends without writing.
    if (m_draggingID) {
        resetDrag();
    }
}

// Works out where each row should appear and moves it there. A row's base slot is its stored
// index, and its offset is the difference to its slot in the draft, so dropping the draft brings
// all offsets back to zero.
void FavoriteTranslateLanguagesEditor::layoutRows(bool animated) {
    const double now = m_look.now();
    for (int i = 0; i < m_rows.size(); ++i) {
        FavoriteLanguageRow* row = m_rows[i];
        const bool dragged = m_draggingID && row->id() == *m_draggingID;
        // Take stored A, B, C with A dragged to the end, so the draft is B, C, A. B has index 1
        // and draft place 0, giving an offset of minus one row height; C likewise moves from 2 to
        // 1, and A shows number 3. With no draft, indexOf gives -1 and the row keeps its own
        // index.
        const qsizetype draftPosition = m_draftIDs.indexOf(row->id());
        const int displayIndex = draftPosition >= 0 ? static_cast<int>(draftPosition) : i;
        row->setDisplayIndex(displayIndex);
        auto& offset = m_offsets[static_cast<std::size_t>(i)];
        if (dragged) {
            // The dragged row follows the pointer exactly.
            offset.set(m_dragTranslation);
        } else if (animated) {
            offset.animateTo((displayIndex - i) * rowHeight, spring(), now);
        } else {
            offset.set((displayIndex - i) * rowHeight);
        }
    }
    // Applies the offsets for a given time and reports whether a row is still moving. It serves
    // both the immediate placement and the later animation frames.
    auto place = [this](double time) {
        bool moving = false;
        for (int i = 0; i < m_rows.size(); ++i) {
            const auto& offset = m_offsets[static_cast<std::size_t>(i)];
            m_rows[i]->setGeometry(8, 8 + i * rowHeight + qRound(offset.value(time)), m_rowArea->width() - 16,
                                   rowHeight);
            moving = moving || offset.isAnimating(time);
        }
        // The dragged row overlaps its neighbours and must be painted above them.
        for (auto* row : m_rows) {
            if (row->isDragged()) {
                row->raise();
            }
        }
        return moving;
    };
    if (place(now)) {
        // Frames are requested only if something is still moving. The lambda holds a plain pointer
        // to the editor, so the guarded pointer is tested first and stops the call once the editor
        // is gone.
        QPointer<FavoriteTranslateLanguagesEditor> self(this);
        m_frames = m_look.ticker().requestFrames([self, place](double time) { return self && place(time); });
    }
}

// Gives the id of the first row whose language list is open, or nothing when all are closed.
std::optional<QString> FavoriteTranslateLanguagesEditor::replacingID() const {
    for (auto* row : m_rows) {
        if (row->button()->isPresented()) {
            return row->id();
        }
    }
    return std::nullopt;
}

// The row isn't updated here: its new language arrives through the subscription. Afterwards every
// list is closed, not just the one that was used.
void FavoriteTranslateLanguagesEditor::replaceFavorite(int index, const QString& id) {
    m_settings.setFavoriteTranslateLanguage(index, id);
    for (auto* row : m_rows) {
        row->button()->setPresented(false);
    }
}

void FavoriteTranslateLanguagesEditor::moveFavorite(int index, int step) {
    // A drag computes its order from the stored list and writes it on release, so a step made in
    // between would be mixed up with it.
    if (m_draggingID) {
        return;
    }
    const auto moved = favoriteorder::movedByOne(m_settings.favoriteTranslateLanguageIDs.get(), index, step);
    // The accessible actions don't look at the menu's enabled state, so a step that isn't possible
    // can arrive here; an empty result leaves the settings untouched.
    if (!moved) {
        return;
    }
    m_settings.favoriteTranslateLanguageIDs.set(*moved);
    m_settings.pruneLastTranslateTargetLanguage();
}

// Called for every pointer move, with dy measured from the press and not from the previous move.
// Index stays the stored one throughout, as nothing is written before dragEnded().
void FavoriteTranslateLanguagesEditor::dragChanged(int index, double dy) {
    if (index < 0 || index >= m_rows.size()) {
        return;
    }
    const QString id = m_rows[index]->id();
    // True on the first move of a drag, when no id is set yet. Open lists are closed and all
    // buttons disabled once, so no language can be replaced until the drag ends.
    if (m_draggingID != id) {
        for (auto* row : m_rows) {
            row->button()->setPresented(false);
            row->button()->setEnabled(false);
            row->setHovered(false);
        }
        m_draggingID = id;
        m_rows[index]->setDragged(true);
    }
    const QStringList stored = m_settings.favoriteTranslateLanguageIDs.get();
    m_dragTranslation =
        favoriteorder::clampedTranslation(index, static_cast<int>(stored.size()), dy, rowHeight);
    // Recomputed from the stored order each time, not from the last draft, so moving back to the
    // start also restores the original order.
    const QStringList draft = favoriteorder::provisionalOrder(stored, index, dy, rowHeight);
    const bool changed = draft != m_draftIDs;
    m_draftIDs = draft;
    layoutRows(changed);
}

void FavoriteTranslateLanguagesEditor::dragEnded() {
    // The draft is copied and the drag state cleared before the setting is written. The write can
    // lead to reload(), and a remaining draft or dragged id would then displace rows that are
    // already in their new order.
    const QStringList draft = m_draftIDs;
    m_draggingID.reset();
    m_draftIDs.clear();
    m_dragTranslation = 0.0;
    for (auto* row : m_rows) {
        row->button()->setEnabled(true);
    }
    if (!draft.isEmpty()) {
        // The rows are rebuilt in their new order from the store.
        m_settings.favoriteTranslateLanguageIDs.set(draft);
        m_settings.pruneLastTranslateTargetLanguage();
    }
    // Needed even if the order didn't change and the setting has nothing to report: this is what
    // puts the lifted row back into its slot.
    reload();
}

// The same cleanup as dragEnded(), but the draft is discarded, so the rows return to the stored
// order.
void FavoriteTranslateLanguagesEditor::resetDrag() {
    m_draggingID.reset();
    m_draftIDs.clear();
    m_dragTranslation = 0.0;
    for (auto* row : m_rows) {
        row->button()->setEnabled(true);
    }
    reload();
}

QMenu* FavoriteTranslateLanguagesEditor::buildContextMenu(int index, QWidget* parent) {
    auto* menu = new QMenu(parent);
    markSettingsControl(menu);
    const int count = static_cast<int>(m_rows.size());
    // The menu stays open after this method returns, so its actions check that the editor still
    // exists, and the change action also checks that the row does.
    QPointer<FavoriteTranslateLanguagesEditor> self(this);
    menu->addAction(settingsText("mac.settings.favorite_translate_languages.change"), this, [self, index] {
        if (self && index < self->m_rows.size()) {
            self->m_rows[index]->button()->setPresented(true);
        }
    });
    menu->addSeparator();
    QAction* up = menu->addAction(settingsText("mac.settings.favorite_translate_languages.move_up"), this,
                                  [self, index] {
                                      if (self) {
                                          self->moveFavorite(index, -1);
                                      }
                                  });
    // With three rows, index 0 can't move up and index 2 can't move down, since 2 + 1 is not below
    // 3. A single row has both entries disabled.
    up->setEnabled(index > 0);
    QAction* down = menu->addAction(settingsText("mac.settings.favorite_translate_languages.move_down"), this,
                                    [self, index] {
                                        if (self) {
                                            self->moveFavorite(index, +1);
                                        }
                                    });
    down->setEnabled(index + 1 < count);
    return menu;
}

// --- Section ---

FavoriteTranslateLanguagesSection::FavoriteTranslateLanguagesSection(AppSettings& settings, LookAndFeel& look,
                                                                     Published<bool>& expanded,
                                                                     QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The factory may run after the constructor has returned, so it captures pointers to the
    // caller's objects. These, and the expanded flag passed by address, must outlive the section.
    AppSettings* store = &settings;
    LookAndFeel* kit = &look;
    m_disclosure = new SettingsDisclosureSection(
        L(QStringLiteral("settings.favorite_translate_languages.title")), QStringLiteral("globe"),
        [store, kit] { return new FavoriteTranslateLanguagesEditor(*store, *kit); }, &expanded, &look, this);
    layout->addWidget(m_disclosure);
}

FavoriteTranslateLanguagesEditor* FavoriteTranslateLanguagesSection::editor() const {
    // Null when the disclosure group has no content or content of another type, so callers must
    // check the result.
    return qobject_cast<FavoriteTranslateLanguagesEditor*>(m_disclosure->content());
}

} // namespace quorvane
