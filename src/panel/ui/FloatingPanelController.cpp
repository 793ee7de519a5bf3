#include "panel/ui/FloatingPanelController.h"

#include "panel/PracticeRunProvider.h"
#include "panel/RewritePanelScaleSettings.h"
#include "panel/RewritePanelViewModel.h"
#include "panel/ui/FloatingPanelGeometry.h"
#include "panel/ui/FloatingPanelWindow.h"
#include "panel/ui/RewritePanelView.h"
#include "panel/ui/SliderValueLabelEvent.h"
#include "panel/ui/SliderValueLabelPanel.h"
#include "platform/DefaultsDatabase.h"
#include "platform/FloatingWindowSupport.h"
#include "platform/WindowSystem.h"
#include "textio/SelectionCaptureService.h"
#include "tutorialevents/OnboardingTutorialEvent.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace quorvane {

namespace {

// How long a presentation check waits for the window's first frame before it looks anyway.
constexpr int firstFrameWaitMilliseconds = 250;
// How far beyond the screens a hidden panel waits.
constexpr int parkingMargin = 1000;

PanelScreenSpace screenSpace() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return PanelScreenSpace(primary ? QRectF(primary->geometry()) : QRectF());
}

bool contains(const FloatingPanelPresentationEffects& effects, FloatingPanelPresentationEffect::Kind kind) {
    return std::any_of(effects.begin(), effects.end(),
                       [kind](const FloatingPanelPresentationEffect& effect) { return effect.kind == kind; });
}

} // namespace

FloatingPanelController::FloatingPanelController(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)),
      // Without a compositor the label cannot blend either: it is cut to its shape and opaque.
      m_valueLabel(std::make_unique<SliderValueLabelPanel>(m_dependencies.lookAndFeel,
                                                           m_dependencies.windowSupport.hasCompositor())) {
    m_checkTimeout.setSingleShot(true);
    connect(&m_checkTimeout, &QTimer::timeout, this, &FloatingPanelController::runPendingCheck);
}

FloatingPanelController::~FloatingPanelController() {
    // The view refers to the view model: the window (and the view in it) goes first.
    delete m_panel.data();
}

void FloatingPanelController::showPanel(FocusedElementSnapshot snapshot,
                                        std::optional<RunningApplication> targetApplication,
                                        std::optional<QUuid> attemptID) {
    if (m_dependencies.beforeShow) {
        m_dependencies.beforeShow();
    }
    m_targetApplication = resolveTargetApplication(snapshot, targetApplication);
    if (isPanelShown() && isPanelVisibleOnActiveDesktop()) {
        m_viewModel->setSnapshot(std::move(snapshot));
        if (attemptID) {
            forward(m_coordinator.presentationSucceeded(*attemptID));
        }
        return;
    }
    if (isPanelShown()) {
        // Mapped but not on this desktop: the same window is presented again as it is.
        m_viewModel->setSnapshot(snapshot);
    } else {
        makePanel(snapshot);
    }
    presentPanel(attemptID);
}

void FloatingPanelController::makePanel(const FocusedElementSnapshot& snapshot) {
    if (m_dependencies.reloadModels) {
        m_dependencies.reloadModels();
    }
    if (!m_viewModel) {
        m_viewModel = std::make_unique<RewritePanelViewModel>(
            snapshot, RewritePanelViewModel::Dependencies{
                          .settings = m_dependencies.settings,
                          .actions = m_dependencies.actions,
                          .controller = *this,
                          .practiceRuns = m_dependencies.practiceRuns,
                          .tutorialEvents = m_dependencies.tutorialEvents,
                      });
    }
    m_viewModel->reloadConfiguration(snapshot);
    if (!m_panel) {
        m_panel = new FloatingPanelWindow(m_dependencies.windowSupport.hasCompositor());
        QPointer<FloatingPanelController> self(this);
        m_view = new RewritePanelView(*m_viewModel, m_dependencies.scaleSettings, m_dependencies.lookAndFeel,
                                      m_dependencies.windowSupport);
        m_view->setSliderValueLabelHandler([self](const SliderValueLabelEvent& event) {
            if (self) {
                self->routeValueLabel(event);
            }
        });
        m_view->setMoreLanguagesHandler([self] {
            if (self && self->m_dependencies.revealFavoriteLanguages) {
                self->m_dependencies.revealFavoriteLanguages();
            }
        });
        // The user's move is remembered once, where the drag ends.
        m_view->setDragEndedHandler([self] {
            if (self) {
                self->persistPanelOrigin();
            }
        });
        m_panel->setContent(m_view);
        connect(m_panel, &FloatingPanelWindow::framePainted, this, [this] {
            if (m_pendingCheck) {
                runPendingCheck();
            }
        });
    }
    const double userScale = m_dependencies.scaleSettings.scale().get();
    m_panel->setCornerRadius(floatingPanelCornerRadius(userScale));
    const QSizeF size = floatingPanelContentSize(userScale);
    m_panel->isPlacingProgrammatically = true;
    m_panel->resize(qRound(size.width()), qRound(size.height()));
    endPlacingOnNextTurn();
}

