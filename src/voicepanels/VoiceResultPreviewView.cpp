/*
 * Shows a voice result or an error as a centred title, a wrapped body that can be scrolled and
 * selected, and up to two copy buttons. setState keeps the state and a display copy of its text;
 * measuring, hit testing and painting each build a fresh layout from that copy through layoutBody,
 * so they agree on where every line stands. Selection ends are indices into the display copy, not
 * into the original text. The buttons only call the handlers given by the owner, while copying a
 * selection writes to the clipboard here.
 */
#include "voicepanels/VoiceResultPreviewView.h"

#include "core/Localization.h"
#include "panel/ui/PanelButtons.h"
#include "ui/GlassPainter.h"
#include "ui/PanelFont.h"
#include "ui/PlainText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// Unscaled points: each use multiplies them by the component scale, except the two passed to the
// close button's constructor.
constexpr qreal spacing = 8;
constexpr qreal headerHeight = 22;
constexpr qreal titleSize = 12;
constexpr qreal closeSymbolSize = 11;
constexpr qreal bodySize = 15;
constexpr qreal lineSpacing = 4;
constexpr qreal copySymbolSize = 13;
constexpr qreal copyLabelSize = 13;
constexpr qreal copyGap = 6;
constexpr qreal copyHeight = 22;

const QString voiceTable = QStringLiteral("MacVoiceInput");

// Text made only of white space counts as blank, which disables the copy button.
bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

// A text layout breaks only at line separators, never at "\n": every kind of line break becomes
// one, so that a dictated list keeps its lines.
QString shownTextOf(QString text) {
    // Pairs go first: otherwise "a\r\nb" would get two separators and show an empty line between a
    // and b.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar& c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator) {
            c = QChar::LineSeparator;
        }
    }
    // From here on each line break is exactly one character, so selectedText can turn it back one
    // for one.
    return text;
}

// The lines of `text` wrapped to `width`, centred, `extra` points apart; returns the height.
qreal layoutText(QTextLayout& layout, qreal width, qreal extra) {
    // Breaks between words where it can, and inside a word that is wider than the line, so that no
    // text runs out sideways.
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // createLine returns an invalid line once the text is used up. The width has to be set before
    // the height is read, because it decides what the line holds.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + extra;
    }
    layout.endLayout();
    // The gap after the last line does not count. Without any line y - extra would be negative,
    // hence the floor at 0.
    return std::max<qreal>(0, y - extra);
}

} // namespace

// A copy button: a symbol and its label side by side, centred ("doc.on.doc" and its label, or a
// check mark and "Copied" while the mark is on).
class VoiceResultCopyButton final : public PanelPaintedButton {
public:
    VoiceResultCopyButton(LookAndFeel& look, const QString& objectName, QWidget* parent)
        : PanelPaintedButton(look, parent) {
        setObjectName(objectName);
        setLabel(L(QStringLiteral("mac.rewrite_panel.unapplied.copy")), false);
    }

