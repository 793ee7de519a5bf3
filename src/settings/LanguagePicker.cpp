/*
 * Provides a button that shows a language and opens a searchable popup list for choosing another.
 * On opening, the button builds a new list from its pinned entries and a freshly fetched set of
 * choices. Typing in the list filters both groups and recreates the rows; arrow keys move a
 * highlight over the visible ids, and Return or a click passes an id to the select handler. That
 * handler belongs to the owner, who also has to call setChoice for the button to show the new
 * language. However the list closes, its dismissed signal tells the button to forget it.
 */
#include "settings/LanguagePicker.h"

#include "core/Localization.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsSeparator.h"
#include "settings/SymbolView.h"
#include "ui/PlainText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorvane {
namespace {

// Shared by painting and by LanguageNameLabel::sizeHint, so the measured width includes the same
// separator that is drawn.
const QString dash = QStringLiteral(" — ");

// Draws "name — localized" in `rect`, the second name in the secondary colour, cut at the end.
void paintNames(QPainter& painter, const QRect& rect, const QWidget* widget, const QString& name,
                const QString& localizedName) {
    const SettingsLook& look = SettingsLook::of(widget);
    const QFontMetrics metrics(painter.font());
    // An empty or identical second name is left out, so a language whose two names match is
    // written once.
    const bool both = !localizedName.isEmpty() && localizedName != name;
    const QString first = metrics.elidedText(name, Qt::ElideRight, rect.width());
    painter.setPen(widget->isEnabled() ? look.primary : look.tertiary);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, first);
    // Elided text differs from the full name, so this also catches a name that did not fit.
    // Nothing follows a cut name, since there is no width left for it.
    if (!both || first != name) {
        return;
    }
    // The second part starts where the name ends: in a rect 164 pixels wide with a name of 50, the
    // separator and localized name get the remaining 114 and are cut to fit.
    const int used = metrics.horizontalAdvance(name);
    const QRect rest = rect.adjusted(used, 0, 0, 0);
    const QString second = metrics.elidedText(dash + localizedName, Qt::ElideRight, rest.width());
    painter.setPen(look.secondary);
    painter.drawText(rest, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, second);
}

// One entry of the list: a checkmark for the current entry, the names, and the keyboard
// highlight behind them. Rows do not react to hovering.
class LanguageRow final : public QAbstractButton {
public:
    // The checkmark state is fixed for the life of the row; a row is not updated but recreated by
    // rebuild. Only the highlight changes afterwards.
    LanguageRow(LanguageChoice choice, bool selected, QWidget* parent)
        : QAbstractButton(parent), m_choice(std::move(choice)), m_selected(selected) {
        // The search field has to keep the keyboard focus, or a click on a row would take typing
        // and the arrow keys away from it.
        setFocusPolicy(Qt::NoFocus);
        setFixedHeight(LanguageSearchList::rowHeight);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(isolatedLanguagePairLabel(m_choice.name, m_choice.localizedName));
        setFont(SettingsLook::font(SettingsLook::Text::body));
        setObjectName(m_choice.id);
    }
    const LanguageChoice& choice() const { return m_choice; }
    void setHighlighted(bool highlighted) {
        // Repaints only on a real change, because setHighlight calls this on all rows for a single
        // move.
        if (highlighted != m_highlighted) {
            m_highlighted = highlighted;
            update();
        }
    }
    bool isHighlighted() const { return m_highlighted; }
    QSize sizeHint() const override { return {200, LanguageSearchList::rowHeight}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const SettingsLook& look = SettingsLook::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_highlighted) {
            QColor fill = look.accent;
            fill.setAlphaF(0.16);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 6, 6);
            painter.fillPath(path, fill);
        }
        const int left = 8;
        if (m_selected) {
            const QPixmap check =
                SymbolView::pixmap(QStringLiteral("checkmark"), look.accent, 11, devicePixelRatioF());
            // The 11 pixel mark is centred in a slot 14 wide, hence the 1.5 on the left.
            painter.drawPixmap(QPointF(left + 1.5, (height() - 11) / 2.0), check);
        }
        // The mark's slot is reserved whether or not it is drawn, so names line up. The text
        // starts at 8 + 14 + 6 = 28, and a row 200 wide leaves it 200 - 28 - 8 = 164.
        const QRect text(left + 14 + 6, 0, width() - left - 14 - 6 - 8, height());
        paintNames(painter, text, this, m_choice.name, m_choice.localizedName);
    }

private:
    LanguageChoice m_choice;
    bool m_selected;
    bool m_highlighted = false;
};

} // namespace

// --- LanguageNameLabel ---