void FloatingPanelController::presentPanel(std::optional<QUuid> attemptID) {
    auto [token, effects] = m_coordinator.beginPresentation(attemptID);
    forward(effects);
    positionPanel();
    orderFront();
    schedulePresentationCheck(token, 0);
}

std::optional<RunningApplication>
FloatingPanelController::resolveTargetApplication(const FocusedElementSnapshot& snapshot,
                                                  const std::optional<RunningApplication>& given) const {
    const std::int64_t ownProcess = QCoreApplication::applicationPid();
    auto eligible = [&](const std::optional<RunningApplication>& application) {
        return application && application->processIdentifier > 0 &&
               application->processIdentifier != ownProcess &&
               m_dependencies.windowSystem.isProcessRunning(application->processIdentifier);
    };
    if (snapshot.targetProcessIdentifier && *snapshot.targetProcessIdentifier == ownProcess) {
        return std::nullopt;
    }
    if (eligible(given)) {
        return given;
    }
    if (snapshot.targetProcessIdentifier) {
        const RunningApplication fromSnapshot{*snapshot.targetProcessIdentifier,
                                              snapshot.appBundleIdentifier};
        if (eligible(fromSnapshot)) {
            return fromSnapshot;
        }
    }
    return std::nullopt;
}

QRectF FloatingPanelController::visibleFrameOfCurrentScreen() const {
    // The screen the user works on: the one under the pointer, else the primary one.
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return {};
    }
    return screenSpace().rectFromGlobal(QRectF(screen->availableGeometry()));
}

void FloatingPanelController::positionPanel() {
    m_panel->isMovePersistenceEnabled = false;
    const QSizeF size(m_panel->size());
    const QRectF visible = visibleFrameOfCurrentScreen();
    if (visible.isEmpty()) {
        placePanel(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size));
        return;
    }
    const QPointF origin = floatingPanelOrigin(visible, size, savedPanelOrigin());
    placePanel(QRectF(origin, size));
}

void FloatingPanelController::placePanel(const QRectF& frame) {
    m_panel->isPlacingProgrammatically = true;
    const QRectF global = screenSpace().rectToGlobal(frame);
    // Windows have whole pixels: the size is rounded, never grown by a fraction.
    m_panel->setGeometry(qRound(global.x()), qRound(global.y()), qRound(global.width()),
                         qRound(global.height()));
    endPlacingOnNextTurn();
}

void FloatingPanelController::endPlacingOnNextTurn() {
    QPointer<FloatingPanelWindow> panel = m_panel;
    QTimer::singleShot(0, this, [panel] {
        if (panel) {
            panel->isPlacingProgrammatically = false;
        }
    });
}

void FloatingPanelController::orderFront() {
    // The native window must exist before it can be marked as a floating panel.
    m_panel->winId();
    QWindow* window = m_panel->windowHandle();
    if (!m_panel->isVisible()) {
        m_dependencies.windowSupport.prepareFloatingWindow(*window);
    }
    unpark();
    m_panel->show();
    m_dependencies.windowSupport.raise(*window);
}

void FloatingPanelController::schedulePresentationCheck(FloatingPanelPresentationToken token, int attempt) {
    m_pendingCheck = PendingCheck{token, attempt};
    QWindow* window = m_panel ? m_panel->windowHandle() : nullptr;
    if (window && window->isExposed()) {
        runPendingCheck();
        return;
    }
    // The check looks once the first frame went out (or after a bounded wait), so a window
    // manager that maps the window a little later is not taken for a failure.
    m_checkTimeout.start(firstFrameWaitMilliseconds);
}

void FloatingPanelController::runPendingCheck() {
    if (!m_pendingCheck) {
        return;
    }
    const PendingCheck check = *m_pendingCheck;
    m_pendingCheck.reset();
    m_checkTimeout.stop();
    QPointer<FloatingPanelController> self(this);
    QPointer<FloatingPanelWindow> panel = m_panel;
    QTimer::singleShot(0, this, [self, panel, check] {
        if (!self || !panel || panel != self->m_panel) {
            return;
        }
        self->verifyPresentation(check.token, check.attempt);
    });
}

