/*
 * Ties a voice session to its floating capsule: session changes go as snapshots to the view, the
 * view answers with the presentation it wants, and the window is sized and moved around a stored
 * anchor. Each show and hide raises a visibility generation, and delayed steps carry the number
 * they started with, so a step from an overtaken show or hide drops out. Frame motion goes through
 * one animation slot, which makes a new motion replace the old. Text, retained results and errors
 * go to the result panel, placed by the same anchor.
 */
#include "voicepanels/VoiceInputPanelController.h"

#include "core/Async.h"
#include "core/Localization.h"
#include "core/SharedTask.h"
#include "panel/ui/PanelTranslationPicker.h"
#include "panel/ui/SliderValueLabelPanel.h"
#include "platform/FloatingWindowSupport.h"
#include "shared/AppSettings.h"
#include "textio/TranslateTarget.h"
#include "ui/LookAndFeel.h"
#include "voice/VoiceInputRecordingError.h"
#include "voice/VoiceInputSessionModel.h"
#include "voicepanels/VoiceInputPanel.h"
#include "voicepanels/VoiceInputPanelView.h"
#include "voicepanels/VoiceInputResultPanelController.h"
#include "voicepanels/VoicePanelScreens.h"

#include <QCursor>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

using Presentation = VoiceInputPanelPresentation;
namespace screens = voicePanelScreens;

// The return after the switch covers a value outside the enumeration, which then counts as idle.
VoiceCapsulePhase capsulePhase(VoiceInputSessionModel::Phase phase) {
    switch (phase) {
    case VoiceInputSessionModel::Phase::idle:
        return VoiceCapsulePhase::idle;
    case VoiceInputSessionModel::Phase::preparing:
        return VoiceCapsulePhase::preparing;
    case VoiceInputSessionModel::Phase::recording:
        return VoiceCapsulePhase::recording;
    case VoiceInputSessionModel::Phase::processing:
        return VoiceCapsulePhase::processing;
    }
    return VoiceCapsulePhase::idle;
}

QRectF interpolated(const QRectF& from, const QRectF& to, double f) {
    auto mix = [f](double a, double b) { return a + (b - a) * f; };
    return {mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
            mix(from.height(), to.height())};
}

// The arguments are taken by value because the coroutine can outlive its caller. Generation and
// phase are tested before recording begins: a capsule hidden or shown again in the meantime, or a
// session no longer preparing, makes this a no-op.
QCoro::Task<void> beginRecordingWhenCurrent(QPointer<VoiceInputPanelController> controller,
                                            QPointer<VoiceInputSessionModel> model, qint64 generation) {
    if (!controller || !model || controller->visibilityGeneration() != generation ||
        model->phase.get() != VoiceInputSessionModel::Phase::preparing) {
        co_return;
    }
    try {
        auto recording = model->beginRecording();
        co_await std::move(recording);
    } catch (...) {
        // The session reports recording failures itself (through its error signal).
    }
}

// Has the same conditions as beginRecordingWhenCurrent but opens only the audio capture, which
// appear() starts before the capsule has risen.
QCoro::Task<void> beginCaptureWhenCurrent(QPointer<VoiceInputPanelController> controller,
                                          QPointer<VoiceInputSessionModel> model, qint64 generation) {
    if (!controller || !model || controller->visibilityGeneration() != generation ||
        model->phase.get() != VoiceInputSessionModel::Phase::preparing) {
        co_return;
    }
    try {
        auto capturing = model->beginAudioCapture();
        co_await std::move(capturing);
    } catch (...) {
        // The session reports capture failures itself (through its error signal).
    }
}

} // namespace

// The session's four requests are connected for the controller's whole life, while the value
// subscriptions wait for makePanel, since they need a view to push into.
VoiceInputPanelController::VoiceInputPanelController(Dependencies dependencies,
                                                     VoiceInputSessionModel& sessionModel, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)), m_sessionModel(&sessionModel),
      m_sliderLabel(std::make_unique<SliderValueLabelPanel>(m_dependencies.look,
                                                            m_dependencies.windowSupport.hasCompositor())) {
    QPointer<VoiceInputPanelController> self(this);
    connect(m_sessionModel, &VoiceInputSessionModel::requestClose, this,
            [this] { handleSessionCloseRequest(); });
    connect(m_sessionModel, &VoiceInputSessionModel::streamingPreview, this,
            [this](const QString& text) { showStreamingPreview(text); });
    connect(m_sessionModel, &VoiceInputSessionModel::retainUnconsumedResult, this,
            [this](const QString& text, qsizetype insertedLength) {
                retainUnconsumedResult(text, insertedLength);
            });
    connect(m_sessionModel, &VoiceInputSessionModel::requestError, this,
            [this](std::exception_ptr error) { presentError(error); });
}

// The subscriptions are cleared before the panel is deleted, because their callbacks push into the
// view that the panel owns.
VoiceInputPanelController::~VoiceInputPanelController() {
    removeEscapeHandler();
    m_sessionSubscriptions.clear();
    delete m_panel;
}

// --- Making the capsule.

void VoiceInputPanelController::preparePanelIfNeeded() {
    if (m_panel) {
        return;
    }
    makePanel();
    // Gives the new window a real frame at once, so code that reads or animates from its frame has
    // a square of the capsule's side to start from.
    screens::setFrame(*m_panel, QRectF(0, 0, voiceCapsuleSide, voiceCapsuleSide));
}

