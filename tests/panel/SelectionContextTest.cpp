// The pure parts of the generation action: the context around a selection, the selection check,
// the user's wording of a failure and the analytics code of a failed paste.
#include "textio/SelectionContext.h"
#include "generation/GenerationActionService.h"

#include "shared/AIServiceError.h"
#include "shared/BackendAPIError.h"
#include "shared/URLError.h"
#include "support/TestSupport.h"
#include "textio/ClipboardTransactionService.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Runs tables of literal inputs through the helpers that prepare a selection for rewriting and
// report what went wrong. snapshotOf builds the state of a text field, taking the selected text
// from the range unless a row overrides it. The first test passes such snapshots to
// selectionContext and compares the text kept before and after the selection. The other two call
// static methods of GenerationActionService: one catches what the selection check throws, the
// other turns ready-made exceptions into a message and a code. Positions and lengths are UTF-16
// units, as in QString, so a range can split a character.
FocusedElementSnapshot snapshotOf(const QString& full, qint64 location, qint64 length,
                                  std::optional<QString> selected = std::nullopt) {
    FocusedElementSnapshot snapshot;
    snapshot.fullText = full;
    snapshot.selectedRange = TextRange{location, length};
    snapshot.selectedText = selected.value_or(full.mid(location, length));
    return snapshot;
}

QString repeated(QChar c, int count) {
    return QString(count, c);
}

const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
const QString acute = QString(QChar(0x0301));                // combining acute accent

