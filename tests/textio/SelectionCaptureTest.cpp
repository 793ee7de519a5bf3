#include "textio/SelectionCaptureService.h"

#include "support/TestSupport.h"
#include "textio/AccessibilityTextService.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

constexpr std::int64_t ownPid = 10;
constexpr std::int64_t targetPid = 2000;
constexpr std::uint64_t targetWindow = 0x3a00007;
using AxCode = AccessibilityTextServiceErrorCode;

struct Calls {
    int accessibility = 0;
    std::vector<std::optional<int>> copies;
};

// The outcome of the accessibility step: a snapshot or an error.
struct AxOutcome {
    std::optional<QString> selected;
    std::optional<AxCode> error;
};

SelectionCaptureService makeService(Calls& calls, AxOutcome ax, std::optional<QString> copied) {
    return SelectionCaptureService(
        [&calls, ax](std::optional<RunningApplication>) -> QCoro::Task<FocusedElementSnapshot> {
            ++calls.accessibility;
            if (ax.error) {
                throw AccessibilityTextServiceError(*ax.error);
            }
            FocusedElementSnapshot snapshot;
            snapshot.selectedText = *ax.selected;
            snapshot.windowTitle = QStringLiteral("Window");
            snapshot.appBundleIdentifier = QStringLiteral("Mousepad");
            co_return snapshot;
        },
        [&calls, copied](TextTarget target, std::optional<int> attempts) -> QCoro::Task<QString> {
            EXPECT_EQ(target.processIdentifier, targetPid);
            EXPECT_EQ(target.bundleIdentifier, QStringLiteral("Mousepad"));
            EXPECT_EQ(target.caretWithoutSelection, attempts == SelectionCaptureService::caretCopyAttempts);
            calls.copies.push_back(attempts);
            if (!copied) {
                throw ClipboardTransactionError(ClipboardTransactionErrorCode::transactionBusy);
            }
            co_return *copied;
        },
        [](std::int64_t pid) { return pid != 66; }, ownPid);
}

TEST(SelectionCaptureTest, TheCopyTakesTheCapturesCancellation) {
    // A cancelled copy ends as a cancellation, which no layer reports, not as a failed capture.
    CancellationToken cancellation;
    bool copyHadTheToken = false;
    const SelectionCaptureService service(
        [](std::optional<RunningApplication>) -> QCoro::Task<FocusedElementSnapshot> {
            throw AccessibilityTextServiceError(AccessibilityTextServiceErrorCode::focusedElementUnavailable);
            co_return FocusedElementSnapshot();
        },
        SelectionCaptureService::CancellableClipboardCapture(
            [&](TextTarget, std::optional<int>, CancellationToken token) -> QCoro::Task<QString> {
                cancellation.cancel();
                copyHadTheToken = token.isCancelled();
                token.throwIfCancelled();
                co_return QStringLiteral("copied");
            }),
        [](std::int64_t) { return true; }, ownPid);
    const auto error = test::thrownBy([&] {
        test::run(service.captureSelection(RunningApplication{targetPid, QStringLiteral("Mousepad")},
                                           cancellation));
    });
    EXPECT_TRUE(copyHadTheToken);
    EXPECT_TRUE(isCancellation(error));
}

TEST(SelectionCaptureTest, AccessibilityFirstThenTheCopy) {
    struct Case {
        const char* name;
        AxOutcome ax;
        std::optional<QString> copied;
        std::optional<QString> expectedText; // none: the capture fails
        bool expectCopy;
        std::optional<int> copyAttempts;
        bool expectWindowTitle;
    };
    const Case cases[] = {
        {"accessibility answers",
         {QStringLiteral(" word "), {}},
         std::nullopt,
         QStringLiteral(" word "),
         false,
         {},
         true},
        {"blank accessibility selection",
         {QStringLiteral("  "), {}},
         QStringLiteral("copied"),
         QStringLiteral("copied"),
         true,
         std::nullopt,
         false},
        {"caret only: fewer checks",
         {{}, AxCode::selectionEmpty},
         QStringLiteral("copied"),
         QStringLiteral("copied"),
         true,
         40,
         false},
        {"no permission",
         {{}, AxCode::permissionRequired},
         QStringLiteral("copied"),
         QStringLiteral("copied"),
         true,
         std::nullopt,
         false},
        {"nothing read",
         {{}, AxCode::selectedTextUnavailable},
         QStringLiteral("copied"),
         QStringLiteral("copied"),
         true,
         std::nullopt,
         false},
        {"password field: no copy",
         {{}, AxCode::secureTextField},
         QStringLiteral("copied"),
         std::nullopt,
         false,
         {},
         false},
        {"copy fails",
         {{}, AxCode::focusedElementUnavailable},
         std::nullopt,
         std::nullopt,
         true,
         std::nullopt,
         false},
        {"copy is blank",
         {{}, AxCode::focusedElementUnavailable},
         QStringLiteral(" \n"),
         std::nullopt,
         true,
         std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        const SelectionCaptureService service = makeService(calls, c.ax, c.copied);
        FocusedElementSnapshot snapshot;
        const auto error = test::thrownBy([&] {
            snapshot = test::run(service.captureSelection(
                RunningApplication{targetPid, QStringLiteral("Mousepad"), targetWindow}));
        });
        EXPECT_EQ(calls.accessibility, 1);
        if (c.expectedText) {
            ASSERT_FALSE(error);
            EXPECT_EQ(snapshot.selectedText, *c.expectedText);
            EXPECT_EQ(snapshot.targetProcessIdentifier, targetPid);
            // The answer goes into the window the selection was read from, on either road.
            EXPECT_EQ(snapshot.targetWindowIdentifier, targetWindow);
            EXPECT_EQ(snapshot.appBundleIdentifier, QStringLiteral("Mousepad"));
            EXPECT_EQ(snapshot.windowTitle.has_value(), c.expectWindowTitle);
            if (c.expectCopy) {
                EXPECT_FALSE(snapshot.fullText.has_value());
                EXPECT_FALSE(snapshot.selectedRange.has_value());
            }
        } else {
            EXPECT_NE(errorAs<SelectionCaptureError>(error), nullptr);
        }
        EXPECT_EQ(calls.copies.size(), c.expectCopy ? 1u : 0u);
        if (c.expectCopy && !calls.copies.empty()) {
            EXPECT_EQ(calls.copies.front(), c.copyAttempts);
        }
    }
}

TEST(SelectionCaptureTest, NoTargetOrThisProgramGetsNoCopy) {
    struct Case {
        const char* name;
        std::optional<RunningApplication> application;
        int expectedAccessibilityCalls;
    };
    const Case cases[] = {
        {"no application", std::nullopt, 0},
        {"process 0", RunningApplication{0, {}}, 0},
        {"terminated", RunningApplication{66, {}}, 0},
        {"this program", RunningApplication{ownPid, {}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        const SelectionCaptureService service =
            makeService(calls, {{}, AxCode::focusedElementUnavailable}, QStringLiteral("copied"));
        const auto error = test::thrownBy([&] { test::run(service.captureSelection(c.application)); });
        EXPECT_NE(errorAs<SelectionCaptureError>(error), nullptr);
        EXPECT_EQ(calls.accessibility, c.expectedAccessibilityCalls);
        EXPECT_TRUE(calls.copies.empty());
    }
}

} // namespace
} // namespace quorvane