// Builds the window, then the view with its actions, and subscribes to the session last. The
// actions hold their targets through QPointers, so one that fires after its target is gone does
// nothing.
void VoiceInputPanelController::makePanel() {
    m_panel = new VoiceInputPanel(m_dependencies.windowSupport.hasCompositor());
    QPointer<VoiceInputPanelController> self(this);
    QPointer<VoiceInputPanel> window = m_panel;
    QPointer<VoiceInputSessionModel> model = m_sessionModel;
    VoiceInputPanelView::Actions actions;
    actions.onPresentationChanged = [self](Presentation presentation) {
        if (self) {
            self->applyPresentation(presentation, true);
        }
    };
    actions.onPanelDragBegan = [self, window] {
        if (self && window) {
            // A resize still running would keep placing the capsule around where it was
            // grabbed; the drag moves it from here, and its end completes the size.
            if (!self->m_isDismissing) {
                self->m_frameAnimation.reset();
            }
            self->clearAnchor();
        }
    };
    actions.onPanelDragEnded = [self, window] {
        if (self && window) {
            // The order matters: the drag's start cleared the anchor, and completing the size
            // without a captured one would make panelFrame compute a default anchor and send the
            // capsule away from where it was dropped.
            self->captureAnchorFromPanelFrame();
            self->completeSizeAfterDrag();
        }
    };
    actions.onSliderLabelChanged = [self](const SliderValueLabelEvent& event) {
        if (self) {
            self->m_sliderLabel->handle(event);
        }
    };
    actions.onStop = [model] {
        if (model) {
            model->stop();
        }
    };
    actions.selectTargetLanguage = [model](const QString& id) {
        if (model) {
            model->selectTargetLanguage(id);
        }
    };
    actions.resetProcessingOptions = [model] {
        if (model) {
            model->resetProcessingOptions();
        }
    };
    actions.onMoreLanguages = [self] {
        // On the next turn: the language menu that asked is still closing.
        postToMain([self] {
            if (self && self->m_dependencies.revealFavoriteLanguages) {
                self->m_dependencies.revealFavoriteLanguages();
            }
        });
    };
    m_view = new VoiceInputPanelView(m_dependencies.look, m_dependencies.windowSupport, std::move(actions),
                                     m_dependencies.pointerPosition);
    m_panel->setContent(m_view);
    // The radius follows each frame change, also during an animation, and is held to half the
    // height: at a height of 30 it cannot exceed 15, whatever the width asks for.
    connect(m_panel, &VoiceInputPanel::frameDidChange, this, [this] {
        if (m_panel) {
            m_panel->setCornerRadius(
                std::min<qreal>(capsuleCornerRadius(m_panel->width()), m_panel->height() / 2.0));
        }
    });
    // Comes after m_view is set, because the first snapshot is pushed from inside and would be
    // dropped without a view.
    observeSession();
}

void VoiceInputPanelController::observeSession() {
    VoiceInputSessionModel& model = *m_sessionModel;
    // Dropping the former subscriptions first lets this run again without each change being pushed
    // twice.
    m_sessionSubscriptions.clear();
    auto push = [this](const auto&) { pushSnapshot(); };
    m_sessionSubscriptions.push_back(
        model.phase.subscribe(push, decltype(model.phase)::Delivery::ChangesOnly));
    m_sessionSubscriptions.push_back(model.isCollapsingToPreparing.subscribe(
        push, decltype(model.isCollapsingToPreparing)::Delivery::ChangesOnly));
    m_sessionSubscriptions.push_back(
        model.collapseOrigin.subscribe(push, decltype(model.collapseOrigin)::Delivery::ChangesOnly));
    m_sessionSubscriptions.push_back(
        model.audioLevel.subscribe(push, decltype(model.audioLevel)::Delivery::ChangesOnly));
    m_sessionSubscriptions.push_back(
        model.targetLanguage.subscribe(push, decltype(model.targetLanguage)::Delivery::ChangesOnly));
    // The rewrite configuration is not part of the snapshot: the sliders read their values through
    // bindings, so the view is only told to read them again.
    m_sessionSubscriptions.push_back(model.rewriteConfiguration.subscribe(
        [this](const RewriteConfig&) {
            if (m_view) {
                m_view->sliderBindingsChanged();
            }
        },
        decltype(model.rewriteConfiguration)::Delivery::ChangesOnly));
    // The subscriptions ask for changes only, so the state the session is already in has to be
    // pushed once by hand.
    pushSnapshot();
}

// Builds the complete snapshot from the model each time, whichever value changed, so the view gets
// one consistent picture and no change has to be merged into an older one.
void VoiceInputPanelController::pushSnapshot() {
    if (!m_view) {
        return;
    }
    const VoiceInputSessionModel& model = *m_sessionModel;
    VoiceCapsuleSnapshot snapshot;
    snapshot.phase = capsulePhase(model.phase.get());
    snapshot.isCollapsingToPreparing = model.isCollapsingToPreparing.get();
    // With no collapse origin, or no target language below, the snapshot's own default stands.
    if (const auto origin = model.collapseOrigin.get()) {
        snapshot.collapseOrigin = *origin == VoiceInputCollapseOrigin::recording
                                      ? VoiceCapsuleCollapseOrigin::recording
                                      : VoiceCapsuleCollapseOrigin::processing;
    }
    snapshot.audioLevel = model.audioLevel.get();
    if (const auto& target = model.targetLanguage.get()) {
        snapshot.targetLanguageID = target->id;
    }
    m_view->setSnapshot(snapshot);
}

