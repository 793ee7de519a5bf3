// The voice panel controller over a whole voice session without a desktop (scripted capture and
// realtime client, recorded paste): the voice hot key's table, the capsule's appear and hide
// motion on the fake clock, Escape through the session Escape handler, and what the session
// reports reaching the result panel.
#include "panel/ui/PanelButtons.h"
#include "panel/ui/PanelDragHandle.h"
#include "panel/ui/PanelTooltipBubble.h"
#include "panel/ui/PanelTranslationPicker.h"
#include "panel/ui/VoiceInputControlBar.h"
#include "textio/ClipboardTransactionService.h"
#include "voice/VoiceInputRecordingError.h"
#include "voicepanels/AnchoredPanelContentHost.h"
#include "voicepanels/VoiceInputPanel.h"
#include "voicepanels/VoiceInputPanelController.h"
#include "voicepanels/VoiceInputPanelView.h"
#include "voicepanels/VoiceInputResultPanelController.h"
#include "voicepanels/VoicePanelScreens.h"
#include "voicepanels/VoiceResultPreviewView.h"

#include "../voice/VoiceInputSessionFixture.h"
#include "VoicePanelTestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>
#include <QToolTip>
#include <QWindow>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

using Phase = VoiceInputSessionModel::Phase;
namespace screens = voicePanelScreens;

// Runs a real controller against a scripted voice session, a fake clock and a recorded window
// support, while lambdas in its dependencies write what it asks for into the fields below. A
// typical test presses the hot key through toggleVoiceInput, then moves two independent kinds of
// time: run() or env.advance() steps the capsule's animations, and test::waitUntil lets the
// session's pending work finish without moving that clock. Recording starts only after the rise
// has been played, so a test has to do both, clock first. Frames are compared with y pointing up,
// mouse positions with y pointing down.
class VoicePanelControllerTest : public testing::Test {
protected:
    // The session, the environment, the window support and the result panel must stay declared
    // above the controller: its initializer binds to them, and members are built in order of
    // declaration and destroyed in reverse.
    test::VoiceInputSessionFixture session;
    test::VoicePanelEnvironment env;
    test::RecordingWindowSupport support;
    VoiceInputResultPanelController results{env.look, support,
                                            [this](const QString& text) { copied << text; }};
    // The handler the controller installed last, empty once it has withdrawn it. Calling it stands
    // for the Escape key, and testing it for emptiness tells whether the session still claims that
    // key.
    std::function<void()> escapeHandler;
    int escapeInstalls = 0;
    bool signedIn = true;
    bool practice = false;
    int mainWindowOpened = 0;
    int rewriteHidden = 0;
    int microphoneRequests = 0;
    int favoritesRevealed = 0;
    // Receives what the result panel hands to its copy callback, in order, so no test here needs
    // the system clipboard for it.
    QStringList copied;
    // The pointer is reported at (-1000, -1000), off the screen, and no focused window frame is
    // supplied. With neither to go by, a new capsule opens on the primary screen, which the
    // expected frames below rely on.
    VoiceInputPanelController controller{VoiceInputPanelController::Dependencies{
                                             .look = env.look,
                                             .windowSupport = support,
                                             .resultPanel = results,
                                             .settings = session.ai.settings,
                                             .setSessionEscapeHandler =
                                                 [this](std::function<void()> handler) {
                                                     escapeInstalls += handler ? 1 : 0;
                                                     escapeHandler = std::move(handler);
                                                 },
                                             .isSignedIn = [this] { return signedIn; },
                                             .isPracticeSession = [this] { return practice; },
                                             .mainWindowPresenter = [this] { ++mainWindowOpened; },
                                             .hideRewritePanel = [this] { ++rewriteHidden; },
                                             .requestMicrophoneAccess = [this] { ++microphoneRequests; },
                                             .isRetryable = [](const QUuid&) { return false; },
                                             .pointerPosition = [] { return QPointF(-1000, -1000); },
                                             .revealFavoriteLanguages = [this] { ++favoritesRevealed; },
                                         },
                                         session.model};

