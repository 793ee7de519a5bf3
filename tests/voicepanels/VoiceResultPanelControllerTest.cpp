// The voice result panel: streaming, unapplied results, errors and their action button, copy
// with its 2-second mark, hide versus dismiss, where the panel stands, and the text: its line
// breaks and its selection by mouse without the focus (voicepanels-result-selection.png), and a
// dictation only the start of which went in (voicepanels-result-partly-inserted.png).
#include "core/Localization.h"
#include "panel/ui/PanelButtons.h"
#include "voicepanels/VoiceInputResultPanelController.h"
#include "voicepanels/VoicePanelScreens.h"
#include "voicepanels/VoiceResultPreviewView.h"

#include "VoicePanelTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Drives the result panel through its public calls and checks what it then holds, shows and hands
// back. The show calls set the text or error, previewState() reports it, and view() and its card
// give the real widgets that the tests click, so both the controller and its buttons are covered.
// Text copied with the buttons or copyResult() arrives in `copied` through the callback given to
// the panel, while the 2 seconds of the copy mark pass by env.advance(). Each test gets a fixture
// of its own, so no text, mark or close action carries over. The panel, view and state are read
// through pointers, so a test has to show something before it looks into them.
class VoiceResultPanelControllerTest : public testing::Test {
protected:
    test::VoicePanelEnvironment env;
    test::RecordingWindowSupport support;
    QStringList copied;
    // Declared after env, support and copied: members are built in order and destroyed in reverse,
    // so what the panel and its callback refer to exists before it and outlives it.
    VoiceInputResultPanelController panel{env.look, support, [this](const QString& text) { copied << text; }};
    // The usable screen area: x from 0 to 1440, y from 25 to 900. The expected frames below follow
    // from these edges.
    const QRectF visible{0, 25, 1440, 875};

    // Tests the pointer first, so it can be asked before any panel has been made, as after a blank
    // first text.
    bool isShown() const { return panel.panel() && panel.panel()->isVisible(); }
    // Dereferences the panel unchecked: call it only after something was shown.
    QRectF frame() const { return voicePanelScreens::frameOf(*panel.panel()); }
};

} // namespace

TEST_F(VoiceResultPanelControllerTest, StreamingOpensOnceAndBecomesTheResultInPlace) {
    int closes = 0;
    panel.showStreamingText("Hel", VoiceInputPanelAnchor{720, 43}, visible, [&] { ++closes; });
    ASSERT_TRUE(isShown());
    const QRectF first = frame();
    // The anchor is the middle of the panel's top edge: 720 - 300 / 2 = 570, and the top stays at
    // 43.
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
    // Compares the whole state and not just the text, so anything left over from the streaming
    // state would fail here.
    EXPECT_EQ(*panel.previewState(),
              (ResultPreviewState{"Hello world.", ResultPreviewState::Kind::result, false}));
    panel.hide();
    // The result has taken the place of the stream, so hiding it runs no close action. The first
    // action would have given 1 and the one passed with the second text 100, so a failure tells
    // which of them ran.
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
        // Starts as true so that the check below fails if the action never runs, instead of
        // passing by default.
        bool shownWhenClosed = true;
        panel.showStreamingText("partial", std::nullopt, visible, [&] {
            ++closes;
            // Read inside the action itself: this is what proves that the panel is already hidden
            // when the action runs.
            shownWhenClosed = isShown();
        });
        c.hide ? panel.hide() : panel.dismiss();
        EXPECT_EQ(closes, c.expectedCloses);
        // After dismiss the action has not run and shownWhenClosed still has its starting value,
        // so it says nothing there.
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
    // The leading spaces and the line break at the end are kept: the text is tested for being
    // blank but is not trimmed.
    EXPECT_EQ(copied, QStringList{"  Dear team,\n"});
    EXPECT_TRUE(panel.previewState()->isCopied);
    env.advance(1.5);
    panel.copyResult();
    // Now at 2.5 s. The first copy's 2 seconds ended at 2.0 s and must not clear the mark, because
    // the second copy at 1.5 s started the wait again.
    env.advance(1.0);
    EXPECT_TRUE(panel.previewState()->isCopied) << "2.5 s after the first copy, 1 s after the second";
    // Now at 3.51 s, just past the second copy's end at 3.5 s.
    env.advance(1.01);
    EXPECT_FALSE(panel.previewState()->isCopied);
    EXPECT_EQ(panel.previewState()->text, "  Dear team,\n");
    EXPECT_EQ(copied.size(), 2);
}

