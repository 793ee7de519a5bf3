/*
 * Drives the focused-text capture against a fake accessibility client and a fake window system,
 * and checks what comes back, what was read and how long it took. Most tests add elements to the
 * client, announce the focus of one for a process, run the capture to completion and compare the
 * snapshot or the error code. The client also records its calls and their timeouts, so a test can
 * show that something was not read at all. Time is a plain counter that moves only when the
 * service sleeps or when a test's onCall hook adds to it, so deadlines are exact and no test
 * waits. Tests that loop over cases reuse one fixture and must clear what an earlier case left
 * behind.
 */
#include "textio/AccessibilityTextService.h"

#include "support/TestSupport.h"
#include "textio/FakeAccessibilityClient.h"
#include "textio/FakeWindowSystem.h"
#include "textio/SelectionContext.h"

#include <gtest/gtest.h>
#include <variant>

namespace quorvane {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;
using Code = AccessibilityTextServiceErrorCode;
using Element = test::FakeAccessibilityClient::Element;

// The process the fixture brings to the front and capture() asks for. A focus event counts as the
// target's only when it carries this number, so tests use another one, 999, for a foreign element.
constexpr std::int64_t targetPid = 3100;

// Gives nullopt when body finishes and also when the error is of another type, so nullopt alone
// does not prove success. Tests that expect success therefore also check the snapshot that body
// assigned.
std::optional<Code> errorCodeOf(const std::function<void()>& body) {
    const auto error = test::thrownBy(body);
    if (const auto* found = errorAs<AccessibilityTextServiceError>(error)) {
        return found->code();
    }
    return std::nullopt;
}

// Builds a readable text element. The selections are start and end pairs with the end excluded,
// and they and the caret must be given in the unit countsCodePoints selects, because nothing here
// converts them. In "ab\U0001F600cd" the place after the emoji is 3 in code points and 4 in UTF-16
// units.
Element textElement(const QString& text, std::vector<std::pair<std::int64_t, std::int64_t>> selections,
                    bool countsCodePoints, std::optional<std::int64_t> caret = std::nullopt) {
    Element element;
    element.description.role = accessible_role::text;
    element.description.hasText = true;
    element.countsCodePoints = countsCodePoints;
    AccessibleTextState state;
    state.text = text;
    // The count has to use the same unit as the offsets: "ab\U0001F600cd" has 5 characters for an
    // application that counts code points and 6 for one that counts UTF-16 units.
    state.characterCount = countsCodePoints ? test::codePointLength(text) : text.size();
    state.selections = std::move(selections);
    state.caretOffset = caret;
    element.text = state;
    return element;
}

// Gives each test a fresh client, window system, service and clock. Changes a test makes to the
// client or to the service's limits last until the test ends, across all the captures it runs.
class AccessibilityTextServiceTest : public ::testing::Test {
protected:
    AccessibilityTextServiceTest() {
        windows.bringToFront(targetPid, QStringLiteral("Mousepad"), QStringLiteral("notes.txt - Mousepad"));
        // Must differ from targetPid, or the capture would take the path for this program's own
        // fields and ask the client nothing.
        service.ownProcessIdentifier = 1;
        // The clock is read anew at each call, so time added by a sleep or an onCall hook counts
        // against the capture's limit at once.
        service.now = [this] { return std::chrono::steady_clock::time_point(clock); };
        // Records the wait and moves the clock by it without suspending. An empty sleeps list thus
        // means that the capture ended in its first attempt.
        service.sleep = [this](milliseconds duration) -> QCoro::Task<void> {
            sleeps.push_back(duration);
            clock += duration;
            co_return;
        };
    }

    // The nullopt leaves the waits between attempts to the service, which then makes up to three
    // attempts, with waits of 120 ms and 250 ms between them. Searching the tree is on by default,
    // so a test that wants only the focus event to count must pass false for searches.
    QCoro::Task<FocusedElementSnapshot> capture(bool allowsEmpty = false, bool searches = true) {
        return service.captureFocusedElement(RunningApplication{targetPid, QStringLiteral("Mousepad")},
                                             std::nullopt, searches, allowsEmpty);
    }

