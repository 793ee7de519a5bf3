#pragma once

// The voice result panel: the text of a voice session while it streams in, a finished result
// the focused application did not take (to be copied by hand), or an error with at most one
// action. It owns the panel window and the panel's state; the voice panel controller decides
// when it opens and closes, and the rewrite panel and sign-out hide it.
//
// States: hidden; streaming preview (a close action of whoever opened it is kept and run when
// the panel is hidden); unapplied result; error (with its action or none). `hide()` runs the
// streaming close action, `dismiss()` drops it.
//
// Main thread. Made by the composition root; the look-and-feel, the window support and the
// copy function outlive it. Delayed steps (the end of the copied mark) go through the
// look-and-feel's ticker and hold the controller weakly. Nothing throws.

#include "panel/ResultPreviewState.h"
#include "voicepanels/VoiceInputResultPanel.h"
#include "voicepanels/VoicePanelGeometry.h"

#include "core/Published.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace quorvane {

class FloatingWindowSupport;
class LookAndFeel;
class VoiceInputResultPanelView;

class VoiceInputResultPanelController final : public QObject {
    Q_OBJECT
public:
    using ErrorAction = VoiceResultErrorAction;
    // How long a copy keeps its copied mark.
    static constexpr double copiedMarkDuration = 2.0;

    // `copyText` puts a plain text on the clipboard.
    VoiceInputResultPanelController(LookAndFeel& look, FloatingWindowSupport& windowSupport,
                                    std::function<void(const QString&)> copyText, QObject* parent = nullptr);
    ~VoiceInputResultPanelController() override;

    // Shows `state`, at the anchor (else centred 18 points above the bottom of the visible
    // frame), inside `visibleFrame` (else the primary screen's, else (0, 0, 300, 180)).
    void show(const ResultPreviewState& state, std::optional<VoiceInputPanelAnchor> anchor,
              std::optional<QRectF> visibleFrame);
    // A finished text the target did not take, or took only the first `insertedLength` units
    // of: then the rest is what the panel shows and copies, and the whole text is the second
    // choice. A blank text (or rest) is ignored (the panel keeps what it shows) but the error
    // action is taken away; an open streaming preview becomes the result in place, its close
    // action dropped.
    void showUnappliedResult(const QString& text, std::optional<VoiceInputPanelAnchor> anchor,
                             std::optional<QRectF> visibleFrame, qsizetype insertedLength = 0);
    // Opens a streaming preview with `onClose`, or replaces the text of the open one.
    void showStreamingText(const QString& text, std::optional<VoiceInputPanelAnchor> anchor,
                           std::optional<QRectF> visibleFrame, std::function<void()> onClose);
    void showError(const QString& message, std::optional<ErrorAction> action,
                   std::optional<VoiceInputPanelAnchor> anchor, std::optional<QRectF> visibleFrame);
    // Copies the shown text (untrimmed) and marks it copied for 2 s; nothing for a blank text.
    void copyResult();
    // The same for the whole text beside a rest, with its own mark (either takes the other's).
    void copyWholeResult();
    // Closes without running the streaming close action.
    void dismiss();
    // Closes and then runs the streaming close action, if a preview was open.
    void hide();

    const std::optional<ResultPreviewState>& previewState() const { return m_previewState; }
    const std::optional<ErrorAction>& errorAction() const { return m_errorAction; }
    bool hasStreamingPreview() const { return static_cast<bool>(m_streamingCloseAction); }
    // Absent until the first show.
    VoiceInputResultPanel* panel() const { return m_panel; }
    VoiceInputResultPanelView* view() const { return m_view; }

private:
    void setPreviewState(std::optional<ResultPreviewState> state);
    void copy(const QString& text, bool whole);
    void setErrorAction(std::optional<ErrorAction> action);
    void publish();
    void makePanelIfNeeded();
    void orderOut();

    LookAndFeel& m_look;
    FloatingWindowSupport& m_windowSupport;
    std::function<void(const QString&)> m_copyText;
    QPointer<VoiceInputResultPanel> m_panel;
    VoiceInputResultPanelView* m_view = nullptr;
    std::optional<ResultPreviewState> m_previewState;
    std::optional<ErrorAction> m_errorAction;
    quint64 m_errorActionGeneration = 0;
    std::function<void()> m_streamingCloseAction;
    Subscription m_copiedFeedback;
};

} // namespace quorvane
