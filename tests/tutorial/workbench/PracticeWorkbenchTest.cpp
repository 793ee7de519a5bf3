// The practice workbench on the offscreen platform: which window and practice text each task
// gets, where the window goes in stages of every size, the cross-fade when the task changes (and
// no rebuild when only the step does), the reset button's fade and press, the focus asked for on
// the first appearance, the selection reports, and the registry capture reads.

#include "tutorial/PracticeWorkbench.h"
#include "tutorial/MockDesktopWindows.h"
#include "tutorial/PracticeTextViewRegistry.h"

#include "core/Localization.h"
#include "onboarding/OnboardingButton.h"
#include "support/TestSupport.h"
#include "tutorial/OnboardingTutorialMotion.h"
#include "ui/PanelFont.h"

#include "WorkbenchTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QTextCursor>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace quorvane;
using namespace quorvane::test;

namespace {

using Task = OnboardingTutorialTask;
using Step = OnboardingTutorialStep;
using Inputs = OnboardingTutorialWorkbench::Inputs;

// A workbench in a plain window, with the texts, registry and hand-driven clock it works on.
// Members are destroyed in reverse order, so the workbench goes first, while everything it refers
// to still exists; for that reason it must stay the last member.
struct Bench {
    ManualLook env;
    PracticeTexts texts;
    PracticeTextViewRegistry registry;
    QWidget window;
    std::unique_ptr<OnboardingTutorialWorkbench> workbench;

    // Default inputs give the mail task. The workbench is built here but not shown, so a test can
    // change the texts or the appearance before the first show().
    explicit Bench(Inputs inputs = {}, QSize size = {800, 640}) {
        workbench = std::make_unique<OnboardingTutorialWorkbench>(env.look, texts.bindings(), inputs,
                                                                  &registry, &window);
        // No layout ties the two together, so both are given the same size. Resizing the window
        // later would not resize the workbench.
        workbench->resize(size);
        window.resize(size);
    }
    // Activates the window as well, because without that no practice text could take the focus.
    bool show() {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
    // Passes all three inputs at once. Leaving out modified therefore clears the flag; it does not
    // keep the earlier one.
    void set(Task task, Step step, bool modified = false) { workbench->setInputs({task, step, modified}); }
};

} // namespace

TEST(PracticeWorkbench, EachTaskHasItsWindowAndPracticeText) {
    struct Case {
        Task task;
        Step step;
        PracticeWindowKind window;
        const char* windowClass;
        bool autoSizing;
        // A pointer to member, so the table can name the field and each pass reads it from its own
        // bench.
        QString PracticeTexts::*text;
        const char* accessibleKey;
    };
    const Case cases[] = {
        {Task::rewriteEmail, Step::selectText, PracticeWindowKind::mailComposer, "quorvane::MockMailComposer",
         false, &PracticeTexts::email, "tutorial.workbench.email.body.accessibility_label"},
        {Task::voiceNote, Step::invokeVoice, PracticeWindowKind::notes, "quorvane::MockNotesApplication",
         false, &PracticeTexts::note, "tutorial.workbench.note.body.accessibility_label"},
        {Task::translateChat, Step::selectTranslateText, PracticeWindowKind::chat,
         "quorvane::MockChatApplication", true, &PracticeTexts::chat,
         "tutorial.workbench.chat.composer.accessibility_label"},
        {Task::voiceTranslateChat, Step::invokeVoiceForTranslate, PracticeWindowKind::voiceChat,
         "quorvane::MockChatApplication", true, &PracticeTexts::voiceChat,
         "tutorial.workbench.chat.composer.accessibility_label"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowClass);
        EXPECT_EQ(practiceWindowFor(c.task), c.window);
        Bench bench({c.task, c.step, false});
        bench.texts.note = "A dictated note";
        bench.texts.voiceChat = "Hasta mañana";
        // The two texts were changed after the workbench had been built, and plain fields announce
        // nothing, so it is told to read them again.
        bench.workbench->refresh();
        EXPECT_EQ(bench.workbench->shownWindow(), c.window);
        ASSERT_NE(bench.workbench->currentWindow(), nullptr);
        EXPECT_STREQ(bench.workbench->currentWindow()->metaObject()->className(), c.windowClass);
        ExactTextEdit* text = bench.workbench->practiceText();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), bench.texts.*c.text);
        EXPECT_EQ(qobject_cast<AutoSizingTextView*>(text) != nullptr, c.autoSizing);
        EXPECT_EQ(text->font().pointSizeF(), panelFont(14).pointSizeF());
        EXPECT_EQ(text->accessibleName(), L(c.accessibleKey));
        // Guards the check above, which would also pass if the lookup merely handed back the key.
        EXPECT_NE(text->accessibleName(), c.accessibleKey);
        EXPECT_EQ(bench.registry.editors(), std::vector<ExactTextEdit*>{text});