// The sliders and languages are read again at every show: the settings may have changed.
static std::vector<PanelSliderItem> sliderItemsFor(const AppSettings& settings,
                                                   QPointer<VoiceInputSessionModel> model) {
    std::vector<PanelSliderItem> items;
    // The visible dimensions alone get an item. Each item's binding reads and writes the model
    // live rather than keeping a copy; once the model is gone it reads 0 and ignores writes.
    for (const RewriteSliderDimension dimension : settings.visibleRewriteSliderDimensions()) {
        items.push_back({PanelSliderDescriptor(dimension),
                         Binding<int>{[model, dimension] {
                                          return model ? static_cast<int>(model->rewriteOption(dimension))
                                                       : 0;
                                      },
                                      [model, dimension](int step) {
                                          if (model) {
                                              model->setRewriteOption(dimension, step);
                                          }
                                      }}});
    }
    return items;
}

// --- The voice hot key and Escape.

VoiceCapsulePhase VoiceInputPanelController::phase() const {
    return capsulePhase(m_sessionModel->phase.get());
}

bool VoiceInputPanelController::hasProcessingTask() const {
    return m_sessionModel->processingTask().has_value();
}

bool VoiceInputPanelController::isSessionBusy() const {
    return phase() != VoiceCapsulePhase::idle;
}

// One key both starts and stops: the gathered state goes to decideToggle, and of its answers only
// start falls through to the code after the switch.
void VoiceInputPanelController::toggleVoiceInput() {
    VoiceToggleInputs inputs;
    inputs.phase = phase();
    inputs.hasProcessingTask = hasProcessingTask();
    // A missing sign-in callback counts as signed out, and the practice callback is asked only
    // then, so isPracticeSession is never true for a signed-in user.
    inputs.isSignedIn = m_dependencies.isSignedIn && m_dependencies.isSignedIn();
    inputs.isPracticeSession =
        !inputs.isSignedIn && m_dependencies.isPracticeSession && m_dependencies.isPracticeSession();
    switch (decideToggle(inputs)) {
    case VoiceToggleAction::stop:
        m_sessionModel->stop();
        return;
    case VoiceToggleAction::ignore:
        return;
    case VoiceToggleAction::dismissAndOpenMainWindow:
        dismissPanel();
        if (m_dependencies.mainWindowPresenter) {
            m_dependencies.mainWindowPresenter();
        }
        return;
    case VoiceToggleAction::start:
        break;
    }
    // An open streaming preview's close action runs here (it dismisses the capsule).
    m_dependencies.resultPanel.hide();
    if (m_dependencies.hideRewritePanel) {
        m_dependencies.hideRewritePanel();
    }
    // Clears what the last session left before a new one starts. It follows the hiding of the
    // result panel, whose close action may still cancel the old session.
    m_sessionModel->reset();
    try {
        m_sessionModel->start();
    } catch (...) {
        return;
    }
    // start() can also return without throwing and leave the session idle. In both cases no
    // capsule is shown, since there would be nothing for it to follow.
    if (m_sessionModel->phase.get() == VoiceInputSessionModel::Phase::idle) {
        return;
    }
    showPanel(Presentation::preparing);
}

// Cancels the session and hides the capsule, with a session reset once the hide is complete.
void VoiceInputPanelController::dismissPanel() {
    hideSliderLabel();
    // Set before the session is touched: collapsing and cancelling can push snapshots, and a
    // presentation the view then asks for is turned away by applyPresentation instead of resizing
    // a capsule about to leave.
    m_isDismissing = true;
    m_sessionModel->beginCollapseToPreparing();
    m_sessionModel->cancel();
    hidePanel(true);
}

void VoiceInputPanelController::hideResultPanel() {
    m_dependencies.resultPanel.hide();
}

void VoiceInputPanelController::installEscapeHandler() {
    if (!m_dependencies.setSessionEscapeHandler) {
        return;
    }
    QPointer<VoiceInputPanelController> self(this);
    // Handling waits for a later turn because dismissing removes this very handler, which should
    // not be replaced while it is still running. The controller may be gone by then, so self is
    // tested there.
    m_dependencies.setSessionEscapeHandler([self] {
        postToMain([self] {
            if (self) {
                self->handleEscape();
            }
        });
    });
    m_hasEscapeHandler = true;
}

void VoiceInputPanelController::removeEscapeHandler() {
    // Clears the shared handler only after an install of its own, so a controller that never
    // showed its capsule leaves another's handler alone.
    if (m_dependencies.setSessionEscapeHandler && m_hasEscapeHandler) {
        m_dependencies.setSessionEscapeHandler({});
    }
    m_hasEscapeHandler = false;
}

// The decision is made from the state at the time of handling, not of the key press, so a session
// that ended in between is judged as it now stands.
void VoiceInputPanelController::handleEscape() {
    if (escapeCancelsSession(phase(), hasProcessingTask(), m_isDismissing)) {
        dismissPanel();
    }
}

// --- Showing and hiding.

bool VoiceInputPanelController::isPanelVisible() const {
    return m_panel && m_panel->isVisible();
}

void VoiceInputPanelController::orderFront() {
    // Asking for winId() makes Qt create the native window; before that windowHandle() can be
    // null, and the preparation and raise below need the window.
    QWindow* window = (m_panel->winId(), m_panel->windowHandle());
    // Preparation is for a window about to be mapped, so it comes before show() and is skipped for
    // one already on screen, which is just raised.
    if (!m_panel->isVisible()) {
        m_dependencies.windowSupport.prepareFloatingWindow(*window);
    }
    m_panel->show();
    m_dependencies.windowSupport.raise(*window);
}