    // `label`: what the button says while no copied mark is on.
    void setLabel(const QString& label, bool copied) {
        // The plain label is kept even while the copied mark is on, so that it can come back when
        // the mark goes.
        m_label = label;
        m_copied = copied;
        // The accessible name and the tool tip follow what is painted, including "Copied".
        const QString shown = labelText();
        setAccessibleName(shown);
        setToolTip(plainToolTip(shown));
        update();
    }
    bool isCopied() const { return m_copied; }
    QString labelText() const {
        return m_copied ? L(QStringLiteral("mac.rewrite_panel.unapplied.copied")) : m_label;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const PanelPalette& palette = look().palette();
        const qreal s = componentScale();
        // Set before anything is drawn, so that symbol and label dim together when the button is
        // disabled.
        painter.setOpacity(isEnabled() ? 1.0 : 0.35);
        if (underMouse() && isEnabled()) {
            QColor hover = palette.primaryLabel;
            hover.setAlphaF(isDown() ? 0.14 : 0.08);
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover);
            painter.drawPath(glass::capsule(QRectF(rect()).adjusted(1, 1, -1, -1)));
        }
        const QFont font = panelFont(copyLabelSize * s, QFont::Medium);
        const QFontMetricsF metrics(font);
        const QString label = labelText();
        const qreal side = look().symbols().boxSideForFontSize(copySymbolSize * s);
        // Symbol, gap and label are measured as one block and x starts half of it left of the
        // centre. With a side of 16, a gap of 6 and a label of 38 the block is 60 wide and starts
        // 30 left of it.
        const qreal total = side + copyGap * s + metrics.horizontalAdvance(label);
        const QRectF area(rect());
        qreal x = area.center().x() - total / 2;
        const QRectF box(x, area.center().y() - side / 2, side, side);
        look().symbols().paint(painter, m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                               box, palette.primaryLabel);
        x += side + copyGap * s;
        painter.setFont(font);
        painter.setPen(palette.primaryLabel);
        painter.drawText(QRectF(x, area.top(), area.right() - x, area.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, label);
    }

private:
    QString m_label;
    bool m_copied = false;
};

// The three buttons are children of this view, which deletes them with itself. The handlers are
// empty until setHandlers is called, so each click checks its handler first. The closing calls to
// setPanelLayout and setState give the buttons their places, labels and visibility before the
// owner sets anything.
VoiceResultPreviewView::VoiceResultPreviewView(LookAndFeel& look, QWidget* parent)
    : PaintedWidget(look, parent), m_close(new PanelCloseButton(look, headerHeight, closeSymbolSize, this)),
      m_copy(new VoiceResultCopyButton(look, QStringLiteral("voiceResultCopyButton"), this)),
      m_copyWhole(new VoiceResultCopyButton(look, QStringLiteral("voiceResultCopyAllButton"), this)) {
    setObjectName(QStringLiteral("voiceResultPreview"));
    // The keyboard only once a click gave the panel the keyboard (Ctrl+C of a selection); a
    // selection itself needs no focus.
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // over the text.
    setMouseTracking(true);
    m_close->setObjectName(QStringLiteral("voiceResultCloseButton"));
    const QString closeHelp = L(QStringLiteral("mac.rewrite_panel.unapplied.close"));
    m_close->setAccessibleName(closeHelp);
    m_close->setToolTip(plainToolTip(closeHelp));
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose) {
            m_onClose();
        }
    });
    connect(m_copy, &QAbstractButton::clicked, this, [this] {
        if (m_onCopy) {
            m_onCopy();
        }
    });
    connect(m_copyWhole, &QAbstractButton::clicked, this, [this] {
        if (m_onCopyWhole) {
            m_onCopyWhole();
        }
    });
    setPanelLayout(PanelLayout{});
    setState({});
}

void VoiceResultPreviewView::setState(const ResultPreviewState& state) {
    // Compared with the old state, so this must run before m_state is replaced. A change of the
    // copied marks alone keeps both the scroll position and the selection; any change of text or
    // kind scrolls back to the top.
    if (state.text != m_state.text || state.kind != m_state.kind) {
        m_scrollOffset = 0;
        // A text that only grew (a streaming preview) keeps what the user selected in it.
        if (!state.text.startsWith(m_state.text) || state.kind != m_state.kind) {
            // The old indices would point at unrelated characters in the new text. Ending the drag
            // as well keeps the next mouse move from selecting from position 0.
            m_selectionAnchor = m_selectionCursor = 0;
            m_isSelecting = false;
        }
    }
    // isPartial and title read m_state, so it is stored before the labels, visibility and layout
    // below are worked out.
    m_state = state;
    m_shownText = shownTextOf(state.text);
    const bool isResult = state.kind == ResultPreviewState::Kind::result;
    m_copy->setLabel(isPartial() ? LT(voiceTable, QStringLiteral("mac.voice_input.result.copy_rest"))
                                 : L(QStringLiteral("mac.rewrite_panel.unapplied.copy")),
                     state.isCopied);
    m_copy->setVisible(isResult);
    m_copy->setEnabled(!isBlank(state.text));
    // The second button has its own copied mark and shows only when the state carries the whole
    // text beside the shown part.
    m_copyWhole->setLabel(LT(voiceTable, QStringLiteral("mac.voice_input.result.copy_all")),
                          state.isWholeCopied);
    m_copyWhole->setVisible(isPartial());
    setAccessibleName(title());
    setAccessibleDescription(state.text);
    layoutChildren();
    update();
}