        // The one editable text of the window.
        int editable = 0;
        // Counts focusable, enabled scroll areas that are not a plain QScrollArea. For other
        // widgets both casts are null and equal; for a QScrollArea both give the same pointer; for
        // a text editor the first is set and the second null, so they differ and it adds one.
        for (QWidget* child : bench.workbench->currentWindow()->findChildren<QWidget*>()) {
            editable += child->focusPolicy() != Qt::NoFocus && child->isEnabled() &&
                        qobject_cast<QAbstractScrollArea*>(child) != qobject_cast<QScrollArea*>(child);
        }
        EXPECT_EQ(editable, 1);
    }
}

TEST(PracticeWorkbench, WindowIsAtMost600By480CentredWithRoomAround) {
    struct Case {
        QSize stage;
        QRect frame;
    };
    // The frame is the stage less 44 on each side, capped at 600 by 480 and centred. 600 by 480
    // leaves 600 - 88 = 512 by 480 - 88 = 392. At 689 the spare (689 - 600) / 2 = 44.5 is cut to
    // 44. At 60 nothing is left, so the size stops at 0 and the frame sits at the centre, 30.
    const Case cases[] = {
        {{688, 568}, {44, 44, 600, 480}},    {{689, 569}, {44, 44, 600, 480}},
        {{1200, 900}, {300, 210, 600, 480}}, {{600, 480}, {44, 44, 512, 392}},
        {{688, 400}, {44, 44, 600, 312}},    {{60, 60}, {30, 30, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stage.width() << "x" << c.stage.height());
        EXPECT_EQ(OnboardingTutorialWorkbench::windowFrame(c.stage), c.frame);
    }
    Bench bench({}, {1000, 800});
    ASSERT_TRUE(bench.show());
    EXPECT_EQ(bench.workbench->currentWindow()->geometry(), QRect(200, 160, 600, 480));
    bench.workbench->resize(700, 600);
    // Read straight after the resize, so the window has to be placed within that call: (700 - 600)
    // / 2 = 50 and (600 - 480) / 2 = 60.
    EXPECT_EQ(bench.workbench->currentWindow()->geometry(), QRect(50, 60, 600, 480));
}

TEST(PracticeWorkbench, ATaskChangeCrossFadesToANewWindowOnTheTutorialSpring) {
    Bench bench;
    ASSERT_TRUE(bench.show());
    QWidget* mail = bench.workbench->currentWindow();
    ExactTextEdit* mailText = bench.workbench->practiceText();

    bench.set(Task::voiceNote, Step::invokeVoice);
    QWidget* notes = bench.workbench->currentWindow();
    ASSERT_NE(notes, mail);
    // Both windows exist during the fade: the new one is current at once, though still fully
    // transparent, and the old one moves to the leaving list.
    EXPECT_EQ(bench.workbench->leavingWindows(), std::vector<QWidget*>{mail});
    EXPECT_EQ(bench.workbench->windowOpacity(notes), 0.0);
    EXPECT_EQ(bench.workbench->windowOpacity(mail), 1.0);
    EXPECT_EQ(bench.registry.editors(), std::vector<ExactTextEdit*>{bench.workbench->practiceText()})
        << "capture no longer sees the leaving text";

    // Part way: the new window comes up while the old one goes; both are on the same spring.
    bench.env.advance(0.15);
    const double rising = bench.workbench->windowOpacity(notes);
    const double falling = bench.workbench->windowOpacity(mail);
    EXPECT_GT(rising, 0.05);
    EXPECT_LT(rising, 0.95);
    // The two opacities are complements, so the falling one needs no curve of its own.
    EXPECT_NEAR(rising + falling, 1.0, 1e-9);
    const double expected = OnboardingTutorialMotion::tutorialSpringValue().value(0.15);
    // Clamped because a spring may run past its target, while an opacity has to stay between 0 and
    // 1.
    EXPECT_NEAR(rising, std::clamp(expected, 0.0, 1.0), 1e-5);

    // The leaving text writes nothing back, whatever happens to it.
    const QString email = bench.texts.email;
    mailText->setReadOnly(false);
    // An edit made directly in the old editor. With its binding still connected, "ghost" would end
    // up in the email text.
    mailText->insertPlainText("ghost");
    EXPECT_EQ(bench.texts.email, email);

    // Becomes null when the widget is deleted. The raw pointer must not be used once the fade has
    // settled.
    QPointer<QWidget> leaving(mail);
    bench.env.settle();
    EXPECT_FALSE(bench.workbench->isAnimating());
    EXPECT_EQ(bench.workbench->windowOpacity(notes), 1.0);
    EXPECT_TRUE(bench.workbench->leavingWindows().empty());
    EXPECT_EQ(notes->graphicsEffect(), nullptr) << "settled windows are drawn without the effect";
    // The list of leaving windows is already empty, but the widget itself may be deleted a turn
    // later, so the event loop runs before the check.
    spin();
    EXPECT_TRUE(leaving.isNull()) << "a faded window is gone";
}

TEST(PracticeWorkbench, AStepChangeKeepsTheWindowAndItsText) {
    Bench bench;
    QWidget* window = bench.workbench->currentWindow();
    ExactTextEdit* text = bench.workbench->practiceText();
    // The email begins with "hi team", so this selects "hi". A rebuilt editor, or one whose text
    // was set again, would lose it.
    select(*text, 0, 2);
    for (Step step : {Step::invokePanel, Step::adjustSlider, Step::applyRewrite}) {
        bench.set(Task::rewriteEmail, step);
        // The same pointer after the step change means that the window was kept, not replaced by
        // an equal one.
        EXPECT_EQ(bench.workbench->currentWindow(), window);
        EXPECT_EQ(bench.workbench->practiceText(), text);
        EXPECT_TRUE(bench.workbench->leavingWindows().empty());
        EXPECT_EQ(text->currentSelection().selectedText, "hi") << "the text and its selection stay";
    }
    EXPECT_FALSE(bench.workbench->isAnimating());
}

TEST(PracticeWorkbench, TheTwoChatTasksUseSeparateWindowsWithTheSameConversation) {
    Bench bench({Task::translateChat, Step::applyTranslate, false});
    auto* chat = qobject_cast<MockChatApplication*>(bench.workbench->currentWindow());
    ASSERT_NE(chat, nullptr);
    // Emptied before the task changes, because the new window fills its composer from this text
    // when it is made.
    bench.texts.voiceChat = ""; // the session empties it as the task begins
    bench.set(Task::voiceTranslateChat, Step::invokeVoiceForTranslate);
    auto* voiceChat = qobject_cast<MockChatApplication*>(bench.workbench->currentWindow());
    ASSERT_NE(voiceChat, nullptr);
    EXPECT_NE(voiceChat, chat);
    EXPECT_NE(voiceChat->composer(), chat->composer());
    EXPECT_TRUE(voiceChat->composer()->text().isEmpty());
    // Stops the test on another count, since the loop below indexes both conversations up to 2.
    ASSERT_EQ(voiceChat->bubbles().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(voiceChat->bubbles()[i]->text(), chat->bubbles()[i]->text());
        EXPECT_EQ(voiceChat->bubbles()[i]->kind(), chat->bubbles()[i]->kind());
    }
    EXPECT_EQ(voiceChat->bubbles()[1]->kind(), OnboardingChatBubbleKind::outgoing);

    // Dictated text arrives in the session's text; the composer shows it on refresh.
    bench.texts.voiceChat = "Nos vemos mañana a las diez.";
    // Assigning the field tells the composer nothing; it picks the text up here.
    bench.workbench->refresh();
    EXPECT_EQ(voiceChat->composer()->text(), bench.texts.voiceChat);
    EXPECT_EQ(bench.texts.chat, "Can we meet tomorrow at ten?") << "the other chat text untouched";
}

TEST(PracticeWorkbench, ResetButtonFadesWithTheModifiedFlagAndResetsOncePerPress) {
    Bench bench;
    ASSERT_TRUE(bench.show());
    OnboardingButton* reset = bench.workbench->resetButton();
    EXPECT_FALSE(reset->isVisible()) << "the starting text: no reset button";
    EXPECT_EQ(reset->label(), L("onboarding.tutorial.v2.footnote.reset_text"));

    // Typing one character: the owner sees the edit and says the text is modified.
    ExactTextEdit* text = bench.workbench->practiceText();
    text->setFocus();
    ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
    QTest::keyClicks(text, "x");
    // Where the "x" lands depends on the caret, so the check is only that the text is no longer
    // the starting one.
    EXPECT_NE(bench.texts.email, "hi team, the launch moves to next week");
    // The flag is an input of the workbench. The test plays the owner here, who compares the texts
    // and passes the result in.
    bench.set(Task::rewriteEmail, Step::selectText, true);
    EXPECT_TRUE(reset->isVisible());
    // Visible and fully transparent at the same time: the button is shown first and its opacity
    // then follows the clock.
    EXPECT_EQ(bench.workbench->resetButtonOpacity(), 0.0) << "fades in";
    bench.env.advance(0.1);
    EXPECT_GT(bench.workbench->resetButtonOpacity(), 0.0);
    EXPECT_LT(bench.workbench->resetButtonOpacity(), 1.0);
    bench.env.settle();
    EXPECT_EQ(bench.workbench->resetButtonOpacity(), 1.0);
    // Measured from the button's frame and not from the widget's own corner, since the two need
    // not coincide.
    EXPECT_EQ(reset->mapTo(bench.workbench.get(), reset->frameRect().topLeft()), QPoint(10, 10))
        << "in the top-left corner, 10 from the edges";

    QTest::mouseClick(reset, Qt::LeftButton, {}, reset->frameRect().center());
    EXPECT_EQ(bench.texts.resets, 1);
    EXPECT_TRUE(text->hasFocus()) << "the button takes no focus from the practice text";

    // The owner restores the text and clears the flag: the button fades out and takes no presses.
    bench.texts.email = "hi team, the launch moves to next week";
    // The text is restored before this call, so the same update that clears the flag also brings
    // it into the editor, as the next line checks.
    bench.set(Task::rewriteEmail, Step::selectText, false);
    EXPECT_EQ(text->text(), bench.texts.email);
    bench.env.advance(0.1);
    EXPECT_TRUE(reset->isVisible());
    EXPECT_LT(bench.workbench->resetButtonOpacity(), 1.0);
    // Still visible at this point, so the click does reach the button's place; the count must stay
    // at 1 all the same.
    QTest::mouseClick(reset, Qt::LeftButton, {}, reset->frameRect().center());
    EXPECT_EQ(bench.texts.resets, 1) << "a fading button is not pressed";
    bench.env.settle();
    EXPECT_FALSE(reset->isVisible());
}

// Covers the focus from first appearance to a later refocus. Showing the workbench sets the flag,
// a task change alone does not, and a flag set by the owner takes effect on refresh().
TEST(PracticeWorkbench, FirstAppearanceAsksForTheFocusOnceAndSelectionsPassThrough) {
    Bench bench;
    EXPECT_FALSE(bench.texts.focused);
    ASSERT_TRUE(bench.show());
    ExactTextEdit* text = bench.workbench->practiceText();
    ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); })) << "one turn after the first appearance";
    EXPECT_TRUE(bench.texts.focused);

    bench.texts.selections.clear();
    // "hi " is 3 units long, so 3 with length 4 covers "team".
    select(*text, 3, 4);
    ASSERT_TRUE(waitUntil([&] { return !bench.texts.selections.empty(); }));
    EXPECT_EQ(bench.texts.selections.back().selectedText, "team");
    EXPECT_EQ(bench.texts.selections.back().fullText, bench.texts.email);
    EXPECT_EQ(bench.texts.selections.back().range, (TextEditorSelection::Range{3, 4}));
    select(*text, 5, 0);
    ASSERT_TRUE(waitUntil([&] { return bench.texts.selections.back() == TextEditorSelection{}; }))
        << "a caret is the no-selection value";

    // The registry hands capture this text while it has the focus.
    const auto snapshot = bench.registry.focusedSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->fullText, bench.texts.email);

    // A later task change while the flag is false asks nothing by itself.
    bench.texts.focused = false;
    text->clearFocus();
    spin();
    // Cleared a second time, after the event loop has run, so that nothing written meanwhile can
    // leave the flag true for the task change.
    bench.texts.focused = false;
    // The baseline is taken after the focus has been given up, so that loss is not counted against
    // the task change.
    const int writes = bench.texts.focusWrites;
    bench.set(Task::voiceNote, Step::invokeVoice);
    // A focus request may act a turn after it is made, so time is allowed for it before the checks
    // that none was.
    spin();
    spin();
    EXPECT_FALSE(bench.workbench->practiceText()->hasFocus());
    EXPECT_FALSE(bench.texts.focused);
    EXPECT_EQ(bench.texts.focusWrites, writes);

    // With the flag true again (the column's refocus), the new text takes the focus.
    bench.texts.focused = true;
    bench.workbench->refresh();
    EXPECT_TRUE(waitUntil([&] { return bench.workbench->practiceText()->hasFocus(); }));
}