// An absent side is expected as nullopt, not as an empty string. A refused selection and a
// selection of the whole text therefore look alike, with nullopt on both sides. The refusal rows
// use text that would otherwise leave something on at least one side, so their two nullopts can
// only come from the refusal.
TEST(SelectionContext, Table) {
    // 1500 units before the selection; the 1000-unit cut lands at unit 500.
    const QString plain1500 = repeated(u'a', 1500);
    // A surrogate pair at units 499-500: the cut at 500 would split it and moves to 501.
    const QString pairAtCut = repeated(u'a', 499) + smile + repeated(u'b', 999);
    // "e" + combining accent at 499-500: the cut at 500 would split the character.
    const QString combiningAtCut = repeated(u'a', 499) + QStringLiteral("e") + acute + repeated(u'b', 999);
    // The pair fills units 999 and 1000 of this text, so keeping exactly 1000 units would end
    // between its halves. The end moves back to 999 and only the "c" run is left. On this side the
    // cut moves towards the selection by getting smaller, on the other side by getting larger.
    const QString after1500 = repeated(u'c', 999) + smile + repeated(u'd', 500);

    struct Case {
        const char* name;
        FocusedElementSnapshot snapshot;
        // With nullopt here, the snapshot's own selectedText is compared with the text at the
        // range instead.
        std::optional<QString> selectedText;
        // Applies to each side separately, in UTF-16 units, so a row with 1000 may keep up to 2000
        // units in total.
        int limit;
        // Matters for a range of length 0: the caret at 5 in hello gives "Hello" and " brave new
        // world" when this is true, and nothing when it is false.
        bool allowsEmpty;
        std::optional<QString> before;
        std::optional<QString> after;
    };
    // 21 units: "brave" is at 6-10 and "world" at 16-20. So {0, 21} covers everything, while {18,
    // 5} would end at 23, two units past the end.
    const QString hello = QStringLiteral("Hello brave new world");
    // The comparison with the range is exact. In "Hi  brave  you", {3, 7} covers " brave " with
    // its spaces, so "brave" is refused and " brave " accepted. A range may not split a character
    // either: in "cafe" plus accent, {0, 4} ends between the letter and its accent, {0, 5} after
    // both. In the last two rows the selected text equals what QString::mid() yields for the bad
    // range ("rld" for {18, 5}, "He" for {-1, 3}), so a text mismatch cannot explain the refusal;
    // the range itself must be rejected.
    std::vector<Case> cases = {
        {"middle", snapshotOf(hello, 6, 5), QStringLiteral("brave"), 1000, false, QStringLiteral("Hello "),
         QStringLiteral(" new world")},
        {"selected text one space longer than the range", snapshotOf(hello, 6, 5), QStringLiteral("brave "),
         1000, false, std::nullopt, std::nullopt},
        {"at the very start", snapshotOf(hello, 0, 5), QStringLiteral("Hello"), 1000, false, std::nullopt,
         QStringLiteral(" brave new world")},
        {"at the very end", snapshotOf(hello, 16, 5), QStringLiteral("world"), 1000, false,
         QStringLiteral("Hello brave new "), std::nullopt},
        {"the whole text", snapshotOf(hello, 0, 21), hello, 1000, false, std::nullopt, std::nullopt},
        {"1500 units before keep the last 1000", snapshotOf(plain1500 + QStringLiteral("X"), 1500, 1),
         QStringLiteral("X"), 1000, false, repeated(u'a', 1000), std::nullopt},
        {"a cut inside a surrogate pair moves towards the selection",
         snapshotOf(pairAtCut + QStringLiteral("X"), 1500, 1), QStringLiteral("X"), 1000, false,
         repeated(u'b', 999), std::nullopt},
        {"a cut inside a combining sequence moves towards the selection",
         snapshotOf(combiningAtCut + QStringLiteral("X"), 1500, 1), QStringLiteral("X"), 1000, false,
         repeated(u'b', 999), std::nullopt},
        {"1500 units after keep the first 1000, cut back before a pair",
         snapshotOf(QStringLiteral("X") + after1500, 0, 1), QStringLiteral("X"), 1000, false, std::nullopt,
         repeated(u'c', 999)},
        {"a range ending inside a surrogate pair",
         snapshotOf(QStringLiteral("ab") + smile + QStringLiteral("cd"), 0, 3), std::nullopt, 1000, false,
         std::nullopt, std::nullopt},
        {"a range starting inside a surrogate pair",
         snapshotOf(QStringLiteral("ab") + smile + QStringLiteral("cd"), 3, 3), std::nullopt, 1000, false,
         std::nullopt, std::nullopt},
        {"a range ending between a letter and its accent",
         snapshotOf(QStringLiteral("cafe") + acute + QStringLiteral(" au lait"), 0, 4),
         QStringLiteral("cafe"), 1000, false, std::nullopt, std::nullopt},
        {"a range around the whole accented letter",
         snapshotOf(QStringLiteral("cafe") + acute + QStringLiteral(" au lait"), 0, 5),
         QStringLiteral("cafe") + acute, 1000, false, std::nullopt, QStringLiteral(" au lait")},
        {"trimmed selection of an untrimmed range", snapshotOf(QStringLiteral("Hi  brave  you"), 3, 7),
         QStringLiteral("brave"), 1000, false, std::nullopt, std::nullopt},
        {"untrimmed selection of the same range", snapshotOf(QStringLiteral("Hi  brave  you"), 3, 7),
         QStringLiteral(" brave "), 1000, false, QStringLiteral("Hi "), QStringLiteral(" you")},
        {"no selected text given: the snapshot's own is compared", snapshotOf(hello, 6, 5), std::nullopt,
         1000, false, QStringLiteral("Hello "), QStringLiteral(" new world")},
        {"no selected text given and the snapshot's differs",
         snapshotOf(hello, 6, 5, QStringLiteral("other")), std::nullopt, 1000, false, std::nullopt,
         std::nullopt},
        {"caret, empty selection allowed", snapshotOf(hello, 5, 0), std::nullopt, 1000, true,
         QStringLiteral("Hello"), QStringLiteral(" brave new world")},
        {"caret, empty selection not allowed", snapshotOf(hello, 5, 0), std::nullopt, 1000, false,
         std::nullopt, std::nullopt},
        {"caret inside a surrogate pair", snapshotOf(QStringLiteral("a") + smile, 2, 0), std::nullopt, 1000,
         true, std::nullopt, std::nullopt},
        {"small limit", snapshotOf(hello, 6, 5), QStringLiteral("brave"), 3, false, QStringLiteral("lo "),
         QStringLiteral(" ne")},
        {"limit 0", snapshotOf(hello, 6, 5), QStringLiteral("brave"), 0, false, std::nullopt, std::nullopt},
        {"range past the end", snapshotOf(hello, 18, 5), QStringLiteral("rld"), 1000, false, std::nullopt,
         std::nullopt},
        {"negative location", snapshotOf(hello, -1, 3), QStringLiteral("He"), 1000, false, std::nullopt,
         std::nullopt},
    };
    // Only the full text is removed. The range and the matching "brave" stay, so the missing text
    // alone must lead to an empty context.
    FocusedElementSnapshot noFullText = snapshotOf(hello, 6, 5);
    noFullText.fullText.reset();
    cases.push_back(
        {"no full text", noFullText, QStringLiteral("brave"), 1000, false, std::nullopt, std::nullopt});
    // The counterpart: the full text contains "brave", but without a range its position is not
    // looked up by searching.
    FocusedElementSnapshot noRange = snapshotOf(hello, 6, 5);
    noRange.selectedRange.reset();
    cases.push_back({"no range", noRange, QStringLiteral("brave"), 1000, false, std::nullopt, std::nullopt});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VoiceInputRewriteContext context =
            selectionContext(c.selectedText, c.snapshot, c.limit, c.allowsEmpty);
        EXPECT_EQ(context.before, c.before);
        EXPECT_EQ(context.after, c.after);
        // An absent side has no size to check. The bound is "at most" because a cut that would
        // split a character keeps fewer units: 999 instead of 1000 in the surrogate pair rows.
        if (context.before) {
            EXPECT_LE(context.before->size(), c.limit);
        }
        if (context.after) {
            EXPECT_LE(context.after->size(), c.limit);
        }
    }
}

