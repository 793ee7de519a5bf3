/*
 * Shows the chosen translation target as a button and opens a separate top-level menu window to
 * change it. A click hands the menu the "none" entry followed by the current languages; a chosen
 * row closes the menu, and its id comes back to the picker, which checks it against its list and
 * passes it on by signal. Choosing a row does not change the picker's own selection:
 * setSelectedLanguageID does that. The menu leaves keyboard focus alone, so it notices presses
 * elsewhere through an application event filter and a pointer grab.
 */
#include "panel/ui/PanelTranslationPicker.h"

#include "core/Localization.h"
#include "platform/FloatingWindowSupport.h"
#include "shared/TranslateLanguage.h"
#include "textio/TranslateTarget.h"
#include "ui/GlassPainter.h"
#include "ui/LookAndFeel.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace quorvane {

namespace {

// Menus are drawn at the desktop's menu size, whatever the panel scale.
constexpr int menuFontSize = 13;
constexpr int menuItemHeight = 24;
constexpr int menuPadding = 5;
constexpr int menuSeparatorHeight = 9;
// Reserved on each row, checked or not, so that all titles start at the same x.
constexpr int menuCheckColumn = 22;
constexpr int menuTrailingPadding = 16;

// One entry of the language menu: a painted row with a check mark column.
class LanguageMenuItem final : public QAbstractButton {
public:
    LanguageMenuItem(LookAndFeel& look, const QString& title, bool checked, QWidget* parent)
        : QAbstractButton(parent), m_look(look) {
        setText(title);
        // A click toggles this state, but popUp builds new rows from the selected id, so the
        // toggle does not outlast the menu.
        setCheckable(true);
        setChecked(checked);
        setAccessibleName(title);
        setFocusPolicy(Qt::NoFocus);
        // Makes Qt repaint the row when the pointer enters or leaves; the highlight in paintEvent
        // depends on that.
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
    }

    // Leaves room for what paintEvent takes away. A title 150 wide gives 22 + 150 + 16 = 188, and
    // popUp adds 10 for 198; painting then insets the text by 27 on the left and 9 on the right,
    // so 162 remain and the title is not elided.
    int idealWidth() const {
        return menuCheckColumn + QFontMetrics(panelFont(menuFontSize)).horizontalAdvance(text()) +
               menuTrailingPadding;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const PanelPalette& palette = m_look.palette();
        const bool highlighted = underMouse();
        if (highlighted) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette.systemBlue);
            painter.drawPath(
                glass::continuousRoundedRect(QRectF(rect()).adjusted(menuPadding, 0, -menuPadding, 0), 4));
        }
        const QColor ink = highlighted ? QColor(Qt::white) : palette.primaryLabel;
        if (isChecked()) {
            const qreal side = 14;
            m_look.symbols().paint(painter, QStringLiteral("checkmark"),
                                   QRectF(menuPadding + 4, (height() - side) / 2.0, side, side), ink);
        }
        painter.setPen(ink);
        painter.setFont(panelFont(menuFontSize));
        const QRect textRect = rect().adjusted(menuCheckColumn + menuPadding, 0, -menuPadding - 4, 0);
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    }

private:
    LookAndFeel& m_look;
};

} // namespace

// The empty id marks "no target": popUp puts a separator below such an entry, and the picker
// accepts it without looking in its language list.
PanelLanguageOption noTranslationTargetOption() {
    const QString none = L(QStringLiteral("panel.translate.none"));
    return {QString(), none, none};
}

std::vector<PanelLanguageOption> translationTargetOptions(const std::vector<TranslateTarget>& targets) {
    // Without a configured locale ("C") the names are English.
    const QString locale =
        QLocale().name() == QStringLiteral("C") ? QStringLiteral("en_US") : QLocale().name();
    // One option per target in the given order, with nothing filtered or merged. The names follow
    // the locale at the time of the call.
    std::vector<PanelLanguageOption> options;
    options.reserve(targets.size());
    for (const TranslateTarget& target : targets) {
        options.push_back(
            {target.id, shortLanguageBadge(target.code),
             isolatedLanguagePairLabel(target.name, localizedLanguageName(target.code, locale))});
    }
    return options;
}

// --- Menu window ---------------------------------------------------------------------------

