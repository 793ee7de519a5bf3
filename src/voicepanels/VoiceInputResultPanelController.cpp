/*
 * Holds what the result panel shows (a state, an optional error action and that action's
 * generation) and pushes all of it to the view after a change. The window is built by the first
 * `show` and then reused; closing just hides it. A stored streaming close action doubles as the
 * sign that a preview is open: while it is set, new texts and the finished result replace the
 * content in place instead of placing the window again. Whatever ends the preview must therefore
 * clear it.
 */
#include "voicepanels/VoiceInputResultPanelController.h"

#include "platform/FloatingWindowSupport.h"
#include "ui/LookAndFeel.h"
#include "voicepanels/VoicePanelScreens.h"

#include <QWindow>

namespace quorvane {

namespace {
// The trimmed copy serves the test alone; the caller's text keeps its outer spaces and line
// breaks.
bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}
} // namespace

VoiceInputResultPanelController::VoiceInputResultPanelController(LookAndFeel& look,
                                                                 FloatingWindowSupport& windowSupport,
                                                                 std::function<void(const QString&)> copyText,
                                                                 QObject* parent)
    : QObject(parent), m_look(look), m_windowSupport(windowSupport), m_copyText(std::move(copyText)) {}

VoiceInputResultPanelController::~VoiceInputResultPanelController() {
    // The window has no Qt parent, so it is deleted by hand; the view goes with it as its child.
    // The `QPointer` is null if the window was never built or is already gone.
    delete m_panel;
}

void VoiceInputResultPanelController::makePanelIfNeeded() {
    if (m_panel) {
        return;
    }
    // The compositor is asked once; the window keeps this translucency for its whole life.
    m_panel = new VoiceInputResultPanel(m_windowSupport.hasCompositor());
    QPointer<VoiceInputResultPanelController> self(this);
    connect(m_panel, &VoiceInputResultPanel::cancelRequested, this, [self] {
        if (self) {
            self->hide();
        }
    });
    m_view = new VoiceInputResultPanelView(
        m_look,
        [self] {
            if (self) {
                self->copyResult();
            }
        },
        [self] {
            if (self) {
                self->hide();
            }
        },
        [self] {
            if (self) {
                self->copyWholeResult();
            }
        });
    m_panel->setContent(m_view);
    m_panel->resize(voiceResultPanelSize.toSize());
}

void VoiceInputResultPanelController::setPreviewState(std::optional<ResultPreviewState> state) {
    m_previewState = std::move(state);
    publish();
}

void VoiceInputResultPanelController::setErrorAction(std::optional<ErrorAction> action) {
    // A new generation for every change, so the panel makes its button anew: a button must
    // never keep an action that was taken away or replaced.
    m_errorAction = std::move(action);
    ++m_errorActionGeneration;
    publish();
}

// Before the first `show` there is no view, and changes are merely stored. A first `showError`
// raises the generation to 1 with nobody listening; `show` then builds the view, whose own
// generation is 0, and publishing the state delivers the action too, so the button is made.
void VoiceInputResultPanelController::publish() {
    if (m_view) {
        m_view->setContent(m_previewState, m_errorAction, m_errorActionGeneration);
    }
}

void VoiceInputResultPanelController::show(const ResultPreviewState& state,
                                           std::optional<VoiceInputPanelAnchor> anchor,
                                           std::optional<QRectF> visibleFrame) {
    // The pending end of a copied mark belongs to the state that is being replaced.
    m_copiedFeedback.reset();
    // Must come before `setPreviewState`, or the first state would be published to no view.
    makePanelIfNeeded();
    setPreviewState(state);
    const QRectF visible =
        visibleFrame
            ? *visibleFrame
            : voicePanelScreens::primaryVisibleFrame().value_or(QRectF(QPointF(0, 0), voiceResultPanelSize));
    const QRectF frame = anchor ? anchoredPanelFrame(voiceResultPanelSize, visible, *anchor)
                                : defaultPanelFrame(voiceResultPanelSize, visible);
    voicePanelScreens::setFrame(*m_panel, frame);
    m_panel->setWindowOpacity(1.0);
    // `winId()` forces the native window into being; before that `windowHandle()` may be null. The
    // comma operator guarantees the order.
    QWindow* window = (m_panel->winId(), m_panel->windowHandle());
    // A panel already on screen is just moved, refilled and raised.
    if (!m_panel->isVisible()) {
        m_windowSupport.prepareFloatingWindow(*window);
    }
    m_panel->show();
    m_windowSupport.raise(*window);
}