// Brings the capsule up from whichever state it is in: hidden, standing or halfway through a hide.
// Content is refreshed first, then older motion is stopped, and decideShow picks the way in.
void VoiceInputPanelController::showPanel(Presentation presentation) {
    preparePanelIfNeeded();
    m_view->setSliderItems(sliderItemsFor(m_dependencies.settings, m_sessionModel));
    m_view->setLanguages(translationTargetOptions(TranslateTarget::available(m_dependencies.settings)));
    // From here the delayed steps of any earlier show or hide find a different generation and
    // return, including those whose subscriptions are not reset below.
    ++m_visibilityGeneration;
    installEscapeHandler();
    // Both values are read before the flags are overwritten, because decideShow needs to know what
    // the capsule was doing until now.
    const bool wasVisible = isPanelVisible();
    const bool wasDismissing = m_isDismissing;
    m_isDismissing = false;
    m_isAppearing = presentation == Presentation::preparing;
    m_startedRecordingGeneration.reset();
    const bool reduceMotion = m_dependencies.look.reduceMotion();
    // Whatever a hide left moving stops here: the new show decides where the capsule goes.
    m_frameAnimation.reset();
    m_alphaAnimation.reset();
    m_pendingHideStep.reset();

    switch (decideShow(presentation, wasVisible, wasDismissing)) {
    // Processing does not go through the appear: opacity and alpha are made full at once, the rise
    // is stopped, and no recording is scheduled.
    case VoiceShowAction::placeProcessing: {
        stopAppearance();
        setAppearOpacity(1);
        setWindowAlpha(1);
        m_currentPresentation = Presentation::processing;
        const QRectF frame = panelFrame(Presentation::processing, screens::visibleFrameOf(m_panel), false);
        if (wasDismissing) {
            resumeFromDismissing(frame);
        } else {
            screens::setFrame(*m_panel, frame);
        }
        orderFront();
        return;
    }
    // The two appear cases differ in the anchor: resetting takes a new default place on the work
    // screen, keeping stays on the stored one.
    case VoiceShowAction::appearResettingAnchor:
        appear(reduceMotion, true);
        return;
    case VoiceShowAction::appearKeepingAnchor:
        appear(reduceMotion, false);
        return;
    case VoiceShowAction::resize:
        orderFront();
        setWindowAlpha(1);
        applyPresentation(presentation, true);
        return;
    case VoiceShowAction::resumeFromHide: {
        orderFront();
        // The hide had set the presentation to preparing, so the wanted one is put back before its
        // frame is computed. The window alpha is left as the hide had it, so the fade back starts
        // from there.
        m_currentPresentation = presentation;
        resumeFromDismissing(panelFrame(presentation, screens::visibleFrameOf(m_panel), false));
        return;
    }
    }
}

// A visible capsule is animated away and tidied up in finishHide; one not on screen has its state
// put right at once. With resettingSession false the session keeps running without its capsule.
void VoiceInputPanelController::hidePanel(bool resettingSession) {
    hideSliderLabel();
    removeEscapeHandler();
    ++m_visibilityGeneration;
    if (isPanelVisible()) {
        m_isDismissing = true;
        m_isAppearing = false;
        stopAppearance();
        setAppearOpacity(1);
        // The capsule shrinks to its smallest form as it leaves, so a show that interrupts the
        // hide has preparing as the form to grow from.
        m_currentPresentation = Presentation::preparing;
        m_sessionModel->beginCollapseToPreparing();
        runHideAnimation(resettingSession);
        return;
    }
    // dismissPanel may have set this flag for a capsule that was not visible. No animation will
    // end to clear it, and left set it would block applyPresentation.
    m_isDismissing = false;
    stopAppearance();
    if (m_panel) {
        setAppearOpacity(1);
        setWindowAlpha(1);
    }
    m_currentPresentation.reset();
    if (resettingSession) {
        m_sessionModel->reset();
    }
}

void VoiceInputPanelController::hideSliderLabel() {
    m_sliderLabel->hide();
}

// --- Anchor and frames.

QRectF VoiceInputPanelController::panelFrame(Presentation presentation, std::optional<QRectF> visibleFrame,
                                             bool resetAnchor) {
    // The screen area is the one given, else that of the panel's screen, else a rectangle at the
    // origin just as large as the presentation, so there is an area to lay out in even without a
    // screen.
    const QRectF visible =
        visibleFrame
            ? *visibleFrame
            : screens::visibleFrameOf(m_panel).value_or(QRectF(QPointF(0, 0), panelSize(presentation)));
    // Computing a frame can therefore also store an anchor: when a reset is asked for or none
    // exists. Later calls reuse it, which keeps the capsule in place as its size changes.
    if (resetAnchor || !m_layoutAnchor) {
        storeAnchor(pixelAligned(defaultPanelAnchor(panelSize(presentation), visible),
                                 screens::backingScale(m_panel)));
    }
    return anchoredPanelFrame(presentation, visible, *m_layoutAnchor);
}

std::optional<QRectF> VoiceInputPanelController::workVisibleFrame() const {
    // Without a callback there is no focused window to go by, and the pointer comes from the
    // system cursor, so a work screen can still be chosen.
    const std::optional<QRect> focused =
        m_dependencies.focusedWindowFrame ? m_dependencies.focusedWindowFrame() : std::nullopt;
    const QPointF pointer =
        m_dependencies.pointerPosition ? m_dependencies.pointerPosition() : QPointF(QCursor::pos());
    return screens::visibleFrameOf(screens::workScreen(focused, pointer));
}