LanguageMenuWindow::LanguageMenuWindow(LookAndFeel& look, FloatingWindowSupport& windowSupport)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_look(look), m_windowSupport(windowSupport) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("languageMenu"));
    setAccessibleName(L(QStringLiteral("panel.translate.target")));
    setMouseTracking(true);
}

// hideEvent normally removes the filter, but the hiding done by the QWidget destructor no longer
// reaches this class's override. A menu destroyed while open therefore cleans up here, and emits
// no presentationChanged(false).
LanguageMenuWindow::~LanguageMenuWindow() {
    if (m_open) {
        qApp->removeEventFilter(this);
    }
}

// Deletes the rows at once, so it must not run while a row is still handling its click. dismiss
// only hides the window and leaves the rows alive until the next popUp.
void LanguageMenuWindow::clearItems() {
    for (QWidget* item : m_items) {
        delete item;
    }
    m_items.clear();
    m_separatorsY.clear();
}

// Stacks the rows from top to bottom, then places and shows the window; the anchor is in global
// coordinates. With "none", two languages and the extra entry, rows start at 5, 38, 62 and 95,
// separator lines lie at 33 and 90, and the height is 124. Calling it on an open menu replaces the
// rows without announcing the opening again.
void LanguageMenuWindow::popUp(const std::vector<PanelLanguageOption>& entries, const QString& selectedID,
                               bool showsMoreLanguages, const QRect& anchor) {
    clearItems();
    int y = menuPadding;
    int width = 160;
    int selectedTop = -1;
    std::vector<LanguageMenuItem*> rows;
    for (const PanelLanguageOption& entry : entries) {
        auto* item = new LanguageMenuItem(m_look, entry.menuTitle, entry.id == selectedID, this);
        item->setGeometry(0, y, 0, menuItemHeight);
        // If an id occurs twice, both rows are checked but the first one decides where the menu is
        // placed.
        if (entry.id == selectedID && selectedTop < 0) {
            selectedTop = y;
        }
        const QString id = entry.id;
        connect(item, &QAbstractButton::clicked, this, [this, id] {
            // Closing comes first, so listeners get presentationChanged(false) before the choice,
            // and the pointer is already released when they act on it.
            dismiss();
            Q_EMIT entryChosen(id);
        });
        width = std::max(width, item->idealWidth() + 2 * menuPadding);
        rows.push_back(item);
        m_items.push_back(item);
        y += menuItemHeight;
        if (entry.id.isEmpty()) {
            m_separatorsY.push_back(y + menuSeparatorHeight / 2);
            y += menuSeparatorHeight;
        }
    }
    if (showsMoreLanguages) {
        m_separatorsY.push_back(y + menuSeparatorHeight / 2);
        y += menuSeparatorHeight;
        auto* more =
            new LanguageMenuItem(m_look, L(QStringLiteral("panel.translate.more_languages")), false, this);
        // The constructor makes rows checkable; this one is a command and must not take a check
        // mark.
        more->setCheckable(false);
        more->setGeometry(0, y, 0, menuItemHeight);
        connect(more, &QAbstractButton::clicked, this, [this] {
            dismiss();
            Q_EMIT moreLanguagesChosen();
        });
        width = std::max(width, more->idealWidth() + 2 * menuPadding);
        rows.push_back(more);
        m_items.push_back(more);
        y += menuItemHeight;
    }
    const int height = y + menuPadding;
    for (LanguageMenuItem* row : rows) {
        // The common width is known only after all titles have been measured, hence this second
        // pass. Rows added to a window that is already visible stay hidden until shown explicitly.
        row->setGeometry(0, row->y(), width, menuItemHeight);
        row->show();
    }

    // Right edges together; the checked entry (else the menu's top) 4 points below the anchor.
    QPoint topLeft(anchor.right() + 1 - width, anchor.bottom() + 1 + 4 - std::max(selectedTop, 0));
    // Keeps the menu inside the usable area of the anchor's screen; with no screen at the anchor's
    // centre the position stays as computed. The inner max keeps the upper limit from falling
    // below the lower one, which std::clamp does not allow: a menu 900 high in an area 800 high
    // starting at 0 gets the limit max(0, -100) = 0, so its top stays visible and its end runs
    // off.
    if (const QScreen* screen = QGuiApplication::screenAt(anchor.center())) {
        const QRect area = screen->availableGeometry();
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - width)));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height)));
    }
    setGeometry(QRect(topLeft, QSize(width, height)));

    // Forces the native window to exist; without it windowHandle() could be null on the first
    // opening.
    winId();
    if (!isVisible()) {
        m_windowSupport.prepareFloatingWindow(*windowHandle());
    }
    show();
    m_windowSupport.raise(*windowHandle());
    // A second popUp while open must not install the filter or emit the signal again; hideEvent
    // undoes both once.
    if (!m_open) {
        m_open = true;
        qApp->installEventFilter(this);
        Q_EMIT presentationChanged(true);
    }
    m_grabAttempts = 0;
    // After the click that opened the menu has been handled to its end: the toolkit drops
    // pointer grabs while it finishes a click.
    QTimer::singleShot(0, this, &LanguageMenuWindow::holdPointer);
}