void VoiceInputResultPanelController::showUnappliedResult(const QString& text,
                                                          std::optional<VoiceInputPanelAnchor> anchor,
                                                          std::optional<QRectF> visibleFrame,
                                                          qsizetype insertedLength) {
    setErrorAction(std::nullopt);
    ResultPreviewState state{text, ResultPreviewState::Kind::result, false};
    // With "Hello world" and 5 units inserted, the panel shows " world" and keeps "Hello world" as
    // the whole text. With 0, or with 11 and more, the full text is shown and there is no second
    // choice.
    if (insertedLength > 0 && insertedLength < text.size()) {
        // Only what the target lacks is offered first: copied next to the start it holds, it
        // duplicates nothing. The whole text is the second choice.
        state.text = text.mid(insertedLength);
        state.wholeText = text;
    }
    if (isBlank(state.text)) {
        return;
    }
    // The anchor and visible frame are not used on this path, so the window does not jump when the
    // text is finished.
    if (m_streamingCloseAction) {
        // The preview becomes the result where it stands.
        m_streamingCloseAction = nullptr;
        m_copiedFeedback.reset();
        setPreviewState(state);
        return;
    }
    show(state, anchor, visibleFrame);
}

void VoiceInputResultPanelController::showStreamingText(const QString& text,
                                                        std::optional<VoiceInputPanelAnchor> anchor,
                                                        std::optional<QRectF> visibleFrame,
                                                        std::function<void()> onClose) {
    const ResultPreviewState state{text, ResultPreviewState::Kind::result, false};
    // While a preview is open, the anchor, the frame and `onClose` of later calls are ignored;
    // those of the opening call stay in force.
    if (m_streamingCloseAction) {
        setPreviewState(state);
        return;
    }
    setErrorAction(std::nullopt);
    // Without a close action the preview could not be told apart from a result: keep a no-op.
    m_streamingCloseAction = onClose ? std::move(onClose) : [] {};
    show(state, anchor, visibleFrame);
}

void VoiceInputResultPanelController::showError(const QString& message, std::optional<ErrorAction> action,
                                                std::optional<VoiceInputPanelAnchor> anchor,
                                                std::optional<QRectF> visibleFrame) {
    // Dropped without being run. Were it kept, the next streaming text would overwrite the error
    // in place instead of opening a preview.
    m_streamingCloseAction = nullptr;
    setErrorAction(std::move(action));
    show({message, ResultPreviewState::Kind::error, false}, anchor, visibleFrame);
}

void VoiceInputResultPanelController::copyResult() {
    if (m_previewState) {
        copy(m_previewState->text, false);
    }
}

void VoiceInputResultPanelController::copyWholeResult() {
    // A whole text exists only beside a rest; otherwise there is nothing to copy here.
    if (m_previewState && m_previewState->wholeText) {
        copy(*m_previewState->wholeText, true);
    }
}

// Needs a present state, which both callers check. `text` refers into that state, so it must not
// be read after `setPreviewState` has replaced it.
void VoiceInputResultPanelController::copy(const QString& text, bool whole) {
    if (isBlank(text)) {
        return;
    }
    if (m_copyText) {
        m_copyText(text);
    }
    // A second copy starts the time over: copies at 0 and 1.5 s leave the mark until 3.5 s.
    m_copiedFeedback.reset();
    ResultPreviewState copied = *m_previewState;
    copied.isCopied = !whole;
    copied.isWholeCopied = whole;
    setPreviewState(copied);
    QPointer<VoiceInputResultPanelController> self(this);
    m_copiedFeedback = m_look.ticker().schedule(copiedMarkDuration, [self] {
        // `dismiss()` and new streaming text leave this step pending, so it may find no state or
        // one without a mark.
        if (!self || !self->m_previewState ||
            !(self->m_previewState->isCopied || self->m_previewState->isWholeCopied)) {
            return;
        }
        ResultPreviewState cleared = *self->m_previewState;
        cleared.isCopied = false;
        cleared.isWholeCopied = false;
        self->setPreviewState(cleared);
    });
}

void VoiceInputResultPanelController::orderOut() {
    if (m_panel) {
        m_panel->hide();
    }
}

void VoiceInputResultPanelController::dismiss() {
    m_streamingCloseAction = nullptr;
    m_errorAction.reset();
    // Raised here instead of through `setErrorAction`, so that the view hears once, with action
    // and state both gone.
    ++m_errorActionGeneration;
    setPreviewState(std::nullopt);
    orderOut();
}

void VoiceInputResultPanelController::hide() {
    // Taken out before anything else, so a `hide()` called from the close action finds none and
    // cannot run it twice.
    std::function<void()> closeAction = std::exchange(m_streamingCloseAction, nullptr);
    m_errorAction.reset();
    ++m_errorActionGeneration;
    m_copiedFeedback.reset();
    setPreviewState(std::nullopt);
    orderOut();
    // Run last, when the panel is already closed: if the action opens it again, nothing here
    // undoes that.
    if (closeAction) {
        closeAction();
    }
}

} // namespace quorvane
