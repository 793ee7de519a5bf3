// The practice texts on the offscreen platform: what they report through their link (UTF-16
// ranges, the no-selection value, the edit before its selection report), the height an
// auto-sizing text asks for at a proposed width and where it draws a short text, focus through
// the binding, and the registry through which capture reads and replaces the focused text.

#include "tutorial/PracticeTextView.h"
#include "tutorial/PracticeTextViewRegistry.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// One code point outside the basic plane: four UTF-8 bytes become a surrogate pair in a QString,
// so an offset counted in characters or bytes would miss the expected one.
const QString wave = QString::fromUtf8("\xF0\x9F\x91\x8B"); // two units
// Three emoji of two units each, held together by two zero-width joiners of one unit each: 2 + 1 +
// 2 + 1 + 2 = 8.
const QString family =
    QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"); // 8 units

// Selects length UTF-16 units from location. The first setPosition drops the anchor, the second
// moves only the caret, so a length of 0 leaves a plain caret. Both ends must lie inside the text,
// because QTextCursor does not move to a position out of range.
void select(ExactTextEdit& editor, int location, int length) {
    QTextCursor cursor = editor.textCursor();
    // textCursor() hands out a copy; the editor changes only when setTextCursor puts it back.
    cursor.setPosition(location);
    cursor.setPosition(location + length, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

// A practice text owned by the test: the text and focus flag the editor is bound to, and every
// selection report with the text the owner held when it arrived.
struct Owner {
    // The bindings capture this object by address, so an Owner must stay in place and outlive the
    // link that uses them. The tests declare it before the editor, which makes it go last.
    QString text;
    bool focused = false;
    std::vector<TextEditorSelection> reports;
    // Grows in step with reports, so equal indexes belong together as long as a test that compares
    // them clears both.
    std::vector<QString> textAtReport;
    // Counts writes made through the binding. A test that assigns text directly leaves it alone,
    // which is how an outside change is told from an echo.
    int writes = 0;

    // Without focus, isFocused keeps its default, so the test steers the focus by hand and no flag
    // is written.
    PracticeTextBindings bindings(bool withFocus = true) {
        PracticeTextBindings b;
        b.text = {[this] { return text; },
                  [this](QString value) {
                      text = std::move(value);
                      ++writes;
                  }};
        if (withFocus) {
            b.isFocused = Binding<bool>{[this] { return focused; }, [this](bool value) { focused = value; }};
        }
        // Copies the text at the moment of the report, which records whether the edit had already
        // reached the owner by then.
        b.onSelectionChange = [this](const TextEditorSelection& selection) {
            reports.push_back(selection);
            textAtReport.push_back(text);
        };
        return b;
    }
};

// A shown, active window holding one editor.
template <typename Editor> struct Shown {
    // Must be declared before editor, whose initializer takes its address as parent. The window
    // then deletes the editor, so the raw pointer needs no cleanup.
    QWidget window;
    Editor* editor = new Editor(&window);
    Shown() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(editor);
        window.resize(320, 200);
    }
    // A widget gets the keyboard focus only in the active window, so showing alone is not enough.
    // Returns false when activation times out, and callers stop the test on that.
    bool show() {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
};

} // namespace

TEST(PracticeTextLink, ReportsSelectionsInUtf16UnitsAndTheNoSelectionValue) {
    struct Case {
        const char* name;
        QString text;
        int location;
        int length;
        QString selected; // empty: the no-selection value is expected
    };
    // Offsets are in UTF-16 units. In the fourth case two emoji take 2 + 2 units, so "abc" starts
    // at 4. In the fifth, units 2 to 4 are "e", the break and "t"; QTextCursor itself gives a
    // paragraph separator there, while the report must carry "\n".
    const Case cases[] = {
        {"a word", "Please send the report", 7, 4, "send"},
        {"an emoji is two units", "hi " + wave + " there", 3, 2, wave},
        {"a joined family emoji", family + " ok", 0, 8, family},
        {"text after an emoji keeps its offset", wave + wave + "abc", 4, 3, "abc"},
        {"across a line break", "one\ntwo", 2, 3, "e\nt"},
        {"a caret only", "Please send the report", 5, 0, ""},
        {"a caret after an emoji", wave + "x", 2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        owner.text = c.text;
        AutoSizingTextView view;
        view.resize(300, 80);
        PracticeTextLink::attach(view, owner.bindings(false));
        ASSERT_EQ(view.text(), c.text);
        // Let whatever attaching has queued arrive first, so that the reports collected below come
        // from the selection.
        spin();
        owner.reports.clear();

        select(view, c.location, c.length);
        ASSERT_TRUE(waitUntil([&] { return !owner.reports.empty(); }));
        const TextEditorSelection& report = owner.reports.back();
        // A caret gives up its position too: the case at 5 with length 0 expects no range, not {5,
        // 0}. The registry's snapshot differs here and keeps the caret.
        if (c.selected.isEmpty()) {
            EXPECT_TRUE(report.selectedText.isEmpty());
            EXPECT_TRUE(report.fullText.isEmpty()) << "the no-selection value carries no text";
            EXPECT_FALSE(report.range.has_value());
        } else {
            EXPECT_EQ(report.selectedText.toUtf8(), c.selected.toUtf8());
            EXPECT_EQ(report.fullText.toUtf8(), c.text.toUtf8());
            ASSERT_TRUE(report.range.has_value());
            EXPECT_EQ(report.range->location, c.location);
            EXPECT_EQ(report.range->length, c.length);
        }
        EXPECT_EQ(owner.writes, 0) << "selecting writes no text";
    }
}

TEST(PracticeTextLink, TypingWritesTheTextBeforeTheSelectionReportArrives) {
    Owner owner;
    owner.text = "Hello";
    Shown<AutoSizingTextView> shown;
    PracticeTextLink::attach(*shown.editor, owner.bindings());
    ASSERT_TRUE(shown.show());
    shown.editor->setFocus();
    // The caret would otherwise stand at the start and the key would give "!Hello".
    shown.editor->moveCursor(QTextCursor::End);
    spin();
    owner.reports.clear();
    // Cleared together with reports, since the first entry of each is compared below.
    owner.textAtReport.clear();

    // The key events are delivered before this call returns, so the next two checks see the state
    // with no further turn of the event loop in between.
    QTest::keyClicks(shown.editor, "!");
    EXPECT_EQ(owner.text, "Hello!") << "written synchronously";
    EXPECT_TRUE(owner.reports.empty()) << "the report comes one turn later";
    ASSERT_TRUE(waitUntil([&] { return !owner.reports.empty(); }));
    // The first report is the one that matters: had it overtaken the edit, the owner would still
    // have held "Hello" here.
    EXPECT_EQ(owner.textAtReport.front(), "Hello!");
    EXPECT_FALSE(owner.reports.front().range.has_value()) << "a caret after typing is no selection";
}

TEST(PracticeTextLink, OutsideTextReplacesOnlyWhatDiffersAndIsNotWrittenBack) {
    Owner owner;
    owner.text = "Hi " + wave + " there";
    AutoSizingTextView view;
    view.resize(300, 80);
    // The link is kept because the owner's text is a plain field: assigning it notifies nobody,
    // and update() is what makes the view read it again.
    PracticeTextLink* link = PracticeTextLink::attach(view, owner.bindings(false));
    select(view, 3, 2);
    spin();
    owner.reports.clear();

    link->update(); // the same text: the view keeps its string and the selection
    spin();
    EXPECT_EQ(view.currentSelection().selectedText, wave);
    // Setting the text anew would have dropped the selection and so produced a report, even with
    // an equal string.
    EXPECT_TRUE(owner.reports.empty());

    owner.text = "Reset sample";
    link->update();
    EXPECT_EQ(view.text(), "Reset sample");
    EXPECT_EQ(owner.writes, 0) << "an outside change is not echoed into the binding";
    ASSERT_TRUE(waitUntil([&] { return !owner.reports.empty(); }));
    EXPECT_EQ(owner.reports.back(), TextEditorSelection{}) << "the old selection went with the old text";
}

TEST(PracticeTextLink, FocusFlagAsksForFocusOnceShownAndReportsEditing) {
    Owner owner;
    owner.text = "Note";
    // Set before attaching, so the request meets an editor that cannot take the focus yet and has
    // to be held until the window is up.
    owner.focused = true;
    Shown<AutoSizingTextView> shown;
    QLineEdit* elsewhere = new QLineEdit(&shown.window);
    shown.window.layout()->addWidget(elsewhere);
    PracticeTextLink* link = PracticeTextLink::attach(*shown.editor, owner.bindings());
    EXPECT_TRUE(shown.editor->isFocusPending()) << "asked before it is on screen";

    ASSERT_TRUE(shown.show());
    ASSERT_TRUE(waitUntil([&] { return shown.editor->hasFocus(); }));
    ASSERT_TRUE(waitUntil([&] { return owner.focused; }));

    // Losing the focus is written back; a false flag never takes the focus away.
    elsewhere->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !owner.focused; }));
    shown.editor->setFocus();
    ASSERT_TRUE(waitUntil([&] { return owner.focused; }));
    // Assigned directly, as an owner would do it, and then read by update(). Only the change from
    // false to true is a request.
    owner.focused = false;
    link->update();
    spin();
    EXPECT_TRUE(shown.editor->hasFocus());

    // True again while another widget has the focus: the editor takes it back.
    elsewhere->setFocus();
    // Wait until the loss has been written. A late false would otherwise overwrite the true set by
    // hand next.
    ASSERT_TRUE(waitUntil([&] { return !owner.focused; }));
    owner.focused = true;
    link->update();
    EXPECT_TRUE(waitUntil([&] { return shown.editor->hasFocus(); }));
}

