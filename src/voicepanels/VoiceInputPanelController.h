#pragma once

// Turns the voice hot key into a voice session with a visible capsule: on each press it stops,
// ignores or starts; it shows, resizes and hides the capsule (its anchor, appear, resize and
// hide motion), lets Escape cancel a running session (through the hot-key service's session
// Escape handler, installed from each show to the next hide), and routes what the session
// reports (a close request, streaming text, a result the focused application did not take, an
// error) to the result panel. An error offers at most one action: the microphone settings,
// another microphone (the main window), or a retry from the saved audio.
//
// Main thread. It owns the capsule window and the slider value label and drives the session
// model; the model and the dependencies outlive it. Every delayed step (the appear, the rise, resizes, the
// hide and its completion, the recording start) carries the visibility generation it was started with and
// holds the controller and the window through QPointers: a step of an older show or hide does
// nothing. Nothing throws: a failing start is dropped, recording failures come from the session.

#include "core/Published.h"
#include "shell/ShellPanels.h"
#include "voicepanels/VoiceCapsuleMotion.h"
#include "voicepanels/VoiceInputPanel.h"
#include "voicepanels/VoicePanelDecisions.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

class AppSettings;
class FloatingWindowSupport;
class LookAndFeel;
class SliderValueLabelPanel;
class VoiceInputPanel;
class VoiceInputPanelView;
class VoiceInputResultPanelController;
class VoiceInputSessionModel;

class VoiceInputPanelController final : public QObject, public VoiceInputPanelControl {
    Q_OBJECT
public:
    struct Dependencies {
        LookAndFeel& look;
        FloatingWindowSupport& windowSupport;
        VoiceInputResultPanelController& resultPanel;
        AppSettings& settings;
        // Installs (or, with an empty handler, removes) the hot-key service's session Escape
        // handler.
        std::function<void(std::function<void()>)> setSessionEscapeHandler;
        std::function<bool()> isSignedIn;
        // The tutorial's practice session runs with this program in front.
        std::function<bool()> isPracticeSession;
        std::function<void()> mainWindowPresenter;
        std::function<void()> hideRewritePanel;
        // Asks for microphone access, or opens the system's microphone settings.
        std::function<void()> requestMicrophoneAccess;
        // Whether the failed record's audio can be read now (a retry can start from it).
        std::function<bool(const QUuid&)> isRetryable;
        // The pointer in global coordinates; empty: the cursor.
        std::function<QPointF()> pointerPosition;
        // Opens the settings at the favourite translation languages (the picker's "more
        // languages" entry).
        std::function<void()> revealFavoriteLanguages = {};
        // Where the window with the keyboard focus stands (WindowSystem::activeWindowFrame());
        // empty or none: unknown. The capsule opens on its screen, else on the pointer's.
        std::function<std::optional<QRect>()> focusedWindowFrame = {};
    };

    // The session model is made by the composition with its recorder and processor, which it
    // keeps alive beside it; from then on only this controller drives it.
    VoiceInputPanelController(Dependencies dependencies, VoiceInputSessionModel& sessionModel,
                              QObject* parent = nullptr);
    ~VoiceInputPanelController() override;

    // Makes the hidden capsule ahead of first use.
    void preparePanelIfNeeded();

    // --- The shell's view of the voice panel.
    bool isSessionBusy() const override;
    // Cancels the session and hides the capsule.
    void dismissPanel() override;
    void toggleVoiceInput() override;
    void hideResultPanel() override;

    void showPanel(VoiceInputPanelPresentation presentation);
    void hidePanel(bool resettingSession);

    VoiceInputSessionModel& sessionModel() { return *m_sessionModel; }
    VoiceInputPanel* panel() const { return m_panel; }
    VoiceInputPanelView* panelView() const { return m_view; }
    std::optional<VoiceInputPanelAnchor> layoutAnchor() const { return m_layoutAnchor; }
    std::optional<VoiceInputPanelPresentation> currentPresentation() const { return m_currentPresentation; }
    bool isDismissing() const { return m_isDismissing; }
    bool isAppearing() const { return m_isAppearing; }
    qint64 visibilityGeneration() const { return m_visibilityGeneration; }
    bool hasEscapeHandler() const { return m_hasEscapeHandler; }

private:
    void makePanel();
    void observeSession();
    void pushSnapshot();
    void orderFront();
    QRectF panelFrame(VoiceInputPanelPresentation presentation, std::optional<QRectF> visibleFrame,
                      bool resetAnchor);
    // The visible frame of the screen the user works on, where a new capsule opens.
    std::optional<QRectF> workVisibleFrame() const;
    void storeAnchor(std::optional<VoiceInputPanelAnchor> anchor);
    void clearAnchor();
    void captureAnchorFromPanelFrame();
    // A drag that cut a resize short: the capsule takes its presentation's size around the
    // dropped anchor.
    void completeSizeAfterDrag();
    void setAppearOpacity(double opacity);
    void setWindowAlpha(double alpha);
    void appear(bool reduceMotion, bool resetAnchor);
    void runAppearAnimation(QRectF targetFrame, bool reduceMotion, std::function<void()> completion);
    void applyPresentation(VoiceInputPanelPresentation presentation, bool animated);
    void resumeFromDismissing(QRectF frame);
    void runHideAnimation(bool resettingSession);
    void finishHide(qint64 generation, bool resettingSession);
    // Moves the window (and its alpha, when given) to the target over the timing.
    void animateFrame(QRectF target, MotionTiming timing, std::optional<double> alpha,
                      std::function<void()> completion);
    void stopAppearance();
    void startRecordingIfNeeded(qint64 generation);
    void installEscapeHandler();
    void removeEscapeHandler();
    void handleEscape();
    void handleSessionCloseRequest();
    void showStreamingPreview(const QString& text);
    void retainUnconsumedResult(const QString& text, qsizetype insertedLength);
    void presentError(const std::exception_ptr& error);
    void retryFromHistory(const QUuid& id);
    void hideSliderLabel();
    bool isPanelVisible() const;
    VoiceCapsulePhase phase() const;
    bool hasProcessingTask() const;

    Dependencies m_dependencies;
    VoiceInputSessionModel* m_sessionModel;
    QPointer<VoiceInputPanel> m_panel;
    VoiceInputPanelView* m_view = nullptr;
    std::unique_ptr<SliderValueLabelPanel> m_sliderLabel;
    qint64 m_visibilityGeneration = 0;
    bool m_isDismissing = false;
    bool m_isAppearing = false;
    bool m_hasEscapeHandler = false;
    std::optional<qint64> m_startedRecordingGeneration;
    std::optional<VoiceInputPanelAnchor> m_layoutAnchor;
    std::optional<VoiceInputPanelPresentation> m_currentPresentation;
    double m_windowAlpha = 1.0;
    // The rise and fade-in of an appear, the frame animation, and the pending delayed steps.
    Subscription m_appearance;
    Subscription m_appearOpacityAnimation;
    Subscription m_frameAnimation;
    Subscription m_alphaAnimation;
    Subscription m_pendingStep;
    Subscription m_pendingHideStep;
    Subscription m_activeSpaceCheck;
    std::vector<Subscription> m_sessionSubscriptions;
};

} // namespace quorvane