// Passes the layout on to the buttons, which paint themselves with their own scale, and then
// places them again for the new one.
void VoiceResultPreviewView::setPanelLayout(PanelLayout layout) {
    m_layout = layout;
    m_close->setPanelLayout(layout);
    m_copy->setPanelLayout(layout);
    m_copyWhole->setPanelLayout(layout);
    layoutChildren();
    update();
}

// Replaces all three handlers at once. An empty one is allowed: its button then does nothing.
void VoiceResultPreviewView::setHandlers(std::function<void()> onCopy, std::function<void()> onClose,
                                         std::function<void()> onCopyWhole) {
    m_onCopy = std::move(onCopy);
    m_onClose = std::move(onClose);
    m_onCopyWhole = std::move(onCopyWhole);
}

// A result is partial when wholeText is present, even if that text is empty. This one test decides
// the title, the first button's label and the number of buttons.
bool VoiceResultPreviewView::isPartial() const {
    return m_state.kind == ResultPreviewState::Kind::result && m_state.wholeText.has_value();
}

QString VoiceResultPreviewView::title() const {
    if (m_state.kind == ResultPreviewState::Kind::error) {
        return L(QStringLiteral("voice_input.guidance.failed.title"));
    }
    return isPartial() ? LT(voiceTable, QStringLiteral("mac.voice_input.result.partial.title"))
                       : L(QStringLiteral("mac.rewrite_panel.unapplied.title"));
}

QAbstractButton& VoiceResultPreviewView::copyButton() {
    return *m_copy;
}
QAbstractButton& VoiceResultPreviewView::copyWholeButton() {
    return *m_copyWhole;
}
QAbstractButton& VoiceResultPreviewView::closeButton() {
    return *m_close;
}

QRectF VoiceResultPreviewView::headerRect() const {
    return {0, 0, qreal(width()), headerHeight * m_layout.componentScale()};
}

// At scale 1 and a height of 180 the header ends at 22 and the body starts at 30. For a result the
// button row and its gap take 30 from the bottom, which leaves a body 120 high; other kinds run to
// the lower edge. A view too low for all of this gets a body of height 0, not a negative one.
QRectF VoiceResultPreviewView::bodyRect() const {
    const qreal s = m_layout.componentScale();
    const qreal top = headerRect().bottom() + spacing * s;
    qreal bottom = height();
    if (m_state.kind == ResultPreviewState::Kind::result) {
        bottom -= (copyHeight + spacing) * s;
    }
    return {0, top, qreal(width()), std::max<qreal>(0, bottom - top)};
}

void VoiceResultPreviewView::resizeEvent(QResizeEvent* event) {
    PaintedWidget::resizeEvent(event);
    layoutChildren();
}

