#pragma once

// A settings store over an in-memory database that counts every write, for the demonstration
// views (which run on the hand-stepped look of support/ui/ManualLook.h).
#include "shared/AppSettings.h"
#include "shared/UserNotices.h"
#include "tutorial/TutorialDemoProps.h"

#include "support/defaults/InMemoryDefaultsDatabase.h"
#include "support/ui/ManualLook.h"

#include <memory>

namespace quorvane::test {

// Settings that persist (as the program's do) into a database that counts what is written.
struct CountedSettings {
    std::shared_ptr<InMemoryDefaultsDatabase> database;
    UserNotices notices;
    std::unique_ptr<AppSettings> settings;

    explicit CountedSettings(QJsonObject initial = {})
        : database(
              std::make_shared<InMemoryDefaultsDatabase>(QStringLiteral("test.suite"), std::move(initial))),
          settings(
              std::make_unique<AppSettings>(database, notices, false, QStringLiteral("com.quorvane.mac"))) {
        // What the store writes of its own while it loads is not the props' doing.
        database->resetCounts();
    }
};

} // namespace quorvane::test
