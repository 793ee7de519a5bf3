/*
 * Drives the stages as a chain of steps in which each animation's completion starts the next:
 * advanceStage takes the lock and picks a stage, beginHide closes the curtain, commitStageChange
 * swaps the widgets, beginReveal opens the curtain and stageDidAppear releases the lock. One
 * animated value, m_visibility, feeds both the curtain and the side pane's effect through
 * applyVisibility. Sign-in changes and stage callbacks enter the chain through advanceStage alone,
 * so its lock is what keeps two changes from overlapping.
 */
#include "OnboardingFlowView.h"

#include "onboarding/OnboardingMinimumHeight.h"
#include "onboarding/OnboardingMotion.h"
#include "onboarding/OnboardingPalette.h"
#include "onboarding/OnboardingReveal.h"
#include "onboarding/OnboardingSplitLayout.h"
#include "platform/DefaultsDatabase.h"
#include "session/AuthSessionModel.h"
#include "shell/InteractionModel.h"
#include "ui/LookAndFeel.h"

#include <QPainter>
#include <QResizeEvent>

namespace quorvane {

// The window background over the stage, at the opacity that hides it; never takes the pointer.
class OnboardingFlowView::Curtain final : public QWidget {
public:
    Curtain(LookAndFeel& look, QWidget* parent) : QWidget(parent), m_look(look) {
        setObjectName(QStringLiteral("OnboardingFlowCurtain"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        connect(&look, &LookAndFeel::appearanceChanged, this, qOverload<>(&QWidget::update));
        hide();
    }
    void setOpacity(double opacity) {
        m_opacity = opacity;
        // An open curtain is hidden, not painted at zero opacity. The test also covers a negative
        // opacity: a visibility of 1.02 would give -0.02 and hide it too.
        setVisible(opacity > 0.0);
        update();
    }
    double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.fillRect(rect(), OnboardingPalette::of(m_look).windowBackground);
    }

private:
    LookAndFeel& m_look;
    double m_opacity = 0.0;
};

// A pane whose children all fill it exactly: the stage view (and the curtain over it), or the
// side column.
class OnboardingFlowView::Pane final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Children are fitted only when the pane itself is resized. A child added later keeps its own
    // geometry until then, which is why buildStageView sets it by hand.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        for (QObject* child : children()) {
            if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isWindow() == false) {
                widget->setGeometry(rect());
            }
        }
    }
};

OnboardingFlowView::Inputs
OnboardingFlowView::Inputs::of(const OnboardingWindowController::FlowRequest& request) {
    return {request.journey, request.tutorialMode, request.stage, request.callbacks};
}

OnboardingFlowView* OnboardingFlowView::forRequest(const OnboardingWindowController::FlowRequest& request,
                                                   LookAndFeel& look,
                                                   std::shared_ptr<OnboardingStageFactory> stages,
                                                   OnboardingTutorialRunFactory tutorialRuns) {
    // The request must carry a session and a defaults store, since both are dereferenced here;
    // only the interaction model may be null. The closures below hold the session by reference and
    // the model by pointer.
    AuthSessionModel& session = *request.authSession;
    InteractionModel* interaction = request.interactionModel;
    return new OnboardingFlowView(Services{look, *request.defaults,
                                           [interaction] {
                                               if (interaction) {
                                                   interaction->refreshPermissionState();
                                               }
                                           },
                                           request.isAccessibilityTrusted, session.isLoggedIn,
                                           [&session] { return session.refreshSession(); }, std::move(stages),
                                           std::move(tutorialRuns), interaction},
                                  Inputs::of(request));
}