LanguageNameLabel::LanguageNameLabel(QWidget* parent) : QWidget(parent) {
    setFont(SettingsLook::font(SettingsLook::Text::body));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The label lies on top of the button, and clicks have to pass through it to reach the button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LanguageNameLabel::setNames(const QString& name, const QString& localizedName) {
    m_name = name;
    m_localizedName = localizedName;
    updateGeometry();
    update();
}

QString LanguageNameLabel::text() const {
    return isolatedLanguagePairLabel(m_name, m_localizedName);
}

// Measures both names even when painting would drop the second, so the hint can be wider than the
// drawn text but not too narrow for it.
QSize LanguageNameLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_name + dash + m_localizedName), metrics.height()};
}

void LanguageNameLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    paintNames(painter, rect(), this, m_name, m_localizedName);
}

// --- LanguageSearchList ---

LanguageSearchList::LanguageSearchList(std::vector<LanguageChoice> pinned,
                                       std::vector<LanguageChoice> choices, QString selectedID,
                                       SelectHandler onSelect, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_pinned(std::move(pinned)), m_choices(std::move(choices)),
      m_selectedID(std::move(selectedID)), m_onSelect(std::move(onSelect)) {
    setObjectName(QStringLiteral("LanguageSearchList"));
    // Closing also destroys the list, so whoever holds a pointer to it must drop that pointer on
    // dismissed. An instance cannot be shown again after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(listWidth, listHeight);
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* searchBox = new QWidget(this);
    auto* searchLayout = new QHBoxLayout(searchBox);
    searchLayout->setContentsMargins(10, 10, 10, 10);
    m_search = new QLineEdit(searchBox);
    m_search->setPlaceholderText(L(QStringLiteral("settings.language_search.prompt")));
    m_search->setClearButtonEnabled(true);
    m_search->setFont(SettingsLook::font(SettingsLook::Text::body));
    m_search->setProperty("settingsSearch", true);
    // Focus stays in the field, so the list must see the arrow keys and Escape before the line
    // edit handles them.
    m_search->installEventFilter(this);
    searchLayout->addWidget(m_search);
    layout->addWidget(searchBox);
    layout->addWidget(new SettingsSeparator(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget below makes the scroll area its owner.
    m_rows = new QWidget;
    m_rows->setObjectName(QStringLiteral("LanguageRows"));
    m_rows->setAutoFillBackground(false);
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(6, 6, 6, 6);
    m_rowLayout->setSpacing(0);
    m_scroll->setWidget(m_rows);
    layout->addWidget(m_scroll, 1);

    // Lies over the scroll area outside any layout, so its geometry has to be set by hand, in
    // rebuild and again in showEvent.
    m_empty = new QLabel(m_scroll);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setFont(SettingsLook::font(SettingsLook::Text::headline));
    setTextRole(m_empty, textRole::secondary);
    m_empty->hide();

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& query) {
        // The order matters: rebuild refills m_visible, and the new highlight is chosen from that
        // list. The new rows start without a highlight, so it must be set again even if the id
        // stays the same.
        rebuild();
        setHighlight(languagesearch::highlightAfterQuery(m_visible, query, m_selectedID), false);
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        // With no highlight, Return does nothing.
        if (m_highlight) {
            select(*m_highlight);
        }
    });
    rebuild();
    // The highlight starts on the current entry, so Return straight after opening picks that entry
    // again. Scrolling to it waits for showEvent, when the viewport has its real size.
    m_highlight = m_selectedID;
    if (auto* current = static_cast<LanguageRow*>(row(m_selectedID))) {
        current->setHighlighted(true);
    }
}

// Goes through the field's textChanged signal, so rows and highlight react just as they do to
// typing. Setting the text it already has emits no signal and changes nothing.
void LanguageSearchList::setQuery(const QString& query) {
    m_search->setText(query);
}

bool LanguageSearchList::showsDivider() const {
    return m_divider && !m_divider->isHidden();
}

bool LanguageSearchList::showsEmptyPlaceholder() const {
    // Tests isHidden rather than isVisible, because isVisible would be false for as long as the
    // list itself is not on screen.
    return !m_empty->isHidden();
}

QWidget* LanguageSearchList::row(const QString& id) const {
    for (auto* child : m_rows->findChildren<LanguageRow*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->choice().id == id) {
            return child;
        }
    }
    return nullptr;
}