TEST(PracticeWorkbench, ClickingTheSceneryLeavesTheTextAndFocusAlone) {
    Bench bench({Task::translateChat, Step::selectTranslateText, false});
    ASSERT_TRUE(bench.show());
    auto* chat = qobject_cast<MockChatApplication*>(bench.workbench->currentWindow());
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(waitUntil([&] { return chat->composer()->hasFocus(); }));
    const QString before = bench.texts.chat;
    // One widget of each kind of scenery. Each is clicked in the middle, and neither the
    // composer's focus nor its text may change.
    for (const char* piece : {"quorvane::OnboardingPrimaryCircleButton", "quorvane::OnboardingChromeButton",
                              "quorvane::OnboardingChatContactRow", "quorvane::OnboardingMockSearchField",
                              "quorvane::OnboardingChatBubble", "quorvane::OnboardingDesktopTitleBar"}) {
        SCOPED_TRACE(piece);
        QWidget* target = nullptr;
        for (QWidget* child : chat->findChildren<QWidget*>()) {
            // Compares the exact class name, namespace included, and takes the first match; a
            // subclass would not count.
            if (QString(child->metaObject()->className()) == piece) {
                target = child;
                break;
            }
        }
        // Without this a renamed class would find no target and the click would go nowhere.
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        EXPECT_TRUE(chat->composer()->hasFocus());
        EXPECT_EQ(bench.texts.chat, before);
    }
}