// The initialisers read m_inputs and m_services, not the parameters, which have been moved from by
// then. This relies on both being declared before m_stage, m_showsSidebar and m_lastLoggedIn in
// the class.
OnboardingFlowView::OnboardingFlowView(Services services, Inputs inputs, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_inputs(std::move(inputs)), m_stage(m_inputs.stage),
      m_showsSidebar(m_stage == OnboardingStage::tutorial), m_lastLoggedIn(m_services.isLoggedIn.get()) {
    setObjectName(QStringLiteral("OnboardingFlow"));
    LookAndFeel& look = m_services.look;
    // Texts of the stages that draw with the palette take the flow's ink by default.
    followOnboardingColor(this, look, QPalette::WindowText, OnboardingColor::ink);
    followOnboardingColor(this, look, QPalette::Text, OnboardingColor::ink);
    // What the window behind the flow fills with.
    followOnboardingColor(this, look, QPalette::Window, OnboardingColor::windowBackground);

    m_heights = new OnboardingMinimumHeights(this);
    connect(m_heights, &OnboardingMinimumHeights::heightsChanged, this, [this](double total) {
        if (m_inputs.callbacks.onMinimumHeightChanged) {
            m_inputs.callbacks.onMinimumHeightChanged(total);
        }
    });
    m_split = new OnboardingSplitLayout(look, this);
    m_stagePane = new Pane;
    m_stagePane->setObjectName(QStringLiteral("OnboardingStagePane"));
    m_split->setStage(m_stagePane);
    m_sidePane = new Pane;
    m_sidePane->setObjectName(QStringLiteral("OnboardingSidePane"));
    m_split->setLeading(m_sidePane);
    m_curtain = new Curtain(look, m_stagePane);

    // The run has to exist before buildStageView, which leaves both panes empty when it finds
    // none.
    if (m_stage == OnboardingStage::tutorial) {
        ensureTutorialRun();
    }
    buildStageView();
    m_split->setShowsSidebar(m_showsSidebar);

    m_loggedIn = m_services.isLoggedIn.subscribe(
        [this](bool loggedIn) {
            if (loggedIn == m_lastLoggedIn) {
                return; // told again without a change
            }
            m_lastLoggedIn = loggedIn;
            // A sign-in that arrives while the sign-in stage is still being revealed gets this
            // far, but advanceStage drops it because a change is running; stageDidAppear looks at
            // the value again for that case.
            if (loggedIn && m_stage == OnboardingStage::signIn) {
                advanceStage();
            }
        },
        Published<bool>::Delivery::ChangesOnly);
}

OnboardingFlowView::~OnboardingFlowView() {
    // A view that ends mid-run tells its window nothing more, also not the heights its parts
    // withdraw as they go.
    m_heights->disconnect(this);
    // Ending the frames first means no animation step or pending completion can run while the
    // widgets below are being deleted.
    m_frames = Subscription();
    m_loggedIn = Subscription();
    // The columns go before the run they draw.
    delete m_stageView.data();
    delete m_sideColumn.data();
}

std::function<void()> OnboardingFlowView::guarded(void (OnboardingFlowView::*action)()) {
    // A stage may keep the returned function longer than the flow lives; the QPointer turns null
    // with the flow and the call then does nothing.
    QPointer<OnboardingFlowView> self(this);
    return [self, action] {
        if (self) {
            (self.data()->*action)();
        }
    };
}

bool OnboardingFlowView::reduceMotion() const {
    return m_services.look.reduceMotion();
}

double OnboardingFlowView::curtainOpacity() const {
    return m_curtain->opacity();
}

void OnboardingFlowView::advanceStage() {
    if (m_isChangingStage || m_isFinished) {
        return;
    }
    // The refresh has to come before the trust check, so that the choice below rests on the
    // refreshed state.
    if (m_services.refreshPermissionState) {
        m_services.refreshPermissionState();
    }
    const bool trusted = m_services.isAccessibilityTrusted && m_services.isAccessibilityTrusted();
    const auto next = nextOnboardingStage(m_stage, trusted, m_services.isLoggedIn.get(), m_inputs.journey);
    if (!next) {
        finish();
        return;
    }
    // The lock is set before beginHide because a hide with nothing to animate runs its completion
    // inside that call.
    m_isChangingStage = true;
    setIgnoresInput(true);
    beginHide(*next);
}

void OnboardingFlowView::completeTutorial() {
    // The flag is written even if advanceStage then drops the request because a change is already
    // running.
    m_services.defaults.setBool(true, OnboardingKeys::tutorialCompleted);
    advanceStage();
}

void OnboardingFlowView::finish() {
    // Set before the callback, so that an advanceStage called from within onFinish returns at
    // once.
    m_isFinished = true;
    if (m_inputs.callbacks.onFinish) {
        m_inputs.callbacks.onFinish();
    }
}

void OnboardingFlowView::beginHide(OnboardingStage next) {
    m_isStageVisible = false;
    const bool reduced = reduceMotion();
    // Reduce motion is read once for each phase, so the duration and the sinking of the side
    // content agree until the phase ends; beginReveal reads it again.
    m_sideContentDrops = !reduced;
    const Animation hide = Animation::easeIn(reduced ? reducedHideDuration : hideDuration);
    animateVisibility(0.0, hide, [this, next] { commitStageChange(next); });
}

void OnboardingFlowView::commitStageChange(OnboardingStage next) {
    if (next == OnboardingStage::tutorial) {
        ensureTutorialRun();
    }
    // While this callback runs, stage() still returns the old stage and the old widgets still
    // exist.
    if (m_inputs.callbacks.onStageChanged) {
        m_inputs.callbacks.onStageChanged(next);
    }
    m_stage = next;
    buildStageView();
    beginReveal();
}

void OnboardingFlowView::beginReveal() {
    m_isStageVisible = true;
    m_showsSidebar = m_stage == OnboardingStage::tutorial;
    const bool reduced = reduceMotion();
    m_sideContentDrops = !reduced;
    const Animation reveal =
        reduced ? Animation::easeOut(reducedRevealDuration) : OnboardingMotion::stageEntranceCurve();
    // The panel gets the same animation as the curtain, so both move together. Its state changes
    // only here, so a sidebar that is on its way out stays in place during the hide.
    m_split->setShowsSidebar(m_showsSidebar, reveal);
    animateVisibility(1.0, reveal, [this] { stageDidAppear(); });
}

void OnboardingFlowView::stageDidAppear() {
    // The lock must be released before the test below, or advanceStage would drop the request.
    m_isChangingStage = false;
    setIgnoresInput(false);
    if (m_stage == OnboardingStage::signIn && m_services.isLoggedIn.get()) {
        advanceStage();
    }
}

void OnboardingFlowView::ensureTutorialRun() {
    if (m_tutorialRun || !m_services.tutorialRuns || m_services.interactionModel == nullptr) {
        return;
    }
    m_tutorialRun = m_services.tutorialRuns(*m_services.interactionModel, m_inputs.tutorialMode);
}

void OnboardingFlowView::buildStageView() {
    // The old stage goes at once, under the closed curtain; a new stage is a new view whose
    // own state and entrances start afresh.
    delete m_stageView.data();
    delete m_sideColumn.data();
    OnboardingStageFactory* stages = m_services.stages.get();
    QWidget* view = nullptr;
    QWidget* side = nullptr;
    switch (m_stage) {
    case OnboardingStage::welcome:
        view = stages ? stages->makeWelcomeStage(guarded(&OnboardingFlowView::advanceStage)) : nullptr;
        break;
    case OnboardingStage::permissions: {
        // The callback is copied into the closure, so calling it needs nothing from the flow.
        auto granted = m_inputs.callbacks.onPermissionsGranted;
        view = stages ? stages->makePermissionStage(
                            [granted] {
                                if (granted) {
                                    granted();
                                }
                            },
                            guarded(&OnboardingFlowView::advanceStage))
                      : nullptr;
        break;
    }
    case OnboardingStage::tutorial:
        if (m_tutorialRun) {
            view = m_tutorialRun->makeStageColumn(guarded(&OnboardingFlowView::completeTutorial));
            side = m_tutorialRun->makeSidebarColumn(guarded(&OnboardingFlowView::completeTutorial));
        }
        break;
    case OnboardingStage::signIn:
        view = stages ? stages->makeSignInStage() : nullptr;
        break;
    }
    m_stageView = view;
    m_sideColumn = side;
    if (view) {
        // setParent leaves a widget hidden, so show() has to follow it.
        view->setParent(m_stagePane);
        view->setGeometry(m_stagePane->rect());
        view->show();
    }
    if (side) {
        side->setParent(m_sidePane);
        side->setGeometry(m_sidePane->rect());
        side->show();
    }
    // A newly parented widget lies on top of its siblings; without this the new stage would show
    // above the closed curtain.
    m_curtain->raise();
    applyVisibility();
}

void OnboardingFlowView::setIgnoresInput(bool ignores) {
    // The attribute sits on the panes and not on the stage views, so it also covers the views
    // swapped in halfway through a change.
    m_stagePane->setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
    m_sidePane->setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
}

void OnboardingFlowView::animateVisibility(double target, const Animation& animation,
                                           std::function<void()> completion) {
    LookAndFeel& look = m_services.look;
    const double now = look.now();
    m_visibility.animateTo(target, animation, now);
    // This replaces a completion that is still waiting; the replaced one is not called.
    m_visibilityDone = std::move(completion);
    applyVisibility();
    auto step = [this](double time) {
        applyVisibility();
        if (m_visibility.isAnimating(time)) {
            return true;
        }
        // The animation is over: its completion runs once, after the frame is drawn.
        m_frames = Subscription();
        if (auto done = std::exchange(m_visibilityDone, nullptr)) {
            done();
        }
        return false;
    };
    // With nothing to animate no frame is requested; the step runs directly, so the completion is
    // called before this method returns.
    if (!m_visibility.isAnimating(now)) {
        step(now);
        return;
    }
    m_frames = look.ticker().requestFrames(step);
}

void OnboardingFlowView::applyVisibility() {
    const double visible = m_visibility.value(m_services.look.now());
    // At a visibility of 0.25 the curtain has opacity 0.75, and the side content is drawn at 0.25
    // and, if it sinks, 12 * 0.75 = 9 points lower.
    m_curtain->setOpacity(1.0 - visible);
    // The side content fades (and, with full motion, sinks) with the stage.
    if (visible >= 1.0) {
        // A fully shown pane carries no effect. Qt deletes the old one when it is replaced, so the
        // next hide creates another.
        if (m_sidePane->graphicsEffect()) {
            m_sidePane->setGraphicsEffect(nullptr);
        }
        return;
    }
    auto* effect = qobject_cast<OnboardingRevealEffect*>(m_sidePane->graphicsEffect());
    if (!effect) {
        effect = new OnboardingRevealEffect(m_sidePane);
        m_sidePane->setGraphicsEffect(effect);
    }
    effect->setFrame({visible, m_sideContentDrops ? sideContentDrop * (1.0 - visible) : 0.0, 1.0, 0.0});
}

void OnboardingFlowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_split->setGeometry(rect());
}