    // The frame has y pointing up, so y() is the bottom edge of the capsule and a larger y is
    // higher on the screen. The bottom edge and the centre line together are what an anchor holds.
    QRectF frame() const { return screens::frameOf(*controller.panel()); }
    // The controller may not have built its panel yet, so a missing panel counts as not shown.
    bool capsuleShown() const { return controller.panel() && controller.panel()->isVisible(); }
    // Steps the fake clock in frames of 1/60 s.
    void run(double seconds) {
        // The time is rounded up to whole frames: run(0.02) would pass two of them, 0.033 s, and
        // so use up the 1/30 s standstill at the start of the rise. Checks inside such short spans
        // call env.advance directly.
        for (double t = 0; t < seconds; t += 1.0 / 60.0) {
            env.advance(1.0 / 60.0);
        }
    }
    // Up to recording, with the recording entry over and the capsule compact.
    void startRecording() {
        controller.toggleVoiceInput();
        // The session leaves preparing only once the capsule has risen, so the clock must pass the
        // rise before the wait below can succeed.
        run(0.25);
        // A failed ASSERT here returns from this helper alone; the calling test records the
        // failure but runs on.
        ASSERT_TRUE(test::waitUntil([&] { return session.model.phase.get() == Phase::recording; }));
        run(0.6);
        ASSERT_EQ(controller.currentPresentation(), VoiceInputPanelPresentation::compact);
    }
    // A press on the capsule's background, moved by `by` (screen pixels, y down), released.
    void drag(QPoint by) {
        // The events go straight to the drag handle and skip the search for the widget under the
        // pointer. dragWindowAt covers that search.
        auto* handle = controller.panelView()->findChild<PanelDragHandle*>();
        ASSERT_NE(handle, nullptr);
        const QPoint local(6, 6);
        const QPoint from = handle->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, from, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        // Checked after the press and before any move: the anchor is released at once, so a resize
        // still running has no old place to pull the capsule back to. The panel's own copy has to
        // be cleared together with the controller's.
        EXPECT_EQ(controller.layoutAnchor(), std::nullopt) << "a drag lets go of the anchor";
        EXPECT_EQ(controller.panel()->voiceInputPanelAnchor(), std::nullopt);
        for (int step = 1; step <= 4; ++step) {
            // Multiplying before dividing makes the fourth step exactly `by`, while the steps
            // between may be rounded, as with -30 / 4.
            const QPoint at = from + by * step / 4;
            // The local position is mapped again at each step because the handle travels with the
            // capsule; one mapped before the drag would no longer agree with the global position.
            QMouseEvent move(QEvent::MouseMove, handle->mapFromGlobal(at), at, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(handle, &move);
        }
        const QPoint to = from + by;
        QMouseEvent release(QEvent::MouseButtonRelease, handle->mapFromGlobal(to), to, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
    }
    // A drag as the window system delivers it: pressed at `local` in the capsule, to whichever
    // of its widgets is there, and moved by `by` (screen pixels, y down).
    void dragWindowAt(QPoint local, QPoint by) {
        QWindow* window = controller.panel()->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPoint from = controller.panel()->mapToGlobal(local);
        QTest::mousePress(window, Qt::LeftButton, {}, local);
        for (int step = 1; step <= 4; ++step) {
            // QTest takes positions relative to the window, and the window moves during the drag.
            // The panel's current position is therefore subtracted anew at each step, which keeps
            // the pointer on its path across the screen.
            QTest::mouseMove(window, from + by * step / 4 - controller.panel()->pos());
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, from + by - controller.panel()->pos());
    }
    // The resting place of a new capsule: 36 by 36 points at the bottom centre of the primary
    // screen's visible area. The rise begins 8 points below it, so tests of the first frame shift
    // this by -8.
    QRectF expectedPreparingFrame() const {
        const QRectF visible = *screens::primaryVisibleFrame();
        return anchoredPanelFrame(VoiceInputPanelPresentation::preparing, visible,
                                  pixelAligned(defaultPanelAnchor({36, 36}, visible), 1.0));
    }
};

} // namespace

TEST_F(VoicePanelControllerTest, HotKeyShowsTheCapsuleRisingAndStartsRecordingOnceItIsThere) {
    // Builds the panel without showing it. Tests that skip this call leave the building to the
    // first press.
    controller.preparePanelIfNeeded();
    EXPECT_FALSE(capsuleShown());
    controller.toggleVoiceInput();
    ASSERT_TRUE(capsuleShown());
    EXPECT_EQ(session.model.phase.get(), Phase::preparing);
    EXPECT_EQ(rewriteHidden, 1);
    EXPECT_TRUE(escapeHandler);
    const QRectF target = expectedPreparingFrame();
    // It starts 8 points low with its content transparent, and stands still for 1/30 s.
    EXPECT_EQ(frame(), target.translated(0, -8));
    EXPECT_DOUBLE_EQ(controller.panelView()->appearOpacity(), 0.0);
    EXPECT_TRUE(controller.isAppearing());
    // 0.02 s is still within the standstill of 1/30 s, about 0.033 s, so the frame must not have
    // changed.
    env.advance(0.02);
    EXPECT_EQ(frame(), target.translated(0, -8));
    run(0.25);
    // Risen onto the anchor line; it may already be growing towards compact around its centre.
    EXPECT_DOUBLE_EQ(frame().y(), target.y());
    // Growing towards compact keeps the bottom edge, so y is compared exactly. The centre gets
    // half a pixel of play, which a frame in the middle of a resize can need.
    EXPECT_NEAR(frame().center().x(), target.center().x(), 0.5);
    EXPECT_DOUBLE_EQ(controller.panelView()->appearOpacity(), 1.0);
    EXPECT_FALSE(controller.isAppearing());
    EXPECT_TRUE(test::waitUntil([&] { return session.model.phase.get() == Phase::recording; }));
    EXPECT_EQ(controller.layoutAnchor(),
              pixelAligned(defaultPanelAnchor({36, 36}, *screens::primaryVisibleFrame()), 1.0));
}

TEST_F(VoicePanelControllerTest, TheMicrophoneOpensAsTheCapsuleAppearsAndHearsTheFirstWord) {
    controller.toggleVoiceInput();
    ASSERT_TRUE(capsuleShown());
    // Not a frame of the clock has passed: the capsule has not begun to rise, and the capture
    // runs already.
    EXPECT_TRUE(test::waitUntil([&] { return session.capture->isRunning; }));
    // One start so far. The same count is checked again after the rise, since the change to
    // recording must take over this capture and not open another.
    EXPECT_EQ(session.capture->starts, 1);
    EXPECT_TRUE(controller.isAppearing());
    EXPECT_EQ(session.model.phase.get(), Phase::preparing);
    // A word said at once goes to the speech connection while the capsule still rises.
    ASSERT_TRUE(session.client());
    session.capture->frame(QByteArray(3200, '\x40'), -20.0f, -6.0f);
    EXPECT_TRUE(test::waitUntil([&] { return session.client()->appendedChunks() > 0; }));
    // 0.1 s here and 0.15 s below add up to the 0.25 s in which other tests let the capsule rise;
    // this first part ends while it is still on its way.
    run(0.1);
    EXPECT_TRUE(controller.isAppearing());
    EXPECT_EQ(session.model.phase.get(), Phase::preparing);
    EXPECT_TRUE(session.cues.played.empty()) << "the start cue waits for the capsule to stand";

    // Risen: recording, with its cue, on the capture that already runs.
    run(0.15);
    EXPECT_TRUE(test::waitUntil([&] { return session.model.phase.get() == Phase::recording; }));
    EXPECT_EQ(session.capture->starts, 1);
    EXPECT_EQ(session.cues.played, std::vector<VoiceInputCue>{VoiceInputCue::start});
}

TEST_F(VoicePanelControllerTest, AFailedCaptureStartWhileTheCapsuleRisesClosesItWithTheError) {
    // The failure has to be in place before the press, because the capture is started with the
    // capsule's appearance and not at the end of the rise.
    session.capture->startFailure =
        std::make_exception_ptr(VoiceInputRecordingError::microphoneUnavailable());
    controller.toggleVoiceInput();
    EXPECT_TRUE(test::waitUntil([&] { return session.capture->starts == 1; }));
    // Waiting does not move the fake clock, so the condition itself advances it by a frame each
    // time it is checked. Without that the hide would never play to its end and the capsule would
    // stay visible.
    EXPECT_TRUE(test::waitUntil([&] {
        env.advance(1.0 / 60.0);
        return !capsuleShown();
    }));
    ASSERT_TRUE(results.previewState());
    EXPECT_EQ(results.previewState()->kind, ResultPreviewState::Kind::error);
    EXPECT_EQ(session.capture->starts, 1) << "the end of the rise does not try again";
    EXPECT_EQ(session.model.phase.get(), Phase::idle);
}

TEST_F(VoicePanelControllerTest, HotKeyTable) {
    struct Case {
        const char* name;
        bool signedIn, practice;
        bool starts;
        int mainWindow;
    } cases[] = {
        {"signed in", true, false, true, 0},
        {"signed out", false, false, false, 1},
        {"signed out in the practice session", false, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signedIn = c.signedIn;
        practice = c.practice;
        // The fields live through the whole loop, so the count is cleared to make each row's
        // expectation stand by itself.
        mainWindowOpened = 0;
        controller.toggleVoiceInput();
        // Read straight after the press with no waiting: the phase changes within the call, or not
        // at all when the user is signed out and no practice session is on.
        EXPECT_EQ(session.model.phase.get() == Phase::preparing, c.starts);
        EXPECT_EQ(mainWindowOpened, c.mainWindow);
        if (c.starts) {
            // A press while preparing is ignored.
            controller.toggleVoiceInput();
            EXPECT_EQ(session.model.phase.get(), Phase::preparing);
            EXPECT_EQ(mainWindowOpened, 0);
        }
        // Each row must begin from idle with the capsule gone. 0.6 s covers the hide; a press that
        // came earlier would meet a capsule still on its way out, which is a different case.
        controller.dismissPanel();
        run(0.6);
        EXPECT_FALSE(capsuleShown());
        EXPECT_EQ(session.model.phase.get(), Phase::idle);
    }
}

TEST_F(VoicePanelControllerTest, SecondPressStopsTheRecordingAndTheCapsuleStays) {
    controller.toggleVoiceInput();
    run(0.25);
    ASSERT_TRUE(test::waitUntil([&] { return session.model.phase.get() == Phase::recording; }));
    session.speak(1.0);
    controller.toggleVoiceInput();
    ASSERT_EQ(session.model.phase.get(), Phase::processing);
    EXPECT_TRUE(capsuleShown());
    // The processing may have no running task at this point, and then the press would not be one
    // made during processing, so the check applies only while a task exists.
    if (session.model.processingTask()) {
        // While the processing runs the hot key is ignored.
        controller.toggleVoiceInput();
        EXPECT_EQ(session.model.phase.get(), Phase::processing);
    }
    // The session ends and closes the capsule (the hide runs on the fake clock).
    EXPECT_TRUE(test::waitUntil([&] {
        env.advance(1.0 / 60.0);
        return session.model.phase.get() == Phase::idle && !capsuleShown();
    }));
}

TEST_F(VoicePanelControllerTest, EscapeWhileRecordingCancelsCollapsesAndPastesNothing) {
    controller.toggleVoiceInput();
    run(0.25);
    ASSERT_TRUE(test::waitUntil([&] { return session.model.phase.get() == Phase::recording; }));
    session.speak(1.0);
    ASSERT_TRUE(escapeHandler);
    escapeHandler();
    EXPECT_TRUE(test::waitUntil([&] { return session.model.phase.get() == Phase::idle; }));
    // The phase is already idle, but the clock has not moved since the handler ran, so the hide is
    // still at its beginning.
    EXPECT_TRUE(controller.isDismissing());
    EXPECT_FALSE(escapeHandler) << "the handler goes with the hide";
    run(0.6);
    EXPECT_FALSE(capsuleShown());
    EXPECT_FALSE(controller.isDismissing());
    // Real time, not the fake clock: a paste that was still queued when the session was cancelled
    // gets 50 ms to show up before the list is checked.
    test::spin(std::chrono::milliseconds(50));
    EXPECT_TRUE(session.pastes.isEmpty());
}

TEST_F(VoicePanelControllerTest, HidingAnExpandedCapsuleWaitsCollapsesThenDropsAndFades) {
    controller.toggleVoiceInput();
    run(0.25);
    ASSERT_TRUE(test::waitUntil([&] { return session.model.phase.get() == Phase::recording; }));
    run(0.5);
    // Stands for the pointer resting on the capsule, which grows it from compact to the expanded
    // 300 by 186.
    controller.panelView()->setHovered(true);
    run(0.5);
    ASSERT_EQ(controller.currentPresentation(), VoiceInputPanelPresentation::expanded);
    const QRectF expanded = frame();
    ASSERT_EQ(expanded.size(), QSizeF(300, 186));

    controller.hidePanel(false);
    // 0.05 s lies inside the initial pause of 0.06 s. The next step brings the total to 0.25 s,
    // when the collapse is well under way, and the last one to 0.65 s, when the capsule is gone.
    env.advance(0.05);
    EXPECT_EQ(frame(), expanded) << "nothing moves for 0.06 s";
    run(0.2);
    EXPECT_LT(frame().width(), 100);
    EXPECT_TRUE(capsuleShown());
    run(0.4);
    EXPECT_FALSE(capsuleShown());
    // The geometry can still be read after the window is hidden, so this is the frame in which the
    // hide ended.
    const QRectF last = frame();
    EXPECT_EQ(last.size(), QSizeF(36, 36));
    EXPECT_DOUBLE_EQ(last.center().x(), expanded.center().x());
    // With y up, 8 less means 8 points lower. The hide thus ends as far below the resting line as
    // a new capsule's rise begins.
    EXPECT_DOUBLE_EQ(last.y(), expanded.y() - 8);
}

TEST_F(VoicePanelControllerTest, ErrorsOfferTheirActionInTheResultPanel) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString actionTitle;
    } cases[] = {
        {"permission denied", std::make_exception_ptr(VoiceInputRecordingError::permissionDenied()),
         "Open Privacy Settings"},
        {"no input signal", std::make_exception_ptr(VoiceInputRecordingError::noInputSignal()),
         "Choose Microphone"},
        {"not recording, nothing to retry",
         std::make_exception_ptr(VoiceInputRecordingError::notRecording()),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The signal is emitted without a session, so only the path from a reported error to the
        // result panel is under test. Each row replaces the preview left by the row before.
        Q_EMIT session.model.requestError(c.error);
        ASSERT_TRUE(results.previewState());
        EXPECT_EQ(results.previewState()->kind, ResultPreviewState::Kind::error);
        EXPECT_EQ(results.previewState()->text, VoiceInputSessionModel::errorMessage(c.error));
        PanelPaintedButton* button = results.view()->actionButton();
        // An error without an action has no button at all, so a missing button is turned into an
        // empty title to compare with the row's.
        EXPECT_EQ(button ? button->text() : QString(), c.actionTitle);
    }
    // The last row left an error without a button. Permission denied is raised again so that there
    // is a button to click.
    Q_EMIT session.model.requestError(std::make_exception_ptr(VoiceInputRecordingError::permissionDenied()));
    results.view()->actionButton()->click();
    EXPECT_FALSE(results.panel()->isVisible());
    // The click hides the panel at once, but the microphone request follows later, so it is waited
    // for. Opening the main window below needs no wait.
    EXPECT_TRUE(test::waitUntil([&] { return microphoneRequests == 1; }));

    Q_EMIT session.model.requestError(
        std::make_exception_ptr(VoiceInputRecordingError::microphoneUnavailable()));
    results.view()->actionButton()->click();
    EXPECT_EQ(mainWindowOpened, 1);
}

TEST_F(VoicePanelControllerTest, AStreamThatLostItsLaterPartClosesTheCapsuleAndOffersTheRestAndTheWhole) {
    // The first piece of text still reaches the target, while adding to it fails. That leaves
    // \"Hello \" pasted and \"world\" undelivered, the split checked below.
    session.appendFailure = std::make_exception_ptr(
        ClipboardTransactionError(ClipboardTransactionErrorCode::pasteEventUnavailable));
    startRecording();
    session.speak(2.0);
    controller.toggleVoiceInput();
    EXPECT_TRUE(test::waitUntil([&] {
        env.advance(1.0 / 60.0);
        return !capsuleShown() && results.panel() && results.panel()->isVisible();
    }));
    // The failed piece must not be listed as pasted, nor the whole text pasted again after the
    // failure, which would double the beginning in the target.
    EXPECT_EQ(session.pastes, QStringList{QStringLiteral("Hello ")});
    ASSERT_TRUE(results.previewState());
    EXPECT_EQ(results.previewState()->kind, ResultPreviewState::Kind::result);
    // What the target lacks, after the start it holds; the whole text as the second choice.
    EXPECT_EQ(results.previewState()->text, QStringLiteral("world"));
    EXPECT_EQ(results.previewState()->wholeText, QStringLiteral("Hello world"));
    EXPECT_FALSE(results.hasStreamingPreview());
    EXPECT_EQ(session.model.phase.get(), Phase::idle);
    // The first copy leaves the result in place, otherwise the second would have nothing to take.
    // The panel is still expected on screen at the end.
    results.copyResult();
    results.copyWholeResult();
    EXPECT_EQ(copied, (QStringList{QStringLiteral("world"), QStringLiteral("Hello world")}));
    // The result stays up after the capsule's hide has ended.
    run(0.5);
    EXPECT_TRUE(results.panel()->isVisible());
}

TEST_F(VoicePanelControllerTest, FirstStreamedTextHidesTheCapsuleButTheSessionGoesOn) {
    controller.toggleVoiceInput();
    run(0.25);
    ASSERT_TRUE(test::waitUntil([&] { return session.model.phase.get() == Phase::recording; }));
    // Emitting the signal by hand brings the first streamed text without any speech, so the
    // session itself stays in recording and its phase shows whether the hide touched it.
    Q_EMIT session.model.streamingPreview("Hello");
    EXPECT_TRUE(controller.isDismissing());
    EXPECT_TRUE(results.hasStreamingPreview());
    // Escape is given back as soon as the hide begins, although the session continues. From then
    // on it is ended by closing the preview, as done at the end of this test.
    EXPECT_FALSE(escapeHandler);
    run(0.6);
    EXPECT_FALSE(capsuleShown());
    // This hide differs from the one after a cancel: when it ends, the session must still be alive
    // to deliver the rest of the text.
    EXPECT_EQ(session.model.phase.get(), Phase::recording) << "the session is not reset";
    Q_EMIT session.model.streamingPreview("Hello world");
    EXPECT_EQ(results.previewState()->text, "Hello world");
    // Closing the preview cancels the session.
    results.hide();
    EXPECT_TRUE(test::waitUntil([&] { return session.model.phase.get() == Phase::idle; }));
}

// Grabbed while it still grows on hover: the capsule stays where it is dropped and finishes
// growing there, instead of the running resize putting it back where it was grabbed.
TEST_F(VoicePanelControllerTest, ACapsuleDraggedWhileItGrowsFinishesGrowingWhereItWasDropped) {
    startRecording();
    controller.panelView()->setHovered(true);
    run(0.05);
    const QRectF growing = frame();
    // Guards the premise: if the capsule had reached its full size within 0.05 s, the drag would
    // no longer interrupt a resize and the test would prove nothing.
    ASSERT_NE(growing.size(), QSizeF(300, 186)) << "the resize is over already";
    // No frame of the clock passes during the drag, so the growth is suspended at the size it was
    // grabbed and continues in the run below.
    drag({60, -30});
    run(1.0);
    const QRectF settled = frame();
    EXPECT_EQ(settled.size(), QSizeF(300, 186));
    // y up: the bottom edge rose by 30; the centre line moved right by 60.
    EXPECT_NEAR(settled.center().x(), growing.center().x() + 60, 1);
    EXPECT_NEAR(settled.y(), growing.y() + 30, 1);
    EXPECT_EQ(controller.layoutAnchor(), pixelAligned({settled.center().x(), settled.y()}, 1.0));
}

TEST_F(VoicePanelControllerTest, ADroppedCapsuleGrowsAroundWhereItWasDroppedUntilTheNextSession) {
    startRecording();
    const QRectF before = frame();
    drag({-150, -120});
    const QRectF dropped = frame();
    ASSERT_EQ(dropped, before.translated(-150, 120)) << "y up: dragging up raises the bottom edge";
    // The anchor is the dropped frame's bottom centre, on whole pixels.
    const VoiceInputPanelAnchor expected = pixelAligned({dropped.center().x(), dropped.y()}, 1.0);
    ASSERT_EQ(controller.layoutAnchor(), expected);
    // The panel holds the anchor as well, and both copies must agree after a drop just as both are
    // empty during the drag.
    EXPECT_EQ(controller.panel()->voiceInputPanelAnchor(), expected);

    // Expanding and collapsing again keep the bottom edge and the centre line of the drop.
    controller.panelView()->setHovered(true);
    run(0.5);
    ASSERT_EQ(frame().size(), QSizeF(300, 186));
    EXPECT_DOUBLE_EQ(frame().center().x(), expected.centerX);
    EXPECT_DOUBLE_EQ(frame().y(), expected.bottomY);
    // There is room on both sides here, so the expanded frame is centred on the anchor and its
    // content needs no shift. The drop near the edge further down is the opposite case.
    EXPECT_DOUBLE_EQ(controller.panelView()->contentHost().contentOffset(), 0);
    controller.panelView()->setHovered(false);
    run(0.5);
    EXPECT_EQ(frame(), dropped);

    // Dropped near the left edge: the expanded capsule is pushed back onto the screen, and its
    // content shifts so that it stays centred on the drop.
    const QRectF visible = *screens::primaryVisibleFrame();
    // Moves the left edge to 4 pixels inside the visible area: the way back to the edge, plus 4.
    drag({-qRound(dropped.x() - visible.x()) + 4, 0});
    const VoiceInputPanelAnchor edge = *controller.layoutAnchor();
    // The compact capsule is 96 wide, so its centre lies 48 to the right of its left edge, at 52
    // from the screen's edge.
    ASSERT_NEAR(edge.centerX, visible.x() + 4 + 48, 0.5);
    controller.panelView()->setHovered(true);
    run(0.5);
    ASSERT_EQ(frame().size(), QSizeF(300, 186));
    EXPECT_GE(frame().x(), visible.x());
    EXPECT_DOUBLE_EQ(frame().y(), edge.bottomY);
    // The content shifts by the distance between anchor and frame centre. Centred on 52, a frame
    // 300 wide would begin at -98; pushed back to start at 0 or later, its centre is at 150 or
    // more, and the shift is -98 or beyond.
    EXPECT_DOUBLE_EQ(controller.panelView()->contentHost().contentOffset(),
                     edge.centerX - frame().center().x());
    EXPECT_LT(controller.panelView()->contentHost().contentOffset(), -50);
    controller.panelView()->setHovered(false);
    run(0.5);

    // A new session after the capsule has gone puts it back at the bottom centre.
    controller.dismissPanel();
    // The hide has to finish first. Only then does the next session forget the dropped place; one
    // that starts during the hide keeps it.
    run(0.6);
    ASSERT_FALSE(capsuleShown());
    controller.toggleVoiceInput();
    EXPECT_EQ(frame(), expectedPreparingFrame().translated(0, -8));
    EXPECT_EQ(controller.layoutAnchor(),
              pixelAligned(defaultPanelAnchor({36, 36}, *screens::primaryVisibleFrame()), 1.0));
}

TEST_F(VoicePanelControllerTest, ANewSessionDuringTheHideAppearsAgainFromTheKeptAnchor) {
    startRecording();
    drag({200, -60});
    const VoiceInputPanelAnchor anchor = *controller.layoutAnchor();
    controller.dismissPanel();
    // Less than the whole hide, so the capsule is still visible and its anchor still counts when
    // the next press comes.
    run(0.15);
    ASSERT_TRUE(controller.isDismissing());
    ASSERT_TRUE(capsuleShown());

    controller.toggleVoiceInput();
    EXPECT_FALSE(controller.isDismissing());
    EXPECT_EQ(controller.layoutAnchor(), anchor) << "a show during the hide keeps the anchor";
    const QRectF target =
        anchoredPanelFrame(VoiceInputPanelPresentation::preparing, *screens::primaryVisibleFrame(), anchor);
    // The rise starts over from 8 points below the kept anchor, not from wherever the hide had
    // brought the capsule.
    EXPECT_EQ(frame(), target.translated(0, -8));
    EXPECT_DOUBLE_EQ(controller.panelView()->appearOpacity(), 0.0);
    // Two opacities are involved: the hide fades the window, the appearance fades in the content.
    // The window must be fully opaque again at once, or the new content would appear through a
    // half-faded window.
    EXPECT_DOUBLE_EQ(controller.panel()->windowOpacity(), 1.0);
    // The abandoned hide neither orders the capsule out nor resets the new session.
    run(1.0);
    EXPECT_TRUE(capsuleShown());
    EXPECT_TRUE(test::waitUntil([&] { return session.model.phase.get() == Phase::recording; }));
    EXPECT_DOUBLE_EQ(controller.panelView()->appearOpacity(), 1.0);
}

TEST_F(VoicePanelControllerTest, AProcessingShowDuringTheHideMovesAndFadesBackFromWhereItWas) {
    startRecording();
    controller.panelView()->setHovered(true);
    run(0.5);
    ASSERT_EQ(frame().size(), QSizeF(300, 186));
    const VoiceInputPanelAnchor anchor = *controller.layoutAnchor();
    controller.hidePanel(false);
    // Into the drop and fade: the capsule is collapsing and half transparent.
    run(0.3);
    ASSERT_TRUE(controller.isDismissing());
    // Frame and opacity are noted in the middle of the hide as the starting point the return has
    // to begin from.
    const QRectF interrupted = frame();
    const double interruptedAlpha = controller.panel()->windowOpacity();
    ASSERT_LT(interrupted.width(), 300);
    ASSERT_LT(interruptedAlpha, 1.0);

    controller.showPanel(VoiceInputPanelPresentation::processing);
    EXPECT_FALSE(controller.isDismissing());
    EXPECT_EQ(controller.currentPresentation(), VoiceInputPanelPresentation::processing);
    // Unlike a new session, which starts its rise afresh, a show for processing must not jump: the
    // frame is the same right after the call and changes only with the clock.
    EXPECT_EQ(frame(), interrupted) << "it moves back from where the hide left it";
    const QRectF target =
        anchoredPanelFrame(VoiceInputPanelPresentation::processing, *screens::primaryVisibleFrame(), anchor);
    env.advance(0.06);
    EXPECT_NE(frame(), interrupted);
    EXPECT_GT(controller.panel()->windowOpacity(), interruptedAlpha);
    run(0.2);
    // The return ends on the processing frame around the anchor the capsule had before the hide,
    // so the interrupted drop leaves no offset behind.
    EXPECT_EQ(frame(), target);
    EXPECT_DOUBLE_EQ(controller.panel()->windowOpacity(), 1.0);
    run(1.0);
    EXPECT_TRUE(capsuleShown()) << "the abandoned hide does not order it out";
    EXPECT_EQ(frame(), target);
}

TEST_F(VoicePanelControllerTest, TheExpandedCapsuleDrawsTheResetTooltipAndOffersMoreLanguages) {
    startRecording();
    VoiceInputPanelView& view = *controller.panelView();
    view.setHovered(true);
    run(0.5);
    ASSERT_EQ(controller.currentPresentation(), VoiceInputPanelPresentation::expanded);
    PanelResetDefaultsButton& reset = view.resetButton();
    PanelTooltipBubble& tooltip = view.resetTooltip();
    const QPoint pointer = reset.mapToGlobal(reset.rect().center());
    QCursor::setPos(pointer);
    // The position of the bubble is measured against the pointer below, so the test stops here if
    // the platform did not move the cursor.
    ASSERT_EQ(QCursor::pos(), pointer);

    QEnterEvent enter(reset.rect().center(), reset.rect().center(), pointer);
    QApplication::sendEvent(&reset, &enter);
    // 0.45 s and then 0.1 s fall on either side of the half second. The bubble runs on the fake
    // clock, unlike the Qt tooltips of the next test.
    env.advance(0.45);
    EXPECT_FALSE(tooltip.isVisible()) << "the tooltip waits half a second";
    env.advance(0.1);
    ASSERT_TRUE(tooltip.isVisible());
    EXPECT_EQ(tooltip.text(), QStringLiteral("Reset to Defaults"));
    const QRect bubble = tooltip.geometry();
    EXPECT_TRUE(view.rect().contains(bubble)) << "inside the capsule";
    // Just above the pointer, at most at the button's trailing edge.
    const QPoint pointerInView = view.mapFromGlobal(pointer);
    // These are widget coordinates with y down: the bubble's lower edge may be level with the
    // pointer or at most 8 pixels above it.
    EXPECT_LE(bubble.bottom(), pointerInView.y());
    EXPECT_GE(bubble.bottom(), pointerInView.y() - 8);
    EXPECT_LE(bubble.right(), reset.mapTo(&view, QPoint(reset.width(), 0)).x());
    EXPECT_TRUE(view.grab().save(QDir(QCoreApplication::applicationDirPath())
                                     .filePath(QStringLiteral("voicepanels-capsule-reset-tooltip.png"))));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&reset, &leave);
    EXPECT_FALSE(tooltip.isVisible());

