#pragma once

// A look-and-feel on a fake clock with a hand-stepped ticker, and a settings store over an
// in-memory database that counts every write, for the demonstration views.
#include "shared/AppSettings.h"
#include "tutorial/TutorialDemoProps.h"
#include "ui/LookAndFeel.h"

#include "support/FakeAppearance.h"
#include "support/FakeClock.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"

#include <cmath>
#include <memory>

namespace quorvane::test {

struct SceneEnvironment {
    FakeAppearance appearance;
    FakeClock clock;
    LookAndFeel look{appearance, clock, FrameTicker::Mode::Manual};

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
};

// Settings that persist (as the program's do) into a database that counts what is written.
struct CountedSettings {
    std::shared_ptr<InMemoryDefaultsDatabase> database;
    std::unique_ptr<AppSettings> settings;

    explicit CountedSettings(QJsonObject initial = {})
        : database(
              std::make_shared<InMemoryDefaultsDatabase>(QStringLiteral("test.suite"), std::move(initial))),
          settings(std::make_unique<AppSettings>(database, false, QStringLiteral("com.quorvane.mac"))) {
        // What the store writes of its own while it loads is not the props' doing.
        database->resetCounts();
    }
};

} // namespace quorvane::test