// The rule is the used height plus the inset above and below, rounded up, and at least the
// minimum. 60.4 + 2 * 10 = 80.4 gives 81; 18 + 2 * 9.5 = 37 is lifted to 38; 20 + 20 = 40 is
// lifted to 44.
TEST(AutoSizingTextView, HeightRuleRoundsUpAndKeepsTheMinimum) {
    struct Case {
        double used, inset, minimum;
        int expected;
    };
    const Case cases[] = {
        {20, 10, 44, 44},  {60, 10, 44, 80},  {60.4, 10, 44, 81},
        {18, 9.5, 38, 38}, {40, 9.5, 38, 59}, {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.used << " " << c.inset << " " << c.minimum);
        EXPECT_EQ(autoSizingTextHeight(c.used, c.inset, c.minimum), c.expected);
    }
}

TEST(AutoSizingTextView, ShortTextSitsInTheMiddleButNeverAboveTheInset) {
    struct Case {
        double bounds, used, inset;
        int top;
    };
    const Case cases[] = {
        {120, 20, 8, 50}, {121, 20, 8, 50}, {36, 20, 8, 8}, {20, 40, 8, 8}, {40, 20, 12, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bounds << " " << c.used << " " << c.inset);
        EXPECT_EQ(centredTextTop(c.bounds, c.used, c.inset), c.top);
    }

    // The view itself: given 120 for one line, the first line starts in the middle.
    AutoSizingTextView view;
    view.setTextInset({10, 8});
    view.setText("One line");
    view.resize(300, 120);
    view.show();
    const double used = view.usedTextHeight(300);
    EXPECT_EQ(view.textTop(), centredTextTop(120, used, 8));
    EXPECT_GT(view.textTop(), 8);
    // Leaves at most 10 free, so centring would put the line at 5 or less, which is under the
    // inset of 8.
    view.resize(300, static_cast<int>(used) + 10);
    EXPECT_EQ(view.textTop(), 8) << "no room to centre: the normal inset";
}

