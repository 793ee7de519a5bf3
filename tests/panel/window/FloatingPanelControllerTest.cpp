// The floating panel controller on the offscreen platform with a scripted window support:
// presentations confirmed, retried or failed as the X server would answer, the tutorial's
// notices, where the panel goes and which moves are remembered, live rescaling, the capture.
#include "panel/ui/FloatingPanelController.h"

#include "core/Localization.h"
#include "panel/RewritePanelViewModel.h"
#include "panel/ui/FloatingPanelGeometry.h"
#include "panel/ui/FloatingPanelWindow.h"
#include "panel/ui/PanelActionButtonRow.h"
#include "panel/ui/RewritePanelView.h"
#include "support/TestSupport.h"
#include "window/PanelWindowTestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Kind = OnboardingTutorialEvent::Kind;
using namespace std::chrono_literals;

// Runs the real controller against a scripted environment. The helpers show and settle belong
// together: show notes how many outcomes were reported so far, and settle waits until that number
// has grown.
class FloatingPanelControllerTest : public ::testing::Test {
protected:
    // The controller is built from the environment, so the environment must be declared first
    // among the members; it is then also destroyed last.
    FloatingPanelControllerTest() : controller(environment.dependencies()) {}

    // The placeholder snapshot of the hot key: only the target's identity.
    static FocusedElementSnapshot placeholder() {
        FocusedElementSnapshot snapshot;
        snapshot.appBundleIdentifier = QStringLiteral("Mousepad");
        return snapshot;
    }
    void show(std::optional<QUuid> attempt) {
        if (attempt) {
            // Counted before the controller is called, because a panel that is already visible
            // reports its success inside the call. Counted afterwards, that outcome would be
            // missed and settle would wait out its full time.
            m_outcomesBeforeShow = outcomes();
        }
        controller.showPanel(placeholder(), RunningApplication{4242, QStringLiteral("Mousepad")}, attempt);
    }
    // Lets queued checks and next-turn steps run; after a hot-key show, until its outcome was
    // reported (a loaded machine can take longer than one short spin for the checks to run).
    void settle() {
        test::spin(50ms);
        if (m_outcomesBeforeShow) {
            const std::size_t before = *m_outcomesBeforeShow;
            // Cleared before waiting, so a further settle without a new show is just a short spin.
            m_outcomesBeforeShow.reset();
            // The result is dropped on purpose: when no outcome comes within five seconds, the
            // test's own assertions on the events say what is missing.
            [[maybe_unused]] const bool reported = QTest::qWaitFor([&] { return outcomes() > before; }, 5000);
            // One more short spin, so that a surplus second report would also be in the event list
            // when the test counts.
            test::spin(20ms);
        }
    }
    std::size_t outcomes() const {
        return environment.eventsOf(Kind::hotKeyPresentationSucceeded).size() +
               environment.eventsOf(Kind::hotKeyPresentationFailed).size();
    }

    // A drag by the panel's background, in `steps` pointer moves, ending `delta` away.
    void dragPanel(QPoint delta, int steps = 6) {
        auto* handle = controller.panel()->findChild<QWidget*>(QStringLiteral("panelDragHandle"));
        // A fatal assertion in a helper leaves only the helper; the calling test goes on and fails
        // at its own checks.
        ASSERT_TRUE(handle);
        const QPoint local(handle->width() / 2, 4);
        const QPoint start = controller.panel()->pos() + local;
        // Only the global position changes from event to event. The local one stays at the grabbed
        // point, as it does when the window follows the pointer.
        auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        for (int i = 1; i <= steps; ++i) {
            // Multiplying before dividing makes the last step land exactly on the target. For a
            // delta of (-70, -30) in 9 steps the first move is rounded to (-8, -3) and the ninth
            // is (-70, -30).
            send(QEvent::MouseMove, start + delta * i / steps, Qt::LeftButton);
        }
        send(QEvent::MouseButtonRelease, start + delta, Qt::NoButton);
    }

    // Hidden as the user sees it: not presented, no content (nothing for the accessibility bus)
    // and on no screen, whether or not the window stays mapped for the next presentation.
    bool hiddenFromTheUser() const {
        const FloatingPanelWindow* panel = controller.panel();
        if (controller.isPanelShown() || controller.isPanelVisibleOnActiveDesktop()) {
            return false;
        }
        // Two ways of hiding are accepted: the window is unmapped, or it stays mapped but lies
        // outside every screen with its content hidden.
        if (!panel->isVisible()) {
            return true;
        }
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen->geometry().intersects(panel->geometry())) {
                return false;
            }
        }
        return !panel->content()->isVisible();
    }

    // The visible area of the offscreen screen in panel space.
    static QRectF visibleFrame() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // The result is y up, so its top() is the smallest y and therefore the lower edge on the
        // screen. Expected positions near the bottom are written as top() plus a margin for this
        // reason.
        return PanelScreenSpace(screen->geometry()).rectFromGlobal(QRectF(screen->availableGeometry()));
    }

    test::PanelEnvironment environment;
    FloatingPanelController controller;
    std::optional<std::size_t> m_outcomesBeforeShow;
};