// Only the ends are trimmed; the space inside "a b" stays. Text with nothing left after trimming
// is refused with an exception, not returned as an empty string.
TEST(SelectionContext, ValidatedSelectionTrimsOrRefuses) {
    struct Case {
        QString text;
        std::optional<QString> expected;
    };
    // Here nullopt means that the call must throw. The last row holds a paragraph separator and a
    // no-break space, so trimming has to know Unicode white space and not just the ASCII kind.
    const Case cases[] = {
        {QStringLiteral("  brave \n"), QStringLiteral("brave")},
        {QStringLiteral("a b"), QStringLiteral("a b")},
        {QStringLiteral(" \n\t\r\n  "), std::nullopt},
        {QString(), std::nullopt},
        {QString(QChar(0x2029)) + QChar(0x00A0), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The comparison sits inside the lambda because a refused text produces no value to
        // compare. If the call wrongly returned for a nullopt row, the comparison would fail here
        // and the check for the error below would fail too.
        const auto error = test::thrownBy([&] {
            EXPECT_EQ(GenerationActionService::validatedSelection(c.text, QStringLiteral("pick")),
                      c.expected);
        });
        const auto* actionError = errorAs<GenerationActionError>(error);
        // Tests both directions at once: an error where none is expected fails, and so does a
        // missing error. A different type of exception counts as missing.
        EXPECT_EQ(actionError != nullptr, !c.expected.has_value());
        if (actionError) {
            EXPECT_EQ(actionError->kind(), GenerationActionError::Kind::missingSelection);
            EXPECT_EQ(actionError->localizedDescription(), QStringLiteral("pick"));
        }
    }
}

// The message is for the user and the code for analytics, and the two are chosen independently. A
// URLError gives the network message but the general code replacement_failed, whereas
// AIServiceError::networkError gives the network message and network_error.
TEST(SelectionContext, UserMessageAndReplacementCodeOfEveryKindOfError) {
    const QString network = QStringLiteral("NET");
    const QString fallback = QStringLiteral("FALLBACK");
    // Used twice below, bare and wrapped in an AIServiceError; both forms must give the same
    // message and code. The expected message is read from the error itself, so a change of its
    // wording does not break the test.
    const BackendAPIError rateLimited = BackendAPIError::coded(QStringLiteral("RATE_LIMITED"));
    struct Case {
        const char* name;
        // make_exception_ptr stores a copy under the static type of its argument, so a row has to
        // pass the concrete error type for the lookup by type to find it.
        std::exception_ptr error;
        QString message;
        QString code;
    };
    // An action error shows its own message, or the fallback if that is empty, and keeps its code
    // in both cases. A backend code is put in lower case behind a prefix: RATE_LIMITED becomes
    // backend_rate_limited. The API error's "secret detail" must not reach the user, so its
    // message is the fallback while its code still says api_error. Errors without a case of their
    // own, such as the runtime_error, end with the fallback and replacement_failed, and their text
    // is not shown.
    const Case cases[] = {
        {"missing selection",
         std::make_exception_ptr(GenerationActionError::missingSelection(QStringLiteral("sel"))),
         QStringLiteral("sel"), QStringLiteral("missing_selection")},
        {"empty result", std::make_exception_ptr(GenerationActionError::emptyResult(QStringLiteral("empty"))),
         QStringLiteral("empty"), QStringLiteral("empty_result")},
        {"action error without a message",
         std::make_exception_ptr(GenerationActionError::emptyResult(QString())), fallback,
         QStringLiteral("empty_result")},
        {"AI backend error", std::make_exception_ptr(AIServiceError::backend(rateLimited)),
         rateLimited.localizedDescription(), QStringLiteral("backend_rate_limited")},
        {"AI api error", std::make_exception_ptr(AIServiceError::apiError(QStringLiteral("secret detail"))),
         fallback, QStringLiteral("api_error")},
        {"AI network error", std::make_exception_ptr(AIServiceError::networkError(nullptr)), network,
         QStringLiteral("network_error")},
        {"AI no data", std::make_exception_ptr(AIServiceError::noData()), fallback,
         QStringLiteral("replacement_failed")},
        {"URL loading error", std::make_exception_ptr(URLError(QNetworkReply::TimeoutError)), network,
         QStringLiteral("replacement_failed")},
        {"backend error", std::make_exception_ptr(rateLimited), rateLimited.localizedDescription(),
         QStringLiteral("backend_rate_limited")},
        {"clipboard busy",
         std::make_exception_ptr(ClipboardTransactionError(ClipboardTransactionErrorCode::transactionBusy)),
         fallback, QStringLiteral("replacement_failed")},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")), fallback,
         QStringLiteral("replacement_failed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GenerationActionService::userMessage(c.error, network, fallback), c.message);
        EXPECT_EQ(GenerationActionService::replacementErrorCode(c.error), c.code);
    }
}

} // namespace
} // namespace quorvane
