// The capsule's hover tracking (entry, the 0.12 s grace, the 10-point margin while expanded)
// and the anchored content (shifted onto the anchor at once when the window moves).
#include "voicepanels/AnchoredPanelContentHost.h"
#include "voicepanels/VoiceInputHoverTracker.h"
#include "voicepanels/VoiceInputPanel.h"
#include "voicepanels/VoicePanelScreens.h"

#include "VoicePanelTestSupport.h"

#include <QApplication>
#include <QEvent>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

class HoverTest : public testing::Test {
protected:
    void SetUp() override {
        window.setGeometry(200, 300, 96, 36);
        window.show();
    }
    void enter() {
        QEvent event(QEvent::Enter);
        QApplication::sendEvent(&window, &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&window, &event);
    }

    test::VoicePanelEnvironment env;
    QWidget window;
    QPointF pointer{-100, -100};
    std::vector<bool> reports;
    VoiceInputHoverTracker tracker{window, env.look.ticker(), [this] { return pointer; },
                                   [this](bool present) { reports.push_back(present); }};
};

} // namespace

TEST_F(HoverTest, LeavingIsReportedAfterTheGraceUnlessThePointerCameBack) {
    env.advance(0);
    reports.clear();
    pointer = {210, 310};
    enter();
    EXPECT_EQ(reports, std::vector<bool>{true});
    pointer = {150, 310};
    leave();
    env.advance(0.1);
    EXPECT_EQ(reports, std::vector<bool>{true});
    env.advance(0.03);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));

    // Out and back within the grace: nothing.
    pointer = {210, 310};
    enter();
    leave();
    pointer = {210, 310};
    env.advance(0.13);
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true}));
}

TEST_F(HoverTest, AnExpandedCapsuleKeepsThePointerWithinTenPoints) {
    pointer = {210, 310};
    enter();
    tracker.setExpanded(true);
    env.advance(0);
    // 5 points right of the window.
    pointer = {301, 310};
    leave();
    for (int i = 0; i < 5; ++i) {
        env.advance(0.121);
    }
    EXPECT_EQ(reports, std::vector<bool>{true});
    pointer = {312, 310};
    env.advance(0.121);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

TEST_F(HoverTest, PresenceInTheMarginStillEndsWhenThePointerGoesOnAway) {
    pointer = {210, 310};
    enter();
    // Left before the capsule expanded: the refresh of the expansion finds the pointer in the
    // margin; leaving further must still end the hover.
    pointer = {301, 310};
    leave();
    tracker.setExpanded(true);
    env.advance(0);
    pointer = {400, 310};
    env.advance(0.121);
    env.advance(0.121);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

TEST_F(HoverTest, ExpandingWithThePointerJustOutsideReportsPresence) {
    env.advance(0);
    env.advance(0.2);
    reports.clear();
    pointer = {197, 310};
    tracker.setExpanded(true);
    env.advance(0);
    EXPECT_EQ(reports, std::vector<bool>{true});
}

// A drag moves the window after the pointer: the pointer far ahead of where the window has got
// to is still on the capsule until the drag ends, then the looks go on as before.
TEST_F(HoverTest, ADragInProgressKeepsThePointerOnTheCapsule) {
    pointer = {210, 310};
    enter();
    tracker.setExpanded(true);
    env.advance(0);
    tracker.setHeld(true);
    pointer = {10, 60};
    leave();
    for (int i = 0; i < 5; ++i) {
        env.advance(0.121);
    }
    EXPECT_EQ(reports, std::vector<bool>{true});

    // Dropped with the window still behind the pointer: the next look finds it gone.
    tracker.setHeld(false);
    env.advance(0);
    env.advance(0.121);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    // A hold reports nothing itself.
    tracker.setHeld(true);
    env.advance(0);
    env.advance(0.121);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

TEST_F(HoverTest, TheFirstExitCheckReportsFalseWithNothingReportedBefore) {
    pointer = {500, 500};
    leave();
    // The refresh of the first show finds the pointer outside too and starts the grace anew.
    env.advance(0.13);
    env.advance(0.13);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), false);
}

TEST(AnchoredContent, ContentStaysOnTheAnchorAtTheScreenEdge) {
    VoiceInputPanel window(false);
    auto* content = new QWidget;
    auto* host = new AnchoredPanelContentHost(content);
    window.setContent(host);
    window.show();
    voicePanelScreens::setFrame(window, QRectF(100, 40, 96, 36));
    EXPECT_EQ(host->contentOffset(), 0) << "no anchor yet";
    window.setVoiceInputPanelAnchor(VoiceInputPanelAnchor{168, 40});
    EXPECT_DOUBLE_EQ(host->contentOffset(), 20);
    EXPECT_EQ(content->x(), 20);
    // The window moves: the shift follows at once.
    voicePanelScreens::setFrame(window, QRectF(110, 40, 96, 36));
    EXPECT_DOUBLE_EQ(host->contentOffset(), 10);
    window.setVoiceInputPanelAnchor(std::nullopt);
    EXPECT_EQ(content->x(), 0);
}
