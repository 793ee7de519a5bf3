/*
 * Lays out and paints the rewrite panel, pushes the view model's state into the child controls and
 * sends their actions back to it. Handlers and signals of the children call the view model, whose
 * changed signal leads to refresh, where the result box, action row and error states are decided.
 * Geometry takes its own path: applyLayout turns the user's scale into m_layout, and
 * layoutChildren places the children from that. The constructor builds the sliders, lays out and
 * refreshes, in this order. Three members remember the last shown configuration, languages and
 * error, so refresh redoes those parts only on a difference.
 */
#include "panel/ui/RewritePanelView.h"

#include "core/Localization.h"
#include "panel/RewritePanelScaleSettings.h"
#include "panel/RewritePanelViewModel.h"
#include "panel/ui/FloatingPanelGeometry.h"
#include "panel/ui/PanelActionButtonRow.h"
#include "panel/ui/PanelButtons.h"
#include "panel/ui/PanelConfigurationGrid.h"
#include "panel/ui/PanelDragHandle.h"
#include "panel/ui/PanelTooltipBubble.h"
#include "panel/ui/ResultPreviewView.h"
#include "shared/AppSettings.h"
#include "textio/TranslateTarget.h"
#include "ui/GlassPainter.h"
#include "ui/PanelFont.h"

#include <QClipboard>
#include <QGraphicsBlurEffect>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

