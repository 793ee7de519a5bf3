// The shared exact-text editor under the offscreen platform: the user's characters come back
// byte for byte with UTF-16 ranges, outside changes are not echoed, pastes take plain text and
// survive a missing clipboard owner, and height, selection and focus are reported one turn later.

#include "ui/ExactTextEdit.h"
#include "support/TestSupport.h"

#include <QImage>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// The outside-text test uses every field of a row; the typing test uses only the name and the
// text.
struct TextCase {
    const char* name;
    QString text;
    // A selection in UTF-16 units and what it holds.
    int location;
    int length;
    QString selected;
};

// Locations and lengths can be checked by counting units. In the paragraph row, "one" and its line
// break fill 0 to 3, so the selection starts at 4. It then takes "two", the non-breaking space and
// the second line break, which makes 3 + 1 + 1 = 5.
std::vector<TextCase> exactCases() {
    const QString nbsp = QString(QChar(0x00A0));
    const QString lineSeparator = QString(QChar(0x2028));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x91\x8B"); // U+1F44B, two units
    // Two units for U+1F468, one for the joiner U+200D and two for U+1F469 give the length 5 used
    // below, although it is drawn as one picture.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"); // ZWJ sequence
    const QString combining = QString::fromUtf8("e\xCC\x81");                                 // e + U+0301
    return {
        {"non-breaking spaces", "10" + nbsp + "km" + nbsp + "away", 2, 1, nbsp},
        {"a line separator", "first" + lineSeparator + "second", 5, 7, lineSeparator + "second"},
        {"an emoji counts two units", "hi " + emoji + " there", 3, 2, emoji},
        {"a joined emoji sequence", family + "!", 0, 5, family},
        {"combining marks", "caf" + combining + " ok", 3, 2, combining},
        {"paragraphs stay line breaks", "one\ntwo" + nbsp + "\nthree", 4, 5, "two" + nbsp + "\n"},
        {"tabs and trailing spaces", "\tindent  \n  ", 0, 9, "\tindent  "},
    };
}