void OnboardingFlowView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget is shown again; the report and the session
    // refresh belong to the first one.
    if (m_hasShown) {
        return;
    }
    m_hasShown = true;
    // Heights reported before the window existed reach it now.
    const double total = m_heights->total();
    if (total > 0.0 && m_inputs.callbacks.onMinimumHeightChanged) {
        m_inputs.callbacks.onMinimumHeightChanged(total);
    }
    startSessionRefresh();
}

namespace {

// The function is taken by value so that its copy lives in the coroutine while it is suspended; a
// reference could dangle. Calling it inside the try also catches an exception thrown before a task
// is returned.
QCoro::Task<void> refreshIgnoringOutcome(std::function<QCoro::Task<void>()> refresh) {
    try {
        auto refreshing = refresh();
        co_await std::move(refreshing);
    } catch (...) {
        // The outcome reaches the flow through isLoggedIn only; failures are the session's.
    }
}

} // namespace

void OnboardingFlowView::startSessionRefresh() {
    if (!m_services.refreshSession) {
        return;
    }
    // The task is not awaited: QCoro starts it at once and lets it run on after this local object
    // is gone. The coroutine holds only its copy of the function, not the view.
    auto refreshing = refreshIgnoringOutcome(m_services.refreshSession);
}

} // namespace quorvane
