/*
 * Runs the history view model against a store on fixture files and checks what its list,
 * retention, error and retrying set hold after each action. The tests usually change the store or
 * its files behind the model and then call reload or refresh, which makes the model read them
 * again. The asynchronous tests keep a task unfinished while they change the store, so they decide
 * the order in which overlapping reads and runs end. An error stays in the model until
 * dismissError, so a test that provokes several must dismiss each before checking the next.
 */
#include "HistoryTestSupport.h"
#include "shared/UserNotices.h"

#include "history/GenerationHistoryViewModel.h"

#include "core/Async.h"
#include "core/Localization.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using Status = GenerationHistoryRecord::Status;

namespace {

class HistoryViewModelTest : public ::testing::Test {
protected:
    // Record ages are measured against this fixed time, so no result depends on the day the tests
    // run.
    HistoryViewModelTest() { f.clock.set(dateFromSecondsSinceReferenceDate(800'000'000)); }

    // finishAttempt gets just the identity, so the returned object still has the state from
    // beginRecord. Use it for its id and identity, and read the failed outcome through the model.
    GenerationHistoryRecord failedRecord() {
        auto r = f.store.beginRecord(QStringLiteral("in"),
                                     actionFromJson(R"({"kind":"rewrite","createdAt":1})"), f.clock.now());
        f.store.finishAttempt(r.identity(), QString(), QStringLiteral("oops"),
                              QStringLiteral("INTERNAL_ERROR"));
        return r;
    }

    // Must stay above the model, which is built from this fixture's store and clock and has to be
    // destroyed before them.
    HistoryFixture f;
    GenerationHistoryViewModel model{f.store, f.clock};
};

} // namespace

TEST_F(HistoryViewModelTest, StartsEmptyAndReloadReadsRecordsAndRetention) {
    EXPECT_TRUE(model.records.get().empty());
    EXPECT_EQ(model.retention.get(), GenerationHistoryRetention::month);
    const auto r = failedRecord();
    // Written to the store and not through the model, so only the reload below can bring the new
    // value in.
    f.store.setRetention(GenerationHistoryRetention::year, f.clock.now());
    model.reload();
    ASSERT_EQ(model.records.get().size(), 1u);
    EXPECT_EQ(model.records.get()[0].id, r.id);
    EXPECT_EQ(model.retention.get(), GenerationHistoryRetention::year);
    EXPECT_FALSE(model.error.get().has_value());
}

TEST_F(HistoryViewModelTest, FailedReloadsEmptyTheListAndKeepTheRetention) {
    failedRecord();
    // Week differs from the month a fresh model starts with, so the check after the failed reload
    // can tell a kept value from one reset to the default.
    f.store.setRetention(GenerationHistoryRetention::week, f.clock.now());
    model.reload();
    ASSERT_EQ(model.records.get().size(), 1u);

    // Records readable, retention not: the list still ends empty.
    writeBytes(f.path(QStringLiteral("retention")), "\"decade\"");
    model.reload();
    EXPECT_TRUE(model.records.get().empty());
    EXPECT_EQ(model.retention.get(), GenerationHistoryRetention::week);
    ASSERT_TRUE(model.error.get().has_value());
    const QString firstMessage = *model.error.get();
    EXPECT_FALSE(firstMessage.isEmpty());

    // A later success fills the list again but leaves the message until it is dismissed.
    f.store.setRetention(GenerationHistoryRetention::month, f.clock.now());
    // Storing month has replaced the unreadable value, so both parts of this read succeed.
    model.reload();
    EXPECT_EQ(model.records.get().size(), 1u);
    EXPECT_EQ(model.error.get(), firstMessage);
    model.dismissError();
    EXPECT_FALSE(model.error.get().has_value());
}

