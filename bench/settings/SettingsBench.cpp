// What settings cost: one durable write of a changed value (the file rewritten and synced), a
// reload that finds nothing changed (every change notice runs one), and the token read that
// every authenticated request makes once it is cached.
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "shared/AppSettings.h"
#include "shared/SecurityCredentialStore.h"
#include "shared/UserNotices.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace quorvane;

namespace {

// Each benchmark builds its own store, brings it to a known state before the loop and times one
// call on it. The two that use the defaults database open a domain of their own and remove it
// after the loop, so their values neither mix nor outlive the run.
void BM_DefaultsWriteChangedValue(benchmark::State& state) {
    auto db = JsonFileDefaultsDatabase::open(QStringLiteral("bench.write"));
    qint64 value = 0;
    for (auto _ : state) {
        // Counting up gives 1, 2, 3 and so on, so no write repeats the one before it.
        db->setInteger(++value, QStringLiteral("voice_input_requestSeq"));
    }
    db->removePersistentDomain();
}
BENCHMARK(BM_DefaultsWriteChangedValue)->Unit(benchmark::kMicrosecond);

void BM_ReloadWithNothingChanged(benchmark::State& state) {
    auto db = JsonFileDefaultsDatabase::open(QStringLiteral("bench.reload"));
    UserNotices notices;
    AppSettings settings(db, notices, false, QStringLiteral("com.quorvane.mac"));
    // Both values are set before the timing and nothing in the loop writes, so the reloads all
    // meet the same state.
    settings.rewriteSliderOrder.set({QStringLiteral("tone"), QStringLiteral("emoji")});
    settings.hapticFeedbackLevel.set(4);
    for (auto _ : state) {
        settings.reloadFromDefaults();
    }
    db->removePersistentDomain();
}
BENCHMARK(BM_ReloadWithNothingChanged)->Unit(benchmark::kMicrosecond);

// Keeps nothing: whatever the query, a read succeeds with the same 600 bytes, and added values are
// dropped.
class OneItemBackend final : public CredentialBackend {
public:
    CredentialStatus update(const CredentialItemQuery&, const QByteArray&) override {
        return CredentialStatus::itemNotFound;
    }
    CredentialStatus add(const CredentialItemQuery&, const QByteArray&) override {
        return CredentialStatus::success;
    }
    CredentialReadResult copyMatching(const CredentialItemQuery&) override {
        return {CredentialStatus::success, QByteArray(600, 'j')};
    }
    CredentialStatus remove(const CredentialItemQuery&) override { return CredentialStatus::success; }
};

void BM_CachedTokenRead(benchmark::State& state) {
    SecurityCredentialStore store(std::make_shared<OneItemBackend>());
    const CredentialIdentifier id{QStringLiteral("com.quorvane.app"), QStringLiteral("com.quorvane.jwtToken"),
                                  std::nullopt};
    (void)store.data(id);
    // The discarded read above keeps the first fetch out of the timing. The store is new on every
    // call of this function, so that read is needed each time.
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.data(id));
    }
}
BENCHMARK(BM_CachedTokenRead);

} // namespace