TEST(PracticeWorkbench, AssistiveToolsFindTheMailTextByNameAndSelectInIt) {
    // Switched on before the workbench is built, so its widgets live with accessibility active
    // from the start. The setting holds for the whole process, later tests included.
    QAccessible::setActive(true);
    Bench bench;
    ASSERT_TRUE(bench.show());
    bench.texts.selections.clear();

    // Walk the tree the way the desktop's accessibility bus does, from the window down.
    const QString name = L("tutorial.workbench.email.body.accessibility_label");
    // A depth-first search that returns the first match. It is a std::function because a lambda
    // cannot name itself, and it captures by reference so that it can call itself once assigned.
    std::function<QAccessibleInterface*(QAccessibleInterface*)> find = [&](QAccessibleInterface* node) {
        // Invisible nodes are passed over as matches, yet their children are still searched.
        if (node->text(QAccessible::Name) == name && !node->state().invisible) {
            return node;
        }
        for (int i = 0; i < node->childCount(); ++i) {
            if (QAccessibleInterface* child = node->child(i)) {
                if (QAccessibleInterface* found = find(child)) {
                    return found;
                }
            }
        }
        // The cast gives this return the same type as the others; a bare nullptr would break the
        // deduction of the lambda's return type.
        return static_cast<QAccessibleInterface*>(nullptr);
    };
    QAccessibleInterface* mail = find(QAccessible::queryAccessibleInterface(&bench.window));
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->role(), QAccessible::EditableText);
    EXPECT_EQ(mail->object(), bench.workbench->practiceText());
    QAccessibleTextInterface* text = mail->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), bench.texts.email);

    // Takes a start and an end offset, the end not included, while the report carries a location
    // and a length: 3 to 7 becomes {3, 4}.
    text->addSelection(3, 7);
    // Waits for a report with a range, since one without a range may come first.
    ASSERT_TRUE(
        waitUntil([&] { return !bench.texts.selections.empty() && bench.texts.selections.back().range; }));
    EXPECT_EQ(bench.texts.selections.back().selectedText, "team");
    EXPECT_EQ(bench.texts.selections.back().range, (TextEditorSelection::Range{3, 4}));
}