TEST(AutoSizingTextView, AsksForTheHeightItsTextNeedsAtTheProposedWidth) {
    AutoSizingTextView view;
    view.setTextInset({10, 9});
    view.setMinimumTextHeight(38);
    view.resize(400, 300); // the given height never feeds back into the asked one

    // Widths no layout can be made for give no value. NaN needs its own care, because every
    // ordering comparison with it is false and a plain "width <= 0" lets it through.
    for (double width : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_FALSE(view.preferredHeight(width).has_value()) << width;
    }
    // Comparing the optional with a number also demands that it holds a value.
    EXPECT_EQ(view.preferredHeight(400), 38) << "empty: the minimum";
    EXPECT_EQ(view.sizeHint().height(), 38);

    view.setText("Hi");
    EXPECT_EQ(view.preferredHeight(400), 38);

    const QString longText = QString("Could you send me the numbers before Friday? ").repeated(4);
    view.setText(longText);
    // Dereferenced without a check, which relies on a finite positive width always giving a
    // height.
    const int wide = *view.preferredHeight(400);
    const int narrow = *view.preferredHeight(160);
    EXPECT_GT(wide, 38);
    EXPECT_GT(narrow, wide) << "a narrower width wraps into more lines";
    // Ties the asked height to the shared rule: the used height at 400 plus 2 * 9, rounded up, at
    // least 38.
    EXPECT_EQ(wide, autoSizingTextHeight(view.usedTextHeight(400), 9, 38));
    EXPECT_EQ(view.heightForWidth(160), narrow);
    EXPECT_EQ(view.sizeHint().height(), wide) << "at the view's own width";
    EXPECT_EQ(view.height(), 300) << "asking lays out a copy, the view keeps its geometry";

    // The asked height is the live layout's at that width.
    view.resize(400, wide);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.contentHeight() - 4, wide) << "ExactTextEdit's content height adds 4 to the same sum";
}