    // Members are built in this order and destroyed in reverse, so the client and the window
    // system exist before the service that is given them and outlive it. Keep them above it.
    test::FakeAccessibilityClient client;
    test::FakeWindowSystem windows;
    AccessibilityTextService service{client, windows};
    std::chrono::steady_clock::duration clock{};
    std::vector<milliseconds> sleeps;
};

TEST_F(AccessibilityTextServiceTest, RangesBecomeUtf16WhateverUnitTheApplicationCounts) {
    // The emoji is one code point and two UTF-16 units.
    const QString text = QStringLiteral("\U0001F600 say hello world");
    // The selection is in the unit of the case. Both cases mark the same word, so the expected
    // range is the same for both.
    struct Case {
        const char* name;
        bool countsCodePoints;
        std::pair<std::int64_t, std::int64_t> selection;
    };
    // The emoji and " say " take 6 code points but 7 UTF-16 units, so "hello" is 6 to 11 in one
    // count and 7 to 12 in the other. Both must come out as location 7, length 5.
    const Case cases[] = {
        {"GTK counts code points", true, {6, 11}},
        {"Qt counts UTF-16 units", false, {7, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.focus(
            client.add(QStringLiteral("/text"), textElement(text, {c.selection}, c.countsCodePoints)),
            targetPid);
        const FocusedElementSnapshot snapshot = test::run(capture());
        EXPECT_EQ(snapshot.selectedText, QStringLiteral("hello"));
        EXPECT_EQ(snapshot.fullText, text);
        EXPECT_EQ(snapshot.selectedRange, (TextRange{7, 5}));
        EXPECT_EQ(snapshot.appBundleIdentifier, QStringLiteral("Mousepad"));
        EXPECT_EQ(snapshot.windowTitle, QStringLiteral("notes.txt - Mousepad"));
        EXPECT_FALSE(snapshot.targetProcessIdentifier.has_value());
    }
}

TEST_F(AccessibilityTextServiceTest, BrowserPaddingOutsideTheBmpIsStrippedAndTheRangeKept) {
    // A browser pads each character outside the BMP with U+FEFF; its offsets count the
    // characters of the padded text, which are the UTF-16 positions of the real text.
    const QString pad = QString(QChar(0xFEFF));
    struct Case {
        const char* name;
        QString padded;
        std::pair<std::int64_t, std::int64_t> selection;
        QString fullText;
        QString selected;
        TextRange range;
    };
    // In the first text the padded characters are emoji 0, pad 1, a 2, emoji 3, pad 4, space 5, so
    // "hello" starts at 6. Without the pads each emoji fills two UTF-16 units and the word still
    // starts at 6. In the second, 4 to 8 covers emoji, pad, o and k, which is four UTF-16 units
    // once the pad is gone.
    const Case cases[] = {
        {"after two emoji",
         QStringLiteral("\U0001F600") + pad + QStringLiteral("a\U0001F680") + pad + QStringLiteral(" hello"),
         {6, 11},
         QStringLiteral("\U0001F600a\U0001F680 hello"),
         QStringLiteral("hello"),
         {6, 5}},
        {"across an emoji",
         QStringLiteral("say \U0001F600") + pad + QStringLiteral("ok"),
         {4, 8},
         QStringLiteral("say \U0001F600ok"),
         QStringLiteral("\U0001F600ok"),
         {4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting code points is right for the padded text: an emoji and its pad are two code
        // points, as many as the emoji's UTF-16 units.
        client.focus(client.add(QStringLiteral("/text"), textElement(c.padded, {c.selection}, true)),
                     targetPid);
        const FocusedElementSnapshot snapshot = test::run(capture());
        EXPECT_EQ(snapshot.selectedText, c.selected);
        EXPECT_EQ(snapshot.fullText, c.fullText);
        EXPECT_EQ(snapshot.selectedRange, c.range);
    }
}

// No object is registered behind the placeholders here, so their words cannot be looked up. Even
// the plain words around one are not returned, since "see  now" would pass for the whole selection
// while lacking the link.
TEST_F(AccessibilityTextServiceTest, ObjectPlaceholdersAreNeverTheSelection) {
    const QString object = QString(QChar(0xFFFC));
    struct Case {
        const char* name;
        QString text;
        std::pair<std::int64_t, std::int64_t> selection;
    };
    const Case cases[] = {
        {"a rich-text editor's paragraphs", object + object, {0, 2}},
        {"words around an embedded link", QStringLiteral("see ") + object + QStringLiteral(" now"), {0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case's waits would otherwise fail the check below that this one ended without
        // a second attempt.
        sleeps.clear();
        client.focus(client.add(QStringLiteral("/text"), textElement(c.text, {c.selection}, false)),
                     targetPid);
        // Not found here, so the copy reads the selection; asking again would not change it.
        EXPECT_EQ(errorCodeOf([&] { test::run(capture()); }), Code::selectedTextUnavailable);
        EXPECT_TRUE(sleeps.empty());
    }
}

// A browser's rich editor and page: each paragraph, link and field stands in the text as a
// placeholder whose object holds the words. The words come from those objects, with the range
// when the selection lies inside one; whatever cannot be told for sure goes to the copy.
TEST_F(AccessibilityTextServiceTest, PlaceholdersAreReadThroughTheObjectsTheyStandFor) {
    const QString object = QString(QChar(0xFFFC));
    using Selection = std::optional<std::pair<std::int64_t, std::int64_t>>;
    // An object behind a placeholder. Its selection is its own, in code points of its own text,
    // and nullopt means that it reports none.
    struct Part {
        QString path;
        std::uint32_t role;
        QString text;
        Selection selection;
    };
    struct Case {
        const char* name;
        QString text;
        std::pair<std::int64_t, std::int64_t> selection;
        std::vector<Part> parts; // one per placeholder, in order
        std::variant<Code, QString> expected;
        // Relative to the text of the one object that holds the whole selection. It stays empty,
        // as does fullText, when the words are put together from several objects, because no
        // single text then contains them.
        std::optional<TextRange> range;
        std::optional<QString> fullText;
    };
    const Part first{QStringLiteral("/p1"), accessible_role::paragraph,
                     QStringLiteral("First paragraph here"), std::nullopt};
    const Part second{QStringLiteral("/p2"), accessible_role::paragraph,
                      QStringLiteral("Second paragraph words"), Selection({0, 6})};
    // What a placeholder yields depends on where it stands in the selection. In "see", link,
    // "now", selected from 0 to 9, the link lies at 4 with selected text on both sides, so all its
    // words are taken though it reports no selection. With two paragraphs selected from 0 to 2,
    // both are at an edge and only their own selections tell how much is meant: 16 to 20 and 0 to
    // 6 give "here" and "Second", joined by a line break. If the first reports none, the amount is
    // unknown and the capture refuses.
    const Case cases[] = {
        {"a word in the second paragraph",
         object + object,
         {1, 2},
         {first, second},
         QStringLiteral("Second"),
         TextRange{0, 6},
         QStringLiteral("Second paragraph words")},
        {"the last word of the last paragraph, its neighbours not asked",
         object + object,
         {1, 2},
         {first,
          {QStringLiteral("/p2"), accessible_role::paragraph, QStringLiteral("Second paragraph words"),
           Selection({17, 22})}},
         QStringLiteral("words"),
         TextRange{17, 5},
         QStringLiteral("Second paragraph words")},
        {"across two paragraphs",
         object + object,
         {0, 2},
         {{QStringLiteral("/p1"), accessible_role::paragraph, QStringLiteral("First paragraph here"),
           Selection({16, 20})},
          second},
         QStringLiteral("here\nSecond"),
         std::nullopt,
         std::nullopt},
        {"a paragraph with a link inside, all of it",
         QStringLiteral("see ") + object + QStringLiteral(" now"),
         {0, 9},
         {{QStringLiteral("/link"), accessible_role::link, QStringLiteral("the \U0001F600 page"),
           std::nullopt}},
         QStringLiteral("see the \U0001F600 page now"),
         std::nullopt,
         std::nullopt},
        {"a paragraph whose edge shows no selection",
         object + object,
         {0, 2},
         {first, second},
         Code::selectedTextUnavailable,
         std::nullopt,
         std::nullopt},
        {"a selection into a password field",
         object + object,
         {1, 2},
         {first,
          {QStringLiteral("/pw"), accessible_role::passwordText, QStringLiteral("hunter2"),
           Selection({0, 7})}},
         Code::secureTextField,
         std::nullopt,
         std::nullopt},
        {"a placeholder without its object",
         object + object,
         {1, 2},
         {first},
         Code::selectedTextUnavailable,
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed because the paths and offsets repeat. The last case expects no object at offset
        // 1, but the password case before it registers one there.
        client.elements.clear();
        client.embedded.clear();
        client.calls.clear();
        const auto editor = client.add(QStringLiteral("/editor"), textElement(c.text, {c.selection}, false));
        std::int64_t placeholder = 0;
        for (const Part& part : c.parts) {
            // Finds the next placeholder, and the increment at the end of the loop steps past it,
            // so two adjacent ones get offsets 0 and 1 and the one in "see", link, "now" gets 4. A
            // case may not list more parts than placeholders, because indexOf returns -1 when none
            // is left.
            placeholder = c.text.indexOf(object, placeholder);
            Element element = textElement(part.text, {}, true);
            element.description.role = part.role;
            if (part.selection) {
                element.text->selections = {*part.selection};
            }
            client.add(part.path, element);
            // The key is the placeholder's offset in the editor's text. The editor counts UTF-16
            // units, so the index from QString can be used as it is.
            client.embedded[QStringLiteral("/editor")][placeholder] = part.path;
            ++placeholder;
        }
        client.focus(editor, targetPid);
        if (const auto* code = std::get_if<Code>(&c.expected)) {
            EXPECT_EQ(errorCodeOf([&] { test::run(capture()); }), *code);
        } else {
            const FocusedElementSnapshot snapshot = test::run(capture());
            EXPECT_EQ(snapshot.selectedText, std::get<QString>(c.expected));
            EXPECT_EQ(snapshot.selectedRange, c.range);
            EXPECT_EQ(snapshot.fullText, c.fullText);
        }
        // Never a read of the paragraphs around, nor of a password field's text.
        EXPECT_FALSE(client.calls.join(QLatin1Char(' ')).contains(QStringLiteral("sibling")));
        EXPECT_FALSE(client.calls.contains(QStringLiteral("readTextState /pw")));
    }
}

// A word processor's document: one accessible object per paragraph, each holding only its own
// part of a selection across paragraphs. The whole selection is read across them, or the copy
// reads it; a part is never taken for the whole.
TEST_F(AccessibilityTextServiceTest, ASelectionAcrossParagraphObjectsIsReadWholeOrLeftToTheCopy) {
    using Selection = std::optional<std::pair<std::int64_t, std::int64_t>>;
    // The offsets in the cases are code points of these texts, whose lengths are 16, 16, 13, 0 and
    // 6. So 6 to 16 is "paragraph." up to the end of the first, and 6 to 13 is the emoji and "
    // last." in the third.
    const QStringList texts = {QStringLiteral("First paragraph."), QStringLiteral("Second one here."),
                               QStringLiteral("Third \U0001F600 last."), QString(), QStringLiteral("Fifth.")};
    struct Case {
        const char* name;
        // Each paragraph's part of the selection; the focused one has the caret.
        std::vector<Selection> selections;
        int focused;
        std::optional<QString> expected; // none: left to the copy
        // True when the selection lies in the focused object alone. Only then can the snapshot
        // carry a range and the full text, so one flag covers both.
        bool rangeKept;
        QStringList siblingsUnknown;
        bool imageAfterFocused = false;
        std::uint32_t focusedRole = accessible_role::paragraph;
    };
    const Selection none;
    // The neighbours matter when a part touches an edge of its object. From 0 to 6 in the second
    // paragraph is complete because the first reports nothing. From 0 to 5 in the first is
    // refused, as nothing before it can show that the selection starts there. The same holds for 0
    // to 16 in the first when reached from the second. An empty paragraph cannot show whether it
    // is selected, so it hides that the fifth holds 0 to 3. An image next to the part does end the
    // selection.
    const Case cases[] = {
        {"inside one paragraph, from its start",
         {none, {{0, 6}}, none, none, none},
         1,
         QStringLiteral("Second"),
         true,
         {}},
        {"backwards over three paragraphs",
         {{{6, 16}}, {{0, 16}}, {{0, 5}}, none, none},
         2,
         QStringLiteral("paragraph.\nSecond one here.\nThird"),
         false,
         {}},
        {"forwards from the focused paragraph",
         {{{6, 16}}, {{0, 4}}, none, none, none},
         0,
         QStringLiteral("paragraph.\nSeco"),
         false,
         {}},
        {"an emoji counted as one code point",
         {none, {{7, 16}}, {{0, 7}}, none, none},
         1,
         QStringLiteral("one here.\nThird \U0001F600"),
         false,
         {}},
        {"a paragraph that does not answer",
         {{{6, 16}}, {{0, 4}}, none, none, none},
         0,
         std::nullopt,
         false,
         {QStringLiteral("/p0")}},
        {"past the first object there is",
         {{{0, 16}}, {{0, 4}}, none, none, none},
         1,
         std::nullopt,
         false,
         {}},
        {"from the focused object's start with none before it",
         {{{0, 5}}, none, none, none, none},
         0,
         std::nullopt,
         false,
         {}},
        {"an empty paragraph in the way",
         {none, none, {{6, 13}}, none, {{0, 3}}},
         2,
         std::nullopt,
         false,
         {}},
        {"an object without text ends it",
         {none, none, {{6, 13}}, none, none},
         2,
         QStringLiteral("\U0001F600 last."),
         true,
         {},
         true},
        {"a text field is one object",
         {{{6, 16}}, {{0, 4}}, none, none, none},
         0,
         QStringLiteral("paragraph."),
         true,
         {QStringLiteral("/p0")},
         false,
         accessible_role::text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.elements.clear();
        client.calls.clear();
        client.siblingRows.clear();
        QStringList row;
        for (int i = 0; i < texts.size(); ++i) {
            const QString path = QStringLiteral("/p%1").arg(i);
            std::vector<std::pair<std::int64_t, std::int64_t>> selections;
            if (c.selections[static_cast<std::size_t>(i)]) {
                selections.push_back(*c.selections[static_cast<std::size_t>(i)]);
            }
            Element paragraph = textElement(texts[i], selections, true);
            // The role decides whether neighbours are asked at all. A paragraph is one piece of a
            // document, while a text field holds its whole selection itself, so in its case the
            // unanswered siblings do no harm.
            paragraph.description.role = i == c.focused ? c.focusedRole : accessible_role::paragraph;
            client.add(path, paragraph);
            row << path;
            if (i == c.focused && c.imageAfterFocused) {
                Element image;
                image.description.role = 27; // an image: no text interface
                client.add(QStringLiteral("/image"), image);
                row << QStringLiteral("/image");
            }
        }
        client.siblingRows = {row};
        client.siblingsUnknown = c.siblingsUnknown;
        client.focus(AccessibleObjectRef{QStringLiteral(":1.42"), QStringLiteral("/p%1").arg(c.focused)},
                     targetPid);
        if (!c.expected) {
            EXPECT_EQ(errorCodeOf([&] { test::run(capture()); }), Code::selectedTextUnavailable);
            continue;
        }
        FocusedElementSnapshot snapshot;
        // Running the capture inside errorCodeOf makes a refusal show up as its code in the
        // message of the failed check.
        EXPECT_EQ(errorCodeOf([&] { snapshot = test::run(capture()); }), std::nullopt);
        EXPECT_EQ(snapshot.selectedText, *c.expected);
        EXPECT_EQ(snapshot.selectedRange.has_value(), c.rangeKept);
        EXPECT_EQ(snapshot.fullText.has_value(), c.rangeKept);
        if (c.focusedRole != accessible_role::paragraph) {
            EXPECT_FALSE(client.calls.join(QLatin1Char(' ')).contains(QStringLiteral("sibling")));
        }
    }
}

TEST_F(AccessibilityTextServiceTest, ARangeTheElementDoesNotConfirmIsNotUsed) {
    Element element = textElement(QStringLiteral("alpha beta gamma"), {{6, 10}}, false);
    // Whatever range is asked for, the element answers "other", while its full text has "beta" at
    // 6 to 10. The answer is kept as the selection, but the range and full text are dropped, since
    // they would point at different words.
    element.between = [](std::int64_t, std::int64_t) {
        return std::optional<QString>(QStringLiteral("other"));
    };
    client.focus(client.add(QStringLiteral("/text"), element), targetPid);
    const FocusedElementSnapshot snapshot = test::run(capture());
    EXPECT_EQ(snapshot.selectedText, QStringLiteral("other"));
    EXPECT_FALSE(snapshot.fullText.has_value());
    EXPECT_FALSE(snapshot.selectedRange.has_value());
}

// A long document: only the selection (or the caret) and the text around it are read, and
// the model is given the same context as from the whole text, whatever unit the application
// counts in and wherever the read's edges cut a character outside the BMP.
TEST_F(AccessibilityTextServiceTest, OnlyTheTextAroundTheSelectionIsRead) {
    enum class Unit { utf16, codePoints, browserPadding };
    const QString pad = QString(QChar(0xFEFF));
    // Four UTF-16 units but three code points, so four shifts put a read's edge at each place in
    // the pattern, including between the two halves of the emoji.
    const QString pattern = QStringLiteral("ab\U0001F600");
    const QString selection = QStringLiteral("hello \U0001F680");
    struct Case {
        const char* name;
        Unit unit;
    };
    const Case cases[] = {
        {"Qt counts UTF-16 units", Unit::utf16},
        {"GTK counts code points", Unit::codePoints},
        {"a browser pads characters outside the BMP", Unit::browserPadding},
    };
    for (const Case& c : cases) {
        // Each shift moves the edges of the read by one character against the pattern.
        for (int shift = 0; shift < 4; ++shift) {
            for (const bool caret : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << ", shift " << shift << (caret ? ", caret" : ""));
                // 900 repeats make 3600 UTF-16 units, or 2700 code points, on each side. Each side
                // must be longer than the context the service reads, or the bounds checked at the
                // end would hold even for a read of everything.
                const QString before = pattern.repeated(900) + QString(shift, QLatin1Char('x'));
                const QString after = QString(shift, QLatin1Char('y')) + pattern.repeated(900);
                const QString selected = caret ? QString() : selection;
                const QString whole = before + selected + after;
                // What the application hands out. It differs from whole only for the browser,
                // which adds a pad after each emoji. The expectations are all stated against
                // whole.
                QString exposed = whole;
                if (c.unit == Unit::browserPadding) {
                    exposed.replace(QStringLiteral("\U0001F600"), QStringLiteral("\U0001F600") + pad);
                    exposed.replace(QStringLiteral("\U0001F680"), QStringLiteral("\U0001F680") + pad);
                }
                // The application's offsets of the selection: a browser's are UTF-16 positions.
                const auto offset = [&](const QString& text) {
                    // For the browser this measures the unpadded text, whose UTF-16 length equals
                    // the character count of the padded one: "ab\U0001F600" is 4 both ways. The
                    // selection is 7 long in code points and 8 in the other two units.
                    return c.unit == Unit::codePoints ? test::codePointLength(text) : text.size();
                };
                const std::int64_t start = offset(before);
                const std::int64_t end = start + offset(selected);
                client.calls.clear();
                // In the caret runs start equals end, so the caret reaches the service as an empty
                // selection, with no separate caret offset.
                client.focus(client.add(QStringLiteral("/document"),
                                        textElement(exposed, {{start, end}}, c.unit != Unit::utf16)),
                             targetPid);
                FocusedElementSnapshot snapshot;
                // Fatal on purpose, as the lines below dereference the optional values of this
                // snapshot. Empty selections are allowed only in the caret runs.
                ASSERT_EQ(errorCodeOf([&] { snapshot = test::run(capture(caret)); }), std::nullopt);
                EXPECT_EQ(snapshot.selectedText, selected);
                ASSERT_TRUE(snapshot.fullText && snapshot.selectedRange);
                const TextRange range = *snapshot.selectedRange;
                EXPECT_EQ(snapshot.fullText->mid(range.location, range.length), selected);
                // The text read must be an unbroken piece of the document, placed so that the
                // range fits. If before has 3601 units and the range starts at 2000, the piece
                // must equal whole from 1601 on. A lost half of an emoji or a leftover pad at an
                // edge would shift it.
                EXPECT_EQ(whole.mid(before.size() - range.location, snapshot.fullText->size()),
                          *snapshot.fullText);
                EXPECT_GE(range.location, selectionContextLength);
                EXPECT_GE(snapshot.fullText->size() - range.location - range.length, selectionContextLength);

                // The same capture as if the whole document had been read. Equal contexts from
                // both show that reading less changes nothing further on.
                FocusedElementSnapshot wholeText = snapshot;
                wholeText.fullText = whole;
                wholeText.selectedRange = TextRange{before.size(), selected.size()};
                EXPECT_EQ(selectionContext(std::nullopt, snapshot, selectionContextLength, caret),
                          selectionContext(std::nullopt, wholeText, selectionContextLength, caret));

                // No read reaches further than the context around the selection.
                const QStringList reads = client.calls.filter(QStringLiteral("textBetween"));
                // Without this the loop below would pass when no read was recorded.
                EXPECT_FALSE(reads.isEmpty());
                for (const QString& read : reads) {
                    // A recorded read is the call's name, its start and its end. Both offsets are
                    // in the application's unit, like start and end above, so they compare
                    // directly.
                    const QStringList bounds = read.split(QLatin1Char(' '));
                    ASSERT_EQ(bounds.size(), 3);
                    EXPECT_GE(bounds[1].toLongLong(), start - service.contextLength) << read.toStdString();
                    EXPECT_LE(bounds[2].toLongLong(), end + service.contextLength) << read.toStdString();
                }
            }
        }
    }
}

// Only a role that says password refuses: a role that cannot be read says nothing, so the
// capture ends as "no element" and the copy follows, which a password field refuses itself.
TEST_F(AccessibilityTextServiceTest, OnlyARoleThatSaysPasswordRefusesTheCopy) {
    struct Case {
        const char* name;
        std::uint32_t role;
        bool describeFails;
        bool roleReadTakesAllItsTime;
        Code expected;
    };
    const Case cases[] = {
        {"password role", accessible_role::passwordText, false, false, Code::secureTextField},
        {"role read fails", accessible_role::text, true, false, Code::focusedElementUnavailable},
        {"role read misses its deadline", accessible_role::text, true, true, Code::focusedElementUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.calls.clear();
        // Set anew for each case because it refers to that case's c. The client records a call
        // before it runs this hook, so the last entry is the call under way, and adding its full
        // timeout plays a role read that uses up its time.
        client.onCall = [&](milliseconds timeout) {
            if (c.roleReadTakesAllItsTime && client.calls.back().startsWith(QStringLiteral("describe"))) {
                clock += timeout;
            }
        };
        Element element = textElement(QStringLiteral("hunter2"), {{0, 7}}, false);
        element.description.role = c.role;
        element.describeFails = c.describeFails;
        client.focus(client.add(QStringLiteral("/secret"), element), targetPid);
        const auto start = clock;
        EXPECT_EQ(errorCodeOf([&] { test::run(capture()); }), c.expected);
        EXPECT_LE(clock - start, service.captureTimeLimit);
        // Nothing of an element whose role is not known to be harmless is read.
        EXPECT_FALSE(client.calls.join(u'|').contains(QStringLiteral("readText")));
        EXPECT_FALSE(client.calls.join(u'|').contains(QStringLiteral("textBetween")));
    }
}

// The caret stands at 3 in code points, right after the emoji, which is 4 in UTF-16 units. The
// same element gives an error or a position, depending only on whether an empty selection is
// allowed.
TEST_F(AccessibilityTextServiceTest, ACaretWithoutSelection) {
    client.focus(
        client.add(QStringLiteral("/text"), textElement(QStringLiteral("ab\U0001F600cd"), {}, true, 3)),
        targetPid);
    // Not allowed: the first attempt ends the capture.
    EXPECT_EQ(errorCodeOf([&] { test::run(capture(false)); }), Code::selectionEmpty);
    EXPECT_TRUE(sleeps.empty());

    // Allowed (voice input): the caret position, in UTF-16 units.
    const FocusedElementSnapshot snapshot = test::run(capture(true, false));
    EXPECT_EQ(snapshot.selectedText, QString());
    EXPECT_EQ(snapshot.fullText, QStringLiteral("ab\U0001F600cd"));
    EXPECT_EQ(snapshot.selectedRange, (TextRange{4, 0}));
}

// The full text must be present and empty. An optional without a value does not equal an empty
// QString, so an unread field would fail here.
TEST_F(AccessibilityTextServiceTest, AnEmptyFieldWithAllowedEmptySelection) {
    client.focus(client.add(QStringLiteral("/text"), textElement(QString(), {}, true, 0)), targetPid);
    const FocusedElementSnapshot snapshot = test::run(capture(true, false));
    EXPECT_EQ(snapshot.fullText, QString());
    EXPECT_EQ(snapshot.selectedRange, (TextRange{0, 0}));
}

TEST_F(AccessibilityTextServiceTest, AFocusEventOfAnotherProcessIsNotRead) {
    struct Case {
        const char* name;
        std::int64_t elementPid;
        std::optional<std::int64_t> xFocusPid;
    };
    const Case cases[] = {
        {"element of another application", 999, std::nullopt},
        {"X focus is elsewhere", targetPid, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.calls.clear();
        sleeps.clear();
        // Assigned in each case, so the first runs with no known X focus and fails on the
        // element's process alone, while the second has the right element and fails on the X
        // focus.
        windows.focusPid = c.xFocusPid;
        client.focus(
            client.add(QStringLiteral("/text"), textElement(QStringLiteral("secret"), {{0, 6}}, false)),
            c.elementPid);
        EXPECT_EQ(errorCodeOf([&] { test::run(capture(false, false)); }), Code::focusedElementUnavailable);
        EXPECT_TRUE(client.calls.isEmpty());
        // All three attempts were made: 0, 0.12 s and 0.25 s.
        EXPECT_EQ(sleeps, (std::vector<milliseconds>{milliseconds(120), milliseconds(250)}));
    }
}

// No focus is announced, so only the search can supply the element. The second capture also shows
// that an element found by a search is not remembered for a capture that may not search.
TEST_F(AccessibilityTextServiceTest, TheTreeSearchFindsTheElementWithoutAFocusEvent) {
    client.searchResult.element =
        client.add(QStringLiteral("/found"), textElement(QStringLiteral("find me"), {{5, 7}}, true));
    EXPECT_EQ(test::run(capture()).selectedText, QStringLiteral("me"));
    // Without the search, nothing is found.
    EXPECT_EQ(errorCodeOf([&] { test::run(capture(false, false)); }), Code::focusedElementUnavailable);
}

TEST_F(AccessibilityTextServiceTest, AFocusEventThatYieldsNothingLeadsToTheTreeSearch) {
    Element tab;
    tab.description.role = 37; // a page tab: no text interface
    // The description still says that the element has text, but reading it yields none. The
    // failure thus shows up only at the read, later than for the tab.
    Element unreadable = textElement(QStringLiteral("x"), {{0, 1}}, false);
    unreadable.text.reset();
    struct Case {
        const char* name;
        Element focusEventElement;
    };
    const Case cases[] = {
        {"focus event of a tab", tab},
        {"focus event of a text that cannot be read", unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.calls.clear();
        client.focus(client.add(QStringLiteral("/tab"), c.focusEventElement), targetPid);
        client.searchResult.element =
            client.add(QStringLiteral("/editor"), textElement(QStringLiteral("the words"), {{4, 9}}, true));
        const FocusedElementSnapshot snapshot = test::run(capture());
        EXPECT_EQ(snapshot.selectedText, QStringLiteral("words"));
        EXPECT_EQ(snapshot.selectedRange, (TextRange{4, 5}));
        EXPECT_TRUE(client.calls.contains(QStringLiteral("search")));
    }
}

// An editor that announces the focus of a list cell or a status-bar button while its text view
// keeps the focus and the selection: the text view it last announced is read, without any
// search, as long as it still has the focus; otherwise the search finds what has it now.
TEST_F(AccessibilityTextServiceTest, TheLastFocusedTextElementOutlivesFocusEventsOfOtherObjects) {
    Element cell;
    cell.description.role = 56; // a list item: no text interface
    // viewStillFocused is what the view reports when it is asked, whatever was announced before.
    // searchFinds puts a focused field where the search looks.
    struct Case {
        const char* name;
        bool viewStillFocused;
        bool searchFinds;
        std::optional<QString> expected;
        bool searches;
    };
    const Case cases[] = {
        {"the view keeps the focus", true, false, QStringLiteral("words"), false},
        {"the view has lost the focus, the search finds the field", false, true, QStringLiteral("field"),
         true},
        {"the view has lost the focus, nothing else has it", false, false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.calls.clear();
        // Forgets the text elements announced in earlier cases, so that only this case's view can
        // be the remembered one.
        client.textElements.clear();
        client.searchResult = {};
        Element view = textElement(QStringLiteral("the words"), {{4, 9}}, false);
        view.description.isFocused = c.viewStillFocused;
        client.focus(client.add(QStringLiteral("/view"), view), targetPid);
        // Must come after the view's event: the cell is then the latest focus, and the view only
        // the last text element announced.
        client.focus(client.add(QStringLiteral("/cell"), cell), targetPid);
        if (c.searchFinds) {
            Element field = textElement(QStringLiteral("a field"), {{2, 7}}, false);
            field.description.isFocused = true;
            client.searchResult.element = client.add(QStringLiteral("/field"), field);
        }
        if (c.expected) {
            EXPECT_EQ(test::run(capture()).selectedText, *c.expected);
        } else {
            EXPECT_EQ(errorCodeOf([&] { test::run(capture()); }), Code::focusedElementUnavailable);
        }
        EXPECT_EQ(client.calls.contains(QStringLiteral("search")), c.searches);
        // A view that lost the focus is never read.
        EXPECT_EQ(client.calls.contains(QStringLiteral("readTextState /view")), c.viewStillFocused);
    }
}

// A search that a limit cut short is not repeated by the later attempts, and it gets the time
// the capture has left, less what reading its find takes, rather than the bound of one call.
TEST_F(AccessibilityTextServiceTest, ASearchCutShortIsNotRepeated) {
    service.captureTimeLimit = milliseconds(450);
    service.readingReserve = milliseconds(100);
    // A call takes 30 ms, or less if its timeout is shorter, so the clock readings in this test
    // can be worked out exactly.
    client.onCall = [this](milliseconds timeout) { clock += std::min(timeout, milliseconds(30)); };
    client.searchResult.truncated = true;
    const auto start = clock;
    EXPECT_EQ(errorCodeOf([&] { test::run(capture()); }), Code::focusedElementUnavailable);
    EXPECT_EQ(client.calls, QStringList{QStringLiteral("search")});
    ASSERT_EQ(client.timeouts.size(), 1u);
    // The limit of 450 ms less the 100 ms kept for reading, as no time has passed when the search
    // starts.
    EXPECT_EQ(client.timeouts.front(), milliseconds(350));
    EXPECT_LE(clock - start, service.captureTimeLimit);

    // A search that ran to its end may run again once the application has had a moment, while
    // the capture still has the time to read what it would find: at 0.15 s, not at 0.43 s.
    client.calls.clear();
    client.timeouts.clear();
    client.searchResult.truncated = false;
    EXPECT_EQ(errorCodeOf([&] { test::run(capture()); }), Code::focusedElementUnavailable);
    EXPECT_EQ(client.calls.count(QStringLiteral("search")), 2);
    // The first search ends at 30 ms and the wait of 120 ms leads to 150, so the second gets 450 -
    // 150 - 100 = 200 ms. It ends at 180, and the wait of 250 ms leads to 430, where the 20 ms
    // left are less than the reserve, so no third search is made.
    EXPECT_EQ(client.timeouts, (std::vector<milliseconds>{milliseconds(350), milliseconds(200)}));
}

// A search that takes all the time it is given still leaves the capture the time to read the
// element it found.
TEST_F(AccessibilityTextServiceTest, WhatASlowSearchFindsIsStillRead) {
    service.captureTimeLimit = milliseconds(450);
    // Only the search uses up its timeout, and other calls cost 5 ms. The words can be read within
    // the limit only if the search was given less than the whole 450 ms. The reserve keeps its
    // default here.
    client.onCall = [this](milliseconds timeout) {
        clock += client.calls.back() == QStringLiteral("search") ? timeout : milliseconds(5);
    };
    client.searchResult.element =
        client.add(QStringLiteral("/found"), textElement(QStringLiteral("find me"), {{5, 7}}, true));
    const auto start = clock;
    EXPECT_EQ(test::run(capture()).selectedText, QStringLiteral("me"));
    EXPECT_LE(clock - start, service.captureTimeLimit);
}

TEST_F(AccessibilityTextServiceTest, AnApplicationWithoutAccessibleObjectsGoesToTheCopyAtOnce) {
    // Unlike a search that finds nothing, this answer is final: later attempts could not change
    // it, so there is one search and no wait.
    client.searchResult.applicationOnBus = false;
    EXPECT_EQ(errorCodeOf([&] { test::run(capture()); }), Code::focusedElementUnavailable);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(client.calls, QStringList{QStringLiteral("search")});
}

// From 1 to 4 are the three spaces. A blank selection is retried through all attempts, hence two
// waits, while a bare caret ends the capture at the first.
TEST_F(AccessibilityTextServiceTest, BlankSelectionsLeadToTheLaterAttempts) {
    client.focus(client.add(QStringLiteral("/text"), textElement(QStringLiteral("a   b"), {{1, 4}}, false)),
                 targetPid);
    EXPECT_EQ(errorCodeOf([&] { test::run(capture(false, false)); }), Code::selectedTextUnavailable);
    EXPECT_EQ(sleeps.size(), 2u);
}

TEST_F(AccessibilityTextServiceTest, EarlyFailures) {
    client.available = false;
    EXPECT_EQ(errorCodeOf([&] { test::run(capture()); }), Code::permissionRequired);
    EXPECT_TRUE(sleeps.empty());

    client.available = true;
    // An empty list of waits means no attempt at all, unlike the nullopt that capture() passes.
    // The capture fails without asking the client anything.
    EXPECT_EQ(errorCodeOf([&] {
                  test::run(service.captureFocusedElement(RunningApplication{targetPid, {}},
                                                          std::vector<milliseconds>{}, true, false));
              }),
              Code::focusedElementUnavailable);
    EXPECT_TRUE(client.calls.isEmpty());
}

TEST_F(AccessibilityTextServiceTest, ASlowApplicationCannotHoldTheCaptureLongerThanItsLimit) {
    service.captureTimeLimit = milliseconds(2000);
    // Every call takes as long as it may.
    client.onCall = [this](milliseconds timeout) { clock += timeout; };
    client.focus(client.add(QStringLiteral("/text"), textElement(QStringLiteral("x"), {{0, 1}}, false)),
                 targetPid);
    // The description still promises text, so the capture spends time on a read that gives
    // nothing.
    client.elements[QStringLiteral("/text")].text.reset(); // the text never arrives
    const auto start = clock;
    EXPECT_EQ(errorCodeOf([&] { test::run(capture()); }), Code::focusedElementUnavailable);
    EXPECT_LE(clock - start, service.captureTimeLimit);
    for (const milliseconds timeout : client.timeouts) {
        EXPECT_LE(timeout, service.messagingTimeout);
    }
}

TEST_F(AccessibilityTextServiceTest, ThisProgramsOwnFieldsGoToTheCaptureHandedIn) {
    service.ownProcessIdentifier = targetPid;
    // With another process in front this would give permissionRequired. Getting
    // focusedElementUnavailable shows that the service recognises its own process before it looks
    // at accessibility.
    client.available = false; // no accessibility needed for our own fields
    EXPECT_EQ(errorCodeOf([&] { test::run(capture()); }), Code::focusedElementUnavailable)
        << "without a capture of our own fields, this program has none to read";

    std::vector<bool> asked;
    // Keeps the flag of each call, so that the comparison with a single true shows both that the
    // capture ran once and that the flag was passed on unchanged.
    service.ownApplicationCapture = [&asked](bool allowsEmptySelection) {
        asked.push_back(allowsEmptySelection);
        FocusedElementSnapshot snapshot;
        snapshot.selectedText = QStringLiteral("own");
        return snapshot;
    };
    EXPECT_EQ(test::run(capture(true)).selectedText, QStringLiteral("own"));
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_TRUE(client.calls.isEmpty());
}

} // namespace
} // namespace quorvane