TEST(PracticeWorkbench, InsideDisabledContentThePracticeTextIsGreyAndTakesNoTyping) {
    Bench bench({Task::translateChat, Step::selectTranslateText, false});
    ASSERT_TRUE(bench.show());
    ExactTextEdit* text = bench.workbench->practiceText();
    ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
    // The colours are read by palette group, so both can be checked while the text is still
    // enabled.
    const QColor enabledInk = text->palette().color(QPalette::Active, QPalette::Text);
    const QColor disabledInk = text->palette().color(QPalette::Disabled, QPalette::Text);
    EXPECT_EQ(enabledInk, MockDesktopColors::of(bench.env.look).primary);
    EXPECT_EQ(disabledInk, MockDesktopColors::of(bench.env.look).tertiary);

    // Disabling the window disables the widgets inside it, so the practice text is reached without
    // being touched itself.
    bench.window.setEnabled(false);
    QTest::keyClicks(text, "zz");
    EXPECT_EQ(bench.texts.chat, "Can we meet tomorrow at ten?");
    bench.window.setEnabled(true);
    // A widget that is disabled loses the focus and does not get it back when enabled, so it is
    // set again. The key after that shows that it was the disabled state that kept "zz" out.
    text->setFocus();
    ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
    QTest::keyClicks(text, "!");
    EXPECT_NE(bench.texts.chat, "Can we meet tomorrow at ten?");
}

