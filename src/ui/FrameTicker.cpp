/*
 * Two timers lead to one place: both call step(), which hands the clock's time to the frame
 * handlers and then runs the due actions. Subscribing, cancelling and stepping end in rearm(),
 * which sets the timers from what is still waiting. Entries are shared between the lists, step()'s
 * snapshots and, weakly, the subscriptions, so their alive flag decides whether a snapshot may
 * still call them.
 */
#include "FrameTicker.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

FrameTicker::FrameTicker(const Clock& clock, Mode mode, QObject* parent)
    : QObject(parent), m_clock(clock), m_mode(mode) {
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    m_frameTimer.setInterval(16);
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    m_deadlineTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, &FrameTicker::step);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &FrameTicker::step);
}

// Handlers destroyed with the lists may themselves hold subscriptions; the cleared flag keeps
// these from touching a half-destroyed ticker.
FrameTicker::~FrameTicker() {
    *m_alive = false;
}

double FrameTicker::now() const {
    return secondsSinceReferenceDate(m_clock.now());
}

void FrameTicker::setFrameInterval(int milliseconds) {
    m_frameTimer.setInterval(std::max(1, milliseconds));
}

Subscription FrameTicker::requestFrames(FrameHandler handler) {
    auto entry = std::make_shared<FrameEntry>(FrameEntry{std::move(handler), true});
    m_frames.push_back(entry);
    rearm();
    // Weak pointers, so that a subscription kept for long holds neither the handler nor the flag
    // alive.
    std::weak_ptr<FrameEntry> weakEntry = entry;
    std::weak_ptr<bool> alive = m_alive;
    return Subscription([this, weakEntry, alive] {
        auto stillAlive = alive.lock();
        auto dead = weakEntry.lock();
        if (!stillAlive || !*stillAlive || !dead) {
            return;
        }
        // Erasing alone is not enough: a running step() may still have this entry in its snapshot
        // and skips it only by the flag.
        dead->alive = false;
        std::erase(m_frames, dead);
        rearm();
    });
}

Subscription FrameTicker::schedule(double delaySeconds, std::function<void()> action) {
    // Negative, infinite and NaN delays all become 0, so the action is due at once.
    const double delay = std::isfinite(delaySeconds) ? std::max(0.0, delaySeconds) : 0.0;
    auto entry = std::make_shared<ScheduledEntry>(ScheduledEntry{now() + delay, std::move(action), true});
    m_scheduled.push_back(entry);
    rearm();
    std::weak_ptr<ScheduledEntry> weakEntry = entry;
    std::weak_ptr<bool> alive = m_alive;
    return Subscription([this, weakEntry, alive] {
        auto stillAlive = alive.lock();
        auto dead = weakEntry.lock();
        if (!stillAlive || !*stillAlive || !dead) {
            return;
        }
        dead->alive = false;
        std::erase(m_scheduled, dead);
        rearm();
    });
}

void FrameTicker::step() {
    // A handler that runs a nested event loop can let a timer fire in here again.
    if (m_stepping) {
        return;
    }
    m_stepping = true;
    std::weak_ptr<bool> alive = m_alive;
    const double time = now();

    // Walk snapshots: handlers may add or end subscriptions while we deliver.
    const auto frames = m_frames;
    for (const auto& entry : frames) {
        if (!entry->alive) {
            continue;
        }
        const bool wantsMore = entry->handler(time);
        // The handler may have destroyed the ticker; the lock then fails, and no member may be
        // touched, not even m_stepping.
        if (!alive.lock()) {
            return;
        }
        if (!wantsMore) {
            entry->alive = false;
            std::erase(m_frames, entry);
        }
    }

    // Due actions, earliest first; an action scheduled from inside one waits for its own time.
    auto due = m_scheduled;
    std::erase_if(due, [time](const auto& entry) { return entry->deadline > time; });
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a->deadline < b->deadline; });
    for (const auto& entry : due) {
        if (!entry->alive) {
            continue;
        }
        // Retired before it runs, so the action cannot run twice, and dropping its own
        // subscription from inside changes nothing.
        entry->alive = false;
        std::erase(m_scheduled, entry);
        auto action = std::move(entry->action);
        action();
        if (!alive.lock()) {
            return;
        }
    }
    // Cleared first, because rearm() does nothing during a step.
    m_stepping = false;
    rearm();
}

void FrameTicker::rearm() {
    if (m_mode == Mode::Manual || m_stepping) {
        return;
    }
    // A running timer is left alone, since starting it again would push the next frame back.
    if (m_frames.empty()) {
        m_frameTimer.stop();
    } else if (!m_frameTimer.isActive()) {
        m_frameTimer.start();
    }
    if (m_scheduled.empty()) {
        m_deadlineTimer.stop();
        return;
    }
    double earliest = m_scheduled.front()->deadline;
    for (const auto& entry : m_scheduled) {
        earliest = std::min(earliest, entry->deadline);
    }
    // Rounded up so the timer does not aim before the deadline: 0.0101 s becomes 11 ms. A deadline
    // already past gives 0.
    const double wait = std::max(0.0, earliest - now());
    m_deadlineTimer.start(static_cast<int>(std::ceil(wait * 1000.0)));
}

bool FrameTicker::hasPendingWork() const {
    return !m_frames.empty() || !m_scheduled.empty();
}
std::size_t FrameTicker::frameHandlerCount() const {
    return m_frames.size();
}
std::size_t FrameTicker::scheduledCount() const {
    return m_scheduled.size();
}

} // namespace quorvane
