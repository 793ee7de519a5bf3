// What a history page reload costs: prune, list and decode every record file, keep the
// account's records and sort them. Reported per record.
#include "history/GenerationHistoryStore.h"

#include "core/Json.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace quorvane;

namespace {

void seed(const QString& folder, int count) {
    GenerationHistoryStore store(folder, [] { return QStringLiteral("acct-bench"); });
    const QDateTime now = QDateTime::currentDateTimeUtc();
    store.setRetention(GenerationHistoryRetention::never, now);
    const auto action = VoiceInputProcessingAction::fromJson(json::parseObject(
        R"({"kind":"rewrite","rewriteConfig":{"lengthIndex":2,"professionalismIndex":2,"toneIndex":2,"emotionIndex":2,"emojiIndex":0,"structuredIndex":1},"createdAt":1700000000.25})"));
    const QString input = QStringLiteral("Please make this paragraph a little friendlier. ").repeated(4);
    store.withLock([&](const QString&) {
        for (int i = 0; i < count; ++i) {
            auto record = store.beginRecord(input, action, now.addSecs(-i));
            store.finishAttempt(record.identity(), input.toUpper(), {}, {});
        }
    });
}

void BM_ListRecords(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/GenerationHistory");
    seed(folder, count);
    GenerationHistoryStore store(folder, [] { return QStringLiteral("acct-bench"); });
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        auto records = store.records(now);
        if (static_cast<int>(records.size()) != count) {
            state.SkipWithError("records went missing");
            break;
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_record"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ListRecords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