TEST(PracticeWorkbench, TheComposerGrowsWithItsTextAndPushesTheConversationUp) {
    Bench bench({Task::voiceTranslateChat, Step::dictateVoiceTranslate, false});
    ASSERT_TRUE(bench.show());
    auto* chat = qobject_cast<MockChatApplication*>(bench.workbench->currentWindow());
    ASSERT_NE(chat, nullptr);
    AutoSizingTextView* composer = chat->composer();
    EXPECT_EQ(composer->height(), 38) << "empty: the least height";
    // Holds for any font: a line short enough is centred in the 38, a taller one starts at the
    // inset of 10.
    EXPECT_EQ(composer->textTop(), centredTextTop(38, composer->usedTextHeight(composer->width()), 10));
    // The height with an empty composer, from which the growth is measured below.
    const int conversation = chat->conversation()->height();

    bench.texts.voiceChat = QString("Nos vemos mañana a las diez para revisar el borrador. ").repeated(3);
    bench.workbench->refresh();
    ASSERT_TRUE(waitUntil([&] { return composer->height() > 38; }));
    EXPECT_EQ(composer->height(), composer->heightForWidth(composer->width()));
    // What the composer gains over 38 the conversation loses, unit for unit: a composer of 78
    // would leave it 40 shorter.
    EXPECT_EQ(chat->conversation()->height(), conversation - (composer->height() - 38));
    EXPECT_EQ(composer->textTop(), 10) << "a text that fills the view starts at the inset";

    bench.texts.voiceChat.clear();
    bench.workbench->refresh();
    EXPECT_TRUE(waitUntil([&] { return composer->height() == 38; })) << "and shrinks back";
}

TEST(PracticeWorkbench, WithReducedMotionTheWindowsCrossFadeBrieflyWithoutOvershoot) {
    Bench bench;
    // Set before the window is shown and the task changes, so the fade under test runs with it
    // from its first frame.
    bench.env.appearance.setReduceMotion(true);
    ASSERT_TRUE(bench.show());
    QWidget* mail = bench.workbench->currentWindow();
    bench.set(Task::voiceNote, Step::invokeVoice);
    QWidget* notes = bench.workbench->currentWindow();
    double last = 0.0;
    // Twelve frames of 1/60 s make exactly the 0.2 s within which the fade has to be over.
    for (int frame = 1; frame <= 12; ++frame) {
        bench.env.advance(1.0 / 60);
        const double now = bench.workbench->windowOpacity(notes);
        // An overshoot would show as a value that falls back on a later frame.
        EXPECT_GE(now, last) << "only rises";
        last = now;
        // Once the list is empty the old window may be deleted, so its opacity is asked for only
        // while it is still leaving.
        if (!bench.workbench->leavingWindows().empty()) {
            EXPECT_NEAR(now + bench.workbench->windowOpacity(mail), 1.0, 1e-9);
        }
    }
    EXPECT_EQ(bench.workbench->windowOpacity(notes), 1.0) << "done within 0.2 s";
    EXPECT_FALSE(bench.workbench->isAnimating());
}