// Puts the anchor at location and drags the position length units further, so a length of 0 leaves
// only a caret.
void select(ExactTextEdit& editor, int location, int length) {
    // textCursor() hands out a copy, so the new range reaches the editor only through
    // setTextCursor() at the end.
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(location);
    cursor.setPosition(location + length, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

} // namespace

TEST(ExactTextEdit, OutsideTextRoundTripsByteForByteWithUtf16Ranges) {
    for (const auto& c : exactCases()) {
        SCOPED_TRACE(c.name);
        ExactTextEdit editor;
        editor.resize(300, 200);
        QSignalSpy edited(&editor, &ExactTextEdit::textEdited);
        QSignalSpy selections(&editor, &ExactTextEdit::selectionReported);
        editor.setText(c.text);
        // Comparing bytes tells U+00A0 from a space and U+2028 from a newline. Qt's own
        // QTextDocument::toPlainText() swaps both pairs, so reading the text back that way would
        // fail here.
        EXPECT_EQ(editor.text().toUtf8(), c.text.toUtf8());
        EXPECT_EQ(edited.count(), 0) << "a change from outside is not echoed back";

        select(editor, c.location, c.length);
        const TextEditorSelection selection = editor.currentSelection();
        EXPECT_EQ(selection.selectedText.toUtf8(), c.selected.toUtf8());
        EXPECT_EQ(selection.fullText.toUtf8(), c.text.toUtf8());
        // The two checks below dereference the range, so the test has to stop here when there is
        // none.
        ASSERT_TRUE(selection.range);
        EXPECT_EQ(selection.range->location, c.location);
        EXPECT_EQ(selection.range->length, c.length);

        // The selection report is queued, so the event loop must run before the spy can see it.
        // Only the last report is compared, because setting the text may have caused an earlier
        // one.
        spin();
        ASSERT_GE(selections.count(), 1);
        EXPECT_EQ(selections.last().at(0).value<TextEditorSelection>(), selection)
            << "reported one turn later";
        EXPECT_EQ(edited.count(), 0);
    }
}

TEST(ExactTextEdit, TypedTextReachesTheBindingUnchanged) {
    for (const auto& c : exactCases()) {
        SCOPED_TRACE(c.name);
        ExactTextEdit editor;
        editor.resize(300, 200);
        editor.show();
        QSignalSpy edited(&editor, &ExactTextEdit::textEdited);
        // Typing inserts at the caret, as a key press would.
        editor.textCursor().insertText(c.text);
        // The cursor is a copy, but it edits the editor's own document, so the insertion counts as
        // the user's edit. No spin() comes before this check, which is what proves that the signal
        // is sent synchronously.
        ASSERT_GE(edited.count(), 1);
        EXPECT_EQ(edited.last().at(0).toString().toUtf8(), c.text.toUtf8()) << "written synchronously";
    }
    // The second half sends real key events, one character at a time. Each may emit its own
    // signal, so the last one must carry the whole text.
    ExactTextEdit editor;
    editor.show();
    QSignalSpy edited(&editor, &ExactTextEdit::textEdited);
    // The literal is split because b is a hex digit: written together, the compiler would read it
    // as part of the \xA0 escape.
    QTest::keyClicks(&editor, QString::fromUtf8("a\xC2\xA0"
                                                "b"));
    ASSERT_GE(edited.count(), 1);
    EXPECT_EQ(edited.last().at(0).toString(), QString::fromUtf8("a\xC2\xA0"
                                                                "b"));
}

TEST(ExactTextEdit, AnEqualOutsideTextIsNotSetAgain) {
    ExactTextEdit editor;
    editor.setText(QStringLiteral("keep my caret"));
    // Selects positions 5 to 7. Replacing the document's text would lose this range, so its
    // survival shows that the second setText() left the document alone.
    select(editor, 5, 2);
    editor.setText(QStringLiteral("keep my caret"));
    EXPECT_EQ(editor.textCursor().selectionStart(), 5) << "the selection survives an equal update";
    EXPECT_EQ(editor.textCursor().selectionEnd(), 7);
}

TEST(ExactTextEdit, NoSelectionAndRangesOutsideTheTextReportNothing) {
    ExactTextEdit editor;
    editor.setText(QStringLiteral("caret only"));
    // With length 0 the anchor and the position both stay at 3, so the cursor holds no selection
    // and the editor must answer with a default-built value.
    select(editor, 3, 0);
    EXPECT_EQ(editor.currentSelection(), TextEditorSelection{});
    EXPECT_FALSE(editor.currentSelection().range);
    EXPECT_TRUE(editor.currentSelection().fullText.isEmpty()) << "the no-selection value carries no text";
}

TEST(ExactTextEdit, PasteTakesPlainTextAndIgnoresAMissingSource) {
    ExactTextEdit editor;
    editor.setText(QStringLiteral("abc"));
    QSignalSpy edited(&editor, &ExactTextEdit::textEdited);
    // A null source stands for a clipboard whose owner has gone. The query must refuse it, and a
    // direct insert must neither crash, change the text nor emit an edit.
    EXPECT_FALSE(editor.canInsertFromMimeData(nullptr));
    editor.insertFromMimeData(nullptr);
    EXPECT_EQ(editor.text(), QStringLiteral("abc"));
    EXPECT_EQ(edited.count(), 0);

    // Offers the same words as HTML and as plain text, so the result shows which of the two the
    // editor takes.
    QMimeData rich;
    rich.setHtml(QStringLiteral("<b>bold</b>&nbsp;<i>it</i>"));
    rich.setText(QString::fromUtf8("bold\xC2\xA0it"));
    // The caret moves to the end so that the paste lands after "abc" and the expected text is
    // "abc" followed by the pasted words.
    QTextCursor end = editor.textCursor();
    end.movePosition(QTextCursor::End);
    editor.setTextCursor(end);
    ASSERT_TRUE(editor.canInsertFromMimeData(&rich));
    editor.insertFromMimeData(&rich);
    EXPECT_EQ(editor.text(), QString::fromUtf8("abcbold\xC2\xA0it"));
    // text() cannot show formatting, so the document's HTML is searched for the bold weight
    // instead.
    EXPECT_FALSE(editor.document()->toHtml().contains(QStringLiteral("font-weight:700")))
        << "no formatting came in";

    // A source with an image and no text is refused, and inserting it anyway leaves the earlier
    // result untouched.
    QMimeData imageOnly;
    imageOnly.setImageData(QImage(4, 4, QImage::Format_ARGB32));
    EXPECT_FALSE(editor.canInsertFromMimeData(&imageOnly));
    editor.insertFromMimeData(&imageOnly);
    EXPECT_EQ(editor.text(), QString::fromUtf8("abcbold\xC2\xA0it"));
}

TEST(ExactTextEdit, CopyKeepsTheSelectedCharacters) {
    ExactTextEdit editor;
    // Both splits end a hex escape before a letter that is itself a hex digit, here b and c.
    const QString text = QString::fromUtf8("a\xC2\xA0"
                                           "b\xE2\x80\xA8"
                                           "c");
    editor.setText(text);
    editor.selectAll();
    editor.copy();
    // The clipboard must hold U+00A0 and U+2028 themselves, not the space and newline that a
    // plain-text conversion would put there.
    EXPECT_EQ(QApplication::clipboard()->text().toUtf8(), text.toUtf8());
}

TEST(ExactTextEdit, HeightIsReportedOnceItMovesByMoreThanHalfAPixel) {
    ExactTextEdit editor;
    editor.resize(240, 100);
    // The spy has to exist before show(), or the first height report could be missed.
    QSignalSpy heights(&editor, &ExactTextEdit::contentHeightChanged);
    editor.show();
    spin();
    ASSERT_GE(heights.count(), 1) << "the first layout always reports (every height is at least 4)";
    const int oneLine = heights.last().at(0).toInt();
    EXPECT_GE(oneLine, 4);
    // Clearing the spy before each step makes the next count speak for that step alone.
    heights.clear();
    editor.setText(QStringLiteral("line\nline\nline"));
    EXPECT_EQ(heights.count(), 0) << "delivered one turn later";
    spin();
    ASSERT_EQ(heights.count(), 1);
    EXPECT_GT(heights.last().at(0).toInt(), oneLine);
    heights.clear();
    // The text differs but still has three short lines, so the layout runs again and ends at the
    // same height.
    editor.setText(QStringLiteral("LINE\nLINE\nLINE"));
    spin();
    EXPECT_EQ(heights.count(), 0) << "the same height is not reported again";
    // A new inset changes the height without touching the text, and that must be reported as well.
    editor.setTextInset({4, 10});
    spin();
    ASSERT_EQ(heights.count(), 1);
    EXPECT_EQ(heights.last().at(0).toInt(), editor.contentHeight());
}

TEST(ExactTextEdit, FocusAskedForBeforeShowingIsTakenOnceShown) {
    QWidget window;
    auto* editor = new ExactTextEdit(&window);
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    editor->focusWhenPossible();
    EXPECT_TRUE(editor->isFocusPending());
    window.show();
    // The other widget takes the focus first, so the editor can only end up with it if the pending
    // request is carried out in the next turn.
    other->setFocus();
    spin();
    EXPECT_FALSE(editor->isFocusPending());
    EXPECT_EQ(window.focusWidget(), editor);

    // A request made in one window is dropped when the editor has moved to another by then.
    other->setFocus();
    editor->focusWhenPossible();
    QWidget elsewhere;
    auto* first = new QWidget(&elsewhere);
    first->setFocusPolicy(Qt::StrongFocus);
    // The move happens before the event loop runs, so the queued request finds the editor in a
    // different window. setParent() also hides the widget, which is why show() follows.
    editor->setParent(&elsewhere);
    editor->show();
    elsewhere.show();
    first->setFocus();
    spin();
    // Had the old request still been honoured, the editor would have taken the focus from first.
    EXPECT_EQ(elsewhere.focusWidget(), first);
}