// Tries to grab the pointer and reschedules itself until that works or maximumGrabAttempts is
// reached. After the last try the menu simply stays open, and presses on this application's other
// windows still close it through the event filter. A retry that fires after the menu has closed
// ends at the first check.
void LanguageMenuWindow::holdPointer() {
    // Only the pointer is held: the keyboard focus stays with the application the user works in.
    // The server takes the hold only once the window manager has mapped the window (until then
    // the toolkit may even report success): wait for the window to be exposed.
    if (!m_open || !windowHandle()) {
        return;
    }
    if (windowHandle()->isExposed() && windowHandle()->setMouseGrabEnabled(true)) {
        return;
    }
    if (++m_grabAttempts < maximumGrabAttempts) {
        QTimer::singleShot(grabRetryMilliseconds, this, &LanguageMenuWindow::holdPointer);
    }
}

// Releases the pointer before hiding. The rest of the cleanup is left to hideEvent, so calling
// this on a closed menu emits nothing.
void LanguageMenuWindow::dismiss() {
    if (windowHandle()) {
        windowHandle()->setMouseGrabEnabled(false);
    }
    hide();
}

void LanguageMenuWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_open) {
        // Cleared before the signal, so a listener that asks isOpen() already sees the menu
        // closed.
        m_open = false;
        qApp->removeEventFilter(this);
        Q_EMIT presentationChanged(false);
    }
}

