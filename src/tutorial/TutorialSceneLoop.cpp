/*
 * Works out which phase of a looping demonstration is shown and moves it on with timers.
 * sceneLoopPosition computes a position from elapsed seconds without any state, while
 * TutorialSceneLoop keeps an index and steps it when a hold ends. Both read holds through
 * usableHold, so they treat bad values alike. In the class, setOnScreen and setAnimated lead to
 * restart, which arms scheduleHold, and that timer's callback arms the next one.
 */
#include "tutorial/TutorialSceneLoop.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

const Animation& TutorialDemoMotion::press() {
    static const Animation animation = Animation::easeOut(0.12);
    return animation;
}

const Animation& TutorialDemoMotion::pop() {
    static const Animation animation = Animation::spring(Spring(0.42, 0.68));
    return animation;
}

const Animation& TutorialDemoMotion::move() {
    static const Animation animation = Animation::curve(TimingCurve(0.65, 0, 0.35, 1), 0.6);
    return animation;
}

const Animation& TutorialDemoMotion::drag() {
    static const Animation animation = Animation::curve(TimingCurve(0.77, 0, 0.175, 1), 0.65);
    return animation;
}

const Animation& TutorialDemoMotion::settle() {
    static const Animation animation = Animation::easeInOut(0.4);
    return animation;
}

const Animation& TutorialDemoMotion::zoom() {
    static const Animation animation = Animation::curve(TimingCurve(0.65, 0, 0.35, 1), 0.7);
    return animation;
}

static double usableHold(double hold) {
    return std::isfinite(hold) && hold > 0 ? hold : 0.0;
}

double scenePassDuration(const std::vector<double>& holds) {
    double total = 0;
    for (double hold : holds) {
        total += usableHold(hold);
    }
    return total;
}

SceneLoopPosition sceneLoopPosition(const std::vector<double>& holds, double elapsed) {
    const double pass = scenePassDuration(holds);
    // Past this check pass is above zero, so the division below never divides by zero, and elapsed
    // is positive, so the pass number cannot be negative.
    if (holds.empty() || !(pass > 0) || !std::isfinite(elapsed) || elapsed <= 0) {
        return {};
    }
    SceneLoopPosition position;
    // With holds {1, 2} and 4.5 s elapsed, pass is 3, so one pass is complete and within is 1.5;
    // that is past the first hold, giving index 1 and enteredAt 3 + 1 = 4.
    position.pass = static_cast<std::int64_t>(std::floor(elapsed / pass));
    const double passStart = static_cast<double>(position.pass) * pass;
    double within = elapsed - passStart;
    double start = 0;
    for (std::size_t i = 0; i < holds.size(); ++i) {
        const double hold = usableHold(holds[i]);
        // Tiny rounding of `within` must not skip a phase: the last phase takes the remainder.
        if (within < start + hold || i + 1 == holds.size()) {
            position.index = i;
            position.enteredAt = passStart + start;
            return position;
        }
        start += hold;
    }
    return position;
}

// A zero count returns early because the modulo would divide by zero and count - 1 would wrap
// round.
std::size_t shownSceneIndex(std::size_t index, std::size_t count, bool animated) {
    if (count == 0) {
        return 0;
    }
    return animated ? index % count : count - 1;
}

TutorialSceneLoop::TutorialSceneLoop(FrameTicker& ticker, std::vector<double> holds,
                                     PhaseEntered onPhaseEntered)
    : m_ticker(ticker), m_holds(std::move(holds)), m_onPhaseEntered(std::move(onPhaseEntered)) {}

TutorialSceneLoop::~TutorialSceneLoop() {
    ++m_generation;
}

void TutorialSceneLoop::setOnScreen(bool onScreen) {
    if (onScreen == m_onScreen) {
        return;
    }
    m_onScreen = onScreen;
    if (!onScreen) {
        m_index = 0;
    }
    restart();
}

void TutorialSceneLoop::setAnimated(bool animated) {
    if (animated == m_animated) {
        return;
    }
    m_animated = animated;
    restart();
}

// A loop that resumes keeps its index, but the phase gets its full hold again, because the entry
// time is set anew and the earlier timer is dropped.
void TutorialSceneLoop::restart() {
    ++m_generation;
    m_timer.reset();
    m_enteredAt = m_ticker.now();
    if (m_onScreen && m_animated && !m_holds.empty()) {
        scheduleHold(m_generation);
    }
}

void TutorialSceneLoop::scheduleHold(std::uint64_t generation) {
    // Ticker time comes from whole milliseconds: a microsecond less keeps rounding from pushing
    // an entry one frame late.
    const double hold = std::max(0.0, usableHold(m_holds[m_index]) - 1e-6);
    m_timer = m_ticker.schedule(hold, [this, generation] {
        // The subscription ends with the loop; the generation drops a timer that fired for a
        // start that has since been replaced.
        if (generation != m_generation || !m_onScreen || !m_animated) {
            return;
        }
        m_index = (m_index + 1) % m_holds.size();
        m_enteredAt = m_ticker.now();
        // The next hold is armed before the listener is told, so a listener that calls
        // setAnimated(false) or setOnScreen(false) cancels this timer too.
        scheduleHold(generation);
        if (m_onPhaseEntered) {
            m_onPhaseEntered(m_index);
        }
    });
}

} // namespace quorvane
