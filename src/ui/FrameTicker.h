#pragma once

// The one frame clock of a user interface: every running animation of the views asks it for
// frames, and delayed actions (hover delays, entry delays of looping motion) are scheduled on
// it, so a test that owns the clock steps all motion by hand and sees exact times.
//
// Time is `Clock` time in seconds since 2001-01-01 UTC (`now()`), never the timer's own idea of
// time. In `Automatic` mode a precise Qt timer delivers frames about 60 times a second while
// anyone wants them, and a single-shot timer fires the earliest scheduled action; in `Manual`
// mode nothing runs until `step()` is called (tests: advance the fake clock, then step).
//
// Main thread only. Handlers may subscribe, cancel or schedule from inside a frame. Ownership:
// the ticker belongs to whoever builds the views (the composition root, through `LookAndFeel`);
// the clock must outlive it. Subscriptions end when dropped; dropping them after the ticker
// died is harmless.

#include "core/Clock.h"
#include "core/Published.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace quorvane {

class FrameTicker final : public QObject {
    Q_OBJECT
public:
    enum class Mode { Automatic, Manual };
    // Receives the frame time; returns whether it wants the next frame too.
    using FrameHandler = std::function<bool(double now)>;

    explicit FrameTicker(const Clock& clock, Mode mode = Mode::Automatic, QObject* parent = nullptr);
    ~FrameTicker() override;

    double now() const;
    Mode mode() const { return m_mode; }
    // Target time between automatic frames, in milliseconds (default 16).
    void setFrameInterval(int milliseconds);

    // Frames from the next tick on, until the handler returns false or the subscription ends.
    [[nodiscard]] Subscription requestFrames(FrameHandler handler);
    // Runs `action` once, on the first tick at or after now + `delaySeconds`. Cancelled by
    // dropping the subscription.
    [[nodiscard]] Subscription schedule(double delaySeconds, std::function<void()> action);

    // Delivers one frame at the clock's current time to every frame handler and then runs every
    // scheduled action that is due, earliest first. Automatic mode calls it from its timers.
    void step();

    // Whether any frame handler or scheduled action is waiting.
    bool hasPendingWork() const;
    std::size_t frameHandlerCount() const;
    std::size_t scheduledCount() const;

private:
    struct FrameEntry {
        FrameHandler handler;
        bool alive = true;
    };
    struct ScheduledEntry {
        double deadline = 0.0;
        std::function<void()> action;
        bool alive = true;
    };

    void rearm();

    const Clock& m_clock;
    Mode m_mode;
    std::vector<std::shared_ptr<FrameEntry>> m_frames;
    std::vector<std::shared_ptr<ScheduledEntry>> m_scheduled;
    QTimer m_frameTimer;
    QTimer m_deadlineTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_stepping = false;
};

} // namespace quorvane
