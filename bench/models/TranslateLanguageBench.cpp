// The language editor sorts the whole catalogue by each language's own name on every change,
// and every screen resolves stored ids through the catalogue.
#include "shared/TranslateLanguage.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace quorvane;

namespace {

// Times three uses of the language catalogue: sorting it, looking up ids in it, and building the
// default favourites. The sort starts from the codes in reverse catalogue order. Each benchmark
// prepares its input before its loop where it can, so the timing covers mainly the catalogue
// calls.
QStringList catalogueCodes() {
    QStringList codes;
    for (const auto& language : TranslateLanguage::allLanguages()) {
        codes.append(language.code);
    }
    std::reverse(codes.begin(), codes.end());
    return codes;
}

void SortCatalogueByOwnNames(benchmark::State& state) {
    const QStringList codes = catalogueCodes();
    for (auto _ : state) {
        // A fresh copy per round: sorting `codes` itself would hand later rounds an already sorted
        // list. The list is implicitly shared, so the real copy happens at `begin()`, inside the
        // timing.
        QStringList sorted = codes;
        std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            return languageCodesAreInIncreasingOrder(a, b, QStringLiteral("en_US"));
        });
        benchmark::DoNotOptimize(sorted);
    }
    state.SetItemsProcessed(state.iterations() * codes.size());
}
BENCHMARK(SortCatalogueByOwnNames);

void ResolveEveryID(benchmark::State& state) {
    QStringList ids;
    for (const auto& language : TranslateLanguage::allLanguages()) {
        ids.append(language.id);
    }
    // With n languages, one round makes n + 3 lookups, the number counted as items below.
    ids << QStringLiteral("english") << QStringLiteral("zh") << QStringLiteral("de");
    for (auto _ : state) {
        for (const auto& id : ids) {
            benchmark::DoNotOptimize(TranslateLanguage::language(id));
        }
    }
    state.SetItemsProcessed(state.iterations() * ids.size());
}
BENCHMARK(ResolveEveryID);

void DefaultFavourites(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            defaultTranslateLanguageIDs(QStringLiteral("de_DE"), {QStringLiteral("de-DE")}));
    }
}
BENCHMARK(DefaultFavourites);

} // namespace