// The controller lays out by its own copy while the content follows the panel's, so both are
// written here together. An anchor stored before the panel exists stays in the controller's copy
// alone.
void VoiceInputPanelController::storeAnchor(std::optional<VoiceInputPanelAnchor> anchor) {
    m_layoutAnchor = anchor;
    if (m_panel) {
        m_panel->setVoiceInputPanelAnchor(anchor);
    }
}

void VoiceInputPanelController::clearAnchor() {
    storeAnchor(std::nullopt);
}

void VoiceInputPanelController::captureAnchorFromPanelFrame() {
    if (!m_panel) {
        return;
    }
    const QRectF frame = screens::frameOf(*m_panel);
    // The anchor is the horizontal centre with the frame's y: x 400, width 120 and y 80 give 460
    // and 80, then aligned to the screen's pixels.
    storeAnchor(pixelAligned({frame.x() + frame.width() / 2, frame.y()}, screens::backingScale(m_panel)));
}

void VoiceInputPanelController::completeSizeAfterDrag() {
    // During a hide or an appear the frame belongs to that motion, and without a current
    // presentation there is no size to complete.
    if (!m_panel || !m_currentPresentation || m_isDismissing || m_isAppearing) {
        return;
    }
    // The anchor was just captured from the dropped frame, so the target has the full size of the
    // presentation around the new place.
    const QRectF target = panelFrame(*m_currentPresentation, std::nullopt, false);
    if (screens::frameOf(*m_panel) == target) {
        return;
    }
    if (m_dependencies.look.reduceMotion()) {
        m_frameAnimation.reset();
        screens::setFrame(*m_panel, target);
        return;
    }
    // The presentation is not changing, so it stands as both previous and next when the timing is
    // chosen.
    animateFrame(target, resizeTiming(m_currentPresentation, *m_currentPresentation), std::nullopt, {});
}

void VoiceInputPanelController::setAppearOpacity(double opacity) {
    // A running fade is dropped first, otherwise its next frame would overwrite the value set
    // here.
    m_appearOpacityAnimation.reset();
    if (m_view) {
        m_view->setAppearOpacity(opacity);
    }
}

void VoiceInputPanelController::setWindowAlpha(double alpha) {
    // The alpha is remembered here so that a fade which interrupts another starts from the value
    // reached rather than from 0 or 1.
    m_windowAlpha = alpha;
    if (m_panel) {
        // Only a compositor blends a window's opacity; without one the fade is not seen.
        m_panel->setWindowOpacity(alpha);
    }
}

void VoiceInputPanelController::stopAppearance() {
    m_appearance.reset();
}

// --- Motion.

void VoiceInputPanelController::animateFrame(QRectF target, MotionTiming timing, std::optional<double> alpha,
                                             std::function<void()> completion) {
    // Moves the window from its present frame to the target, and the alpha with it when one is
    // given. Start values are read now, so a motion that replaces another continues from where
    // that one had got to.
    if (!m_panel) {
        return;
    }
    QPointer<VoiceInputPanelController> self(this);
    const QRectF start = screens::frameOf(*m_panel);
    const double startAlpha = m_windowAlpha;
    const double startTime = m_dependencies.look.now();
    // Storing the subscription in the shared slot ends the motion held there, and its completion
    // is then not called: only a motion that reaches its last frame completes.
    m_frameAnimation = m_dependencies.look.ticker().requestFrames(
        [self, start, target, timing, alpha, startAlpha, startTime, completion](double now) {
            if (!self || !self->m_panel) {
                return false;
            }
            // A duration of zero counts as finished on the first frame instead of being divided
            // by. The clamp keeps a late frame, say 0.3 s into 0.25 s, at 1.
            const double t =
                timing.duration > 0 ? std::clamp((now - startTime) / timing.duration, 0.0, 1.0) : 1.0;
            // At the end the fraction is exactly 1, whatever the curve yields there, so the window
            // does not stop short of its target.
            const double f = t >= 1.0 ? 1.0 : timing.curve.value(t);
            screens::setFrame(*self->m_panel, interpolated(start, target, f));
            // Alpha uses the frame's fraction: from 1 to 0, a fraction of 0.25 gives 0.75.
            if (alpha) {
                self->setWindowAlpha(startAlpha + (*alpha - startAlpha) * f);
            }
            if (t < 1.0) {
                return true;
            }
            // Runs after the final frame and alpha are set, so the hide's completion takes the
            // window down only once it has arrived.
            if (completion) {
                completion();
            }
            return false;
        });
}

