#pragma once

// The counters every hot-key latency benchmark reports: median, 99th percentile and maximum of
// the presses, and how many took over 5 ms (the budget of a hot key that must feel immediate).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvane {

inline void reportDistribution(benchmark::State& state, std::vector<double> latenciesUs,
                               const std::string& prefix = {}) {
    if (latenciesUs.empty()) {
        return;
    }
    std::sort(latenciesUs.begin(), latenciesUs.end());
    const auto at = [&](double quantile) {
        const auto index = static_cast<std::size_t>(quantile * static_cast<double>(latenciesUs.size() - 1));
        return latenciesUs[index];
    };
    state.counters[prefix + "p50_us"] = at(0.50);
    state.counters[prefix + "p99_us"] = at(0.99);
    state.counters[prefix + "max_us"] = latenciesUs.back();
    state.counters[prefix + "over_5ms"] = static_cast<double>(
        std::count_if(latenciesUs.begin(), latenciesUs.end(), [](double us) { return us > 5000.0; }));
    if (prefix.empty()) {
        state.counters["presses"] = static_cast<double>(latenciesUs.size());
    }
}

} // namespace quorvane
