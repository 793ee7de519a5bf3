// The capsule on a desktop of two screens side by side (the offscreen platform with the screens
// of two-screens.json; the left one is the primary): a new capsule opens on the screen of the
// window with the keyboard focus, else on the pointer's, and one that shows stays on its screen
// while it changes size.
#include "voicepanels/VoiceInputPanelController.h"
#include "voicepanels/VoiceInputResultPanelController.h"
#include "voicepanels/VoicePanelScreens.h"

#include "../voice/VoiceInputSessionFixture.h"
#include "VoicePanelTestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

using Phase = VoiceInputSessionModel::Phase;
namespace screens = voicePanelScreens;

const QRect leftScreen(0, 0, 1280, 800);
const QRect rightScreen(1280, 0, 1280, 800);

class VoiceCapsuleScreensTest : public testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::screens().size() != 2) {
            GTEST_SKIP() << "needs the two offscreen screens of two-screens.json";
        }
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), leftScreen);
    }

    test::VoiceInputSessionFixture session;
    test::VoicePanelEnvironment env;
    test::RecordingWindowSupport support;
    VoiceInputResultPanelController results{env.look, support, [](const QString&) {}};
    std::optional<QRect> focusedWindow;
    QPointF pointer;
    VoiceInputPanelController controller{VoiceInputPanelController::Dependencies{
                                             .look = env.look,
                                             .windowSupport = support,
                                             .resultPanel = results,
                                             .settings = session.ai.settings,
                                             .setSessionEscapeHandler = [](std::function<void()>) {},
                                             .isSignedIn = [] { return true; },
                                             .isPracticeSession = [] { return false; },
                                             .mainWindowPresenter = [] {},
                                             .hideRewritePanel = [] {},
                                             .requestMicrophoneAccess = [] {},
                                             .isRetryable = [](const QUuid&) { return false; },
                                             .pointerPosition = [this] { return pointer; },
                                             .revealFavoriteLanguages = {},
                                             .focusedWindowFrame = [this] { return focusedWindow; },
                                         },
                                         session.model};

    void run(double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 60.0) {
            env.advance(1.0 / 60.0);
        }
    }
    // The capsule's window in the toolkit's global coordinates.
    QRect capsule() const { return controller.panel()->geometry(); }
    // Where a new capsule stands on `screen`: its default anchor there (bottom centre).
    static VoiceInputPanelAnchor newCapsuleAnchorOn(const QRect& screen) {
        const QRectF visible = screens::screenSpace().rectFromGlobal(QRectF(screen));
        return pixelAligned(defaultPanelAnchor({36, 36}, visible), 1.0);
    }
};

} // namespace

TEST_F(VoiceCapsuleScreensTest, ANewCapsuleOpensOnTheScreenTheUserWorksOn) {
    struct Case {
        const char* name;
        std::optional<QRect> focusedWindow;
        QPointF pointer;
        QRect screen;
    };
    const Case cases[] = {
        {"focused window on the right, pointer on the left",
         QRect(1400, 100, 600, 400),
         {100, 100},
         rightScreen},
        {"focused window on the left, pointer on the right",
         QRect(100, 100, 600, 400),
         {1500, 300},
         leftScreen},
        {"a window across both, most of it on the right",
         QRect(1000, 100, 900, 400),
         {100, 100},
         rightScreen},
        {"no focused window, pointer on the right", std::nullopt, {2000, 700}, rightScreen},
        {"a focused window off every screen, pointer on the right",
         QRect(5000, 5000, 10, 10),
         {2000, 700},
         rightScreen},
        {"nothing known", std::nullopt, {-500, -500}, leftScreen},
    };
    controller.preparePanelIfNeeded();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focusedWindow = c.focusedWindow;
        pointer = c.pointer;
        controller.toggleVoiceInput();
        ASSERT_TRUE(controller.panel()->isVisible());
        run(0.6);
        EXPECT_EQ(controller.layoutAnchor(), newCapsuleAnchorOn(c.screen));
        EXPECT_TRUE(c.screen.contains(capsule())) << capsule().x() << "," << capsule().y();
        controller.dismissPanel();
        run(0.6);
        ASSERT_TRUE(test::waitUntil([&] { return session.model.phase.get() == Phase::idle; }));
    }
}

// Once it shows on the right, what comes next keeps it there: recording resizes it, and the
// hot key's next press (a new session while the last one's capsule still hides) opens it again
// on the same screen, wherever the pointer went meanwhile.
TEST_F(VoiceCapsuleScreensTest, AShowingCapsuleStaysOnItsScreen) {
    focusedWindow = QRect(1400, 100, 600, 400);
    pointer = {100, 100};
    controller.preparePanelIfNeeded();
    controller.toggleVoiceInput();
    run(0.25);
    ASSERT_TRUE(test::waitUntil([&] { return session.model.phase.get() == Phase::recording; }));
    run(0.6);
    ASSERT_EQ(controller.currentPresentation(), VoiceInputPanelPresentation::compact);
    EXPECT_TRUE(rightScreen.contains(capsule())) << capsule().x() << "," << capsule().y();

    focusedWindow.reset();
    controller.showPanel(VoiceInputPanelPresentation::expanded);
    run(0.6);
    EXPECT_TRUE(rightScreen.contains(capsule())) << capsule().x() << "," << capsule().y();

    controller.dismissPanel();
    run(0.05);
    ASSERT_TRUE(controller.isDismissing());
    controller.toggleVoiceInput();
    run(0.6);
    ASSERT_TRUE(controller.panel()->isVisible());
    EXPECT_TRUE(rightScreen.contains(capsule())) << capsule().x() << "," << capsule().y();
}
