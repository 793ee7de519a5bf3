#pragma once

// The one floating rewrite panel of the program: makes its window on the first presentation
// (kept ready afterwards, never destroyed: hiding parks the mapped window off every screen with
// its content hidden, so showing again is a move and a paint), sizes it from the user's panel scale,
// places it (the remembered origin or the bottom-right corner of the screen), shows it without
// activating this program (the application the user works in keeps the keyboard focus),
// confirms on the X server that it really stands on the current desktop (with one retry), hides
// it, resizes it live while the user drags the settings window's scale control, and remembers
// where the user dragged it, once per drag when it ends ("mac.rewritePanel.savedOrigin.x" / ".y", panel
// screen space: points, y up from the bottom-left corner of the primary screen).
//
// It implements what the panel's view model needs of its controller (capture, sign-in state,
// the sign-in hand-off) and routes the sliders' value label events to the label window, which
// stands above the panel.
//
// Use (the shell):
//     FloatingPanelController panel({...dependencies...});
//     panel.observePanelScaleSettings();
//     // rewrite hot key:
//     if (panel.isPanelVisibleOnActiveDesktop()) panel.hidePanel();
//     else panel.showPanel(placeholderSnapshot, frontmostApplication, attemptID);
//
// Main thread only. Reports no errors: a presentation that never becomes visible is told to the
// tutorial as failed. Every dependency must outlive the controller; the controller owns the
// panel window, the label window and the view model.

#include "core/Published.h"
#include "panel/FloatingPanelControlling.h"
#include "panel/FloatingPanelPresentationCoordinator.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

class AppSettings;
class DefaultsDatabase;
class FloatingPanelWindow;
class FloatingWindowSupport;
class GenerationActionServicing;
class LookAndFeel;
class OnboardingTutorialEventCenter;
class PracticeRunProvider;
class RewritePanelScaleSettings;
class RewritePanelView;
class RewritePanelViewModel;
class SelectionCaptureService;
class WindowSystem;
struct SliderValueLabelEvent;
class SliderValueLabelPanel;

class FloatingPanelController final : public QObject, public FloatingPanelControlling {
    Q_OBJECT
public:
    static inline const QString savedOriginXKey = QStringLiteral("mac.rewritePanel.savedOrigin.x");
    static inline const QString savedOriginYKey = QStringLiteral("mac.rewritePanel.savedOrigin.y");

    struct Dependencies {
        FloatingWindowSupport& windowSupport;
        WindowSystem& windowSystem;
        // The standard settings database (saved origin).
        std::shared_ptr<DefaultsDatabase> defaults;
        RewritePanelScaleSettings& scaleSettings;
        AppSettings& settings;
        GenerationActionServicing& actions;
        SelectionCaptureService& selectionCapture;
        PracticeRunProvider& practiceRuns;
        OnboardingTutorialEventCenter& tutorialEvents;
        LookAndFeel& lookAndFeel;
        // Whether a user is signed in (asked when an action starts).
        std::function<bool()> isSignedIn;
        // Opens the main window (the sign-in hand-off).
        std::function<void()> presentMainWindow;
        // The application to capture from when the panel acts: the frontmost application at
        // that moment (this program included: it then holds no text to take).
        std::function<std::optional<RunningApplication>()> preferredApplication;
        // Run first on every show (hides the voice result panel).
        std::function<void()> beforeShow = {};
        // Run on every presentation from the hidden state, not awaited (reloads the model list).
        std::function<void()> reloadModels = {};
        // The language menu's "more languages" entry: opens the settings window at the
        // favourite languages.
        std::function<void()> revealFavoriteLanguages = {};
    };

    explicit FloatingPanelController(Dependencies dependencies, QObject* parent = nullptr);
    ~FloatingPanelController() override;

    // Shows the panel, or re-presents it when it already stands visible (then nothing moves and
    // `attemptID` succeeds at once). `snapshot` is the hot key's placeholder (the target's
    // identity); `targetApplication` the application that keeps the focus.
    void showPanel(FocusedElementSnapshot snapshot, std::optional<RunningApplication> targetApplication,
                   std::optional<QUuid> attemptID);
    // Hides the panel and its value label; a pending hot-key presentation fails; the tutorial
    // hears panelHidden when the panel was visible.
    void hidePanel();
    // hidePanel, then the view model forgets its snapshot, result, error and copied mark
    // (sign-out).
    void hideAndResetPanel();
    // Follows the user scale and the "adjusting" flag; idempotent.
    void observePanelScaleSettings();

    // Asks the X server (after a flush); false before the first presentation and while hidden.
    bool isPanelVisibleOnActiveDesktop() const;
    // Whether the panel is presented (not hidden). A hidden panel's window may stay mapped off
    // every screen with its content hidden: `panel()->isVisible()` does not say it is shown.
    bool isPanelShown() const;
    // Null before the first presentation.
    FloatingPanelWindow* panel() const { return m_panel; }
    RewritePanelViewModel* viewModel() const { return m_viewModel.get(); }
    SliderValueLabelPanel& sliderValueLabelPanel() const { return *m_valueLabel; }

    // The remembered origin, only when both keys hold a value.
    std::optional<QPointF> savedPanelOrigin() const;
    // The panel's frame in panel screen space (y up); empty before the first presentation.
    QRectF panelFrame() const;

    // --- FloatingPanelControlling (the view model). ---
    QCoro::Task<FocusedElementSnapshot> captureSelection(CancellationToken token) override;
    bool isSignedIn() const override;
    void requestSignIn() override;

Q_SIGNALS:
    // A presentation was confirmed visible (tests and benchmarks wait for it).
    void presentationConfirmed();

private:
    void makePanel(const FocusedElementSnapshot& snapshot);
    void presentPanel(std::optional<QUuid> attemptID);
    void positionPanel();
    void placePanel(const QRectF& frame);
    void orderFront();
    void park();
    void unpark();
    std::optional<RunningApplication>
    resolveTargetApplication(const FocusedElementSnapshot& snapshot,
                             const std::optional<RunningApplication>& given) const;
    void schedulePresentationCheck(FloatingPanelPresentationToken token, int attempt);
    void runPendingCheck();
    void verifyPresentation(FloatingPanelPresentationToken token, int attempt);
    void forward(const FloatingPanelPresentationEffects& effects);
    void persistPanelOrigin();
    void storeOrigin();
    void applyPanelScale(double userScale);
    void resizePanelAroundAnchor(double userScale);
    void endScaleResizeSession();
    void routeValueLabel(const SliderValueLabelEvent& event);
    void endPlacingOnNextTurn();
    QRectF visibleFrameOfCurrentScreen() const;

    Dependencies m_dependencies;
    FloatingPanelPresentationCoordinator m_coordinator;
    QPointer<FloatingPanelWindow> m_panel;
    RewritePanelView* m_view = nullptr;
    std::unique_ptr<RewritePanelViewModel> m_viewModel;
    std::unique_ptr<SliderValueLabelPanel> m_valueLabel;
    std::optional<RunningApplication> m_targetApplication;
    struct PendingCheck {
        FloatingPanelPresentationToken token;
        int attempt = 0;
    };
    // A presentation check waiting for the window's first frame (or for the time-out).
    std::optional<PendingCheck> m_pendingCheck;
    QTimer m_checkTimeout;
    // Hidden: mapped off every screen with the content hidden, ready for the next presentation.
    bool m_parked = false;
    bool m_observingScale = false;
    double m_lastScale = 1.0;
    bool m_lastAdjusting = false;
    Subscription m_scaleSubscription;
    Subscription m_adjustingSubscription;
};

} // namespace quorvane
