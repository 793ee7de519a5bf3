#pragma once

// The driver under every looping demonstration of the tutorial's sidebar: a short list of
// phases, each entered with its own animation and held for its own time, played round and round
// while the scene is on screen and motion is allowed.
//
// The timing is a pure function of the holds (`sceneLoopPosition`): the first phase is shown at
// once (no entry animation) and held, each next phase is entered when the previous one's hold
// has passed, and after the last one the first is entered again with the first phase's own
// animation — there is no pause between passes. `TutorialSceneLoop` plays that timeline on a
// `FrameTicker` (so tests step an injected clock): each hold is counted from the moment its
// phase was entered.
//
// Reduce motion: a scene that may not move is "not animated"; it shows its last (final) phase
// as a still picture and nothing is scheduled. The position survives a change of `animated`
// (the loop resumes where it stopped); leaving the screen forgets it (a loop coming on screen
// again starts at its first phase). Stale timers are dropped by a generation counter: every
// start, stop and change of `animated` begins a new generation, and a timer of an older one
// does nothing even if it fires.
//
// Main thread. The ticker must outlive the loop; the loop's timers end with it.

#include "core/Published.h"
#include "ui/Animation.h"
#include "ui/FrameTicker.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace quorvane {

// The six animations the demonstration scenes share, each made once on first use.
struct TutorialDemoMotion {
    // Ease-out 0.12 s: a key or a mouse button going down.
    static const Animation& press();
    // Spring 0.42 s, damping 0.68: something springing back or popping in.
    static const Animation& pop();
    // Curve (0.65, 0)-(0.35, 1) over 0.6 s: the pointer travelling.
    static const Animation& move();
    // Curve (0.77, 0)-(0.175, 1) over 0.65 s: a slider thumb dragged.
    static const Animation& drag();
    // Ease-in-out 0.4 s: settling on a step.
    static const Animation& settle();
    // Curve (0.65, 0)-(0.35, 1) over 0.7 s: zooming in or out of a detail.
    static const Animation& zoom();
};

// One phase of a loop: the phase, the animation that leads into it, and how long it stays
// (seconds, counted from its entry).
template <typename Phase> struct SceneStep {
    Phase phase;
    Animation animation;
    double hold = 0.0;
};

template <typename Phase> std::vector<double> sceneHolds(const std::vector<SceneStep<Phase>>& steps) {
    std::vector<double> holds;
    holds.reserve(steps.size());
    for (const auto& step : steps) {
        holds.push_back(step.hold);
    }
    return holds;
}

// Where a loop stands `elapsed` seconds after its first phase was shown.
struct SceneLoopPosition {
    std::size_t index = 0;
    // Seconds since the loop began at which the phase at `index` was entered.
    double enteredAt = 0.0;
    // Completed passes before this one.
    std::int64_t pass = 0;
    bool operator==(const SceneLoopPosition&) const = default;
};

// The loop's timeline. A phase is entered exactly at its start time (a hold ending at `elapsed`
// has moved on). Negative or non-finite holds count as 0; a loop whose holds add up to nothing
// never moves on from its first phase; an empty list gives index 0.
SceneLoopPosition sceneLoopPosition(const std::vector<double>& holds, double elapsed);
// Seconds of one pass.
double scenePassDuration(const std::vector<double>& holds);
// The phase a loop shows: the one at `index` while animated, the last one otherwise.
std::size_t shownSceneIndex(std::size_t index, std::size_t count, bool animated);

class TutorialSceneLoop {
public:
    // Told after the loop entered the phase at `index` (never for the first phase shown when
    // the loop comes on screen, and never while not animated).
    using PhaseEntered = std::function<void(std::size_t index)>;

    TutorialSceneLoop(FrameTicker& ticker, std::vector<double> holds, PhaseEntered onPhaseEntered);
    ~TutorialSceneLoop();
    TutorialSceneLoop(const TutorialSceneLoop&) = delete;
    TutorialSceneLoop& operator=(const TutorialSceneLoop&) = delete;

    // The view came on screen (starts the loop when animated) or left it (stops it and forgets
    // the position).
    void setOnScreen(bool onScreen);
    // Reduce motion turned off (true) or on (false).
    void setAnimated(bool animated);

    bool isOnScreen() const { return m_onScreen; }
    bool isAnimated() const { return m_animated; }
    // Whether a timer is pending.
    bool isRunning() const { return m_timer.isActive(); }
    std::size_t index() const { return m_index; }
    std::size_t shownIndex() const { return shownSceneIndex(m_index, m_holds.size(), m_animated); }
    std::size_t count() const { return m_holds.size(); }
    std::uint64_t generation() const { return m_generation; }
    // The ticker time at which the shown phase was entered (its hold counts from there).
    double enteredAt() const { return m_enteredAt; }

private:
    void restart();
    void scheduleHold(std::uint64_t generation);

    FrameTicker& m_ticker;
    std::vector<double> m_holds;
    PhaseEntered m_onPhaseEntered;
    bool m_onScreen = false;
    bool m_animated = true;
    std::size_t m_index = 0;
    double m_enteredAt = 0.0;
    std::uint64_t m_generation = 0;
    Subscription m_timer;
};

} // namespace quorvane