TEST_F(FloatingPanelControllerTest, AShownPanelIsConfirmedOnTheServerAndReportedOnce) {
    const QUuid attempt = QUuid::createUuid();
    show(attempt);
    settle();
    ASSERT_NE(controller.panel(), nullptr);
    EXPECT_TRUE(controller.panel()->isVisible());
    // One presentation prepares the window once; a second preparation would mean that the show ran
    // twice.
    EXPECT_EQ(environment.windowSupport.prepared, 1);
    const auto succeeded = environment.eventsOf(Kind::hotKeyPresentationSucceeded);
    ASSERT_EQ(succeeded.size(), 1u);
    EXPECT_EQ(succeeded.front().attemptID, attempt);
    EXPECT_TRUE(environment.eventsOf(Kind::hotKeyPresentationFailed).empty());
    // The window never asks for the keyboard.
    const Qt::WindowFlags flags = controller.panel()->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(controller.panel()->testAttribute(Qt::WA_ShowWithoutActivating));
}

// Each visibility check takes one answer from the scripted queue. With {false, true} the show
// raises the panel once, the first look fails and raises it again, and the second look succeeds:
// two raises and one success. With {false, false} the raises are the same, but the second failure
// ends the attempt.
TEST_F(FloatingPanelControllerTest, VisibilityChecksRetryOnceThenGiveUp) {
    struct Case {
        const char* name;
        std::deque<bool> answers;
        bool succeeded;
        int extraRaises;
    };
    const Case cases[] = {
        {"visible at once", {true}, true, 0},
        {"visible on the second look", {false, true}, true, 1},
        {"never visible", {false, false}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hiding first makes the next show a full presentation; a panel still visible from the
        // previous row would succeed at once without being checked.
        controller.hidePanel();
        settle();
        // Cleared only after the hide has settled, so nothing reported by the hide or by the
        // previous row is counted for this one.
        environment.events.clear();
        environment.windowSupport.scriptedVisibility = c.answers;
        // The counter runs on through all rows, so each row compares against its own starting
        // value.
        const int raisesBefore = environment.windowSupport.raised;
        const QUuid attempt = QUuid::createUuid();
        show(attempt);
        settle();
        // An empty queue proves that no scripted look was skipped.
        EXPECT_TRUE(environment.windowSupport.scriptedVisibility.empty());
        EXPECT_EQ(environment.windowSupport.raised - raisesBefore, 1 + c.extraRaises);
        EXPECT_EQ(environment.eventsOf(Kind::hotKeyPresentationSucceeded).size(), c.succeeded ? 1u : 0u);
        const auto failed = environment.eventsOf(Kind::hotKeyPresentationFailed);
        // Fatal, because the line that reads the first failure needs the list to have one.
        ASSERT_EQ(failed.size(), c.succeeded ? 0u : 1u);
        if (!c.succeeded) {
            EXPECT_EQ(failed.front().attemptID, attempt);
        }
    }
}

TEST_F(FloatingPanelControllerTest, ShowingAVisiblePanelMovesNothingAndSucceedsAtOnce) {
    show(QUuid::createUuid());
    settle();
    // Moves the panel away from where the controller put it; otherwise a wrong second placement at
    // the same spot would go unnoticed.
    controller.panel()->move(controller.panel()->pos() + QPoint(-30, -40));
    settle();
    const QPoint where = controller.panel()->pos();
    // Drops the first show's success, so that the single event expected below can only come from
    // the second attempt.
    environment.events.clear();
    const QUuid second = QUuid::createUuid();
    show(second);
    // Nothing to wait for: the success is reported within the call.
    const auto succeeded = environment.eventsOf(Kind::hotKeyPresentationSucceeded);
    ASSERT_EQ(succeeded.size(), 1u);
    EXPECT_EQ(succeeded.front().attemptID, second);
    // Gives a late check the chance to report again. The count of one afterwards shows that the
    // success given within the call was the only one.
    settle();
    EXPECT_EQ(controller.panel()->pos(), where);
    EXPECT_EQ(environment.eventsOf(Kind::hotKeyPresentationSucceeded).size(), 1u);
}

TEST_F(FloatingPanelControllerTest, HidingBeforeTheCheckFailsTheAttemptAndTheCheckSaysNothing) {
    // The scripted answer is a yes, so a check that still reported after the hide would show up as
    // a success event.
    environment.windowSupport.scriptedVisibility = {true};
    const QUuid attempt = QUuid::createUuid();
    show(attempt);
    // No event loop runs between the show and this hide, so the check is still queued when the
    // attempt is ended. The failure must carry the same attempt's identifier.
    controller.hidePanel();
    settle();
    const auto failed = environment.eventsOf(Kind::hotKeyPresentationFailed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed.front().attemptID, attempt);
    EXPECT_TRUE(environment.eventsOf(Kind::hotKeyPresentationSucceeded).empty());
    EXPECT_EQ(environment.eventsOf(Kind::panelHidden).size(), 1u);
    EXPECT_TRUE(hiddenFromTheUser());
    // Hiding a hidden panel tells the tutorial nothing more.
    controller.hidePanel();
    EXPECT_EQ(environment.eventsOf(Kind::panelHidden).size(), 1u);
}

// A full presentation places the panel at the stored origin if that still meets the visible area,
// and otherwise 20 points in from the right and bottom edges. With y up, the bottom margin is
// top() + 20, and the x is the right edge less the panel's 300 and the margin.
TEST_F(FloatingPanelControllerTest, ThePanelGoesToTheSavedOriginOrTheBottomRightCorner) {
    const QRectF visible = visibleFrame();
    const QSizeF size = floatingPanelContentSize(1.0);
    struct Case {
        const char* name;
        std::optional<QPointF> saved;
        QPointF expected;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, {visible.right() - 300 - 20, visible.top() + 20}},
        {"stored inside",
         QPointF(visible.left() + 100, visible.top() + 150),
         {visible.left() + 100, visible.top() + 150}},
        {"stored on a screen that is gone",
         QPointF(visible.right() + 500, 100),
         {visible.right() - 300 - 20, visible.top() + 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The position is chosen when a hidden panel is presented, so each row has to start
        // hidden.
        controller.hidePanel();
        if (c.saved) {
            environment.defaults->setDouble(c.saved->x(), FloatingPanelController::savedOriginXKey);
            environment.defaults->setDouble(c.saved->y(), FloatingPanelController::savedOriginYKey);
        } else {
            // Both keys go together, since an origin needs both coordinates.
            environment.defaults->removeObjects(
                {FloatingPanelController::savedOriginXKey, FloatingPanelController::savedOriginYKey});
        }
        show(QUuid::createUuid());
        settle();
        // Comparing the whole frame checks the size at scale 1 along with the origin.
        EXPECT_EQ(controller.panelFrame(), QRectF(c.expected, size));
    }
}

TEST_F(FloatingPanelControllerTest, OnlyTheUsersMovesAfterConfirmationAreRemembered) {
    // The first look fails, so the presentation needs a retry before it is confirmed. The drag
    // below comes even earlier: no event loop has run since the show.
    environment.windowSupport.scriptedVisibility = {false, true};
    show(QUuid::createUuid());
    // Before the presentation is confirmed a move is not the user's to keep.
    dragPanel(QPoint(-50, 0));
    EXPECT_FALSE(controller.savedPanelOrigin());
    // The presentation is confirmed here. From now on a drag counts as the user's, and the earlier
    // one must not be stored after the fact.
    settle();
    ASSERT_EQ(environment.eventsOf(Kind::hotKeyPresentationSucceeded).size(), 1u);
    // A move that is no drag of the user's (the window system's echo of one) is not stored.
    controller.panel()->move(controller.panel()->pos() + QPoint(-10, 0));
    EXPECT_FALSE(controller.savedPanelOrigin());
    // A drag of many steps writes the position once, where it was dropped: both keys together.
    environment.defaults->resetCounts();
    QSignalSpy writes(environment.defaults.get(), &DefaultsDatabase::changed);
    // Nine moves and one release: a controller that stored each step would write the keys nine
    // times over and emit more than one change.
    dragPanel(QPoint(-70, -30), 9);
    EXPECT_EQ(environment.defaults->writtenKeys(), QStringList({FloatingPanelController::savedOriginXKey,
                                                                FloatingPanelController::savedOriginYKey}));
    EXPECT_EQ(writes.count(), 1);
    const auto saved = controller.savedPanelOrigin();
    ASSERT_TRUE(saved);
    // The stored point is in the y-up panel space, the same space as panelFrame, so the two
    // compare directly.
    EXPECT_EQ(*saved, controller.panelFrame().topLeft());
    // The next presentation puts it back there, and placing it there is not a move to store.
    const QPointF before = *saved;
    controller.hidePanel();
    show(QUuid::createUuid());
    settle();
    EXPECT_EQ(controller.panelFrame().topLeft(), before);
    // Still equal after the new presentation: the controller's own placement did not overwrite the
    // stored value.
    EXPECT_EQ(controller.savedPanelOrigin(), before);
}

TEST_F(FloatingPanelControllerTest, ARescaleWhileAdjustingGrowsAroundTheCentreAndReleasingStoresTheOrigin) {
    controller.observePanelScaleSettings();
    // Called a second time on purpose: observing again must leave everything below as it is with
    // one call.
    controller.observePanelScaleSettings();
    show(QUuid::createUuid());
    settle();
    const QPointF centre = controller.panelFrame().center();
    // Stands for the user holding the scale control. While it is set the panel follows each new
    // scale at once, but its origin is not stored.
    environment.scaleSettings.isAdjusting.set(true);
    for (const double scale : {1.2, 1.5, 0.5}) {
        SCOPED_TRACE(scale);
        environment.scaleSettings.setScale(scale);
        // The window takes whole pixels. At scale 1.2 the content is 360 by 230.4, so the frame is
        // 360 by 230.
        EXPECT_EQ(controller.panelFrame().size(), QSizeF(floatingPanelContentSize(scale).toSize()));
        // Rounding the size and the position to whole pixels can shift the centre slightly, hence
        // the tolerance of one. The reference is the centre before any rescale, so drift that adds
        // up over the three scales would fail.
        EXPECT_NEAR(controller.panelFrame().center().x(), centre.x(), 1.0);
        EXPECT_NEAR(controller.panelFrame().center().y(), centre.y(), 1.0);
        EXPECT_DOUBLE_EQ(controller.panel()->cornerRadius(), floatingPanelCornerRadius(scale));
    }
    EXPECT_FALSE(controller.savedPanelOrigin());
    // Ending the adjustment is what stores the origin, since growing around the centre has moved
    // the corner.
    environment.scaleSettings.isAdjusting.set(false);
    ASSERT_TRUE(controller.savedPanelOrigin());
    EXPECT_EQ(*controller.savedPanelOrigin(), controller.panelFrame().topLeft());
}

TEST_F(FloatingPanelControllerTest, AHiddenPanelTakesANewScaleAtItsNextPresentation) {
    controller.observePanelScaleSettings();
    show(QUuid::createUuid());
    settle();
    controller.hidePanel();
    // Nobody sees the hidden panel, so its frame keeps the 300 by 192 of scale 1 until the next
    // show, which gives it 450 by 288.
    environment.scaleSettings.setScale(1.5);
    EXPECT_EQ(controller.panelFrame().size(), floatingPanelContentSize(1.0));
    show(QUuid::createUuid());
    settle();
    EXPECT_EQ(controller.panelFrame().size(), floatingPanelContentSize(1.5));
}

TEST_F(FloatingPanelControllerTest, CaptureReadsTheApplicationInFrontAtApplyAndFailsWithoutOne) {
    struct Case {
        const char* name;
        std::optional<RunningApplication> target;
        std::optional<RunningApplication> preferred;
        std::set<std::int64_t> terminated;
        std::optional<std::int64_t> capturedPid;
    };
    const std::int64_t self = QCoreApplication::applicationPid();
    // The application in front wins over the hot key's target, so 77 is read although 4242 was the
    // target. Without one in front the target is used. When this program itself is in front the
    // capture fails, even though 4242 is still known. A terminated application is not read: with
    // 77 gone and no target, nothing is left.
    const Case cases[] = {
        // The user opened the panel over mousepad, then selected text in xterm: Apply reads
        // the application in front now.
        {"the frontmost one, not the hot key's target",
         RunningApplication{4242, QStringLiteral("Mousepad")},
         RunningApplication{77, QStringLiteral("XTerm")},
         {},
         77},
        {"nothing known in front: the hot key's target",
         RunningApplication{4242, QStringLiteral("Mousepad")},
         std::nullopt,
         {},
         4242},
        {"this program in front: nothing to take",
         RunningApplication{4242, QStringLiteral("Mousepad")},
         RunningApplication{self, {}},
         {},
         std::nullopt},
        {"target gone: the preferred one",
         RunningApplication{4242, QStringLiteral("Mousepad")},
         RunningApplication{77, QStringLiteral("XTerm")},
         {4242},
         77},
        {"no target: the preferred one",
         std::nullopt,
         RunningApplication{77, QStringLiteral("XTerm")},
         {},
         77},
        {"nothing known", std::nullopt, std::nullopt, {}, std::nullopt},
        {"only this program", std::nullopt, RunningApplication{self, {}}, {}, std::nullopt},
        {"preferred one terminated", std::nullopt, RunningApplication{77, {}}, {77}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.hidePanel();
        // Emptied before the show and filled after it, so the target is alive when the panel opens
        // and gone by the time of the capture.
        environment.windowSystem.terminated.clear();
        environment.preferred = c.preferred;
        // Without an attempt no outcome is reported, so there is nothing to settle before the
        // capture.
        controller.showPanel(placeholder(), c.target, std::nullopt);
        environment.windowSystem.terminated = c.terminated;
        // Clears the previous row's capture, which would otherwise pass for one made by this row.
        environment.capturedFrom.reset();
        // Keeps the exception as a value, so that success and failure can both be checked below
        // and the type is tested by throwing it again.
        const auto error = [&]() -> std::exception_ptr {
            try {
                test::run(controller.captureSelection(CancellationToken()));
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        }();
        if (c.capturedPid) {
            EXPECT_FALSE(error);
            ASSERT_TRUE(environment.capturedFrom);
            EXPECT_EQ(environment.capturedFrom->processIdentifier, *c.capturedPid);
        } else {
            ASSERT_TRUE(error);
            EXPECT_THROW(std::rethrow_exception(error), SelectionCaptureError);
            // The failure has to come before any application is read, not after.
            EXPECT_FALSE(environment.capturedFrom);
        }
    }
}

TEST_F(FloatingPanelControllerTest, SignInHandOffHidesThePanelAndOpensTheMainWindow) {
    show(QUuid::createUuid());
    settle();
    // Switched after the panel is up: the controller must ask for the current state and not
    // remember the one from the show.
    environment.signedIn = false;
    EXPECT_FALSE(controller.isSignedIn());
    controller.requestSignIn();
    EXPECT_TRUE(hiddenFromTheUser());
    EXPECT_EQ(environment.mainWindowRequests, 1);
}

TEST_F(FloatingPanelControllerTest, HideAndResetForgetsTheResultAndTheError) {
    // The scripted action ends with an answer the target did not take. That makes perform return
    // false and leaves a result in the model to be forgotten.
    environment.actions.leftOver =
        test::ScriptedActions::notTaken(QStringLiteral("a text the target did not take"));
    show(QUuid::createUuid());
    settle();
    RewritePanelViewModel& model = *controller.viewModel();
    auto performed = model.perform(false, [] {});
    EXPECT_FALSE(test::run(std::move(performed)));
    // Fatal, because without a result at this point the reset below would pass while proving
    // nothing.
    ASSERT_TRUE(model.unappliedResult().get());
    controller.hideAndResetPanel();
    EXPECT_FALSE(model.unappliedResult().get());
    EXPECT_FALSE(model.applyErrorMessage().get());
    // Equal to a default snapshot, so the target's identity given by the show is gone as well.
    EXPECT_EQ(model.snapshot(), FocusedElementSnapshot{});
}

// Does without the fixture, because the callback has to be put into the dependencies before the
// controller is built from them.
TEST(FloatingPanelControllerMenuTest, MoreLanguagesInTheMenuReachesTheShell) {
    test::PanelEnvironment environment;
    int reveals = 0;
    auto dependencies = environment.dependencies();
    dependencies.revealFavoriteLanguages = [&] { ++reveals; };
    FloatingPanelController controller(dependencies);
    controller.showPanel(FocusedElementSnapshot{}, std::nullopt, std::nullopt);
    test::spin(20ms);
    auto& view = *static_cast<RewritePanelView*>(controller.panel()->content());
    PanelTranslationPicker& picker = view.actionRow().picker();
    picker.click();
    ASSERT_TRUE(picker.menu().isOpen());
    QAbstractButton* more = nullptr;
    for (QAbstractButton* item : picker.menu().findChildren<QAbstractButton*>()) {
        // Found by its localized title, so the test does not depend on the item's position in the
        // menu or on the language in use.
        if (item->accessibleName() == L(QStringLiteral("panel.translate.more_languages"))) {
            more = item;
        }
    }
    ASSERT_NE(more, nullptr);
    more->click();
    EXPECT_EQ(reveals, 1);
    EXPECT_FALSE(picker.menu().isOpen());
    // Hiding the panel closes an open menu with it.
    picker.click();
    ASSERT_TRUE(picker.menu().isOpen());
    // The menu is open again at this point, so its closing can only come from hiding the panel.
    controller.hidePanel();
    EXPECT_FALSE(picker.menu().isOpen());
}

} // namespace
} // namespace quorvane