void FloatingPanelController::verifyPresentation(FloatingPanelPresentationToken token, int attempt) {
    QWindow* window = m_panel->windowHandle();
    const bool visible =
        isPanelShown() && window && m_dependencies.windowSupport.isVisibleOnActiveDesktop(*window);
    const FloatingPanelPresentationEffects effects =
        m_coordinator.verificationEffects(token, visible, attempt);
    using Kind = FloatingPanelPresentationEffect::Kind;
    if (contains(effects, Kind::panelShown)) {
        forward(effects);
        QPointer<FloatingPanelWindow> panel = m_panel;
        QTimer::singleShot(0, this, [panel] {
            if (panel) {
                panel->isMovePersistenceEnabled = true;
            }
        });
        Q_EMIT presentationConfirmed();
    } else if (contains(effects, Kind::retry)) {
        orderFront();
        schedulePresentationCheck(token, attempt + 1);
    } else {
        forward(effects);
    }
}

void FloatingPanelController::forward(const FloatingPanelPresentationEffects& effects) {
    forwardPresentationEffects(effects, m_dependencies.tutorialEvents);
}

void FloatingPanelController::hidePanel() {
    m_valueLabel->hide();
    const bool wasVisible = isPanelShown();
    m_pendingCheck.reset();
    m_checkTimeout.stop();
    forward(m_coordinator.invalidatePresentation());
    if (wasVisible) {
        park();
    }
    if (wasVisible) {
        m_dependencies.tutorialEvents.send(OnboardingTutorialEvent::panelHidden());
    }
}

void FloatingPanelController::hideAndResetPanel() {
    hidePanel();
    if (m_viewModel) {
        m_viewModel->resetPanel();
    }
}

bool FloatingPanelController::isPanelShown() const {
    return m_panel && m_panel->isVisible() && !m_parked;
}

void FloatingPanelController::park() {
    // The window stays mapped, beyond the screens as far as the window manager lets it go (some
    // keep a strip of every window on screen) and collapsed to its top-left pixel, which lies
    // off screen then, with its content hidden (nothing of it reaches the accessibility bus):
    // the next presentation is a move and a paint, without a map and the window manager's
    // answer to it. Its desktop and stacking states stay as they were set.
    m_parked = true;
    m_view->hide();
    m_panel->setCollapsed(true);
    m_panel->isPlacingProgrammatically = true;
    QRect everything;
    for (const QScreen* screen : QGuiApplication::screens()) {
        everything |= screen->geometry();
    }
    m_panel->move(everything.left() - m_panel->width() - parkingMargin,
                  everything.top() - m_panel->height() - parkingMargin);
    endPlacingOnNextTurn();
}

void FloatingPanelController::unpark() {
    if (!m_parked) {
        return;
    }
    m_parked = false;
    m_panel->setCollapsed(false);
    m_view->show();
}

bool FloatingPanelController::isPanelVisibleOnActiveDesktop() const {
    if (!isPanelShown() || !m_panel->windowHandle()) {
        return false;
    }
    return m_dependencies.windowSupport.isVisibleOnActiveDesktop(*m_panel->windowHandle());
}

std::optional<QPointF> FloatingPanelController::savedPanelOrigin() const {
    const QJsonValue x = m_dependencies.defaults->object(savedOriginXKey);
    const QJsonValue y = m_dependencies.defaults->object(savedOriginYKey);
    if (x.isUndefined() || y.isUndefined()) {
        return std::nullopt;
    }
    return QPointF(m_dependencies.defaults->doubleValue(savedOriginXKey),
                   m_dependencies.defaults->doubleValue(savedOriginYKey));
}

QRectF FloatingPanelController::panelFrame() const {
    if (!m_panel) {
        return {};
    }
    return screenSpace().rectFromGlobal(QRectF(m_panel->geometry()));
}

void FloatingPanelController::persistPanelOrigin() {
    // Called once per drag, at its end: every step of a drag writing the settings file (and
    // syncing it to disk) on this thread would make the drag stutter.
    if (!m_panel || !m_panel->isMovePersistenceEnabled || m_panel->isPlacingProgrammatically) {
        return;
    }
    storeOrigin();
}

void FloatingPanelController::storeOrigin() {
    const QRectF frame = panelFrame();
    // One write and one change signal per drop, and no reader sees half a move.
    m_dependencies.defaults->setObjects({{savedOriginXKey, frame.x()}, {savedOriginYKey, frame.y()}});
}