void VoiceResultPreviewView::layoutChildren() {
    const qreal s = m_layout.componentScale();
    const int side = qRound(headerHeight * s);
    m_close->setGeometry(width() - side, 0, side, side);
    // One copy button in the middle, or the rest's and the whole text's side by side.
    const int buttons = isPartial() ? 2 : 1;
    const qreal gap = spacing * s;
    // At scale 1 and a width of 300, two buttons could be 146 wide but are held to 120; left is
    // then 26 and the second button starts at 154. A single button starts at 90.
    const qreal copyWidth = std::min<qreal>((width() - (buttons - 1) * gap) / buttons, 120 * s);
    const qreal left = (width() - buttons * copyWidth - (buttons - 1) * gap) / 2;
    const int top = qRound(height() - copyHeight * s);
    m_copy->setGeometry(qRound(left), top, qRound(copyWidth), qRound(copyHeight * s));
    m_copyWhole->setGeometry(qRound(left + copyWidth + gap), top, qRound(copyWidth), qRound(copyHeight * s));
}

// Fills the caller's layout and returns the text height. The width is 8 less than the body's, 4
// for each side; textOrigin adds the left 4, so the two must be changed together.
qreal VoiceResultPreviewView::layoutBody(QTextLayout& layout) const {
    layout.setText(m_shownText);
    layout.setFont(panelFont(bodySize * m_layout.componentScale()));
    return layoutText(layout, bodyRect().width() - 8, lineSpacing * m_layout.componentScale());
}

// Where the layout's own (0, 0) lies in the view. Scrolling down moves it up, possibly above the
// body.
QPointF VoiceResultPreviewView::textOrigin() const {
    const QRectF body = bodyRect();
    return {body.left() + 4, body.top() - m_scrollOffset};
}

qreal VoiceResultPreviewView::textHeight() const {
    QTextLayout layout;
    return layoutBody(layout);
}

std::vector<QRectF> VoiceResultPreviewView::lineRects() const {
    QTextLayout layout;
    layoutBody(layout);
    std::vector<QRectF> rects;
    rects.reserve(static_cast<std::size_t>(layout.lineCount()));
    for (int i = 0; i < layout.lineCount(); ++i) {
        // The natural rectangle covers only the text of the line, not the full wrapping width.
        // Lines scrolled out of the body are included.
        rects.push_back(layout.lineAt(i).naturalTextRect().translated(textOrigin()));
    }
    return rects;
}

// Maps a point of the view to an index in the shown text. Above the first line gives 0 and below
// the last gives the end, so a drag that leaves the body selects up to that end.
int VoiceResultPreviewView::textPositionAt(QPointF point) const {
    QTextLayout layout;
    layoutBody(layout);
    const QPointF at = point - textOrigin();
    if (layout.lineCount() == 0) {
        return 0;
    }
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (at.y() < line.y() + line.height() || i == layout.lineCount() - 1) {
            if (at.y() < line.y() && i == 0) {
                return 0;
            }
            if (at.y() >= line.y() + line.height() && i == layout.lineCount() - 1) {
                return int(m_shownText.size());
            }
            return line.xToCursor(at.x());
        }
    }
    return int(m_shownText.size());
}

QString VoiceResultPreviewView::selectedText() const {
    // The cursor may stand before the anchor after a drag backwards, so the two are put in order
    // first.
    const int from = std::min(m_selectionAnchor, m_selectionCursor);
    const int to = std::max(m_selectionAnchor, m_selectionCursor);
    QString text = m_shownText.mid(from, to - from);
    // Other programs expect ordinary line breaks, not the separators used for the layout.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

// The anchor stays put while the cursor end moves. Both are held inside the text, so that painting
// and copying never get an index beyond it.
void VoiceResultPreviewView::setSelection(int anchor, int cursor) {
    const int length = int(m_shownText.size());
    m_selectionAnchor = std::clamp(anchor, 0, length);
    m_selectionCursor = std::clamp(cursor, 0, length);
    update();
}

// Offers the selection for a middle-click paste on platforms that have such a selection. An empty
// one is not published, so a plain click leaves the earlier content in place.
void VoiceResultPreviewView::publishPrimarySelection() const {
    const QString text = selectedText();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!text.isEmpty() && clipboard && clipboard->supportsSelection()) {
        clipboard->setText(text, QClipboard::Selection);
    }
}