bool LanguageMenuWindow::eventFilter(QObject* watched, QEvent* event) {
    // A press on any other of our windows closes the menu and is taken by it, as menus do.
    if (m_open && event->type() == QEvent::MouseButtonPress) {
        // Qt offers a press to the native window object before the widget under the pointer. The
        // cast lets the former pass, so the press is judged at its widget.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() != this) {
            dismiss();
            // Because the press is consumed, pressing the picker's button while the menu is open
            // closes the menu without reaching the button.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LanguageMenuWindow::mousePressEvent(QMouseEvent* event) {
    // With the pointer held, presses over other applications arrive here, outside our rectangle.
    if (!rect().contains(event->position().toPoint())) {
        dismiss();
        return;
    }
    // Presses on the padding or a separator end up here and leave the menu open.
    QWidget::mousePressEvent(event);
}

void LanguageMenuWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const PanelPalette& palette = m_look.palette();
    painter.fillRect(rect(), palette.panelBackgroundSolid);
    painter.setPen(QPen(palette.panelBorder, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-unit inset puts the one-wide pen fully inside the window: at width 160 the border
    // is centred on 0.5 and 159.5. The separators below are shifted by half a unit for the same
    // crispness.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    QColor separator = palette.primaryLabel;
    separator.setAlphaF(0.12);
    painter.setPen(QPen(separator, 1));
    for (const int y : m_separatorsY) {
        painter.drawLine(QPointF(menuPadding + 4, y + 0.5), QPointF(width() - menuPadding - 4, y + 0.5));
    }
}

// --- Picker --------------------------------------------------------------------------------

PanelTranslationPicker::PanelTranslationPicker(LookAndFeel& look, FloatingWindowSupport& windowSupport,
                                               QWidget* parent)
    : PanelPaintedButton(look, parent), m_windowSupport(windowSupport), m_menu(look, windowSupport),
      m_nameAppearance(*this, look, 0.0) {
    setObjectName(QStringLiteral("translationPicker"));
    setAccessibleName(L(QStringLiteral("panel.translate.target")));
    setToolTip(plainToolTip(L(QStringLiteral("mac.rewrite_panel.language_selector.tooltip"))));
    connect(this, &PanelPaintedButton::triggered, this, &PanelTranslationPicker::openMenu);
    connect(&m_menu, &LanguageMenuWindow::entryChosen, this, [this](const QString& id) {
        // The list may have changed while the menu was open: an entry no longer offered does nothing.
        const bool known =
            id.isEmpty() || std::any_of(m_languages.begin(), m_languages.end(),
                                        [&](const PanelLanguageOption& o) { return o.id == id; });
        if (known) {
            Q_EMIT languageSelected(id);
        }
    });
    connect(&m_menu, &LanguageMenuWindow::moreLanguagesChosen, this,
            &PanelTranslationPicker::moreLanguagesRequested);
    connect(&m_menu, &LanguageMenuWindow::presentationChanged, this,
            &PanelTranslationPicker::menuPresentationChanged);
    // Until languages and a selection arrive, the description reads as the "none" title.
    updateAccessibleValue();
}

// The selected id is kept even if the new list lacks it; selectedOption then falls back to "none".
// A menu that is already open keeps its old rows until it is opened again.
void PanelTranslationPicker::setLanguages(std::vector<PanelLanguageOption> languages) {
    m_languages = std::move(languages);
    updateAccessibleValue();
    update();
}

// The painted name is looked up here, so the languages have to be set before the id. Setting the
// same id again returns early and does not look it up anew.
void PanelTranslationPicker::setSelectedLanguageID(const QString& id) {
    if (id == m_selectedID) {
        return;
    }
    const bool wasEmpty = m_selectedID.isEmpty();
    m_selectedID = id;
    // When the selection is cleared the old name is kept, because paintEvent still needs it while
    // it fades out.
    if (!id.isEmpty()) {
        m_shownName = selectedOption().name;
    }
    const Animation animation =
        look().reduceMotion() ? Animation::easeInOut(0.2) : Animation::spring(Spring(0.32, 0.86));
    // Only going from no target to a target, or back, is animated. Changing from one language to
    // another swaps the text at once.
    if (wasEmpty != id.isEmpty()) {
        m_nameAppearance.animateTo(id.isEmpty() ? 0.0 : 1.0, animation);
    }
    updateAccessibleValue();
    update();
}

PanelLanguageOption PanelTranslationPicker::selectedOption() const {
    for (const PanelLanguageOption& option : m_languages) {
        if (option.id == m_selectedID) {
            return option;
        }
    }
    return noTranslationTargetOption();
}

void PanelTranslationPicker::updateAccessibleValue() {
    // The accessible name says what the control is; the description carries its value.
    setAccessibleDescription(selectedOption().menuTitle);
}

void PanelTranslationPicker::openMenu() {
    // The button works as a toggle for callers that reach it while the menu is open.
    if (m_menu.isOpen()) {
        m_menu.dismiss();
        return;
    }
    std::vector<PanelLanguageOption> entries{noTranslationTargetOption()};
    entries.insert(entries.end(), m_languages.begin(), m_languages.end());
    m_menu.popUp(entries, m_selectedID, m_showsMoreLanguages, QRect(mapToGlobal(QPoint(0, 0)), size()));
}

void PanelTranslationPicker::paintEvent(QPaintEvent*) {
    if (m_opacity <= 0.0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(m_opacity * (m_actionEnabled ? 1.0 : 0.5));
    const PanelPalette& palette = look().palette();
    const qreal s = componentScale();
    // Colours the two symbols only; the name keeps the primary colour even while it fades out
    // after the selection is cleared.
    const QColor ink = m_selectedID.isEmpty() ? palette.secondaryLabel : palette.primaryLabel;
    const qreal spacing = 4 * s;
    const qreal translateSide = look().symbols().boxSideForFontSize(16 * s);
    const qreal chevronSide = look().symbols().boxSideForFontSize(10 * s);
    const qreal midY = height() / 2.0;

    qreal x = 0;
    look().symbols().paint(painter, QStringLiteral("translate"),
                           QRectF(x, midY - translateSide / 2, translateSide, translateSide), ink);
    x += translateSide + spacing;

    // A spring can overshoot its target or dip below zero. Opacity, growth and offset below each
    // cap the value at 1, so an overshoot has no visible effect.
    const double appearance = std::clamp(m_nameAppearance.value(), 0.0, 1.5);
    if (appearance > 0.001 && !m_shownName.isEmpty()) {
        // The name gives way first when the row is narrow: it shrinks to 75 % before it is cut.
        const qreal available = std::max<qreal>(0, width() - x - chevronSide - spacing);
        QFont font = panelFont(14 * s, QFont::DemiBold);
        qreal nameWidth = QFontMetricsF(font).horizontalAdvance(m_shownName);
        if (nameWidth > available && nameWidth > 0) {
            // With s = 0.75 the font size is 10.5. A name 100 wide with 80 available gets factor
            // 0.8, size 8.4, and roughly fits; with 60 available the factor stops at 0.75, the
            // name is about 75 wide, and elision cuts it to 60.
            const qreal factor = std::max<qreal>(0.75, available / nameWidth);
            font = panelFont(14 * s * factor, QFont::DemiBold);
            nameWidth = QFontMetricsF(font).horizontalAdvance(m_shownName);
        }
        const qreal shown = std::min(nameWidth, available);
        painter.save();
        // Grows from 60 % to full size, 0.8 at half way, around the name's left edge at
        // mid-height, since the painter has just been moved there. With reduced motion only the
        // opacity changes.
        const qreal grow = look().reduceMotion() ? 1.0 : 0.6 + 0.4 * std::min(appearance, 1.0);
        painter.setOpacity(painter.opacity() * std::min(appearance, 1.0));
        painter.translate(x, midY);
        painter.scale(grow, grow);
        painter.setFont(font);
        painter.setPen(palette.primaryLabel);
        const QString text = QFontMetricsF(font).elidedText(m_shownName, Qt::ElideRight, shown);
        // One spare unit of width, so that rounding does not clip the last glyph.
        painter.drawText(QRectF(0, -height() / 2.0, shown + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text);
        painter.restore();
        // The chevron slides along with the name: at half appearance, a name 40 wide with spacing
        // 3 moves it by 21.5.
        x += (shown + spacing) * std::min(appearance, 1.0);
    }
    look().symbols().paint(painter, QStringLiteral("chevron.down"),
                           QRectF(x, midY - chevronSide / 2, chevronSide, chevronSide), ink);
}

// --- Language label ------------------------------------------------------------------------

LanguageLabel::LanguageLabel(LookAndFeel& look, QString name, QString localizedName, QWidget* parent)
    : QWidget(parent), m_look(look), m_name(std::move(name)), m_localizedName(std::move(localizedName)) {
    setAccessibleName(text());
}

QString LanguageLabel::text() const {
    return isolatedLanguagePairLabel(m_name, m_localizedName);
}

QSize LanguageLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // Two spare units, as the text is painted in two separately measured pieces.
    return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
}

// Draws the pair in two calls because the names differ in colour; the second starts where the
// first one's measured width ends. The painter starts with the widget's font, so these metrics
// match what is drawn.
void LanguageLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const PanelPalette& palette = m_look.palette();
    const QFontMetrics metrics(font());
    // Unicode direction isolates: each name finds its own direction, and a right-to-left name
    // cannot reorder the dash or the other name. The outer isolate opens in the first piece and is
    // closed by the last mark of the second, so keep the pieces in step.
    const QChar lri(0x2066), fsi(0x2068), pdi(0x2069);
    const QString first = QString(lri) + fsi + m_name + pdi;
    painter.setPen(palette.primaryLabel);
    // Equal names are drawn once, without a dash or isolates.
    if (m_name == m_localizedName) {
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_name);
        return;
    }
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, first);
    const int offset = metrics.horizontalAdvance(first);
    painter.setPen(palette.secondaryLabel);
    const QString second = QStringLiteral(" \u2014 ") + fsi + m_localizedName + pdi + pdi;
    painter.drawText(rect().adjusted(offset, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     second);
}

} // namespace quorvane
