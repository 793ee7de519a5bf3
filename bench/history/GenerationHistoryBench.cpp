// What a load of the history folder costs the thread that runs it: prune, list, decode what is
// new, keep the account's records and sort them. Reported per record, for a store that has not
// read the folder before (every file opened), for a second load of an unchanged folder, and for
// one where a single record changed since the last load.
#include "history/GenerationHistoryStore.h"
#include "shared/UserNotices.h"

#include "core/Json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace quorvane;

namespace {

const QString account = QStringLiteral("acct-bench");

// Record files as the store writes them, put there directly (the store would sync each one).
void seed(const QString& folder, int count) {
    QDir().mkpath(folder);
    const double now = secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
    const auto action = VoiceInputProcessingAction::fromJson(json::parseObject(
        R"({"kind":"rewrite","rewriteConfig":{"lengthIndex":2,"professionalismIndex":2,"toneIndex":2,"emotionIndex":2,"emojiIndex":0,"structuredIndex":1},"createdAt":1700000000.25})"));
    const QString input = QStringLiteral("Please make this paragraph a little friendlier. ").repeated(4);
    for (int i = 0; i < count; ++i) {
        GenerationHistoryRecord record;
        record.id = QUuid::createUuid();
        record.createdAt = now - i;
        record.updatedAt = record.createdAt;
        record.input = input;
        record.accountID = account;
        record.action = action;
        record.attemptID = QUuid::createUuid();
        record.status = GenerationHistoryRecord::Status::succeeded;
        record.result = input.toUpper();
        QFile file(folder + u'/' + historyUuidText(record.id) + QStringLiteral(".json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(record.encode()) < 0) {
            std::abort();
        }
    }
    QFile retention(folder + QStringLiteral("/retention"));
    if (!retention.open(QIODevice::WriteOnly) ||
        retention.write(encodeRetentionFile(GenerationHistoryRetention::never)) < 0) {
        std::abort();
    }
}

void perRecord(benchmark::State& state, int count) {
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_record"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The first load of a store: every record file is opened and decoded.
void BM_ListRecords(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/GenerationHistory");
    seed(folder, count);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        UserNotices notices;
        GenerationHistoryStore store(
            folder, [] { return account; }, notices);
        auto records = store.records(now);
        if (static_cast<int>(records.size()) != count) {
            state.SkipWithError("records went missing");
            break;
        }
        benchmark::DoNotOptimize(records);
    }
    perRecord(state, count);
}
BENCHMARK(BM_ListRecords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The page's periodic refresh of a folder nobody wrote to: no file is opened.
void BM_ListRecordsUnchanged(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/GenerationHistory");
    seed(folder, count);
    UserNotices notices;
    GenerationHistoryStore store(
        folder, [] { return account; }, notices);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    store.records(now);
    for (auto _ : state) {
        auto records = store.records(now);
        if (static_cast<int>(records.size()) != count) {
            state.SkipWithError("records went missing");
            break;
        }
        benchmark::DoNotOptimize(records);
    }
    perRecord(state, count);
}
BENCHMARK(BM_ListRecordsUnchanged)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A generation finished since the last refresh: one record rewritten, as the store writes it.
void BM_ListRecordsOneChanged(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/GenerationHistory");
    seed(folder, count);
    UserNotices notices;
    GenerationHistoryStore store(
        folder, [] { return account; }, notices);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto first = store.records(now).front();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store.finishAttempt(first.identity(), QStringLiteral("result %1").arg(++round), {}, {});
        state.ResumeTiming();
        auto records = store.records(now);
        if (static_cast<int>(records.size()) != count) {
            state.SkipWithError("records went missing");
            break;
        }
        benchmark::DoNotOptimize(records);
    }
    perRecord(state, count);
}
BENCHMARK(BM_ListRecordsOneChanged)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