void VoiceResultPreviewView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !bodyRect().contains(event->position())) {
        PaintedWidget::mousePressEvent(event);
        return;
    }
    const int position = textPositionAt(event->position());
    // Shift keeps the old anchor and extends the selection to the click; a plain click collapses
    // it there.
    if (event->modifiers() & Qt::ShiftModifier) {
        setSelection(m_selectionAnchor, position);
    } else {
        setSelection(position, position);
    }
    // Moves extend the selection and the release publishes it only while this is set, so a drag
    // has to begin inside the body.
    m_isSelecting = true;
    event->accept();
}

void VoiceResultPreviewView::mouseMoveEvent(QMouseEvent* event) {
    const bool overText = bodyRect().contains(event->position());
    // The text cursor stays during a drag even when the pointer leaves the body.
    setCursor(overText || m_isSelecting ? Qt::IBeamCursor : Qt::ArrowCursor);
    if (m_isSelecting && (event->buttons() & Qt::LeftButton)) {
        setSelection(m_selectionAnchor, textPositionAt(event->position()));
        event->accept();
        return;
    }
    PaintedWidget::mouseMoveEvent(event);
}

void VoiceResultPreviewView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_isSelecting) {
        m_isSelecting = false;
        publishPrimarySelection();
        event->accept();
        return;
    }
    PaintedWidget::mouseReleaseEvent(event);
}

// Selects the word under the pointer. In "one two" the boundaries are 0, 3, 4 and 7: a click at 5
// looks for the end from 6 and finds 7, then for the start from 5 and finds 4.
void VoiceResultPreviewView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !bodyRect().contains(event->position()) ||
        m_shownText.isEmpty()) {
        PaintedWidget::mouseDoubleClickEvent(event);
        return;
    }
    // A click behind the text gives its length, so it is moved back onto the last character; the
    // empty text was turned away above.
    const int position = std::min(textPositionAt(event->position()), int(m_shownText.size()) - 1);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, m_shownText);
    words.setPosition(position + 1);
    // The search for the end starts one further on, so that a click on the first letter of a word
    // does not take that word's start as its end.
    const int end = words.isAtBoundary() ? position + 1 : int(words.toNextBoundary());
    words.setPosition(position);
    const int start = words.isAtBoundary() ? position : int(words.toPreviousBoundary());
    // The finder returns -1 when there is no further boundary; the selection then reaches to the
    // edge of the text.
    setSelection(std::max(0, start), end < 0 ? int(m_shownText.size()) : end);
    // The word stays selected if the mouse moves before the release. That release no longer
    // publishes anything, so it is done here.
    m_isSelecting = false;
    publishPrimarySelection();
    event->accept();
}

void VoiceResultPreviewView::keyPressEvent(QKeyEvent* event) {
    // Without a selection the key goes to the base class and the clipboard is left alone.
    if (event->matches(QKeySequence::Copy) && !selectedText().isEmpty()) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(selectedText());
        }
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        setSelection(0, int(m_shownText.size()));
        publishPrimarySelection();
        event->accept();
        return;
    }
    PaintedWidget::keyPressEvent(event);
}

void VoiceResultPreviewView::wheelEvent(QWheelEvent* event) {
    // Zero when the text fits, which pins the offset to 0. The text is laid out again for each
    // event, so the limit follows the current size and text.
    const qreal overflow = std::max<qreal>(0, textHeight() - bodyRect().height());
    // A usual wheel notch is 120 units and moves the text by 30 points; turning the wheel up
    // lowers the offset.
    m_scrollOffset = std::clamp<qreal>(m_scrollOffset - event->angleDelta().y() / 4.0, 0, overflow);
    update();
    event->accept();
}

void VoiceResultPreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const PanelPalette& palette = panelPalette();
    const qreal s = m_layout.componentScale();

    // The title: one line, shrinking to 85 % before it is cut off. Room is kept for the close
    // button on both sides so that the title stays centred.
    const QRectF header = headerRect();
    // The close button is as wide as the header is high: at scale 1 and a width of 300, 256 remain
    // for the title.
    const qreal titleWidth = std::max<qreal>(0, header.width() - 2 * header.height());
    QFont titleFont = panelFont(titleSize * s, QFont::DemiBold);
    const qreal natural = QFontMetricsF(titleFont).horizontalAdvance(title());
    if (natural > titleWidth && natural > 0) {
        // A title of 280 in a width of 256 shrinks to about 0.91 and fits. One of 320 would need
        // 0.8, stops at 0.85 and is elided below.
        titleFont.setPointSizeF(titleFont.pointSizeF() * std::max(0.85, titleWidth / natural));
    }
    painter.setFont(titleFont);
    painter.setPen(palette.primaryLabel);
    const QString shown = QFontMetricsF(titleFont).elidedText(title(), Qt::ElideRight, titleWidth);
    painter.drawText(QRectF(header.center().x() - titleWidth / 2, header.top(), titleWidth, header.height()),
                     Qt::AlignCenter, shown);

    // The body: the text as it is, centred, scrolled by the wheel; a thin indicator when it
    // does not fit.
    const QRectF body = bodyRect();
    QTextLayout layout;
    const qreal height = layoutBody(layout);
    QList<QTextLayout::FormatRange> selections;
    if (m_selectionAnchor != m_selectionCursor) {
        QTextLayout::FormatRange selection;
        // A format range needs its lower end and a positive length, whichever way the user
        // dragged.
        selection.start = std::min(m_selectionAnchor, m_selectionCursor);
        selection.length = std::abs(m_selectionCursor - m_selectionAnchor);
        // The panel's own accent, the same whether or not the window is the active one.
        QColor highlight = palette.systemBlue;
        highlight.setAlphaF(0.35);
        selection.format.setBackground(highlight);
        selection.format.setForeground(palette.primaryLabel);
        selections.append(selection);
    }
    painter.save();
    // Keeps scrolled lines off the title and the buttons. The clip is lifted again before the fade
    // and the indicator are drawn.
    painter.setClipRect(body);
    painter.setPen(palette.primaryLabel);
    layout.draw(&painter, textOrigin(), selections);
    painter.restore();
    // The half point keeps rounding in the line heights from showing an indicator for text that
    // fits.
    if (height > body.height() + 0.5) {
        // The text goes on below: it fades out at the edge instead of being cut through a line.
        const qreal fade = std::min<qreal>(14 * s, body.height() / 3);
        QLinearGradient gradient(0, body.bottom() - fade, 0, body.bottom());
        // The same colour at alpha 0, so that only the opacity changes along the gradient.
        QColor clear = palette.panelBackgroundSolid;
        clear.setAlphaF(0);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(1, palette.panelBackgroundSolid);
        // Ends 4 points short of the right edge, leaving the strip of the indicator free.
        painter.fillRect(QRectF(body.left(), body.bottom() - fade, body.width() - 4, fade), gradient);
        const qreal trackHeight = body.height();
        // The thumb is to the track as the body is to the text, but at least 12 long. With a body
        // of 120 and a text of 240 it is 60 long and travels 60; an offset of 60 out of 120 puts
        // it 30 down.
        const qreal thumb = std::max<qreal>(12, trackHeight * body.height() / height);
        const qreal travel = trackHeight - thumb;
        // The divisor is at least 1, since the overflow may be as small as just over half a point
        // here.
        const qreal y = body.top() + travel * (m_scrollOffset / std::max<qreal>(1, height - body.height()));
        QColor indicator = palette.secondaryLabel;
        indicator.setAlphaF(0.45);
        painter.setPen(Qt::NoPen);
        painter.setBrush(indicator);
        painter.drawRoundedRect(QRectF(body.right() - 3, y, 3, thumb), 1.5, 1.5);
    }
}

} // namespace quorvane
