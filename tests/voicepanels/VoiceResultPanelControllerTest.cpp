// The voice result panel: streaming, unapplied results, errors and their action button, copy
// with its 2-second mark, hide versus dismiss, and where the panel stands.
#include "panel/ui/PanelButtons.h"
#include "voicepanels/VoiceInputResultPanelController.h"
#include "voicepanels/VoicePanelScreens.h"
#include "voicepanels/VoiceResultPreviewView.h"

#include "VoicePanelTestSupport.h"

#include <QApplication>
#include <QStringList>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

class VoiceResultPanelControllerTest : public testing::Test {
protected:
    test::VoicePanelEnvironment env;
    test::RecordingWindowSupport support;
    QStringList copied;
    VoiceInputResultPanelController panel{env.look, support, [this](const QString& text) { copied << text; }};
    const QRectF visible{0, 25, 1440, 875};

    bool isShown() const { return panel.panel() && panel.panel()->isVisible(); }
    QRectF frame() const { return voicePanelScreens::frameOf(*panel.panel()); }
};

} // namespace

TEST_F(VoiceResultPanelControllerTest, StreamingOpensOnceAndBecomesTheResultInPlace) {
    int closes = 0;
    panel.showStreamingText("Hel", VoiceInputPanelAnchor{720, 43}, visible, [&] { ++closes; });
    ASSERT_TRUE(isShown());
    const QRectF first = frame();
    EXPECT_EQ(first, QRectF(570, 43, 300, 180));
    // Later texts only replace the text, even when they name another place.
    panel.showStreamingText("Hello", VoiceInputPanelAnchor{100, 300}, visible, [&] { closes += 100; });
    panel.showStreamingText("Hello world", std::nullopt, std::nullopt, {});
    EXPECT_EQ(frame(), first);
    EXPECT_EQ(panel.previewState()->text, "Hello world");
    EXPECT_TRUE(panel.hasStreamingPreview());

    panel.showUnappliedResult("Hello world.", VoiceInputPanelAnchor{100, 300}, visible);
    EXPECT_EQ(frame(), first);
    EXPECT_FALSE(panel.hasStreamingPreview());
    EXPECT_EQ(*panel.previewState(),
              (ResultPreviewState{"Hello world.", ResultPreviewState::Kind::result, false}));
    panel.hide();
    EXPECT_EQ(closes, 0);
}

TEST_F(VoiceResultPanelControllerTest, HideRunsTheStreamingCloseActionAfterClosingDismissDoesNot) {
    struct Case {
        const char* name;
        bool hide;
        int expectedCloses;
    } cases[] = {{"hide", true, 1}, {"dismiss", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int closes = 0;
        bool shownWhenClosed = true;
        panel.showStreamingText("partial", std::nullopt, visible, [&] {
            ++closes;
            shownWhenClosed = isShown();
        });
        c.hide ? panel.hide() : panel.dismiss();
        EXPECT_EQ(closes, c.expectedCloses);
        if (c.hide) {
            EXPECT_FALSE(shownWhenClosed);
        }
        EXPECT_FALSE(isShown());
        EXPECT_FALSE(panel.previewState());
        EXPECT_FALSE(panel.hasStreamingPreview());
    }
}

TEST_F(VoiceResultPanelControllerTest, CopyKeepsItsMarkUntilTwoSecondsAfterTheLastCopy) {
    panel.showUnappliedResult("  Dear team,\n", std::nullopt, visible);
    panel.copyResult();
    EXPECT_EQ(copied, QStringList{"  Dear team,\n"});
    EXPECT_TRUE(panel.previewState()->isCopied);
    env.advance(1.5);
    panel.copyResult();
    env.advance(1.0);
    EXPECT_TRUE(panel.previewState()->isCopied) << "2.5 s after the first copy, 1 s after the second";
    env.advance(1.01);
    EXPECT_FALSE(panel.previewState()->isCopied);
    EXPECT_EQ(panel.previewState()->text, "  Dear team,\n");
    EXPECT_EQ(copied.size(), 2);
}

TEST_F(VoiceResultPanelControllerTest, BlankTextsAreNeitherShownNorCopied) {
    panel.copyResult();
    panel.showUnappliedResult(" \n\t ", std::nullopt, visible);
    EXPECT_FALSE(isShown());
    panel.copyResult();
    panel.showError("Something failed", std::nullopt, std::nullopt, visible);
    panel.showUnappliedResult("\n", std::nullopt, visible);
    EXPECT_EQ(panel.previewState()->kind, ResultPreviewState::Kind::error);
    ASSERT_TRUE(panel.view());
    // An error offers no copy button.
    EXPECT_FALSE(panel.view()->card().copyButton().isVisibleTo(panel.view()));
    EXPECT_TRUE(copied.isEmpty());
}

TEST_F(VoiceResultPanelControllerTest, TheActionButtonNeverOutlivesItsAction) {
    int retries = 0;
    panel.showError("Voice failed", VoiceResultErrorAction{"Retry", [&] { ++retries; }}, std::nullopt,
                    visible);
    ASSERT_TRUE(panel.view()->actionButton());
    panel.view()->actionButton()->click();
    EXPECT_EQ(retries, 1);
    // A blank result takes the action away: its button must go with it.
    panel.showUnappliedResult("   ", std::nullopt, visible);
    EXPECT_FALSE(panel.errorAction());
    EXPECT_EQ(panel.view()->actionButton(), nullptr);

    // A new error with another action gets a new button that runs the new action only.
    int opened = 0;
    panel.showError("Voice failed", VoiceResultErrorAction{"Retry", [&] { ++retries; }}, std::nullopt,
                    visible);
    panel.showError("No microphone", VoiceResultErrorAction{"Choose", [&] { ++opened; }}, std::nullopt,
                    visible);
    ASSERT_TRUE(panel.view()->actionButton());
    EXPECT_EQ(panel.view()->actionButton()->text(), "Choose");
    panel.view()->actionButton()->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(retries, 1);
}

TEST_F(VoiceResultPanelControllerTest, AnErrorReplacesAStreamingPreviewWithoutItsCloseAction) {
    int closes = 0;
    panel.showStreamingText("partial", std::nullopt, visible, [&] { ++closes; });
    panel.showError("The connection was lost.", std::nullopt, std::nullopt, visible);
    EXPECT_FALSE(panel.hasStreamingPreview());
    EXPECT_EQ(panel.view()->card().title(), "Voice input failed");
    panel.hide();
    EXPECT_EQ(closes, 0);
}

TEST_F(VoiceResultPanelControllerTest, PlacementAtTheAnchorAndWithoutOne) {
    struct Case {
        const char* name;
        std::optional<VoiceInputPanelAnchor> anchor;
        std::optional<QRectF> visible;
        QRectF expected;
    } cases[] = {
        {"anchor 20 points from the right edge",
         VoiceInputPanelAnchor{1420, 43},
         visible,
         {1140, 43, 300, 180}},
        {"default place", std::nullopt, visible, {570, 43, 300, 180}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel.showError("x", std::nullopt, c.anchor, c.visible);
        EXPECT_EQ(frame(), c.expected);
    }
}

TEST_F(VoiceResultPanelControllerTest, EscapeAndTheCloseButtonHideThePanel) {
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way);
        int closes = 0;
        panel.showStreamingText("partial", std::nullopt, visible, [&] { ++closes; });
        if (way == 0) {
            Q_EMIT panel.panel()->cancelRequested();
        } else {
            panel.view()->card().closeButton().click();
        }
        EXPECT_FALSE(isShown());
        EXPECT_EQ(closes, 1);
    }
}
