#pragma once

// A look-and-feel on a fake clock with a hand-stepped ticker, and a window support that
// records what the panels ask of the window system.
#include "platform/FloatingWindowSupport.h"
#include "ui/LookAndFeel.h"

#include "support/FakeAppearance.h"
#include "support/FakeClock.h"

#include <cmath>

namespace quorvane::test {

struct VoicePanelEnvironment {
    FakeAppearance appearance;
    FakeClock clock;
    LookAndFeel look{appearance, clock, FrameTicker::Mode::Manual};

    void advance(double seconds) {
        clock.advance(static_cast<qint64>(std::llround(seconds * 1000.0)));
        look.ticker().step();
    }
};

class RecordingWindowSupport final : public FloatingWindowSupport {
public:
    void prepareFloatingWindow(QWindow&) override { ++prepared; }
    void raise(QWindow& window) override {
        ++raised;
        window.raise();
    }
    bool isVisibleOnActiveDesktop(QWindow& window) override { return window.isVisible(); }
    bool hasCompositor() override { return false; }
    int prepared = 0;
    int raised = 0;
};

} // namespace quorvane::test