TEST(AutoSizingTextView, GrowsWithTypedTextInsideALayout) {
    Owner owner;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Without margins the view gets the window's full width of 240.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new AutoSizingTextView(&window);
    view->setTextInset({10, 9});
    view->setMinimumTextHeight(38);
    layout->addWidget(view);
    // The stretch takes up the spare height. Without it the layout could hand the view more of the
    // window's 400 than it asks for, and the check for 38 would say nothing.
    layout->addStretch(1);
    PracticeTextLink::attach(*view, owner.bindings(false));
    window.resize(240, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(view->height(), 38);

    view->setFocus();
    QTest::keyClicks(view, "This message is long enough to wrap over several lines of the composer");
    // The layout follows the changed height request later than the key events, so the growth is
    // waited for and not read at once.
    ASSERT_TRUE(waitUntil([&] { return view->height() > 38; }));
    EXPECT_EQ(view->height(), view->heightForWidth(view->width()));
    EXPECT_EQ(owner.text, view->text());
}

TEST(PracticeTextViewRegistry, CaptureReadsOnlyTheFocusedPracticeText) {
    PracticeTextViewRegistry registry;
    Shown<ExactTextEdit> shown;
    auto* other = new ExactTextEdit(&shown.window);
    shown.window.layout()->addWidget(other);
    shown.editor->setText("Dear Chris, " + wave + " the report is late.");
    other->setText("Not registered");
    registry.add(*shown.editor);
    registry.add(*shown.editor);
    EXPECT_EQ(registry.editors().size(), 1u) << "added twice, kept once";
    EXPECT_EQ(registry.focusedSnapshot(), std::nullopt) << "not on screen: nothing is focused";

    ASSERT_TRUE(shown.show());
    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }));
    EXPECT_EQ(registry.focusedEditor(), nullptr) << "only registered editors count";

    shown.editor->setFocus();
    ASSERT_TRUE(waitUntil([&] { return shown.editor->hasFocus(); }));
    // "Dear Chris, " is 12 units long, so the emoji covers 12 and 13.
    select(*shown.editor, 12, 2);
    auto snapshot = registry.focusedSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->selectedText, wave);
    EXPECT_EQ(snapshot->fullText, shown.editor->text());
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(snapshot->selectedRange, (TextEditorSelection::Range{12, 2}));
    EXPECT_TRUE(snapshot->hasSelection());

    select(*shown.editor, 5, 0);
    snapshot = registry.focusedSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_FALSE(snapshot->hasSelection());
    EXPECT_EQ(snapshot->selectedRange, (TextEditorSelection::Range{5, 0})) << "the caret, for dictation";

    // Another program in front: no practice text is focused.
    QApplication::setActiveWindow(nullptr);
    ASSERT_TRUE(waitUntil([&] { return !shown.editor->hasFocus(); }));
    EXPECT_EQ(registry.focusedSnapshot(), std::nullopt);

    registry.remove(*shown.editor);
    EXPECT_TRUE(registry.editors().empty());
    {
        // Destroyed at the end of this block without a call to remove(), so the registry has to
        // notice by itself and must not keep a dangling pointer.
        auto doomed = std::make_unique<ExactTextEdit>();
        registry.add(*doomed);
    }
    EXPECT_TRUE(registry.editors().empty()) << "a destroyed editor drops out";
}