TEST_F(VoiceResultPanelControllerTest, ADictationWhoseStartWentInOffersTheRestAndTheWholeText) {
    const QString text = QStringLiteral("Tell the others the train leaves at noon.");
    // 16 characters, the space after "others" included, so the rest begins with "the train" and
    // joins the inserted start without a doubled or lost space.
    const qsizetype inserted = QStringLiteral("Tell the others ").size();
    const QString rest = text.mid(inserted);
    panel.showUnappliedResult(text, VoiceInputPanelAnchor{720, 43}, visible, inserted);
    ASSERT_TRUE(isShown());
    ASSERT_TRUE(panel.previewState());
    EXPECT_EQ(panel.previewState()->text, rest);
    EXPECT_EQ(panel.previewState()->wholeText, text);
    // This reference is used again after the second result below, so the view and its card have to
    // stay the same objects from one text to the next.
    VoiceResultPreviewView& card = panel.view()->card();
    const QString voiceTable = QStringLiteral("MacVoiceInput");
    EXPECT_EQ(card.title(), LT(voiceTable, QStringLiteral("mac.voice_input.result.partial.title")));
    // Guards against both keys giving the same words, which would hide that only a part is
    // missing.
    EXPECT_NE(card.title(), L(QStringLiteral("mac.rewrite_panel.unapplied.title")));
    EXPECT_EQ(card.copyButton().accessibleName(),
              LT(voiceTable, QStringLiteral("mac.voice_input.result.copy_rest")));
    // isVisibleTo() asks whether the button itself is hidden within the view, whatever the state
    // of the window around it.
    ASSERT_TRUE(card.copyWholeButton().isVisibleTo(panel.view()));
    EXPECT_EQ(card.copyWholeButton().accessibleName(),
              LT(voiceTable, QStringLiteral("mac.voice_input.result.copy_all")));
    EXPECT_FALSE(card.copyWholeButton().geometry().intersects(card.copyButton().geometry()));
    EXPECT_TRUE(card.grab().save(QDir(QCoreApplication::applicationDirPath())
                                     .filePath(QStringLiteral("voicepanels-result-partly-inserted.png"))));

    // The rest, pasted after the start the application holds, makes the text whole once.
    card.copyButton().click();
    card.copyWholeButton().click();
    EXPECT_EQ(copied, (QStringList{rest, text}));
    // There is one mark at a time: copying the whole text moves it away from the button for the
    // rest.
    EXPECT_TRUE(panel.previewState()->isWholeCopied);
    EXPECT_FALSE(panel.previewState()->isCopied);
    env.advance(2.01);
    EXPECT_FALSE(panel.previewState()->isWholeCopied);

    // A dictation none of which went in has one copy button and the usual title.
    panel.showUnappliedResult(text, std::nullopt, visible);
    EXPECT_EQ(panel.previewState()->text, text);
    EXPECT_FALSE(panel.previewState()->wholeText);
    EXPECT_EQ(card.title(), L(QStringLiteral("mac.rewrite_panel.unapplied.title")));
    EXPECT_FALSE(card.copyWholeButton().isVisibleTo(panel.view()));
}

TEST_F(VoiceResultPanelControllerTest, BlankTextsAreNeitherShownNorCopied) {
    panel.copyResult();
    panel.showUnappliedResult(" \n\t ", std::nullopt, visible);
    EXPECT_FALSE(isShown());
    // The blank text must not have been kept as a result either, so there is still nothing to
    // copy.
    panel.copyResult();
    panel.showError("Something failed", std::nullopt, std::nullopt, visible);
    panel.showUnappliedResult("\n", std::nullopt, visible);
    // The blank result has not replaced the error that was on show.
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
    // The stored action and its button go together; a button left behind would have nothing to run
    // when clicked.
    EXPECT_FALSE(panel.errorAction());
    EXPECT_EQ(panel.view()->actionButton(), nullptr);

    // A new error with another action gets a new button that runs the new action only.
    int opened = 0;
    // Shows an action again first, so that the next error has an existing button to replace.
    panel.showError("Voice failed", VoiceResultErrorAction{"Retry", [&] { ++retries; }}, std::nullopt,
                    visible);
    panel.showError("No microphone", VoiceResultErrorAction{"Choose", [&] { ++opened; }}, std::nullopt,
                    visible);
    ASSERT_TRUE(panel.view()->actionButton());
    EXPECT_EQ(panel.view()->actionButton()->text(), "Choose");
    panel.view()->actionButton()->click();
    EXPECT_EQ(opened, 1);
    // Still 1, from the first click: the old action was not run along with the new one.
    EXPECT_EQ(retries, 1);
}

TEST_F(VoiceResultPanelControllerTest, AnErrorReplacesAStreamingPreviewWithoutItsCloseAction) {
    int closes = 0;
    panel.showStreamingText("partial", std::nullopt, visible, [&] { ++closes; });
    panel.showError("The connection was lost.", std::nullopt, std::nullopt, visible);
    EXPECT_FALSE(panel.hasStreamingPreview());
    EXPECT_EQ(panel.view()->card().title(), "Voice input failed");
    // The error has dropped the stream's close action, so even hide, which would run it for a
    // stream, leaves the count at 0.
    panel.hide();
    EXPECT_EQ(closes, 0);
}

