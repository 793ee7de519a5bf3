/*
 * Builds and runs the single onboarding window, from the first show() to its close. show() borrows
 * the regular task-bar policy, asks the flow factory for the content and wires callbacks through
 * which the flow raises the window, changes its minimum height or finishes. Each close ends in
 * windowClosed(), which either hands over to the main window or gives the earlier policy back. The
 * factory must be set before show(), or the window stays empty.
 */
#include "OnboardingWindowController.h"

#include "platform/DefaultsDatabase.h"
#include "shell/InteractionModel.h"
#include "shell/OnboardingHotKeyGuard.h"
#include "shell/WindowFront.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace quorvane {
namespace {

// Keeps the window's background at the flow's window colour.
class FlowBackground final : public QObject {
public:
    FlowBackground(QWidget* window, QWidget* flow) : QObject(window), m_window(window), m_flow(flow) {
        flow->installEventFilter(this);
        copy();
    }

private:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_flow && event->type() == QEvent::PaletteChange) {
            copy();
        }
        return QObject::eventFilter(watched, event);
    }
    void copy() {
        const QColor background = m_flow->palette().color(QPalette::Window);
        // Setting the window's palette can reach the flow, its child, and cause another
        // PaletteChange there; equal colours end the round here.
        if (m_window->palette().color(QPalette::Window) == background) {
            return;
        }
        QPalette palette = m_window->palette();
        palette.setColor(QPalette::Window, background);
        m_window->setPalette(palette);
    }

    QWidget* m_window;
    QWidget* m_flow;
};

void followFlowBackground(QWidget* window, QWidget* flow) {
    // The window owns this object as its parent, so it lives as long as the window does.
    new FlowBackground(window, flow);
    window->setAutoFillBackground(true);
}

} // namespace

OnboardingWindowController::OnboardingWindowController(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)),
      m_policyLifecycle(ActivationPolicyLifecycle::operationsOf(m_dependencies.presence)) {}

OnboardingWindowController::~OnboardingWindowController() {
    if (m_window) {
        // The filter goes first, so no event sent during the deletion can run windowClosed() on a
        // controller being destroyed.
        m_window->removeEventFilter(this);
        delete m_window.data();
    }
}

void OnboardingWindowController::setFlowFactory(FlowFactory factory) {
    m_flowFactory = std::move(factory);
}

QSize OnboardingWindowController::initialContentSize(std::optional<QSize> available) {
    if (!available) {
        // Without a known screen the size is 88 percent of the maximum.
        return {static_cast<int>(std::lround(maximumContentSize.width() * 0.88)),
                static_cast<int>(std::lround(maximumContentSize.height() * 0.88))};
    }
    // A free area of 1000 by 800 gives 880 by 704 before the limits apply. The minimum is applied
    // last and so wins: on a very small screen the window may be larger than the free area.
    const int width = static_cast<int>(std::lround(available->width() * 0.88));
    const int height = static_cast<int>(std::lround(available->height() * 0.88));
    return {std::max(baseMinimumContentSize.width(), std::min(width, maximumContentSize.width())),
            std::max(baseMinimumContentSize.height(), std::min(height, maximumContentSize.height()))};
}