TEST(PracticeTextViewRegistry, ReplacesLikeTypingAndRefusesRangesOutsideTheText) {
    PracticeTextViewRegistry registry;
    Owner owner;
    owner.text = "Hey " + wave + ", send it";
    Shown<ExactTextEdit> shown;
    PracticeTextLink::attach(*shown.editor, owner.bindings(false));
    registry.add(*shown.editor);
    ASSERT_TRUE(shown.show());
    shown.editor->setFocus();
    ASSERT_TRUE(waitUntil([&] { return shown.editor->hasFocus(); }));

    struct Refused {
        const char* name;
        TextEditorSelection::Range range;
    };
    // Counted in units: "Hey " is 4, the emoji 2 and the rest 9, so 15. The refused ranges sit
    // just outside: {15, 1} and {1, 15} both end at 16, and {16, 0} starts there.
    const int size = static_cast<int>(owner.text.size());
    const Refused refused[] = {{"negative location", {-1, 2}},
                               {"negative length", {2, -1}},
                               {"past the end", {size, 1}},
                               {"starts beyond", {size + 1, 0}},
                               {"overflowing", {1, size}}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(registry.replaceInFocused(r.range, "x"), std::nullopt);
        EXPECT_EQ(owner.writes, 0);
    }

    // Replaces the two units of the emoji. "Hello", one break and "there" make 5 + 1 + 5 = 11
    // units, so the new range is {4, 11} and the caret lands at 4 + 11 = 15.
    const auto replaced = registry.replaceInFocused({4, 2}, "Hello\r\nthere");
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(*replaced, (TextEditorSelection::Range{4, 11})) << "\"\\r\\n\" arrives as one line break";
    EXPECT_EQ(owner.text, "Hey Hello\nthere, send it") << "the owner's binding saw the edit";
    EXPECT_EQ(shown.editor->textCursor().position(), 15) << "the caret after the new text";

    // Inserting at a caret (a dictation) and the end of the text are inside the text.
    EXPECT_EQ(registry.replaceInFocused({0, 0}, ">"), (TextEditorSelection::Range{0, 1}));
    // Read again because the text has grown: 4 + 11 + 9 = 24 after the first replacement, 25 with
    // the ">". An empty range at exactly this position is still allowed.
    const int end = static_cast<int>(owner.text.size());
    EXPECT_EQ(registry.replaceInFocused({end, 0}, "!"), (TextEditorSelection::Range{end, 1}));
    EXPECT_EQ(owner.text, ">Hey Hello\nthere, send it!");

    // One undo removes just the "!" and leaves the ">" in place, so two replacements in a row stay
    // separate steps.
    shown.editor->undo();
    EXPECT_EQ(owner.text, ">Hey Hello\nthere, send it") << "undo takes a replacement back";
}
