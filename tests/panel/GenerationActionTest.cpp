// The generation action over the AI service with a scripted backend and a scripted paste
// target: the timing cases the local backend cannot pin down.
#include "ai/AIServiceFixture.h"

#include "generation/GenerationActionService.h"
#include "shared/AIServiceError.h"
#include "shared/BackendAPIError.h"
#include "shared/ErrorContract.h"
#include "textio/TextReplacementService.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using std::chrono::milliseconds;

// Both paste callbacks write to the one list `pastes`, so a test sees the order of the texts
// whichever callback took them. The callbacks built by `service()` capture `this`, so the target
// must outlive the service and must not be moved; the tests declare it first for that reason.
struct ScriptedTarget {
    QStringList pastes;
    // The second paste waits here until released.
    std::shared_ptr<AsyncSignal> gate = std::make_shared<AsyncSignal>();
    bool released = false;
    // Runs after the second text is recorded but before the wait begins, so a test can schedule
    // work for the time the paste is held.
    std::function<void()> onSecondPaste;

    TextReplacementService service() {
        return TextReplacementService(
            [this](QString text) -> QCoro::Task<PasteOutcome> {
                pastes.append(text);
                co_return PasteOutcome::consumed;
            },
            [this](QString text) -> QCoro::Task<void> {
                pastes.append(text);
                // The size counts pastes from both callbacks. With "one" taken by the first
                // callback, " two" makes the size 2 here and is held; later texts pass straight
                // through.
                if (pastes.size() == 2) {
                    if (onSecondPaste) {
                        onSecondPaste();
                    }
                    // The coroutine frame keeps its own reference to the signal, so the signal
                    // stays alive for as long as this paste is suspended on it.
                    auto held = gate;
                    // The flag decides, not the signal: a release that came before the wait is not
                    // lost, and a wake-up without a release waits again.
                    while (!released) {
                        auto opened = qCoro(held.get(), &AsyncSignal::fired);
                        co_await std::move(opened);
                    }
                }
            },
            milliseconds(500), [] { return TextReplacementService::Clock::time_point(); },
            [](milliseconds, CancellationToken token) -> QCoro::Task<void> {
                // The injected delay takes no real time, and the injected clock stands still, yet
                // a cancelled token still throws here as a real sleep would.
                token.throwIfCancelled();
                co_return;
            });
    }
    void release() {
        // The flag is set before the signal fires. If firing resumes the waiting paste at once, it
        // must already read true, or the loop would wait for another signal.
        released = true;
        gate->fire();
    }
};

FocusedElementSnapshot selection(const QString& text) {
    FocusedElementSnapshot snapshot;
    snapshot.selectedText = text;
    return snapshot;
}

TEST(GenerationAction, CancellingDuringTheLastPastesStopsThemAndReportsNoOutcome) {
    test::AIServiceFixture f;
    f.generateScript.pieces = {QStringLiteral("one"), QStringLiteral(" two"), QStringLiteral(" three"),
                               QStringLiteral(" four")};
    ScriptedTarget target;
    const TextReplacementService replacement = target.service();
    GenerationActionService actions(*f.service, replacement, f.settings, f.analytics, {}, f.clock);
    CancellationToken token;
    // The generation is over while the second paste still runs; then the user cancels.
    target.onSecondPaste = [&] {
        // The timer can fire only from the event loop, so this callback returns first and the
        // paste is already waiting when the cancellation comes.
        QTimer::singleShot(30, [&] {
            // Cancel comes before release. The other way round, the resumed paste could go on to "
            // three" before the token was cancelled.
            token.cancel();
            target.release();
        });
    };
    const auto error = test::thrownBy([&] {
        test::run(actions.rewrite(selection(QStringLiteral("text")), RewriteConfig{}, false, {}, token));
    });
    EXPECT_TRUE(isCancellation(error)) << describeError(error).toStdString();
    // " two" is listed because it was recorded before it was held; " three" and " four" must not
    // follow it.
    EXPECT_EQ(target.pastes, (QStringList{QStringLiteral("one"), QStringLiteral(" two")}));
    for (const QString& name : f.eventNames()) {
        EXPECT_FALSE(name.startsWith(QStringLiteral("mac_text_replacement"))) << name.toStdString();
    }
}

TEST(GenerationAction, BlankGeneratedTextFailsTheRecordAndPastesNothing) {
    test::AIServiceFixture f;
    // Joined, the pieces are four characters of pure whitespace, so the text is not empty and a
    // plain emptiness check would let it through.
    f.generateScript.pieces = {QStringLiteral(" \n"), QStringLiteral("  ")};
    ScriptedTarget target;
    const TextReplacementService replacement = target.service();
    GenerationActionService actions(*f.service, replacement, f.settings, f.analytics, {}, f.clock);
    const auto error = test::thrownBy([&] {
        test::run(actions.rewrite(selection(QStringLiteral("text")), RewriteConfig{}, false, {}, {}));
    });
    const auto* aiError = errorAs<AIServiceError>(error);
    ASSERT_NE(aiError, nullptr) << describeError(error).toStdString();
    EXPECT_EQ(aiError->kind(), AIServiceError::Kind::noData);
    EXPECT_TRUE(target.pastes.isEmpty());
    const auto records = f.history.records(f.clock.now());
    // A fatal assertion, because the lines below index the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].status, GenerationHistoryRecord::Status::failed);
    // The stored code is compared with the one derived from the error that the caller got, so
    // history and caller must agree on the reason.
    EXPECT_EQ(records[0].failureCode, errorContractCode(error));
}

TEST(GenerationAction, AFailedRunFinishesTheRecordWithItsCode) {
    test::AIServiceFixture f;
    f.generateScript.pieces = {QStringLiteral("partial")};
    // The script holds a piece of text as well as a failure, so the run has partial output to
    // discard when it ends in the error.
    f.generateScript.failure =
        std::make_exception_ptr(BackendAPIError::coded(QStringLiteral("RATE_LIMITED")));
    ScriptedTarget target;
    const TextReplacementService replacement = target.service();
    GenerationActionService actions(*f.service, replacement, f.settings, f.analytics, {}, f.clock);
    QStringList previews;
    const auto error = test::thrownBy([&] {
        test::run(actions.rewrite(selection(QStringLiteral("text")), RewriteConfig{}, false,
                                  [&](const UnappliedAnswer& answer) { previews.append(answer.rest); }, {}));
    });
    ASSERT_NE(error, nullptr);
    // A cancellation is an exception too, so it is ruled out separately: this run has to count as
    // a failure.
    EXPECT_FALSE(isCancellation(error));
    const auto records = f.history.records(f.clock.now());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].status, GenerationHistoryRecord::Status::failed);
    EXPECT_EQ(records[0].failureCode, QStringLiteral("RATE_LIMITED"));
    // The record must not keep "partial". QString compares null and empty as equal, so either form
    // passes.
    EXPECT_EQ(records[0].result, QString());
}

} // namespace
} // namespace quorvane
