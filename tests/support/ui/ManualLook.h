#pragma once

// A look-and-feel on a fake clock whose frame ticker moves only when the test steps it, so
// animations are checked frame by frame instead of waited for.

#include "ui/LookAndFeel.h"

#include "support/FakeAppearance.h"
#include "support/FakeClock.h"

#include <cmath>

namespace quorvane::test {

struct ManualLook {
    FakeAppearance appearance;
    FakeClock clock;
    LookAndFeel look{appearance, clock, FrameTicker::Mode::Manual};

    // Moves the clock by `seconds` (to the millisecond) and delivers one frame.
    void advance(double seconds) {
        clock.advance(static_cast<qint64>(std::llround(seconds * 1000.0)));
        look.ticker().step();
    }
    // Moves in frames of 1/60 s, stepping the ticker after each.
    void run(double seconds) {
        const int frames = static_cast<int>(std::llround(seconds * 60.0));
        for (int i = 0; i < frames; ++i) {
            advance(1.0 / 60.0);
        }
    }
    // Steps the ticker in frames of 1/60 s until nothing moves (at most `limit` seconds).
    void settle(double limit = 3.0) {
        for (double t = 0; t < limit && look.ticker().hasPendingWork(); t += 1.0 / 60) {
            advance(1.0 / 60);
        }
    }
};

} // namespace quorvane::test