    // A tooltip still up when the capsule collapses goes with the expansion.
    QApplication::sendEvent(&reset, &enter);
    env.advance(0.55);
    ASSERT_TRUE(tooltip.isVisible());
    // No clock step follows, so the bubble must vanish as the collapse begins and not when it
    // ends.
    view.setHovered(false);
    EXPECT_FALSE(tooltip.isVisible());

    // "More languages" asks for the favourite languages once, on the next turn.
    Q_EMIT view.picker().moreLanguagesRequested();
    // Nothing may happen inside the signal itself. The extra 20 ms after the first call would
    // reveal a second one.
    EXPECT_EQ(favoritesRevealed, 0);
    EXPECT_TRUE(test::waitUntil([&] { return favoritesRevealed == 1; }));
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(favoritesRevealed, 1);
}

TEST_F(VoicePanelControllerTest, TooltipsShowOverThePanelsThoughTheyAreNeverTheActiveWindow) {
    startRecording();
    // Brings up the result panel while the capsule is recording, so that both windows are on
    // screen for the table below.
    Q_EMIT session.model.retainUnconsumedResult(QStringLiteral("Kept for copying"));
    ASSERT_TRUE(results.panel()->isVisible());
    VoiceInputControlBar& bar = controller.panelView()->controlBar();
    VoiceResultPreviewView& card = results.view()->card();
    struct Case {
        const char* name;
        QWidget* window;
        QWidget* widget;
        QPoint at;
        QString tooltip;
    };
    const std::vector<Case> cases = {
        {"the capsule's stop button", controller.panel(), &bar, bar.thumbCircleRect().center().toPoint(),
         QStringLiteral("Stop recording")},
        {"the result panel's close button", results.panel(), &card.closeButton(),
         card.closeButton().rect().center(), QStringLiteral("Close")},
        {"the result panel's copy button", results.panel(), &card.copyButton(),
         card.copyButton().rect().center(), QStringLiteral("Copy")},
    };
    // The user's editor is the active window (off-screen, the last window shown would be).
    QWidget editor;
    editor.setGeometry(0, 0, 200, 100);
    editor.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QToolTip::hideText();
        // Qt can keep the label up for a moment after hideText, and a leftover one would pass for
        // the tooltip of the next control.
        ASSERT_TRUE(test::waitUntil([] { return !QToolTip::isVisible(); }));
        editor.activateWindow();
        // The panel under test has to be inactive before the pointer arrives; otherwise the
        // tooltip could appear for the ordinary reason and the case would show nothing.
        ASSERT_TRUE(test::waitUntil([&] { return editor.isActiveWindow(); }));
        ASSERT_FALSE(c.window->isActiveWindow());
        // The pointer comes to rest on the control, as the window system reports it.
        QWindow* window = c.window->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPoint inWindow = c.widget->mapTo(c.window, c.at);
        // Two moves, the first 3 pixels to the left, so that the pointer really travels onto the
        // resting point even if it was there before.
        QTest::mouseMove(window, inWindow - QPoint(3, 0));
        QTest::mouseMove(window, inWindow);
        // Qt's tooltip delay runs in real time, so advancing the fake clock would not help here,
        // and the wait is given up to 5 s.
        EXPECT_TRUE(test::waitUntil([] { return QToolTip::isVisible(); }, std::chrono::seconds(5)))
            << "no tooltip over an inactive window";
        EXPECT_EQ(QToolTip::text(), c.tooltip);
        EXPECT_FALSE(c.window->isActiveWindow());
        // The window with its tooltip, where each stands on the screen.
        QWidget* tip = nullptr;
        // Qt offers no access to its tooltip window, so it is looked up among the top-level
        // widgets by the name of its internal class.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel") && top->isVisible()) {
                tip = top;
            }
        }
        ASSERT_NE(tip, nullptr);
        // Covers the window and its tooltip with a margin of 8 pixels. Subtracting its top left
        // corner turns screen positions into positions in the picture.
        const QRect area = c.window->geometry().united(tip->geometry()).adjusted(-8, -8, 8, 8);
        QImage shot(area.size(), QImage::Format_ARGB32);
        shot.fill(QColor(90, 110, 140));
        QPainter painter(&shot);
        painter.drawPixmap(c.window->geometry().topLeft() - area.topLeft(), c.window->grab());
        painter.drawPixmap(tip->geometry().topLeft() - area.topLeft(), tip->grab());
        painter.end();
        // Each run of characters other than a to z becomes one hyphen, so \"the capsule's stop
        // button\" is saved as voicepanels-tooltip-the-capsule-s-stop-button.png.
        EXPECT_TRUE(shot.save(
            QDir(QCoreApplication::applicationDirPath())
                .filePath(QStringLiteral("voicepanels-tooltip-%1.png")
                              .arg(QString::fromLatin1(c.name).replace(
                                  QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-"))))));
    }
    QToolTip::hideText();
}

TEST_F(VoicePanelControllerTest, TheCapsuleIsDraggedByWhatLiesBehindItsControls) {
    startRecording();
    // Compact: on the level meter, left of the stop button.
    const QRectF compact = frame();
    // The stop button's centre is 78 pixels from the left of the compact capsule, so a press at 18
    // is clear of it. Moving 40 up the screen adds 40 to the frame's y.
    dragWindowAt({18, 18}, {-120, -40});
    EXPECT_EQ(frame(), compact.translated(-120, 40));
    EXPECT_EQ(controller.layoutAnchor(), pixelAligned({frame().center().x(), frame().y()}, 1.0));
    EXPECT_EQ(session.model.phase.get(), Phase::recording) << "the press did not stop the recording";

    // Expanded: the bare strip above the sliders.
    controller.panelView()->setHovered(true);
    run(0.5);
    ASSERT_EQ(frame().size(), QSizeF(300, 186));
    const QRectF expanded = frame();
    dragWindowAt({150, 4}, {60, -30});
    EXPECT_EQ(frame(), expanded.translated(60, 30));
    const auto anchor = controller.layoutAnchor();
    EXPECT_EQ(anchor, pixelAligned({frame().center().x(), frame().y()}, 1.0));

    // The stop button keeps its click: it stops, and nothing moves.
    const QPoint stop((300 - 96) / 2 + 78, 186 - 18);
    QTest::mouseClick(controller.panel()->windowHandle(), Qt::LeftButton, {}, stop);
    EXPECT_EQ(session.model.phase.get(), Phase::processing);
    // A press taken for a drag would have released the anchor, so an unchanged one shows that the
    // button received the click.
    EXPECT_EQ(controller.layoutAnchor(), anchor);
}

TEST_F(VoicePanelControllerTest, TheShellTakesTheResultPanelAwayAndAnOpenPreviewEndsItsSession) {
    // An unapplied result: it just goes.
    Q_EMIT session.model.retainUnconsumedResult("Kept for copying");
    ASSERT_TRUE(results.panel()->isVisible());
    // No session is running, so taking the result away has nothing to cancel; the preview state is
    // dropped along with the window.
    controller.hideResultPanel();
    EXPECT_FALSE(results.panel()->isVisible());
    EXPECT_FALSE(results.previewState());

    // A preview still streaming: its session is cancelled with it.
    startRecording();
    Q_EMIT session.model.streamingPreview("Half a sen");
    ASSERT_TRUE(results.hasStreamingPreview());
    // The same call as before, but an open preview belongs to a running session. Hiding it without
    // cancelling would leave that session recording with neither capsule nor preview on screen.
    controller.hideResultPanel();
    EXPECT_FALSE(results.panel()->isVisible());
    EXPECT_FALSE(results.hasStreamingPreview());
    EXPECT_TRUE(test::waitUntil([&] { return session.model.phase.get() == Phase::idle; }));
    // Nothing shown: nothing happens.
    controller.hideResultPanel();
    EXPECT_FALSE(results.panel()->isVisible());
}
