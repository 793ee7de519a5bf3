#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace quorvane {

// Recognises the keys this program posts itself. XTest events carry no user data, so the
// poster writes down the exact (keycode, press/release) steps it is about to post, each with a
// short deadline, and the input watcher takes matching events from the XTEST device off this
// ledger and lets them pass. A step that is not seen before its deadline expires, so a lost
// event can never make a later real key count as ours. Safe from any thread. One per program,
// made by the composition root and handed to both the poster and the watcher.
class SyntheticKeyLedger {
public:
    using Clock = std::chrono::steady_clock;

    struct Step {
        std::uint32_t keycode = 0; // X keycode
        bool press = true;
        bool operator==(const Step&) const = default;
    };

    // Called by the poster right before it posts `steps`.
    void expect(const std::vector<Step>& steps,
                std::chrono::milliseconds lifetime = std::chrono::milliseconds(1000));

    // Called by the watcher for an event from the XTEST device: true when the event is one of
    // ours, which is then taken off the ledger.
    bool consume(std::uint32_t keycode, bool press);

    std::size_t pendingCount();
    void clear();

    // Tests move time by hand.
    void setClockForTesting(Clock::time_point (*now)());

private:
    struct Entry {
        Step step;
        Clock::time_point deadline;
    };
    void dropExpired(Clock::time_point now);
    Clock::time_point now() const;

    std::mutex m_mutex;
    std::deque<Entry> m_entries;
    Clock::time_point (*m_now)() = nullptr;
};

} // namespace quorvane