void FloatingPanelController::observePanelScaleSettings() {
    if (m_observingScale) {
        return;
    }
    m_observingScale = true;
    auto& scale = m_dependencies.scaleSettings;
    m_lastScale = scale.scale().get();
    m_lastAdjusting = scale.isAdjusting.get();
    m_scaleSubscription = scale.scale().subscribe(
        [this](double value) {
            if (value == m_lastScale) {
                return;
            }
            m_lastScale = value;
            applyPanelScale(value);
        },
        Published<double>::Delivery::ChangesOnly);
    m_adjustingSubscription = scale.isAdjusting.subscribe(
        [this](bool adjusting) {
            if (adjusting == m_lastAdjusting) {
                return;
            }
            m_lastAdjusting = adjusting;
            if (!isPanelShown()) {
                return;
            }
            if (adjusting) {
                if (!m_panel->scaleResizeAnchor) {
                    m_panel->scaleResizeAnchor = panelFrame().center();
                }
            } else {
                endScaleResizeSession();
            }
        },
        Published<bool>::Delivery::ChangesOnly);
}

void FloatingPanelController::applyPanelScale(double userScale) {
    if (!isPanelShown()) {
        return; // a hidden panel takes the scale at its next preparation
    }
    if (m_dependencies.scaleSettings.isAdjusting.get() && !m_panel->scaleResizeAnchor) {
        m_panel->scaleResizeAnchor = panelFrame().center();
    }
    resizePanelAroundAnchor(userScale);
}

void FloatingPanelController::resizePanelAroundAnchor(double userScale) {
    const QPointF center = m_panel->scaleResizeAnchor.value_or(panelFrame().center());
    placePanel(floatingPanelFrameAround(center, floatingPanelContentSize(userScale)));
    m_panel->setCornerRadius(floatingPanelCornerRadius(userScale));
}

void FloatingPanelController::endScaleResizeSession() {
    m_panel->scaleResizeAnchor.reset();
    m_panel->isPlacingProgrammatically = false;
    if (m_panel->isMovePersistenceEnabled) {
        storeOrigin();
    }
}

void FloatingPanelController::routeValueLabel(const SliderValueLabelEvent& event) {
    const auto* show = event.showEvent();
    if (!show) {
        m_valueLabel->hide();
        return;
    }
    const bool wasVisible = m_valueLabel->window()->isVisible();
    m_valueLabel->show(show->text, show->screenCenter, show->scale);
    if (!wasVisible) {
        // The label stands above the panel it belongs to.
        if (QWindow* window = m_valueLabel->window()->windowHandle()) {
            m_dependencies.windowSupport.raise(*window);
        }
    }
}

QCoro::Task<FocusedElementSnapshot> FloatingPanelController::captureSelection(CancellationToken token) {
    token.throwIfCancelled();
    // The application in front when Apply is pressed holds the user's selection: the panel never
    // takes the focus, so the user may have turned to another application since it opened. The
    // one it was opened over counts only when nothing is known to be in front.
    std::optional<RunningApplication> application =
        m_dependencies.preferredApplication ? m_dependencies.preferredApplication() : std::nullopt;
    if (!application && m_targetApplication &&
        m_dependencies.windowSystem.isProcessRunning(m_targetApplication->processIdentifier)) {
        application = m_targetApplication;
    }
    const std::int64_t ownProcess = QCoreApplication::applicationPid();
    if (m_dependencies.practiceRuns.isPracticeRunActive()) {
        // The practice text is in our own window, which is in front: the capture reads our own
        // focused editor directly (never through the accessibility bus, which would ask this
        // very thread) and never copies.
        application = RunningApplication{ownProcess, QCoreApplication::applicationName()};
    } else if (!application || application->processIdentifier <= 0 ||
               application->processIdentifier == ownProcess ||
               !m_dependencies.windowSystem.isProcessRunning(application->processIdentifier)) {
        throw SelectionCaptureError();
    }
    auto capture = m_dependencies.selectionCapture.captureSelection(application, token);
    FocusedElementSnapshot snapshot = co_await capture;
    token.throwIfCancelled();
    co_return snapshot;
}

bool FloatingPanelController::isSignedIn() const {
    return m_dependencies.isSignedIn && m_dependencies.isSignedIn();
}

void FloatingPanelController::requestSignIn() {
    hidePanel();
    if (m_dependencies.presentMainWindow) {
        m_dependencies.presentMainWindow();
    }
}

} // namespace quorvane
