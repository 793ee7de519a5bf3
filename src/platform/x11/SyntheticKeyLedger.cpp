/*
 * Keeps a queue of announced key steps with deadlines and strikes one off for each matching event.
 * The poster announces through expect() and the watcher settles through consume(), possibly on
 * different threads, so the public methods take the mutex. Expired entries are removed before
 * steps are added, matched or counted.
 */
#include "SyntheticKeyLedger.h"

#include <algorithm>

namespace quorvane {

// Needs the mutex held, because it reads the clock pointer that setClockForTesting() replaces.
SyntheticKeyLedger::Clock::time_point SyntheticKeyLedger::now() const {
    return m_now ? m_now() : Clock::now();
}

void SyntheticKeyLedger::setClockForTesting(Clock::time_point (*clock)()) {
    std::lock_guard lock(m_mutex);
    m_now = clock;
}

// Needs the mutex held. An entry still counts at its exact deadline and goes just after it.
void SyntheticKeyLedger::dropExpired(Clock::time_point current) {
    std::erase_if(m_entries, [current](const Entry& entry) { return entry.deadline < current; });
}

void SyntheticKeyLedger::expect(const std::vector<Step>& steps, std::chrono::milliseconds lifetime) {
    std::lock_guard lock(m_mutex);
    // One reading serves the whole batch, so its steps expire together.
    const auto current = now();
    dropExpired(current);
    for (const auto& step : steps) {
        m_entries.push_back(Entry{step, current + lifetime});
    }
}

bool SyntheticKeyLedger::consume(std::uint32_t keycode, bool press) {
    std::lock_guard lock(m_mutex);
    dropExpired(now());
    // The earliest matching step: the server may interleave our events with real ones, but it
    // never reorders ours among themselves.
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return entry.step.keycode == keycode && entry.step.press == press;
    });
    if (it == m_entries.end()) {
        return false;
    }
    // Removes a single entry: two announced presses of one key need two events.
    m_entries.erase(it);
    return true;
}

std::size_t SyntheticKeyLedger::pendingCount() {
    std::lock_guard lock(m_mutex);
    dropExpired(now());
    return m_entries.size();
}

void SyntheticKeyLedger::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

} // namespace quorvane