void VoiceInputPanelController::appear(bool reduceMotion, bool resetAnchor) {
    // Kept for the delayed steps below, which compare it with the current one to learn whether
    // this show still holds.
    const qint64 generation = m_visibilityGeneration;
    // A new capsule opens where the user works; one still showing stays on its screen.
    const QRectF target =
        panelFrame(Presentation::preparing,
                   resetAnchor ? workVisibleFrame() : screens::visibleFrameOf(m_panel), resetAnchor);
    stopAppearance();
    const AppearTiming timing = appearTiming(reduceMotion);
    // The capsule waits one rise distance short of its place: with a distance of 12 and a target y
    // of 100 it starts at 88.
    const QRectF start = target.translated(0, -timing.riseDistance);
    screens::setFrame(*m_panel, start);
    // The window itself is opaque while its content is transparent. Both are set, with the start
    // frame, before orderFront, so the capsule does not flash at full opacity or at an old place.
    setWindowAlpha(1);
    setAppearOpacity(0);
    orderFront();
    m_currentPresentation = Presentation::preparing;
    // The microphone opens with the capsule: a user who speaks at once is heard from the first
    // word, while the capsule rises. Recording (its look and cue) begins once it stands.
    {
        QPointer<VoiceInputPanelController> controller(this);
        QPointer<VoiceInputSessionModel> model = m_sessionModel;
        // Started apart from the animation, so opening the microphone does not hold up the rise;
        // the generation stops it if the capsule is already on its way out.
        SharedTask<void>::start([controller, model, generation] {
            return beginCaptureWhenCurrent(controller, model, generation);
        });
    }

    QPointer<VoiceInputPanelController> self(this);
    // A window manager may have put the capsule on another desktop: it is brought once more.
    m_activeSpaceCheck = m_dependencies.look.ticker().schedule(0.0, [self, generation] {
        if (!self || !self->m_panel || self->m_visibilityGeneration != generation || self->m_isDismissing) {
            return;
        }
        QWindow* window = self->m_panel->windowHandle();
        if (window && !self->m_dependencies.windowSupport.isVisibleOnActiveDesktop(*window)) {
            self->orderFront();
        }
    });
    // The rise begins after the timing's delay. In that time a hide, a new show or a resize can
    // step in: the first two end this step, the third is handled further down.
    m_pendingStep = m_dependencies.look.ticker().schedule(timing.delay, [self, generation, target,
                                                                         reduceMotion] {
        if (!self || !self->m_panel || self->m_visibilityGeneration != generation || self->m_isDismissing) {
            return;
        }
        // Shared by the full rise and the shortened path. The flag is cleared only for the show it
        // belongs to; recording is asked for regardless, since startRecordingIfNeeded tests the
        // generation itself.
        auto completion = [self, generation] {
            if (!self) {
                return;
            }
            if (self->m_visibilityGeneration == generation && !self->m_isDismissing) {
                self->m_isAppearing = false;
            }
            self->startRecordingIfNeeded(generation);
        };
        if (!self->m_isAppearing) {
            // A resize already ended the appear: only the recording is still to start.
            self->setAppearOpacity(1);
            completion();
            return;
        }
        self->runAppearAnimation(target, reduceMotion, completion);
    });
}

// Runs two animations from one start time, the content's fade and the window's rise, each with its
// own duration. The completion hangs on the rise, or on a timer when there is no way to go.
void VoiceInputPanelController::runAppearAnimation(QRectF targetFrame, bool reduceMotion,
                                                   std::function<void()> completion) {
    const AppearTiming timing = appearTiming(reduceMotion);
    // The start is read from the window rather than derived from the target, so a capsule moved
    // during the delay rises from where it really is.
    const QRectF start = screens::frameOf(*m_panel);
    const double startTime = m_dependencies.look.now();
    QPointer<VoiceInputPanelController> self(this);
    m_appearOpacityAnimation =
        m_dependencies.look.ticker().requestFrames([self, timing, startTime](double now) {
            if (!self || !self->m_view) {
                return false;
            }
            const double t = std::clamp((now - startTime) / timing.opacity.duration, 0.0, 1.0);
            // Sets the view directly, since setAppearOpacity would reset the very subscription
            // this callback runs from.
            self->m_view->setAppearOpacity(t >= 1.0 ? 1.0 : timing.opacity.curve.value(t));
            return t < 1.0;
        });
    stopAppearance();
    const double dy = targetFrame.y() - start.y();
    if (dy != 0.0 || std::isnan(dy)) {
        m_appearance = m_dependencies.look.ticker().requestFrames(
            [self, start, dy, timing, startTime, completion](double now) {
                if (!self || !self->m_panel) {
                    return false;
                }
                const double t = std::clamp((now - startTime) / timing.riseDuration, 0.0, 1.0);
                QRectF frame = start;
                // Only y changes, from the start by a share of dy; moveTop keeps the height. With
                // a start of 88 and dy of 12, a progress of 0.5 gives 94.
                frame.moveTop(start.y() + appearRiseProgress(t) * dy);
                screens::setFrame(*self->m_panel, frame);
                if (t < 1.0) {
                    return true;
                }
                // The rise's end settles the opacity at 1 and stops the fade if it is still
                // running, so the capsule is fully drawn before recording is asked for.
                self->setAppearOpacity(1);
                if (completion) {
                    completion();
                }
                return false;
            });
        return;
    }
    const qint64 generation = m_visibilityGeneration;
    // Without a distance to cover no frame animation marks the end, so a timer as long as the fade
    // does. It returns if the show was overtaken or the appear already ended.
    m_pendingStep =
        m_dependencies.look.ticker().schedule(timing.opacity.duration, [self, generation, completion] {
            if (!self || self->m_visibilityGeneration != generation || !self->m_isAppearing) {
                return;
            }
            self->setAppearOpacity(1);
            if (completion) {
                completion();
            }
        });
}