void OnboardingWindowController::show(OnboardingJourney journey, OnboardingStage stage,
                                      bool opensMainWindowOnFinish) {
    if (m_window) {
        // A running onboarding keeps its own journey and stage.
        bringWindowToFront(m_window);
        return;
    }
    m_opensMainWindowOnFinish = opensMainWindowOnFinish;
    // An earlier window's flow may have raised the minimum height; a new window starts from the
    // base again.
    m_minimumContentSize = baseMinimumContentSize;
    m_didFinish = false;
    // Comes before the window is registered, so that the window gets the regular policy from its
    // first showing.
    m_policyLifecycle.activateRegularPolicy();
    // Must run before the flag is read below, or a completion kept in the older form would not
    // count and the tutorial would open in onboarding mode instead of practice.
    migrateLegacyTutorialCompletion(m_dependencies.defaults);
    const bool completed = m_dependencies.defaults.boolValue(OnboardingKeys::tutorialCompleted);

    FlowRequest request;
    request.interactionModel = &m_dependencies.interactionModel;
    request.authSession = &m_dependencies.authSession;
    request.defaults = &m_dependencies.defaults;
    request.isAccessibilityTrusted = m_dependencies.isAccessibilityTrusted;
    request.journey = journey;
    request.tutorialMode = completed ? OnboardingTutorialPresentationMode::practice
                                     : OnboardingTutorialPresentationMode::onboarding;
    request.stage = stage;
    request.showsSidebar = stage == OnboardingStage::tutorial;
    request.callbacks = makeCallbacks();

    // The callbacks test m_window, which is still empty here, so a flow that calls them while it
    // is being built has no effect.
    QWidget* flow = m_flowFactory ? m_flowFactory(request) : nullptr;
    if (flow == nullptr) {
        // No flow installed (the unit-test mode): an empty window the user can close.
        flow = new QWidget;
        flow->setObjectName(QStringLiteral("OnboardingFlow"));
    }

    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("OnboardingWindow"));
    window->setWindowTitle(QStringLiteral("Quorvane"));
    followFlowBackground(window, flow);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the flow a child of the window, so both are deleted together.
    layout->addWidget(flow);

    std::optional<QSize> available;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        available = screen->availableGeometry().size();
    }
    const QSize size = initialContentSize(available);
    window->setMinimumSize(m_minimumContentSize);
    window->resize(size);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Half the size is taken off the centre to get the top left corner: centre 500, 400 and
        // size 880 by 704 give 60, 48.
        window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    InteractionModel& model = m_dependencies.interactionModel;
    // The guard is a child of the window and goes with it. It asks the model for both hot keys at
    // each key press, so a hot key changed during onboarding counts at once.
    new OnboardingHotKeyGuard(window, {[&model] {
                                           return std::vector<HotKeyConfiguration>{
                                               model.hotKeyConfiguration(),
                                               model.voiceInputHotKeyConfiguration()};
                                       },
                                       [&model] { return model.hotKeyService().isRecordingSessionActive(); },
                                       m_dependencies.virtualKeyCode});
    window->installEventFilter(this);
    m_window = window;
    m_dependencies.presence.registerWindow(window);
    bringWindowToFront(window);
}

OnboardingWindowController::FlowCallbacks OnboardingWindowController::makeCallbacks() {
    QPointer<OnboardingWindowController> self(this);
    FlowCallbacks callbacks;
    callbacks.onPermissionsGranted = [self] {
        if (self && self->m_window) {
            bringWindowToFront(self->m_window);
        }
    };
    // The window manager moves the window by its title bar in every stage.
    callbacks.onStageChanged = [](OnboardingStage) {};
    callbacks.onMinimumHeightChanged = [self](double height) {
        if (self) {
            self->minimumHeightChanged(height);
        }
    };
    callbacks.onFinish = [self] {
        if (self && self->m_window) {
            // Must be set before close(), which delivers the Close event at once and so runs
            // windowClosed() before it returns.
            self->m_didFinish = true;
            self->m_window->close();
        }
    };
    return callbacks;
}

void OnboardingWindowController::minimumHeightChanged(double height) {
    if (!m_window) {
        return;
    }
    // Rounded up so that no part of the content is cut off: 700.2 asks for 701, unless the base
    // minimum is higher.
    const int h = std::max(baseMinimumContentSize.height(), static_cast<int>(std::ceil(height)));
    m_minimumContentSize = QSize(baseMinimumContentSize.width(), h);
    m_window->setMinimumSize(m_minimumContentSize);
    if (m_window->isFullScreen() || m_window->height() >= h) {
        return;
    }
    // Grow downwards, keeping the top edge, but not below the screen's free area.
    QRect frame = m_window->geometry();
    frame.setHeight(h);
    if (const QScreen* screen = m_window->screen()) {
        const QRect area = screen->availableGeometry();
        if (frame.bottom() > area.bottom()) {
            frame.moveBottom(area.bottom());
        }
    }
    if (frame != m_window->geometry()) {
        m_window->setGeometry(frame);
    }
}

bool OnboardingWindowController::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the event before the window handles it, and passing it on lets the close go
    // ahead.
    if (watched == m_window.data() && event->type() == QEvent::Close) {
        windowClosed();
    }
    return QObject::eventFilter(watched, event);
}

void OnboardingWindowController::windowClosed() {
    // Deletion on close happens later, so the pointer is cleared by hand; a show() in between then
    // builds a new window instead of raising the closing one.
    m_window = nullptr;
    const bool finished = std::exchange(m_didFinish, false);
    // Both are needed: a window the user closes early never leads to the main window, even if
    // show() asked for it.
    if (finished && m_opensMainWindowOnFinish) {
        // The main window follows; it applies the stored choice itself when it comes forward.
        m_policyLifecycle.discardOriginalPolicy();
        auto open = m_dependencies.openMainWindow;
        // With this as the timer's context, the call is dropped if the controller is destroyed
        // during the delay.
        QTimer::singleShot(mainWindowDelay, this, [open] {
            if (open) {
                open();
            }
        });
        return;
    }
    // Reached when the user closed the window early or no main window was asked for; the earlier
    // policy returns after the lifecycle's own delay.
    m_policyLifecycle.restoreOriginalPolicy();
}

} // namespace quorvane