void LanguageSearchList::rebuild() {
    const QString query = m_search->text();
    while (auto* item = m_rowLayout->takeAt(0)) {
        // Deleted at once, not with deleteLater: row and setHighlight search the children of
        // m_rows and would still find the old rows. The closing stretch item has no widget, and
        // deleting null does nothing.
        delete item->widget();
        delete item;
    }
    // The divider was one of the widgets just deleted. It is made again only if both groups have
    // matches.
    m_divider = nullptr;
    const auto pinned = languagesearch::filtered(m_pinned, query);
    const auto rest = languagesearch::filtered(m_choices, query);
    m_visible.clear();
    auto addRow = [this](const LanguageChoice& choice) {
        auto* row = new LanguageRow(choice, choice.id == m_selectedID, m_rows);
        // The id is copied into the handler because the filtered vectors that `choice` refers to
        // are gone once rebuild returns.
        connect(row, &QAbstractButton::clicked, this, [this, id = choice.id] { select(id); });
        m_rowLayout->addWidget(row);
        // Filled in the order the rows appear, pinned first, which is the order the arrow keys
        // follow. The divider has no entry, so the highlight passes over it.
        m_visible.append(choice.id);
    };
    for (const auto& choice : pinned) {
        addRow(choice);
    }
    if (!pinned.empty() && !rest.empty()) {
        m_divider = new QWidget(m_rows);
        auto* dividerLayout = new QVBoxLayout(m_divider);
        dividerLayout->setContentsMargins(8, 4, 8, 4);
        dividerLayout->addWidget(new SettingsSeparator(m_divider));
        m_rowLayout->addWidget(m_divider);
    }
    for (const auto& choice : rest) {
        addRow(choice);
    }
    // The content is stretched to fill the viewport, so without this a few matches would be spread
    // over its height instead of staying at the top.
    m_rowLayout->addStretch(1);
    const bool empty = m_visible.isEmpty();
    m_empty->setText(empty
                         ? Localization::format(QStringLiteral("settings.language_search.no_results_format"),
                                                {languagesearch::trimmedQuery(query)})
                         : QString());
    // Inset by 20 on both sides, so a long query wraps before it reaches the edges.
    m_empty->setGeometry(m_scroll->rect().adjusted(20, 0, -20, 0));
    m_empty->setVisible(empty);
    m_empty->raise();
}

// Stores the id and brings all rows into line with it, which also clears the former highlight. An
// empty id, or one without a row, leaves nothing highlighted and does not scroll. With `centre`
// the target is moved to the middle; otherwise the list scrolls only as far as needed to show it.
void LanguageSearchList::setHighlight(std::optional<QString> id, bool centre) {
    m_highlight = std::move(id);
    LanguageRow* target = nullptr;
    for (auto* child : m_rows->findChildren<LanguageRow*>(QString(), Qt::FindDirectChildrenOnly)) {
        const bool on = m_highlight && child->choice().id == *m_highlight;
        child->setHighlighted(on);
        if (on) {
            target = child;
        }
    }
    if (!target) {
        return;
    }
    // Row positions come from the layout, which would otherwise run only with a later event. It is
    // run now because the scrolling below reads the target's geometry.
    m_rows->adjustSize();
    m_rowLayout->activate();
    if (centre) {
        // A row centred at 500 in a viewport 300 high gives 500 - 150 = 350. The scroll bar limits
        // the value to its range, so rows near either end are brought only as close to the middle
        // as it allows.
        const int middle = target->geometry().center().y() - m_scroll->viewport()->height() / 2;
        m_scroll->verticalScrollBar()->setValue(middle);
    } else {
        m_scroll->ensureWidgetVisible(target, 0, 6);
    }
}

void LanguageSearchList::select(const QString& id) {
    // The caller closes the list (or not): a choice alone never does.
    if (m_onSelect) {
        m_onSelect(id);
    }
}

bool LanguageSearchList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            const int step = key->key() == Qt::Key_Down ? 1 : -1;
            if (!m_visible.isEmpty()) {
                setHighlight(languagesearch::movedHighlight(m_visible, m_highlight, step), false);
            }
            // Swallowed even when no row matches, so the line edit does not get the arrow keys.
            // Return is not handled here and reaches the field, whose returnPressed does the
            // selecting.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LanguageSearchList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_search->setFocus(Qt::PopupFocusReason);
    // When the constructor ran rebuild, the layout had not yet sized the scroll area. The list has
    // a fixed size, so the area measured now stays right.
    m_empty->setGeometry(m_scroll->rect().adjusted(20, 0, -20, 0));
    // The highlight itself is unchanged; this call is for centring its row, which needs the final
    // viewport height.
    setHighlight(m_highlight, true);
}

// Covers Escape when the search field does not have the focus and the event filter therefore does
// not see it.
void LanguageSearchList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LanguageSearchList::closeEvent(QCloseEvent* event) {
    // Emitted here so that Escape, a click outside the popup and a call to close() all report the
    // same way.
    Q_EMIT dismissed();
    QWidget::closeEvent(event);
}

// --- LanguagePopUpButton ---