// Gives the capsule the size of the wanted presentation around its anchor, moving there or
// jumping. During a hide the request is dropped, because finishHide clears the presentation.
void VoiceInputPanelController::applyPresentation(Presentation presentation, bool animated) {
    if (!m_panel || m_isDismissing) {
        return;
    }
    if (m_isAppearing) {
        // The appear is already bringing up the preparing form, so asking for it again must not
        // stop the rise. Any other presentation ends the appear early.
        if (presentation == Presentation::preparing) {
            return;
        }
        // The rise stops where it is; that bottom edge becomes the anchor line.
        stopAppearance();
        const QRectF frame = screens::frameOf(*m_panel);
        // The centre is taken from the anchor if there is one, since the rise changes only the
        // height on screen. A capsule stopped at y 94 on its way to 100 therefore stays at 94.
        const double centreX = m_layoutAnchor ? m_layoutAnchor->centerX : frame.x() + frame.width() / 2;
        storeAnchor(VoiceInputPanelAnchor{centreX, frame.y()});
        m_isAppearing = false;
    }
    if (presentation != Presentation::expanded) {
        // The slider label belongs to the expanded form and would otherwise be left floating
        // beside a smaller capsule.
        hideSliderLabel();
    }
    const std::optional<Presentation> previous = m_currentPresentation;
    // Remembered before the frames are compared, so the state is right even when the size does not
    // change. The former value is kept for choosing the timing and start frame.
    m_currentPresentation = presentation;
    const QRectF target = panelFrame(presentation, std::nullopt, false);
    const QRectF current = screens::frameOf(*m_panel);
    if (current == target) {
        return;
    }
    if (animated && isPanelVisible() && !m_dependencies.look.reduceMotion()) {
        const MotionTiming timing = resizeTiming(previous, presentation);
        // Some changes may begin from a frame other than the present one; the window is put there
        // first, because animateFrame reads its start from the window.
        const QRectF start = resizeStartFrame(previous, presentation, current);
        if (start != current) {
            screens::setFrame(*m_panel, start);
        }
        QPointer<VoiceInputPanelController> self(this);
        // The motion begins on a following tick. Its waiting step sits in the frame slot too, so a
        // drag, a new show or another presentation cancels a resize that has not begun.
        m_frameAnimation = m_dependencies.look.ticker().schedule(0.0, [self, target, timing] {
            if (self && self->m_panel && !self->m_isDismissing) {
                self->animateFrame(target, timing, std::nullopt, {});
            }
        });
        return;
    }
    // A motion still running is dropped before the jump, or its next frame would pull the window
    // off the target.
    m_frameAnimation.reset();
    screens::setFrame(*m_panel, target);
}

// Turns an interrupted hide round: the frame goes back to its place while the alpha rises, in
// separate animations because their timings differ.
void VoiceInputPanelController::resumeFromDismissing(QRectF frame) {
    const bool reduceMotion = m_dependencies.look.reduceMotion();
    // No alpha is passed here, so that the animation below is the only one writing it.
    animateFrame(frame, resumeFrameTiming(reduceMotion), std::nullopt, {});
    QPointer<VoiceInputPanelController> self(this);
    const MotionTiming alphaTiming = resumeAlphaTiming(reduceMotion);
    const double startAlpha = m_windowAlpha;
    const double startTime = m_dependencies.look.now();
    m_alphaAnimation =
        m_dependencies.look.ticker().requestFrames([self, alphaTiming, startAlpha, startTime](double now) {
            if (!self) {
                return false;
            }
            const double t = std::clamp((now - startTime) / alphaTiming.duration, 0.0, 1.0);
            const double f = t >= 1.0 ? 1.0 : alphaTiming.curve.value(t);
            // From an alpha of 0.4, a fraction of 0.5 gives 0.7.
            self->setWindowAlpha(startAlpha + (1.0 - startAlpha) * f);
            return t < 1.0;
        });
}

void VoiceInputPanelController::runHideAnimation(bool resettingSession) {
    const qint64 generation = m_visibilityGeneration;
    // The plan is laid out once from the frame at the start of the hide, so both phases keep to it
    // while the window is already moving.
    const HidePlan plan = hidePlan(screens::frameOf(*m_panel), m_dependencies.look.reduceMotion());
    QPointer<VoiceInputPanelController> self(this);
    auto finish = [self, generation, resettingSession] {
        if (self) {
            self->finishHide(generation, resettingSession);
        }
    };
    if (plan.twoPhases) {
        // Both waits are held in one slot that showPanel resets. The second counts from the start
        // of the collapse: with delays of 0.1 and 0.2 s the drop starts at 0.3 s.
        m_pendingHideStep =
            m_dependencies.look.ticker().schedule(plan.collapseDelay, [self, generation, plan, finish] {
                if (!self || !self->m_panel || self->m_visibilityGeneration != generation) {
                    return;
                }
                self->animateFrame(plan.collapsedFrame, plan.collapse, std::nullopt, {});
                // The drop and fade start while the collapse is still finishing.
                self->m_pendingHideStep = self->m_dependencies.look.ticker().schedule(
                    plan.dropDelay, [self, generation, plan, finish] {
                        if (!self || !self->m_panel || self->m_visibilityGeneration != generation) {
                            return;
                        }
                        // Takes over the frame slot from the collapse and goes on from the size
                        // reached. Only this motion carries finish, so the window is hidden once,
                        // at the very end.
                        self->animateFrame(plan.finalFrame, plan.fade, 0.0, finish);
                    });
            });
        return;
    }
    // With a single phase the window goes straight to its final frame while it fades to 0.
    animateFrame(plan.finalFrame, plan.fade, 0.0, finish);
}

void VoiceInputPanelController::finishHide(qint64 generation, bool resettingSession) {
    // A show that came during the fade has raised the generation; hiding now would take down the
    // capsule it has just brought back.
    if (m_visibilityGeneration != generation) {
        return;
    }
    if (m_panel) {
        m_panel->hide();
    }
    // Full alpha is restored only after the window is hidden, so the faded capsule does not flash,
    // and the next show starts from an opaque window.
    setWindowAlpha(1);
    m_isDismissing = false;
    m_currentPresentation.reset();
    if (resettingSession) {
        // The reset waits for the end of the hide, so the capsule does not change its content
        // while it can still be seen.
        m_sessionModel->reset();
    }
}

