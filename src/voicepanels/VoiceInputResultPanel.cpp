/*
 * Draws and lays out the result window and passes input back out. Content comes in through
 * `setContent`, which fills the card, replaces the action button where needed and divides the area
 * again; clicks leave through the handlers given to the card and the button, and Escape leaves as
 * a signal. The window does not hide itself on any of these. It stretches its content over its
 * whole area, and the content's own resize then places card and button.
 */
#include "voicepanels/VoiceInputResultPanel.h"

#include "panel/ui/PanelButtons.h"
#include "panel/ui/PanelLayout.h"
#include "ui/GlassPainter.h"
#include "ui/PanelFont.h"
#include "ui/PlainText.h"
#include "voicepanels/VoiceResultPreviewView.h"

#include <QKeyEvent>
#include <QPainter>

namespace quorvane {

namespace {

constexpr int padding = 16;
constexpr int spacing = 8;
constexpr int actionHeight = 26;
constexpr qreal cornerRadius = 16;

// A plain push button in the panel's look: a tinted capsule with the action's title.
class ErrorActionButton final : public PanelPaintedButton {
public:
    // The title is kept twice: `text()` is what `layoutChildren` measures for the width, `m_title`
    // is what gets painted.
    ErrorActionButton(LookAndFeel& look, const QString& title, QWidget* parent)
        : PanelPaintedButton(look, parent), m_title(title) {
        setObjectName(QStringLiteral("voiceResultActionButton"));
        setText(title);
        setAccessibleName(title);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const PanelPalette& palette = look().palette();
        QColor fill = palette.primaryLabel;
        // Pressed is tested before hovered, since a pressed button normally has the pointer over
        // it too.
        fill.setAlphaF(isDown() ? 0.2 : (underMouse() ? 0.15 : 0.1));
        // A pen one unit wide is centred on its path; the inset of a half keeps the whole stroke
        // inside the widget, from 0 to 1 at the left edge.
        const QPainterPath shape =
            glass::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7);
        painter.setPen(QPen(palette.panelBorder, 1));
        painter.setBrush(fill);
        painter.drawPath(shape);
        // Set before the text is measured, because the elision uses the painter's font. Its limit
        // of `width() - 20` matches the 10 left free on either side.
        painter.setFont(panelFont(10.5, QFont::Medium));
        painter.setPen(palette.primaryLabel);
        // drawText never reads markup.
        painter.drawText(QRectF(rect()).adjusted(10, 0, -10, 0), Qt::AlignCenter,
                         QFontMetricsF(painter.font()).elidedText(m_title, Qt::ElideRight, width() - 20));
    }

private:
    QString m_title;
};

} // namespace

VoiceInputResultPanelView::VoiceInputResultPanelView(LookAndFeel& look, std::function<void()> onCopy,
                                                     std::function<void()> onClose,
                                                     std::function<void()> onCopyWhole, QWidget* parent)
    : PaintedWidget(look, parent), m_card(new VoiceResultPreviewView(look, this)), m_onClose(onClose) {
    setObjectName(QStringLiteral("voiceResultPanelView"));
    m_card->setPanelLayout(PanelLayout{1.0});
    m_card->setHandlers(std::move(onCopy), std::move(onClose), std::move(onCopyWhole));
    m_card->hide();
}