TEST_F(HistoryViewModelTest, ActionsReloadOnSuccessAndReportFailures) {
    // Ten days is 864'000 s, which gives a creation time of 799'136'000: inside the month kept at
    // first, outside the week chosen below.
    const auto old = HistoryFixture::record(800'000'000 - 10 * 86400, Status::succeeded);
    f.put(old);
    const auto kept = failedRecord();
    model.reload();
    ASSERT_EQ(model.records.get().size(), 2u);

    model.setRetention(GenerationHistoryRetention::week); // prunes the 10-day-old record at once
    EXPECT_EQ(model.retention.get(), GenerationHistoryRetention::week);
    ASSERT_EQ(model.records.get().size(), 1u);

    model.deleteRecord(QUuid::createUuid()); // already gone: no failure, still reloads
    EXPECT_FALSE(model.error.get().has_value());

    // Another account's record cannot be deleted: the message shows, nothing reloads.
    const auto foreign = HistoryFixture::record(800'000'000, Status::failed, QStringLiteral("acct-2"));
    f.put(foreign);
    model.deleteRecord(foreign.id);
    EXPECT_EQ(model.error.get(), L(QStringLiteral("history.error.unavailable")));
    model.dismissError();

    model.deleteRecord(kept.id);
    // The other account's file is still on disk at this point, so an empty list also shows that it
    // is filtered out.
    EXPECT_TRUE(model.records.get().empty());
    EXPECT_TRUE(QFileInfo::exists(f.recordPath(foreign.id)));

    failedRecord();
    model.reload();
    model.clearAll();
    EXPECT_TRUE(model.records.get().empty());
    EXPECT_TRUE(QFileInfo::exists(f.recordPath(foreign.id)));

    // Without an account: nothing listed, nothing cleared, no message.
    f.account.reset();
    // Clearing with no account is a quiet no-op, unlike deleting another account's record, which
    // reports an error.
    model.clearAll();
    model.reload();
    EXPECT_TRUE(model.records.get().empty());
    EXPECT_FALSE(model.error.get().has_value());
    EXPECT_TRUE(QFileInfo::exists(f.recordPath(foreign.id)));
}

TEST_F(HistoryViewModelTest, AFailedRetentionChangeKeepsTheOldChoice) {
    model.reload();
    UserNotices brokenNotices;
    // With nullopt as its first argument this store cannot save a retention, which forces the
    // failure path.
    GenerationHistoryStore broken(
        std::nullopt, [] { return QStringLiteral("acct-1"); }, brokenNotices);
    GenerationHistoryViewModel brokenModel(broken, f.clock);
    int published = 0;
    // ChangesOnly skips the current value on subscribing, so the count starts at zero and the one
    // delivery comes from the failed change.
    auto subscription = brokenModel.retention.subscribe(
        [&](auto) { ++published; }, decltype(brokenModel.retention)::Delivery::ChangesOnly);
    brokenModel.setRetention(GenerationHistoryRetention::never);
    EXPECT_EQ(brokenModel.retention.get(), GenerationHistoryRetention::month);
    EXPECT_EQ(brokenModel.error.get(), L(QStringLiteral("history.error.unavailable")));
    EXPECT_EQ(published, 1); // told again so a bound picker shows the old value
}

TEST_F(HistoryViewModelTest, RetryRunsOncePerRecordAndAlwaysReloads) {
    const auto r = failedRecord();
    model.reload();
    AsyncSignal release;
    int runs = 0;
    std::vector<bool> allowSucceeded;
    // The lambda captures the signal, the counter and the list by reference, so they must outlive
    // any run that is still suspended.
    model.setRetryRunner([&](QUuid id, bool allow) -> QCoro::Task<QString> {
        ++runs;
        allowSucceeded.push_back(allow);
        // What the real run does first: the record becomes a processing attempt.
        auto prepared = f.store.prepareRetry(id, allow);
        // The run stops here with its attempt already stored as processing, which is the state the
        // reload further down reads.
        co_await qCoro(&release, &AsyncSignal::fired);
        // Finishes the attempt that prepareRetry returned; the identity in r belongs to the
        // earlier, failed attempt.
        f.store.finishAttempt(prepared.identity(), QStringLiteral("second time lucky"), {}, {});
        co_return QStringLiteral("second time lucky");
    });

    // A QCoro task starts running when it is called, so the runner has reached its wait and the id
    // is marked before anything awaits the task.
    auto first = model.retry(r.id);
    EXPECT_TRUE(model.retryingIDs.get().contains(r.id));
    int reloads = 0;
    // Subscribed after the first retry began, so nothing published by its start is counted.
    auto counting = model.records.subscribe([&](const auto&) { ++reloads; },
                                            decltype(model.records)::Delivery::ChangesOnly);
    run(model.retry(r.id)); // already running: nothing starts, nothing reloads
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(reloads, 0);

    model.reload(); // a refresh meanwhile sees the attempt processing
    EXPECT_EQ(model.records.get()[0].status, Status::processing);
    EXPECT_TRUE(model.retryingIDs.get().contains(r.id));

    // Fired before waiting on the task, which could not end otherwise.
    release.fire();
    run(std::move(first));
    EXPECT_FALSE(model.retryingIDs.get().contains(r.id));
    EXPECT_EQ(model.records.get()[0].status, Status::succeeded);
    EXPECT_EQ(model.records.get()[0].result, QStringLiteral("second time lucky"));
    // A failed record is retried with false, and the single entry confirms that the second call
    // never reached the runner.
    EXPECT_EQ(allowSucceeded, std::vector<bool>{false});
}