TEST_F(VoiceResultPanelControllerTest, PlacementAtTheAnchorAndWithoutOne) {
    struct Case {
        const char* name;
        std::optional<VoiceInputPanelAnchor> anchor;
        std::optional<QRectF> visible;
        // Centred on 1420 the panel would reach from 1270 to 1570, past the edge at 1440, so it is
        // moved left to 1440 - 300 = 1140. Without an anchor it is centred in the visible area,
        // (1440 - 300) / 2 = 570, with its top 18 below the area's top at 25.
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
        // The panel stays open between the cases, so the second one also shows that a new error
        // moves it, unlike a later text of a stream.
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
            // Emits the signal directly, so this checks what the panel does on a cancel request,
            // not how the key press becomes one.
            Q_EMIT panel.panel()->cancelRequested();
        } else {
            panel.view()->card().closeButton().click();
        }
        EXPECT_FALSE(isShown());
        // Both ways count as hide and not as dismiss: the close action runs, and just once.
        EXPECT_EQ(closes, 1);
    }
}

TEST_F(VoiceResultPanelControllerTest, LineBreaksStartNewLinesAndTheTextIsSelectedWithoutTheFocus) {
    const QString text = QStringLiteral("Shopping:\nmilk\r\nbread\n\ncoffee");
    panel.showUnappliedResult(text, VoiceInputPanelAnchor{720, 43}, visible);
    ASSERT_TRUE(isShown());
    VoiceResultPreviewView& card = panel.view()->card();
    // Five lines, the empty one included, each below the one before.
    const std::vector<QRectF> lines = card.lineRects();
    // "\r\n" is one break; counted as two it would give six lines. An assertion, because the lines
    // are indexed below.
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_GT(lines[i].top(), lines[i - 1].top()) << "line " << i;
    }
    EXPECT_LT(lines[1].width(), lines[0].width()) << "\"milk\" is narrower than \"Shopping:\"";

    // Pressed before the first word, dragged to the end of the third line: never the focus,
    // never the active window.
    const QPoint from = QPointF(lines[0].left() + 0.5, lines[0].center().y()).toPoint();
    // Half a point inside the line's right edge, so that the drag ends on "bread" and still takes
    // its last letter.
    const QPoint to = QPointF(lines[2].right() - 0.5, lines[2].center().y()).toPoint();
    QTest::mousePress(&card, Qt::LeftButton, {}, from);
    QTest::mouseMove(&card, (from + to) / 2);
    QTest::mouseMove(&card, to);
    QTest::mouseRelease(&card, Qt::LeftButton, {}, to);
    // The selection has plain "\n" where the text came with "\r\n".
    EXPECT_EQ(card.selectedText(), QStringLiteral("Shopping:\nmilk\nbread"));
    EXPECT_FALSE(panel.panel()->isActiveWindow());
    EXPECT_NE(QApplication::focusWidget(), &card);
    // Where the platform has a selection clipboard, as X11 does, selecting is enough to fill it;
    // elsewhere reading it gives an empty text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection),
              QGuiApplication::clipboard()->supportsSelection() ? QStringLiteral("Shopping:\nmilk\nbread")
                                                                : QString());
    EXPECT_TRUE(card.grab().save(QDir(QCoreApplication::applicationDirPath())
                                     .filePath(QStringLiteral("voicepanels-result-selection.png"))));

    // A double click takes one word; the copy button still copies the whole text as it came.
    const QPoint onBread = QPointF(lines[2].center().x(), lines[2].center().y()).toPoint();
    QTest::mouseDClick(&card, Qt::LeftButton, {}, onBread);
    EXPECT_EQ(card.selectedText(), QStringLiteral("bread"));
    card.copyButton().click();
    // Exactly one entry: selecting did not go through the callback, and the button gave the text
    // with its "\r\n" intact.
    EXPECT_EQ(copied, QStringList{text});

    // With the keyboard (after a click gave it), Ctrl+A and Ctrl+C copy the whole text.
    QTest::keyClick(&card, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&card, Qt::Key_C, Qt::ControlModifier);
    // Ctrl+C writes to the system clipboard and not to the callback, with the line breaks as the
    // selection has them, so "\r\n" has become "\n" here.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Shopping:\nmilk\nbread\n\ncoffee"));

    // A new text drops the selection.
    panel.showUnappliedResult(QStringLiteral("Another text"), std::nullopt, visible);
    // Positions kept from the old text would mark unrelated characters in the new one.
    EXPECT_TRUE(card.selectedText().isEmpty());
}