LanguagePopUpButton::LanguagePopUpButton(LanguageChoice choice, std::vector<LanguageChoice> pinned,
                                         std::function<std::vector<LanguageChoice>()> choices,
                                         LanguageSearchList::SelectHandler onSelect, QWidget* parent)
    : QPushButton(parent), m_choice(std::move(choice)), m_pinned(std::move(pinned)),
      m_choices(std::move(choices)), m_onSelect(std::move(onSelect)) {
    markSettingsControl(this);
    auto* inner = new QHBoxLayout(this);
    inner->setContentsMargins(10, 0, 8, 0);
    inner->setSpacing(6);
    m_label = new LanguageNameLabel(this);
    inner->addWidget(m_label, 1);
    auto* chevron = new SymbolView(QStringLiteral("chevron.up.chevron.down"), SymbolView::Tint::secondary,
                                   QSize(12, 14), 11, this);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(chevron);
    // The label is still empty at this point; this fills it and sets the accessible name from the
    // stored choice.
    setChoice(m_choice);
    connect(this, &QPushButton::clicked, this, [this] { setPresented(true); });
}

void LanguagePopUpButton::setChoice(const LanguageChoice& choice) {
    m_choice = choice;
    m_label->setNames(choice.name, choice.localizedName);
    // Without a title the language serves as the accessible name. With a title such as "Target"
    // and the language German, the name is "Target" and the description "German".
    if (m_accessibleTitle.isEmpty()) {
        setAccessibleName(choice.localizedName);
    } else {
        setAccessibleName(m_accessibleTitle);
        setAccessibleDescription(choice.localizedName);
    }
}

void LanguagePopUpButton::setAccessibleTitle(const QString& title) {
    m_accessibleTitle = title;
    // Applies the stored choice again, since the title decides whether the language goes into the
    // name or the description.
    setChoice(m_choice);
}

void LanguagePopUpButton::setPresented(bool presented) {
    // Asking for the state it already has does nothing, so presentedChanged is emitted only on a
    // real change.
    if (presented == isPresented()) {
        return;
    }
    if (!presented) {
        LanguageSearchList* list = m_list;
        // Cleared before close(), which emits dismissed synchronously. The handler connected below
        // then finds that m_list no longer matches and stays quiet, so presentedChanged(false) is
        // emitted once.
        m_list = nullptr;
        list->close();
        Q_EMIT presentedChanged(false);
        return;
    }
    // The choices are fetched at each opening, while the pinned entries stay as given to the
    // constructor. The button is the list's parent, so an open list is destroyed along with it.
    auto* list = new LanguageSearchList(m_pinned, m_choices ? m_choices() : std::vector<LanguageChoice>{},
                                        m_choice.id, m_onSelect, this);
    const SettingsLook& look = SettingsLook::of(this);
    SettingsLook::apply(list, look.scheme);
    // The name includes the alpha value, which the scroll handle relies on: white at alpha 70
    // becomes "#46ffffff".
    auto css = [](const QColor& c) { return c.name(QColor::HexArgb); };
    list->setStyleSheet(
        list->styleSheet() +
        QStringLiteral(" #LanguageSearchList { background: %1; }"
                       " QScrollArea, #LanguageRows { background: transparent; border: none; }"
                       " QScrollBar:vertical { width: 10px; background: transparent; margin: 2px; }"
                       " QScrollBar::handle:vertical { background: %6; border-radius: 3px;"
                       " min-height: 28px; }"
                       " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {"
                       " background: transparent; }"
                       " QLineEdit[settingsSearch=\"true\"] { background: %2; color: %3;"
                       " border: 1px solid %4; border-radius: 6px; padding: 4px 8px; }"
                       " QLineEdit[settingsSearch=\"true\"]:focus { border: 1px solid %5; }")
            .arg(css(look.groupFill), css(look.controlFill), css(look.primary), css(look.controlEdge),
                 css(look.accent), css(look.isDark() ? QColor(255, 255, 255, 70) : QColor(0, 0, 0, 60))));
    m_list = list;
    connect(list, &LanguageSearchList::dismissed, this, [this, list] {
        // Handles the list closing by itself, as on Escape. The comparison makes sure that only
        // the list currently held can clear the pointer.
        if (m_list == list) {
            m_list = nullptr;
            Q_EMIT presentedChanged(false);
        }
    });
    // Below the button, its arrow side on the button's bottom edge, centred on it.
    const QPoint below = mapToGlobal(QPoint(width() / 2 - LanguageSearchList::listWidth / 2, height() + 4));
    // A button 200 wide with a list of 280 gives 100 - 140 = -40, so the list sticks out 40 pixels
    // on either side, with a gap of 4 below the button.
    list->move(below);
    list->show();
    Q_EMIT presentedChanged(true);
}

} // namespace quorvane
