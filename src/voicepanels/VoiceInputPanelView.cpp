/*
 * Paints the voice capsule and arranges its contents: a control bar of fixed size, and a slider
 * grid, language picker and reset button that fade in with the window's height. Session state
 * arrives as whole snapshots, while hover and control use arrive through callbacks;
 * updatePresentation combines them into one presentation and reports a change outwards. The view
 * does not resize itself: the receiver of that report has to, and the resizeEvent that follows
 * renews the mask, the layout and the bar's inputs. Appearing starts again from the current phase,
 * and a timed recording entry recomputes the presentation when it ends.
 */
#include "voicepanels/VoiceInputPanelView.h"

#include "panel/ui/PanelButtons.h"
#include "panel/ui/PanelConfigurationGrid.h"
#include "panel/ui/PanelDragHandle.h"
#include "panel/ui/PanelTooltipBubble.h"
#include "panel/ui/VoiceInputControlBar.h"
#include "ui/GlassPainter.h"
#include "voicepanels/AnchoredPanelContentHost.h"
#include "voicepanels/VoiceInputHoverTracker.h"
#include "voicepanels/VoicePanelGeometry.h"

#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPointer>
#include <QRegion>

#include <cmath>

namespace quorvane {

namespace {

// The expanded height is the grid frame plus the bottom row, 150 + 36 = 186. layoutContent places
// the row at gridFrameHeight, so changing one of the three heights alone leaves a gap or pushes
// the row past the bottom edge.
constexpr int expandedWidth = 300;
constexpr int expandedHeight = 186;
constexpr int gridFrameHeight = 150;
constexpr int rowHeight = 36;
constexpr int rowSideWidth = 90;
constexpr int sideInset = 12;
constexpr qreal componentScale = 0.75;

// No origin stays no origin; a value other than recording becomes processing, so a value added to
// the capsule's enum would land there without notice.
std::optional<VoiceInputCollapseOrigin> barOrigin(std::optional<VoiceCapsuleCollapseOrigin> origin) {
    if (!origin) {
        return std::nullopt;
    }
    return *origin == VoiceCapsuleCollapseOrigin::recording ? VoiceInputCollapseOrigin::recording
                                                            : VoiceInputCollapseOrigin::processing;
}

// Opacity through an effect only while it is below 1: an effect renders its widget through an
// off-screen image, which costs a copy per frame.
void applyOpacity(QWidget& widget, double opacity) {
    // The cast gives null both for no effect and for an effect of another type; in the second case
    // setGraphicsEffect below replaces and deletes that effect.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    // At full opacity the effect is switched off but kept, so a later fade reuses it. Its stored
    // opacity goes stale meanwhile, which does no harm because the last two lines write the new
    // value before enabling it.
    if (opacity >= 0.999) {
        if (effect) {
            effect->setEnabled(false);
        }
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(&widget);
        widget.setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
    effect->setEnabled(true);
}

} // namespace

// Members are initialised in the order of their declaration, not of this list: m_actions must be
// declared before m_bar, which copies onStop from it, and m_content, m_controls and m_drag before
// the widgets built on them. The drag handle starts with empty handlers because its real ones need
// m_hover, which is made in the body.
VoiceInputPanelView::VoiceInputPanelView(LookAndFeel& look, FloatingWindowSupport& windowSupport,
                                         Actions actions, std::function<QPointF()> pointerPosition,
                                         QWidget* parent)
    : PaintedWidget(look, parent), m_actions(std::move(actions)), m_content(new QWidget),
      m_drag(new PanelDragHandle({}, {}, this)), m_controls(new QWidget(m_content)),
      m_grid(new PanelConfigurationGrid(look, m_controls)),
      m_picker(new PanelTranslationPicker(look, windowSupport, m_controls)),
      m_reset(new PanelResetDefaultsButton(look, m_controls)),
      m_bar(new VoiceInputControlBar(look, {}, m_actions.onStop, m_content)),
      m_host(new AnchoredPanelContentHost(m_content, m_drag)),
      m_tooltip(new PanelTooltipBubble(look, QString(), componentScale, this)) {
    setObjectName(QStringLiteral("voiceCapsuleView"));
    m_controls->setObjectName(QStringLiteral("voiceCapsuleControls"));
    if (!pointerPosition) {
        pointerPosition = [] { return QPointF(QCursor::pos()); };
    }
    // Callbacks kept by other objects hold the view through this guarded pointer and do nothing
    // once it is gone. The signal connections below can capture the bare this, since Qt drops them
    // together with their context object.
    QPointer<VoiceInputPanelView> self(this);
    m_hover = new VoiceInputHoverTracker(
        *this, look.ticker(), std::move(pointerPosition),
        [self](bool hovered) {
            if (self) {
                self->setHovered(hovered);
            }
        },
        this);

    // The hover tracker is held before the drag's start is reported and released before its end is
    // reported, so code run by either action already finds the tracker in its new state.
    m_drag->setHandlers(
        [self] {
            if (self) {
                self->m_hover->setHeld(true);
                if (self->m_actions.onPanelDragBegan) {
                    self->m_actions.onPanelDragBegan();
                }
            }
        },
        [self] {
            if (self) {
                self->m_hover->setHeld(false);
                if (self->m_actions.onPanelDragEnded) {
                    self->m_actions.onPanelDragEnded();
                }
            }
        });

    const PanelLayout layout{1.0};
    m_grid->setScale(componentScale);
    m_grid->setHandlers(
        [self](bool interacting) {
            if (self) {
                self->setControlInteracting(interacting);
            }
        },
        [self](const SliderValueLabelEvent& event) {
            if (self && self->m_actions.onSliderLabelChanged) {
                self->m_actions.onSliderLabelChanged(event);
            }
        });
    m_picker->setPanelLayout(layout);
    m_picker->setShowsMoreLanguages(true);
    connect(m_picker, &PanelTranslationPicker::menuPresentationChanged, this,
            [this](bool open) { setControlInteracting(open); });
    connect(m_picker, &PanelTranslationPicker::languageSelected, this, [this](const QString& id) {
        if (m_actions.selectTargetLanguage) {
            m_actions.selectTargetLanguage(id);
        }
    });
    m_reset->setPanelLayout(layout);
    m_reset->setShowsCancel(false);
    connect(m_picker, &PanelTranslationPicker::moreLanguagesRequested, this, [this] {
        if (m_actions.onMoreLanguages) {
            m_actions.onMoreLanguages();
        }
    });
    connect(m_reset, &PanelResetDefaultsButton::tooltipAnchorChanged, this,
            &VoiceInputPanelView::showResetTooltip);
    m_tooltip->hide();
    // The options are reset before the grid is notified; the other way round the grid would be
    // told of a change that had not happened yet.
    connect(m_reset, &PanelPaintedButton::triggered, this, [this] {
        if (m_actions.resetProcessingOptions) {
            m_actions.resetProcessingOptions();
        }
        m_grid->bindingsChanged();
    });
    // The content lies on the drag handle: a press that no control takes (the bare capsule, the
    // level meter) goes on to it and drags the capsule.
    m_drag->lower();
    m_bar->raise();
    updateControlBar();
    updatePresentation();
    layoutContent();
}

VoiceInputPanelView::~VoiceInputPanelView() = default;

void VoiceInputPanelView::setSnapshot(const VoiceCapsuleSnapshot& snapshot) {
    // Compared before the snapshot is overwritten. Snapshots that differ only in, say, the audio
    // level must not run handlePhase again, as that could begin another recording entry.
    const bool phaseChanged = snapshot.phase != m_snapshot.phase;
    m_snapshot = snapshot;
    if (phaseChanged) {
        handlePhase(snapshot.phase);
    }
    m_picker->setSelectedLanguageID(snapshot.targetLanguageID);
    const bool enabled = snapshot.phase != VoiceCapsulePhase::processing;
    m_picker->setEnabled(enabled);
    m_reset->setEnabled(enabled);
    // These two come last because they read m_snapshot, and the presentation also reads m_state,
    // which handlePhase may just have changed.
    updateControlBar();
    updatePresentation();
}

void VoiceInputPanelView::setSliderItems(std::vector<PanelSliderItem> items) {
    m_grid->setItems(std::move(items));
    // The grid's height comes from its columns, so new items need a new layout even when the
    // window keeps its size.
    layoutContent();
}

void VoiceInputPanelView::sliderBindingsChanged() {
    m_grid->bindingsChanged();
}

void VoiceInputPanelView::setLanguages(std::vector<PanelLanguageOption> languages) {
    if (languages != m_picker->languages()) {
        m_picker->setLanguages(std::move(languages));
    }
}

void VoiceInputPanelView::setAppearOpacity(double opacity) {
    m_appearOpacity = std::clamp(opacity, 0.0, 1.0);
    // Only the content host fades. paintEvent draws the background and border at full opacity, so
    // fading the capsule as a whole is left to the window's owner.
    applyOpacity(*m_host, m_appearOpacity);
    update();
}

void VoiceInputPanelView::setHovered(bool hovered) {
    if (m_state.isHovered == hovered) {
        return;
    }
    m_state.isHovered = hovered;
    updatePresentation();
}

// The slider grid and the picker's menu write the same flag, so the latest report counts. Repeated
// values need no check here, because updatePresentation reports only a changed presentation.
void VoiceInputPanelView::setControlInteracting(bool interacting) {
    m_state.isControlInteracting = interacting;
    updatePresentation();
}

// setSnapshot handles a phase only when it changes, so a capsule hidden and shown again in the
// same phase gets its state renewed here.
void VoiceInputPanelView::showEvent(QShowEvent* event) {
    PaintedWidget::showEvent(event);
    // Each appearance starts from the phase the session is in now.
    handlePhase(m_snapshot.phase);
    updatePresentation();
}

void VoiceInputPanelView::hideEvent(QHideEvent* event) {
    PaintedWidget::hideEvent(event);
    // A child left shown would come back together with the view at its next appearance.
    m_tooltip->hide();
}

void VoiceInputPanelView::showResetTooltip(std::optional<QPointF> anchor) {
    if (!anchor || m_presentation != VoiceInputPanelPresentation::expanded || !isVisible()) {
        m_tooltip->hide();
        return;
    }
    // The text is set before the size hint is read, as the bubble's size depends on it.
    m_tooltip->setText(m_reset->tooltipText());
    m_tooltip->resize(m_tooltip->sizeHint());
    // The button sits inside the nested controls while the bubble is a direct child of the view,
    // so its position is mapped to view coordinates first.
    const QRect button(m_reset->mapTo(this, QPoint(0, 0)), m_reset->size());
    const qreal w = m_tooltip->width();
    const qreal h = m_tooltip->height();
    // Centred on the pointer, but never past the button's trailing edge nor out of the capsule;
    // 6s above the pointer. The anchor is measured from the trailing edge leftwards.
    const qreal trailingGap = std::max(anchor->x() - w / 2.0, 0.0);
    // QRect::right() is one less than the true edge, hence the + 1. With the button's edge at 288,
    // a bubble 60 wide and the anchor at 50, the gap is 50 - 30 = 20 and the bubble spans 208 to
    // 268, centred on the pointer at 238. With the anchor at 10 the gap is 0 and the bubble ends
    // at 288.
    const qreal right = std::min<qreal>(button.right() + 1 - trailingGap, width() - sideInset / 2.0);
    const qreal top = button.top() + anchor->y() - 6 * componentScale - h;
    m_tooltip->move(qRound(std::max(0.0, right - w)), qRound(std::max(0.0, top)));
    m_tooltip->raise();
    m_tooltip->show();
}

void VoiceInputPanelView::handlePhase(VoiceCapsulePhase phase) {
    // applyPhase updates m_state and gives a generation only when a recording entry has to be
    // timed.
    const std::optional<std::uint64_t> scheduled = applyPhase(m_state, phase);
    if (!scheduled) {
        return;
    }
    QPointer<VoiceInputPanelView> self(this);
    // A later phase that schedules nothing leaves the earlier timer in place. The timer therefore
    // hands back the generation it was started with, along with the phase at the time it fires, so
    // that endRecordingEntry can judge whether the entry still applies.
    const std::uint64_t generation = *scheduled;
    m_recordingEntryEnd =
        look().ticker().schedule(recordingEntryDuration(reduceMotion()), [self, generation] {
            if (!self) {
                return;
            }
            endRecordingEntry(self->m_state, generation, self->m_snapshot.phase);
            self->updatePresentation();
        });
}

void VoiceInputPanelView::updatePresentation() {
    const VoiceInputPanelPresentation presentation =
        capsulePresentation(m_snapshot.phase, m_snapshot.isCollapsingToPreparing, m_state);
    const bool expanded = presentation == VoiceInputPanelPresentation::expanded;
    // The hover tracker, tooltip and mouse handling are set on every call, even when the
    // presentation stays the same; only the callback at the end depends on a change.
    m_hover->setExpanded(expanded);
    if (!expanded) {
        m_tooltip->hide();
    }
    // While not expanded, the controls may still be partly visible during a resize, but presses
    // pass through them to what lies beneath.
    m_controls->setAttribute(Qt::WA_TransparentForMouseEvents, !expanded);
    // The first call, made from the constructor, only records the starting presentation, so no
    // callback runs on a half-built view.
    if (!m_presentationKnown) {
        m_presentationKnown = true;
        m_presentation = presentation;
        return;
    }
    if (presentation == m_presentation) {
        return;
    }
    // Stored before the callback: if the receiver resizes the window or pushes a snapshot at once,
    // a nested call compares with the new value and does not report it twice.
    m_presentation = presentation;
    if (m_actions.onPresentationChanged) {
        m_actions.onPresentationChanged(presentation);
    }
}

void VoiceInputPanelView::updateControlBar() {
    const QSizeF size(width(), height());
    // Recording while the window is still the preparing square: the bar keeps its preparing
    // look until the window has grown.
    const bool recordingAtPreparingSize = m_snapshot.phase == VoiceCapsulePhase::recording &&
                                          isSizeWithinHalfPoint(size, {voiceCapsuleSide, voiceCapsuleSide});
    VoiceControlBarInputs inputs;
    inputs.audioLevel = m_snapshot.audioLevel;
    // At most one of the three phase flags is true. The switch from preparing to recording can
    // come from a resize alone, which is why resizeEvent calls this method too.
    inputs.isPreparing = m_snapshot.phase == VoiceCapsulePhase::preparing || recordingAtPreparingSize;
    inputs.isRecording = m_snapshot.phase == VoiceCapsulePhase::recording && !recordingAtPreparingSize;
    inputs.isProcessing = m_snapshot.phase == VoiceCapsulePhase::processing;
    inputs.isCollapsingToPreparing = m_snapshot.isCollapsingToPreparing;
    inputs.collapseOrigin = barOrigin(m_snapshot.collapseOrigin);
    m_bar->setInputs(inputs);
}

void VoiceInputPanelView::resizeEvent(QResizeEvent* event) {
    PaintedWidget::resizeEvent(event);
    // The controls are laid out at the expanded size: they must not show outside the capsule.
    const qreal radius = std::min<qreal>(capsuleCornerRadius(width()), height() / 2.0);
    // The radius uses the same formula as paintEvent. The two must change together, or the mask
    // would cut into the painted border or let the controls show beyond it.
    setMask(QRegion(glass::continuousRoundedRect(QRectF(rect()), radius).toFillPolygon().toPolygon()));
    layoutContent();
    updateControlBar();
}

void VoiceInputPanelView::layoutContent() {
    const int w = width();
    const int h = height();
    m_drag->setGeometry(0, 0, w, h);
    m_host->setGeometry(0, 0, w, h);
    // The control bar keeps its own size, centred on the bottom band.
    m_bar->setGeometry((w - VoiceInputControlBar::barWidth) / 2, h - VoiceInputControlBar::barHeight,
                       VoiceInputControlBar::barWidth, VoiceInputControlBar::barHeight);
    // The expanded controls are always laid out at the expanded size, standing on the bottom
    // edge, so their place does not depend on the window's size; they fade in as it grows.
    const ContentReveal reveal = contentReveal(h, reduceMotion());
    // In a window smaller than the expanded size the origin goes negative: at 100 wide the left
    // edge is (100 - 300) / 2 = -100, and the mask cuts off what sticks out. At 300 by 186 the
    // origin is 0, 0 apart from the reveal offset.
    m_controls->setGeometry((w - expandedWidth) / 2,
                            h - expandedHeight + static_cast<int>(std::lround(reveal.offsetY)), expandedWidth,
                            expandedHeight);
    applyOpacity(*m_controls, reveal.opacity);
    m_controls->setVisible(reveal.opacity > 0.001);
    // A title set in two lines may reach into the gap above the row.
    const int gridHeight = std::min(gridFrameHeight - 12, std::max(0, m_grid->columnsHeight()));
    // The columns stay centred in the padded area; the grid itself spans the whole width so that
    // the titles of the outer columns may reach into the padding instead of being cut.
    m_grid->setGeometry(0, 12, expandedWidth, gridHeight);
    // The grid starts at 12 and is at most 150 - 12 = 138 high, so it ends at the latest where
    // this row begins.
    const int rowTop = gridFrameHeight;
    const QSize pickerHint = m_picker->sizeHint().isValid() ? m_picker->sizeHint() : QSize(rowSideWidth, 24);
    const int controlHeight = std::min(rowHeight, std::max(20, pickerHint.height()));
    // Centres the controls in the row. A hint 24 high gives 24 and a top of 150 + 6 = 156; a hint
    // of 50 is cut to 36 and starts at 150.
    const int controlTop = rowTop + (rowHeight - controlHeight) / 2;
    m_picker->setGeometry(sideInset, controlTop, rowSideWidth, controlHeight);
    const QSize resetHint =
        m_reset->sizeHint().isValid() ? m_reset->sizeHint() : QSize(controlHeight, controlHeight);
    const int resetWidth = std::min(rowSideWidth, resetHint.width());
    // Placed from the right, so the button's trailing edge stays at 300 - 12 = 288 whatever its
    // width, up to 90. It takes the picker's height rather than that of its own hint, which keeps
    // the two level.
    m_reset->setGeometry(expandedWidth - sideInset - resetWidth, controlTop, resetWidth, controlHeight);
    update();
}

void VoiceInputPanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const PanelPalette& palette = panelPalette();
    painter.setOpacity(1.0);
    // Half a pixel inwards on each side, so that the one-pixel border, centred on the path, falls
    // inside the widget instead of being cut in half at its edge.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min<qreal>(capsuleCornerRadius(width()), height() / 2.0);
    const QPainterPath shape = glass::continuousRoundedRect(area, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.panelBackgroundSolid);
    painter.drawPath(shape);
    painter.setPen(QPen(palette.panelBorder, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace quorvane