namespace quorvane {

namespace {

// The error overlay: the warning symbol and the message, centred; it takes no clicks (its
// close button is a sibling above it).
class ErrorOverlay final : public QWidget {
public:
    ErrorOverlay(LookAndFeel& look, QWidget* parent) : QWidget(parent), m_look(look) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Called from layoutChildren as well as from refresh, so a change of scale draws the current
    // message again at the new size. An empty message is normal: it arrives on a relayout while
    // there is no error.
    void setMessage(const QString& message, qreal scale) {
        m_message = message;
        m_scale = scale;
        setAccessibleName(message);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const PanelPalette& palette = m_look.palette();
        const qreal s = m_scale;
        // A veil keeps the message readable over the blurred controls.
        QColor veil = palette.panelBackgroundSolid;
        veil.setAlphaF(0.35);
        painter.fillPath(glass::continuousRoundedRect(QRectF(rect()), floatingPanelDesignCornerRadius * s),
                         veil);

        const QFont font = panelFont(15 * s, QFont::Medium);
        const QFontMetricsF metrics(font);
        // 48s stay free on both sides: at s = 1 a 400 wide overlay leaves 400 - 96 = 304 for the
        // text.
        const qreal textWidth = width() - 2 * 48 * s;
        // At most four lines: the last one is cut with an ellipsis.
        QTextLayout layout(m_message, font);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        std::vector<QString> lines;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            // The width has to be set before textStart and textLength are used, since it decides
            // where this line breaks.
            line.setLineWidth(textWidth);
            // With three lines stored, the fourth takes all the remaining text instead of one
            // wrapped line, and elidedText shortens it only if it is too wide. simplified turns
            // line breaks in that remainder into spaces, as it is drawn as a single line.
            if (lines.size() == 3) {
                lines.push_back(metrics.elidedText(m_message.mid(line.textStart()).simplified(),
                                                   Qt::ElideRight, textWidth));
                break;
            }
            lines.push_back(m_message.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();

        const qreal symbolSide = m_look.symbols().boxSideForFontSize(24 * s);
        const qreal lineHeight = metrics.lineSpacing();
        // Symbol, gap and lines are centred as one block. At s = 1, a symbol 30 high and two lines
        // of 20 make 30 + 10 + 40 = 80, so in an overlay 200 high the block starts at y = 60.
        const qreal total = symbolSide + 10 * s + lineHeight * static_cast<qreal>(lines.size());
        qreal y = (height() - total) / 2.0;
        m_look.symbols().paint(painter, QStringLiteral("exclamationmark.triangle.fill"),
                               QRectF(width() / 2.0 - symbolSide / 2, y, symbolSide, symbolSide),
                               palette.systemOrange);
        y += symbolSide + 10 * s;
        painter.setFont(font);
        painter.setPen(palette.primaryLabel);
        for (const QString& line : lines) {
            // drawText never reads markup: the message is shown as it is.
            painter.drawText(QRectF(48 * s, y, textWidth, lineHeight),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, line);
            y += lineHeight;
        }
    }

private:
    LookAndFeel& m_look;
    QString m_message;
    qreal m_scale = 0.75;
};

} // namespace

// The order of the members in the class matters: m_dragHandle must exist before m_column, whose
// parent it is, and m_column before the grid, result box and row. The error overlay, its close
// button and the tooltip are children of the panel itself, so the blur and the disabling that
// refresh applies to m_column do not reach them.
RewritePanelView::RewritePanelView(RewritePanelViewModel& viewModel, RewritePanelScaleSettings& scaleSettings,
                                   LookAndFeel& look, FloatingWindowSupport& windowSupport, QWidget* parent)
    : PaintedWidget(look, parent), m_viewModel(viewModel), m_scaleSettings(scaleSettings),
      m_dragHandle(new PanelDragHandle({}, {}, this)), m_column(new QWidget(m_dragHandle)),
      m_grid(new PanelConfigurationGrid(look, m_column)), m_result(new ResultPreviewView(look, m_column)),
      m_row(new PanelActionButtonRow(look, windowSupport, m_column)),
      m_errorOverlay(new ErrorOverlay(look, this)), m_errorClose(new PanelCloseButton(look, 32, 14, this)),
      m_tooltip(new PanelTooltipBubble(look, QString(), 0.75, this)) {
    setObjectName(QStringLiteral("rewritePanel"));
    m_column->setAttribute(Qt::WA_NoSystemBackground);
    // Presses that no control takes (the column and the grid ignore them) reach the handle
    // beneath, which moves the panel window.
    m_dragHandle->setObjectName(QStringLiteral("panelDragHandle"));
    // Children made before the panel is shown would appear together with it unless hidden here.
    // For the overlay and its button refresh does not make up for it: it touches their visibility
    // only when the error changes, and at the start there is none.
    m_tooltip->hide();
    m_errorClose->setObjectName(QStringLiteral("closeErrorButton"));
    m_errorOverlay->hide();
    m_errorClose->hide();
    m_result->hide();

    // The member is looked up at the time of the event, so the host may set or replace its handler
    // after construction; until then the events are dropped.
    m_grid->setHandlers({}, [this](const SliderValueLabelEvent& event) {
        if (m_valueLabelHandler) {
            m_valueLabelHandler(event);
        }
    });
    m_result->setHandlers([this] { copyUnappliedResult(false); },
                          [this] { m_viewModel.dismissResultAndError(); },
                          [this] { copyUnappliedResult(true); });
    connect(m_errorClose, &PanelPaintedButton::triggered, this,
            [this] { m_viewModel.dismissResultAndError(); });
    connect(m_row, &PanelActionButtonRow::applyRequested, this, [this] { m_viewModel.apply(); });
    connect(m_row, &PanelActionButtonRow::resetRequested, this, [this] { m_viewModel.resetDefaults(); });
    connect(m_row, &PanelActionButtonRow::cancelRequested, this,
            [this] { m_viewModel.cancelRunningAction(); });
    connect(&m_row->picker(), &PanelTranslationPicker::languageSelected, this,
            [this](const QString& id) { m_viewModel.selectLanguage(id); });
    connect(&m_row->picker(), &PanelTranslationPicker::moreLanguagesRequested, this, [this] {
        if (m_moreLanguagesHandler) {
            m_moreLanguagesHandler();
        }
    });
    connect(&m_row->resetButton(), &PanelResetDefaultsButton::tooltipAnchorChanged, this,
            &RewritePanelView::showResetTooltip);
    connect(&m_viewModel, &RewritePanelViewModel::changed, this, &RewritePanelView::refresh);

    // The callback ignores the delivered number and lets applyLayout read the setting, so that the
    // constructor and later changes go through the same code.
    m_scaleSubscription = m_scaleSettings.scale().subscribe([this](double) { applyLayout(); },
                                                            Published<double>::Delivery::ChangesOnly);
    AppSettings& settings = m_viewModel.appSettings();
    // A change of order and a change of visibility are treated alike: the whole item list is built
    // again from the settings.
    m_orderSubscription = settings.rewriteSliderOrder.subscribe(
        [this](const QStringList&) { rebuildSliderItems(); }, Published<QStringList>::Delivery::ChangesOnly);
    m_hiddenSubscription = settings.hiddenRewriteSliderIDs.subscribe(
        [this](const QStringList&) { rebuildSliderItems(); }, Published<QStringList>::Delivery::ChangesOnly);

    rebuildSliderItems();
    applyLayout();
    refresh();
}

RewritePanelView::~RewritePanelView() = default;

void RewritePanelView::setSliderValueLabelHandler(std::function<void(const SliderValueLabelEvent&)> handler) {
    m_valueLabelHandler = std::move(handler);
}

void RewritePanelView::setMoreLanguagesHandler(std::function<void()> handler) {
    m_moreLanguagesHandler = std::move(handler);
}

// Passed straight on to the drag handle, with the first of its two handlers left empty; unlike the
// other setters, this one stores nothing here.
void RewritePanelView::setDragEndedHandler(std::function<void()> handler) {
    m_dragHandle->setHandlers({}, std::move(handler));
}

void RewritePanelView::setClipboardWriter(std::function<void(const QString&)> writer) {
    m_clipboardWriter = std::move(writer);
}

// The answer depends on the stored error and not on the widget's visibility, so it also holds
// while the whole panel is hidden.
PanelCloseButton* RewritePanelView::errorCloseButton() const {
    return m_errorMessage ? m_errorClose : nullptr;
}

// Builds the grid's items from the visible dimensions, in the order the settings give them. The
// bindings capture the model's address and the dimension by value and ask the model at each read
// or write, so they depend neither on this loop nor on the view, but the model has to outlive
// them.
void RewritePanelView::rebuildSliderItems() {
    std::vector<PanelSliderItem> items;
    for (const RewriteSliderDimension dimension :
         m_viewModel.appSettings().visibleRewriteSliderDimensions()) {
        RewritePanelViewModel* model = &m_viewModel;
        items.push_back(
            {PanelSliderDescriptor(dimension),
             Binding<int>{[model, dimension] { return static_cast<int>(model->sliderIndex(dimension)); },
                          [model, dimension](int step) { model->setSliderIndex(dimension, step); }}});
    }
    m_grid->setItems(std::move(items));
}

// m_layout must be replaced first, since layoutChildren and paintEvent read it. The panel's own
// size is not changed here: whoever resizes the panel triggers resizeEvent, which places the
// children again.
void RewritePanelView::applyLayout() {
    m_layout = PanelLayout{normalizedPanelUserScale(m_scaleSettings.scale().get())};
    m_grid->setScale(m_layout.componentScale());
    m_row->setPanelLayout(m_layout);
    m_result->setPanelLayout(m_layout);
    m_errorClose->setPanelLayout(m_layout);
    layoutChildren();
    update();
}

void RewritePanelView::resizeEvent(QResizeEvent* event) {
    PaintedWidget::resizeEvent(event);
    layoutChildren();
}

// Depends only on the current size, m_layout and the error text, so it can be repeated at will.
// Positions are computed in fractions, and toAlignedRect then grows a rectangle outwards to whole
// pixels, so rounding does not cut a control.
void RewritePanelView::layoutChildren() {
    const qreal s = m_layout.componentScale();
    const QRectF bounds(rect());
    m_dragHandle->setGeometry(rect());
    m_column->setGeometry(rect());
    m_errorOverlay->setGeometry(rect());
    // The row is 40s high, 16s above the bottom edge and 24s in from the sides. For a panel of 400
    // by 300 at s = 1 it starts at (24, 244) and is 352 by 40.
    const QRectF row(24 * s, bounds.height() - 16 * s - 40 * s, bounds.width() - 48 * s, 40 * s);
    m_row->setGeometry(row.toAlignedRect());
    // The grid spans the whole width: the outer columns' titles may reach past the 16s inset,
    // and the columns stay centred either way.
    const QRectF upper(0, 16 * s, bounds.width(), row.top() - 16 * s);
    // In the same example the grid starts at y = 16 and is 228 high, so it ends at 244, exactly
    // where the row begins.
    m_grid->setGeometry(upper.toAlignedRect());
    // The result box takes the row's place too: the row is hidden while it is shown.
    m_result->setGeometry(
        QRectF(16 * s, 16 * s, bounds.width() - 32 * s, bounds.height() - 32 * s).toAlignedRect());
    const int closeSide = qRound(32 * s);
    // Sits 12s from the top and right edges. With a width of 300 and s = 0.75 the side is 24 and
    // the inset 9, so x = 300 - 9 - 24 = 267.
    m_errorClose->setGeometry(width() - qRound(12 * s) - closeSide, qRound(12 * s), closeSide, closeSide);
    // The member is a plain QWidget pointer because ErrorOverlay is local to this source; the cast
    // holds as long as the constructor puts nothing else there.
    static_cast<ErrorOverlay*>(m_errorOverlay)->setMessage(m_errorMessage.value_or(QString()), s);
}

// Must stay repeatable, as it runs on changes and again on each showing. Visibility and row state
// are simply set again, while the grid's update, the language list and the error overlay are
// guarded by a comparison with what was shown last.
void RewritePanelView::refresh() {
    const RewritePanelViewModel& model = m_viewModel;
    const bool hasResult = model.hasUnappliedResult();
    const bool canStart = model.canStartAction();

    // The first run only records the configuration, because the sliders were just built on the
    // same model. Later runs tell the grid that its bindings now read other values.
    if (m_shownConfiguration != model.configuration().get()) {
        if (m_shownConfiguration) {
            m_grid->bindingsChanged();
        }
        m_shownConfiguration = model.configuration().get();
    }
    m_grid->setVisible(!hasResult);
    m_result->setVisible(hasResult);
    // The row fades out over the result box's lower edge, where its copy button sits: a press
    // there would stop at the row (it takes none) and never reach the box.
    m_row->setAttribute(Qt::WA_TransparentForMouseEvents, hasResult);
    if (hasResult) {
        // The dereference relies on hasUnappliedResult being true only while unappliedResult holds
        // a value.
        m_result->setState(*model.unappliedResult().get());
        // The row was created after the box and so lies above it by default; the box has to come
        // up because it covers the row's place too.
        m_result->raise();
    }

    // Language names come from the locale database: built again only when the favourites change.
    const std::vector<TranslateTarget> languages = model.availableTargetLanguages();
    QStringList ids;
    for (const TranslateTarget& language : languages) {
        ids << language.id;
    }
    PanelTranslationPicker& picker = m_row->picker();
    // The comparison includes the order, so the same languages rearranged also rebuild the list.
    if (ids != m_shownLanguageIDs) {
        m_shownLanguageIDs = ids;
        picker.setLanguages(translationTargetOptions(languages));
    }
    // Set on each refresh, and after setLanguages, so that the selection refers to the list now in
    // the picker.
    picker.setSelectedLanguageID(model.selectedLanguageID());

    PanelActionButtonRow::State state;
    state.isProcessing = model.processingAction().get().has_value();
    state.isPending = model.pendingAction().get().has_value();
    state.isHidden = hasResult;
    // Being able to start is not enough: while a result waits in the box, new actions and the
    // language selector stay disabled.
    state.isActionEnabled = canStart && !hasResult;
    state.isSelectorEnabled = canStart && !hasResult;
    state.offersCancel = true;
    m_row->setState(state);

    const std::optional<QString> error = model.applyErrorMessage().get();
    // Guarded so that an unrelated refresh neither installs a new blur nor closes the language
    // menu. Going from one error to another passes through here as well and replaces the text and
    // the effect.
    if (error != m_errorMessage) {
        m_errorMessage = error;
        static_cast<ErrorOverlay*>(m_errorOverlay)
            ->setMessage(error.value_or(QString()), m_layout.componentScale());
        m_errorOverlay->setVisible(error.has_value());
        m_errorClose->setVisible(error.has_value());
        m_errorClose->raise();
        // Beneath the error nothing takes clicks; a blur keeps the controls out of the way.
        m_column->setEnabled(!error.has_value());
        if (error) {
            auto* blur = new QGraphicsBlurEffect(m_column);
            blur->setBlurRadius(12 * m_layout.componentScale());
            blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
            // The column owns the effect, and setGraphicsEffect deletes the one installed before,
            // so nothing has to be freed here. Passing null in the other branch removes the blur
            // in the same way.
            m_column->setGraphicsEffect(blur);
            m_row->picker().closeMenu();
        } else {
            m_column->setGraphicsEffect(nullptr);
        }
    }
    update();
}

// The text is fetched and checked first: with nothing to copy, the clipboard keeps its content and
// the model is not told of a copy.
void RewritePanelView::copyUnappliedResult(bool wholeAnswer) {
    const std::optional<QString> text =
        wholeAnswer ? m_viewModel.copyableWholeAnswer() : m_viewModel.copyableUnappliedText();
    if (!text) {
        return;
    }
    if (m_clipboardWriter) {
        m_clipboardWriter(*text);
    } else if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(*text);
    }
    if (wholeAnswer) {
        m_viewModel.copyWholeAnswer();
    } else {
        m_viewModel.copyUnappliedResult();
    }
}

// Text and scale are set before sizeHint is asked, and the bubble is resized before it is placed,
// since the position is computed from its final width and height. Without an anchor, or while the
// panel is not visible, the bubble is hidden.
void RewritePanelView::showResetTooltip(std::optional<QPointF> anchor) {
    PanelTooltipBubble* bubble = m_tooltip;
    if (!anchor || !isVisible()) {
        bubble->hide();
        return;
    }
    const qreal s = m_layout.componentScale();
    PanelResetDefaultsButton& button = m_row->resetButton();
    bubble->setText(button.tooltipText());
    bubble->setScale(s);
    bubble->resize(bubble->sizeHint());
    const QRect buttonRect(button.mapTo(this, QPoint(0, 0)), button.size());
    const qreal w = bubble->width();
    const qreal h = bubble->height();
    // Centred on the pointer, but never past the button's trailing edge; 6s above the pointer.
    const qreal trailingGap = std::max(anchor->x() - w / 2.0, 0.0);
    // The anchor's x counts inwards from the button's trailing edge. With a bubble 100 wide, x =
    // 80 gives a gap of 30 and a centre 80 before that edge; x = 20 gives a gap of 0, so the
    // bubble ends at the edge. The 1 is added because QRect::right is left + width - 1.
    const qreal right = buttonRect.right() + 1 - trailingGap;
    const qreal top = buttonRect.top() + anchor->y() - 6 * s - h;
    // A negative top is raised to 0, since the bubble is a child widget and would be cut off at
    // the panel's upper edge.
    bubble->move(qRound(right - w), qRound(std::max(0.0, top)));
    bubble->raise();
    bubble->show();
}

void RewritePanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const PanelPalette& palette = panelPalette();
    const qreal radius = floatingPanelDesignCornerRadius * m_layout.componentScale();
    // The see-through background is used only inside another window that is itself translucent; a
    // view that is its own window gets the solid colour.
    const bool translucent = window() != this && window()->testAttribute(Qt::WA_TranslucentBackground);
    const QPainterPath shape = glass::continuousRoundedRect(QRectF(rect()), radius);
    painter.fillPath(shape, translucent ? palette.panelBackground : palette.panelBackgroundSolid);
    painter.setPen(QPen(palette.panelBorder, 1));
    painter.setBrush(Qt::NoBrush);
    // The inset of half a pixel puts the middle of the 1 wide pen on pixel centres, so the border
    // stays sharp and inside the widget.
    painter.drawPath(glass::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius));
}

void RewritePanelView::showEvent(QShowEvent* event) {
    PaintedWidget::showEvent(event);
    refresh();
}

// The tooltip is hidden explicitly because a child keeps its own shown state while its parent is
// hidden, and would come back with the panel at the next showing.
void RewritePanelView::hideEvent(QHideEvent* event) {
    PaintedWidget::hideEvent(event);
    m_row->picker().closeMenu();
    m_tooltip->hide();
}

} // namespace quorvane