TEST_F(HistoryViewModelTest, ARetryThatFailsShowsItsMessageAndReloads) {
    const auto r = failedRecord();
    // Finishing the same attempt again, now with a result, turns the failed record into a
    // succeeded one.
    f.store.finishAttempt(r.identity(), QStringLiteral("fine"), {}, {});
    model.setRetryRunner([&](QUuid id, bool allow) -> QCoro::Task<QString> {
        f.store.prepareRetry(id, allow); // a succeeded record is busy
        co_return QString();
    });
    run(model.retry(r.id));
    EXPECT_EQ(model.error.get(), L(QStringLiteral("history.error.busy")));
    EXPECT_TRUE(model.retryingIDs.get().isEmpty());
    // No reload was called in this test, so the record can only have come from the one that
    // follows a failed retry.
    EXPECT_EQ(model.records.get().size(), 1u);

    // A cancelled run is not reported.
    model.dismissError();
    model.setRetryRunner([](QUuid, bool) -> QCoro::Task<QString> {
        throw CancellationError();
        // Not reached, but it makes the lambda a coroutine, so the exception is stored in the task
        // instead of leaving the call itself.
        co_return QString();
    });
    run(model.retry(r.id));
    EXPECT_FALSE(model.error.get().has_value());
    EXPECT_TRUE(model.retryingIDs.get().isEmpty());
}

TEST_F(HistoryViewModelTest, RefreshReadsOffTheGuiThreadAndPublishesOnlyChanges) {
    int recordsPublished = 0;
    int retentionPublished = 0;
    auto counting = model.records.subscribe([&](const auto&) { ++recordsPublished; },
                                            decltype(model.records)::Delivery::ChangesOnly);
    auto countingRetention = model.retention.subscribe([&](auto) { ++retentionPublished; },
                                                       decltype(model.retention)::Delivery::ChangesOnly);
    const auto r = failedRecord();
    run(model.refresh());
    ASSERT_EQ(model.records.get().size(), 1u);
    EXPECT_EQ(recordsPublished, 1);
    // Both ways of reading are tried on unchanged files; neither may publish.
    run(model.refresh());
    model.reload();
    EXPECT_EQ(recordsPublished, 1); // the same list is not told again
    EXPECT_EQ(retentionPublished, 0);

    f.store.finishAttempt(r.identity(), QStringLiteral("done now"), {}, {});
    f.store.setRetention(GenerationHistoryRetention::year, f.clock.now());
    run(model.refresh());
    EXPECT_EQ(recordsPublished, 2);
    EXPECT_EQ(model.records.get()[0].result, QStringLiteral("done now"));
    EXPECT_EQ(model.retention.get(), GenerationHistoryRetention::year);

    // A reload that lands while a refresh reads wins: the refresh's older reading is dropped.
    auto refreshing = model.refresh();
    // The refresh above has started but is not awaited yet, so the deletion and the reload come in
    // before its result is taken.
    f.store.deleteRecord(r.id);
    model.reload();
    EXPECT_TRUE(model.records.get().empty());
    run(std::move(refreshing));
    // Applying the older reading here could bring the deleted record back into the list.
    EXPECT_TRUE(model.records.get().empty());
}