void VoiceInputPanelController::startRecordingIfNeeded(qint64 generation) {
    // Recording starts at most once for each show: after a start in generation 7, another call
    // with 7 returns. An outdated generation, a session no longer preparing or a hidden capsule
    // also ends it here.
    if (m_startedRecordingGeneration == generation || generation != m_visibilityGeneration ||
        m_sessionModel->phase.get() != VoiceInputSessionModel::Phase::preparing || !isPanelVisible()) {
        return;
    }
    // Marked before the task is launched, so a second completion arriving while the start is still
    // under way is turned away.
    m_startedRecordingGeneration = generation;
    QPointer<VoiceInputPanelController> self(this);
    QPointer<VoiceInputSessionModel> model = m_sessionModel;
    SharedTask<void>::start(
        [self, model, generation] { return beginRecordingWhenCurrent(self, model, generation); });
}

// --- What the session reports.

void VoiceInputPanelController::handleSessionCloseRequest() {
    // The session asks for everything to go: the result panel first, then the capsule, with the
    // session reset when the hide is done.
    m_dependencies.resultPanel.dismiss();
    hidePanel(true);
}

void VoiceInputPanelController::showStreamingPreview(const QString& text) {
    // Tested before the text is shown, because showing it creates the preview: the hide runs for
    // the first piece of text and is not repeated for those that follow.
    if (!m_dependencies.resultPanel.hasStreamingPreview()) {
        // The first streamed text: the capsule goes away while the session goes on.
        hidePanel(false);
    }
    QPointer<VoiceInputPanelController> self(this);
    // A hide leaves the anchor stored, so the preview can open where the capsule stood. Closing
    // the preview dismisses the session as Escape would.
    m_dependencies.resultPanel.showStreamingText(
        text, m_layoutAnchor, m_panel ? screens::visibleFrameOf(m_panel) : std::nullopt, [self] {
            if (self) {
                self->dismissPanel();
            }
        });
}

// Shows a result the session could not hand over, passing on how much of it was already inserted;
// it opens at the capsule's anchor and leaves the capsule as it is.
void VoiceInputPanelController::retainUnconsumedResult(const QString& text, qsizetype insertedLength) {
    m_dependencies.resultPanel.showUnappliedResult(
        text, m_layoutAnchor, m_panel ? screens::visibleFrameOf(m_panel) : std::nullopt, insertedLength);
}

void VoiceInputPanelController::presentError(const std::exception_ptr& error) {
    // An exception_ptr can be looked into only by rethrowing it, so it must not be null here.
    // Errors other than a recording error leave the code empty, and the choice of action then
    // rests on retryable.
    std::optional<VoiceInputRecordingError::Code> code;
    try {
        std::rethrow_exception(error);
    } catch (const VoiceInputRecordingError& recordingError) {
        code = recordingError.code();
    } catch (...) {
    }
    const std::optional<QUuid> failed = m_sessionModel->failedHistoryID();
    // True only with a failed history entry that the callback accepts; a missing callback means no
    // retry. The retry case below dereferences the id and so relies on being chosen for a
    // retryable error alone.
    const bool retryable = failed && m_dependencies.isRetryable && m_dependencies.isRetryable(*failed);
    QPointer<VoiceInputPanelController> self(this);
    std::optional<VoiceResultErrorAction> action;
    switch (chooseErrorAction(code, retryable)) {
    case VoiceErrorActionKind::openPrivacySettings:
        action = VoiceResultErrorAction{LT(QStringLiteral("MacVoiceInput"),
                                           QStringLiteral("mac.voice_input.action.open_privacy_settings")),
                                        [self] {
                                            if (!self) {
                                                return;
                                            }
                                            self->m_dependencies.resultPanel.hide();
                                            // The access request waits for a later turn, after the
                                            // click that closed the panel has been dealt with. The
                                            // controller can be gone by then, hence the second
                                            // test of self.
                                            postToMain([self] {
                                                if (self && self->m_dependencies.requestMicrophoneAccess) {
                                                    self->m_dependencies.requestMicrophoneAccess();
                                                }
                                            });
                                        }};
        break;
    case VoiceErrorActionKind::chooseMicrophone:
        action = VoiceResultErrorAction{
            LT(QStringLiteral("MacVoiceInput"), QStringLiteral("mac.voice_input.action.choose_microphone")),
            [self] {
                if (!self) {
                    return;
                }
                self->m_dependencies.resultPanel.hide();
                // Tested again because hiding the panel runs its close action, which is code
                // outside this function.
                if (self && self->m_dependencies.mainWindowPresenter) {
                    self->m_dependencies.mainWindowPresenter();
                }
            }};
        break;
    case VoiceErrorActionKind::retryFromHistory: {
        // Copied out because the button is pressed long after this function and its local optional
        // are gone.
        const QUuid id = *failed;
        action = VoiceResultErrorAction{L(QStringLiteral("history.retry")), [self, id] {
                                            if (self) {
                                                self->retryFromHistory(id);
                                            }
                                        }};
        break;
    }
    case VoiceErrorActionKind::none:
        break;
    }
    // The error is shown with or without an action: an empty one means there is only the message.
    m_dependencies.resultPanel.showError(VoiceInputSessionModel::errorMessage(error), std::move(action),
                                         m_layoutAnchor,
                                         m_panel ? screens::visibleFrameOf(m_panel) : std::nullopt);
}

void VoiceInputPanelController::retryFromHistory(const QUuid& id) {
    // A refused retry leaves the error panel standing. An accepted one replaces it with the
    // capsule already in its processing form, since the audio exists and nothing is to be
    // recorded.
    if (m_sessionModel->retry(id)) {
        m_dependencies.resultPanel.dismiss();
        showPanel(Presentation::processing);
    }
}

} // namespace quorvane