void VoiceInputResultPanelView::setContent(const std::optional<ResultPreviewState>& state,
                                           const std::optional<VoiceResultErrorAction>& action,
                                           quint64 actionGeneration) {
    // Without a state the card is hidden but keeps the last one it was given.
    m_card->setVisible(state.has_value());
    if (state) {
        m_card->setState(*state);
    }
    const bool wantsButton = state.has_value() && action.has_value();
    // The second test covers a state that comes or goes while the generation stays the same.
    // Starting at generation 0 without a button, a state and an action with generation 1 build
    // one; the same call again leaves it alone; generation 1 without a state removes it.
    if (actionGeneration != m_actionGeneration || wantsButton != (m_actionButton != nullptr)) {
        m_actionGeneration = actionGeneration;
        if (m_actionButton) {
            // Later, not now: the button may be the one whose click brought us here.
            m_actionButton->hide();
            m_actionButton->deleteLater();
            // Cleared at once, so that layout and `actionButton()` no longer see a button that is
            // merely waiting for its deletion.
            m_actionButton = nullptr;
        }
        if (wantsButton) {
            m_actionButton = new ErrorActionButton(look(), action->title, this);
            // The button holds its own copy of the function, as `action` is just a reference to
            // the caller's. A click may lead to a new `setContent` while the copy runs; the
            // deferred deletion keeps it alive until then.
            connect(m_actionButton, &QAbstractButton::clicked, m_actionButton, [perform = action->perform] {
                if (perform) {
                    perform();
                }
            });
            // A child added to a parent that is already visible stays hidden until it is shown.
            m_actionButton->show();
        }
    }
    layoutChildren();
    update();
}

void VoiceInputResultPanelView::resizeEvent(QResizeEvent* event) {
    PaintedWidget::resizeEvent(event);
    layoutChildren();
}

// In a panel of 300 by 180 the margins leave 268 by 148 for the card. With a button, the button
// takes y 138 to 163 and the card's height shrinks to 114, with 8 free between them.
void VoiceInputResultPanelView::layoutChildren() {
    QRect area = rect().adjusted(padding, padding, -padding, -padding);
    if (m_actionButton) {
        // A long title cannot push the button past the margins; painting elides what does not fit.
        const int buttonWidth = std::min(
            area.width(), m_actionButton->fontMetrics().horizontalAdvance(m_actionButton->text()) + 48);
        // `QRect::bottom()` is the last row inside the rectangle, hence the 1 added before the
        // height is taken off.
        m_actionButton->setGeometry(area.center().x() - buttonWidth / 2, area.bottom() + 1 - actionHeight,
                                    buttonWidth, actionHeight);
        area.setBottom(area.bottom() - actionHeight - spacing);
    }
    m_card->setGeometry(area);
}

// The corners outside the path stay unpainted: a translucent window shows what lies behind them,
// an opaque one has them cut off by its mask.
void VoiceInputResultPanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const PanelPalette& palette = panelPalette();
    const QPainterPath shape =
        glass::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.panelBackgroundSolid);
    painter.drawPath(shape);
    painter.setPen(QPen(palette.panelBorder, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

VoiceInputResultPanel::VoiceInputResultPanel(bool translucent, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
      m_translucent(translucent) {
    // Shown without activation; a click may still give it the keyboard (Escape closes it).
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Qt shows tooltips only over the active window unless the window says otherwise, and
    // this one is rarely the active one.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setAttribute(Qt::WA_NoSystemBackground, translucent);
    setFocusPolicy(Qt::ClickFocus);
    setWindowTitle(QStringLiteral("Quorvane"));
    setObjectName(QStringLiteral("voiceResultPanel"));
}

// The previous content is deleted first, so the new one must be another widget. Null leaves the
// window empty.
void VoiceInputResultPanel::setContent(QWidget* content) {
    delete m_content;
    m_content = content;
    if (m_content) {
        m_content->setParent(this);
        m_content->setGeometry(rect());
        // `setParent` hides a widget, so it has to be shown again.
        m_content->show();
    }
}

void VoiceInputResultPanel::keyPressEvent(QKeyEvent* event) {
    // The second test adds the platform's own cancel shortcut where that is not Escape.
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
        Q_EMIT cancelRequested();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VoiceInputResultPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_content) {
        m_content->setGeometry(rect());
    }
    if (!m_translucent) {
        // Without a compositor the corners cannot blend: the window is cut to its shape.
        const QPainterPath shape = glass::continuousRoundedRect(QRectF(rect()), cornerRadius);
        // The mask is in whole pixels and fixed window coordinates, so it has to be made again for
        // each new size.
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
}

} // namespace quorvane
