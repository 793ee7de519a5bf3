/*
 * Paints a text with an optional notice above it in a glass box, and places the buttons around
 * them. The state handed to setState drives everything: it sets the button labels, their
 * visibility and the accessible texts. The areas are not stored but computed on demand from the
 * state, the panel layout and the widget's size: the notice's rectangle bounds the text's, whose
 * width in turn decides the text's height. Painting and scrolling use the same functions, so they
 * agree on what is visible.
 */
#include "panel/ui/ResultPreviewView.h"

#include "core/Localization.h"
#include "ui/GlassPainter.h"
#include "ui/PanelFont.h"
#include "ui/PlainText.h"

#include <QPainter>
#include <QTextLayout>
#include <QWheelEvent>

namespace quorvane {

namespace {

// Sizes at scale 1; the geometry and font code multiplies them by the component scale.
constexpr qreal textSize = 14.0;
constexpr qreal noticeSize = 12.5;
constexpr qreal noticeGap = 6.0;
constexpr qreal padding = 14.0;
constexpr qreal buttonSide = 30.0;
constexpr qreal wholeButtonHeight = 26.0;

const QString panelTable = QStringLiteral("MacPanel");

// The copy button: "doc.on.doc", or a check mark while the copied mark is on. Named for the
// rest of an answer when that is what the box shows.
class CopyButton final : public PanelPaintedButton {
public:
    CopyButton(LookAndFeel& look, QWidget* parent) : PanelPaintedButton(look, parent) {
        setObjectName(QStringLiteral("copyResultButton"));
        setCopied(false, false);
    }
    void setCopied(bool copied, bool copiesRest) {
        m_copied = copied;
        // The copied mark wins over the choice between the whole text and the rest, so the
        // confirmation reads the same in both cases.
        const QString title = copied ? L(QStringLiteral("common.copied"))
                              : copiesRest
                                  ? LT(panelTable, QStringLiteral("mac.rewrite_panel.unapplied.copy_rest"))
                                  : L(QStringLiteral("common.copy"));
        setAccessibleName(title);
        setToolTip(plainToolTip(title));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const PanelPalette& palette = look().palette();
        if (underMouse()) {
            QColor hover = palette.primaryLabel;
            hover.setAlphaF(0.08);
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover);
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        const qreal side = look().symbols().boxSideForFontSize(14 * componentScale());
        const QRectF box(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        look().symbols().paint(painter, m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                               box, m_copied ? palette.systemGreen : palette.secondaryLabel);
    }

private:
    bool m_copied = false;
};

// The second choice under the rest of an answer: a capsule with the symbol and "Copy Whole
// Answer", or a check mark and "Copied" while its mark is on.
class WholeAnswerButton final : public PanelPaintedButton {
public:
    WholeAnswerButton(LookAndFeel& look, QWidget* parent) : PanelPaintedButton(look, parent) {
        setObjectName(QStringLiteral("copyWholeAnswerButton"));
        setCopied(false);
    }
    void setCopied(bool copied) {
        // Set before the calls below, because label() reads it.
        m_copied = copied;
        setAccessibleName(label());
        setToolTip(plainToolTip(label()));
        update();
    }
    // The single source for the accessible name, the tooltip, the painted text and the measured
    // width. The text changes with the mark, so the capsule has to be laid out again after
    // setCopied.
    QString label() const {
        return m_copied ? L(QStringLiteral("common.copied"))
                        : LT(panelTable, QStringLiteral("mac.rewrite_panel.unapplied.copy_whole"));
    }
    // The width the label and symbol need at the current scale.
    qreal naturalWidth() const {
        const qreal s = componentScale();
        const qreal side = look().symbols().boxSideForFontSize(wholeLabelSize * s);
        // At scale 1 a label 90 wide with a symbol of 15 needs 90 + 15 + 25 = 130, where 25 is the
        // padding on both sides plus the gap. paintEvent spends the same amounts; if one changes
        // without the other, the label no longer fits.
        return QFontMetricsF(panelFont(wholeLabelSize * s, QFont::Medium)).horizontalAdvance(label()) + side +
               (2 * wholePadding + wholeGap) * s;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const PanelPalette& palette = look().palette();
        const qreal s = componentScale();
        QColor fill = palette.primaryLabel;
        // The fill is there without the pointer too, so the capsule reads as a button; hovering
        // doubles its strength.
        fill.setAlphaF(underMouse() ? 0.12 : 0.06);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawPath(glass::capsule(QRectF(rect()).adjusted(1, 1, -1, -1)));
        const qreal side = look().symbols().boxSideForFontSize(wholeLabelSize * s);
        const QRectF area = QRectF(rect()).adjusted(wholePadding * s, 0, -wholePadding * s, 0);
        const QRectF box(area.left(), area.center().y() - side / 2, side, side);
        look().symbols().paint(painter, m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                               box, m_copied ? palette.systemGreen : palette.secondaryLabel);
        painter.setFont(panelFont(wholeLabelSize * s, QFont::Medium));
        painter.setPen(palette.primaryLabel);
        painter.drawText(area.adjusted(side + wholeGap * s, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         label());
    }

private:
    static constexpr qreal wholeLabelSize = 12.0;
    static constexpr qreal wholePadding = 10.0;
    static constexpr qreal wholeGap = 5.0;
    bool m_copied = false;
};

} // namespace

ResultPreviewView::ResultPreviewView(LookAndFeel& look, QWidget* parent)
    : PaintedWidget(look, parent), m_copy(new CopyButton(look, this)),
      m_copyWhole(new WholeAnswerButton(look, this)),
      m_close(new PanelCloseButton(look, buttonSide, 13, this)), m_noticeAccessible(new QWidget(this)) {
    setObjectName(QStringLiteral("resultPreview"));
    m_close->setObjectName(QStringLiteral("closeResultButton"));
    // Stays hidden until a state offers a whole answer.
    m_copyWhole->hide();
    // The notice is drawn by the box; this stand-in over it is what a screen reader finds.
    m_noticeAccessible->setObjectName(QStringLiteral("resultNotice"));
    m_noticeAccessible->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_noticeAccessible->hide();
    // The handlers are looked up at each click, not when connecting, so setHandlers can replace
    // them at any time and an empty one makes the click do nothing.
    connect(m_copy, &PanelPaintedButton::triggered, this, [this] {
        if (m_onCopy) {
            m_onCopy();
        }
    });
    connect(m_copyWhole, &PanelPaintedButton::triggered, this, [this] {
        if (m_onCopyWhole) {
            m_onCopyWhole();
        }
    });
    connect(m_close, &PanelPaintedButton::triggered, this, [this] {
        if (m_onClose) {
            m_onClose();
        }
    });
}

void ResultPreviewView::setState(const ResultPreviewState& state) {
    // Only a new text goes back to the top. A change of the copied mark alone keeps the reader's
    // place.
    if (state.text != m_state.text) {
        m_scrollOffset = 0;
    }
    // Stored before the calls below, since offersWholeAnswer and the layout read the member and
    // not the argument.
    m_state = state;
    static_cast<CopyButton*>(m_copy)->setCopied(state.isCopied, state.wholeText.has_value());
    m_copy->setVisible(state.kind == ResultPreviewState::Kind::result);
    static_cast<WholeAnswerButton*>(m_copyWhole)->setCopied(state.isWholeCopied);
    m_copyWhole->setVisible(offersWholeAnswer());
    layoutButtons();
    // The text is what a screen reader reads of the box; the notice says what it is.
    setAccessibleName(state.text);
    setAccessibleDescription(state.notice.value_or(QString()));
    m_noticeAccessible->setAccessibleName(state.notice.value_or(QString()));
    m_noticeAccessible->setVisible(state.notice.has_value());
    update();
}

// The buttons get the layout before they are placed: the capsule measures its natural width with
// its own scale, and an old one would give the wrong width.
void ResultPreviewView::setPanelLayout(PanelLayout layout) {
    m_layout = layout;
    m_copy->setPanelLayout(layout);
    m_copyWhole->setPanelLayout(layout);
    m_close->setPanelLayout(layout);
    layoutButtons();
    update();
}

// Replaces all three handlers together; leaving out onCopyWhole clears one set earlier.
void ResultPreviewView::setHandlers(std::function<void()> onCopy, std::function<void()> onClose,
                                    std::function<void()> onCopyWhole) {
    m_onCopy = std::move(onCopy);
    m_onClose = std::move(onClose);
    m_onCopyWhole = std::move(onCopyWhole);
}

// Decides both whether the capsule is visible and whether textRect keeps a line free for it, so
// the two cannot disagree.
bool ResultPreviewView::offersWholeAnswer() const {
    return m_state.kind == ResultPreviewState::Kind::result && m_state.wholeText.has_value();
}

void ResultPreviewView::resizeEvent(QResizeEvent* event) {
    PaintedWidget::resizeEvent(event);
    layoutButtons();
}

// At scale 1 in a box of 400 by 200, the close button stands at (364, 6) and the copy button at
// (364, 164). A capsule 130 wide goes to (228, 166): being 26 high beside a 30 high button, it
// starts 2 lower so that both share the centre line at 179.
void ResultPreviewView::layoutButtons() {
    const qreal s = m_layout.componentScale();
    const int side = qRound(buttonSide * s);
    const int inset = qRound(6 * s);
    m_close->setGeometry(width() - inset - side, inset, side, side);
    m_copy->setGeometry(width() - inset - side, height() - inset - side, side, side);
    m_noticeAccessible->setGeometry(noticeRect().toAlignedRect());
    // The whole answer's capsule stands beside the copy button, on the bottom line the text
    // leaves free for it.
    const auto* whole = static_cast<WholeAnswerButton*>(m_copyWhole);
    // A narrow box shrinks the capsule instead of letting it run past the left edge, and the lower
    // bound of 0 keeps the width from going negative.
    const int wholeWidth = std::min(qRound(whole->naturalWidth()), std::max(0, width() - 2 * inset - side));
    const int wholeHeight = qRound(wholeButtonHeight * s);
    m_copyWhole->setGeometry(width() - 2 * inset - side - wholeWidth,
                             height() - inset - (side + wholeHeight) / 2, wholeWidth, wholeHeight);
}

// The right margin also holds the button column, so the lines wrap before reaching it. In a box of
// 400 by 200 at scale 1 the area is 342 by 172, and the notice gets at most 86 of that height,
// which leaves room for the text however long the notice is.
QRectF ResultPreviewView::noticeRect() const {
    const qreal s = m_layout.componentScale();
    const QRectF area =
        QRectF(rect()).adjusted(padding * s, padding * s, -(padding + buttonSide) * s, -padding * s);
    if (!m_state.notice) {
        return QRectF(area.topLeft(), QSizeF(area.width(), 0));
    }
    const QFontMetricsF metrics(panelFont(noticeSize * s, QFont::DemiBold));
    const qreal height =
        metrics.boundingRect(area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, *m_state.notice).height();
    return QRectF(area.topLeft(), QSizeF(area.width(), std::min(height, area.height() / 2)));
}

// In the same box a notice 17 high moves the top from 14 to 14 + 17 + 6 = 37, and an offered whole
// answer raises the bottom from 186 to 154, clear of the capsule that starts at 166. The text then
// has a height of 117.
QRectF ResultPreviewView::textRect() const {
    const qreal s = m_layout.componentScale();
    QRectF area =
        QRectF(rect()).adjusted(padding * s, padding * s, -(padding + buttonSide) * s, -padding * s);
    if (m_state.notice) {
        area.setTop(noticeRect().bottom() + noticeGap * s);
    }
    if (offersWholeAnswer()) {
        area.setBottom(area.bottom() - (wholeButtonHeight + noticeGap) * s);
    }
    return area;
}

// Measures the whole wrapped text. Only the width of textRect limits it, so the result can exceed
// the visible height, and wheelEvent scrolls by that excess.
qreal ResultPreviewView::textHeight() const {
    const QFontMetricsF metrics(panelFont(textSize * m_layout.componentScale()));
    return metrics.boundingRect(textRect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_state.text)
        .height();
}

void ResultPreviewView::wheelEvent(QWheelEvent* event) {
    // A text 300 high in an area of 117 can scroll by 183; one that fits has no overflow and stays
    // at 0. A usual wheel notch of 120 moves it by 30.
    const qreal overflow = std::max<qreal>(0, textHeight() - textRect().height());
    m_scrollOffset = std::clamp<qreal>(m_scrollOffset - event->angleDelta().y() / 4.0, 0, overflow);
    update();
    // Accepted even when nothing moves, so the wheel does not go on to scroll a parent.
    event->accept();
}

void ResultPreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const PanelPalette& palette = panelPalette();
    const qreal s = m_layout.componentScale();
    // The half-pixel inset keeps the outline's antialiased edge inside the widget.
    const QPainterPath box =
        glass::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18 * s);
    glass::fillGlass(painter, box, palette, palette.glassFillTint);

    if (m_state.notice) {
        painter.setFont(panelFont(noticeSize * s, QFont::DemiBold));
        painter.setPen(palette.systemOrange);
        painter.drawText(noticeRect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, *m_state.notice);
    }
    const QRectF area = textRect();
    // Set after the notice is drawn, which lies outside this area and would vanish. The clip hides
    // scrolled lines above and below; the drawing rectangle itself is shifted up by the offset and
    // made taller, so that lines further down are still laid out.
    painter.setClipRect(area);
    painter.setFont(panelFont(textSize * s));
    painter.setPen(m_state.kind == ResultPreviewState::Kind::error ? palette.systemRed
                                                                   : palette.primaryLabel);
    // drawText never reads markup: the backend's text is shown as it is.
    painter.drawText(area.translated(0, -m_scrollOffset).adjusted(0, 0, 0, m_scrollOffset + textHeight()),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_state.text);
}

} // namespace quorvane
