// The stored rewrite defaults, the slider descriptors and the user's panel scale.
#include "shared/RewriteDefaults.h"
#include "panel/PanelSliderDescriptor.h"
#include "panel/RewritePanelScaleSettings.h"

#include "shared/AppSettings.h"
#include "shared/UserNotices.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"

#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quorvane {
namespace {

using test::InMemoryDefaultsDatabase;

// Checks the rewrite defaults as they are stored, the slider descriptors built from the same
// dimensions, and the clamping of the user's panel scale. The storage tests fill an in-memory
// defaults database, run the load, save, clear or scale code over it and then read back values,
// written keys or write counts. Saving also needs an AppSettings for its remember switch, which is
// what this fixture supplies. Its database and notices are declared before the settings because
// members are initialised in that order and the settings take both.
struct SettingsFixture {
    std::shared_ptr<InMemoryDefaultsDatabase> db = std::make_shared<InMemoryDefaultsDatabase>();
    UserNotices notices;
    AppSettings settings{db, notices, true, QStringLiteral("com.quorvane.mac")};
};

TEST(RewriteDefaults, KeysAreTheStoredFormat) {
    QStringList keys;
    for (RewriteSliderDimension dimension : allRewriteSliderDimensions()) {
        keys.append(rewriteDefaultKey(dimension));
    }
    // Lists compare by position, so this fixes the order of the dimensions as well as the key
    // names. A renamed key would leave values already stored under the old name unread.
    EXPECT_EQ(keys, (QStringList{"mac.rewriteDefault.lengthIndex", "mac.rewriteDefault.professionalismIndex",
                                 "mac.rewriteDefault.toneIndex", "mac.rewriteDefault.emotionIndex",
                                 "mac.rewriteDefault.emojiIndex", "mac.rewriteDefault.structuredIndex"}));
}

TEST(RewriteDefaults, LoadClampsIntegersAndIgnoresEverythingElse) {
    struct Case {
        const char* name;
        QJsonObject stored;
        RewriteConfig expected;
    };
    // The six numbers are length, professionalism, tone, emotion, emoji and structured, and the
    // first case shows the defaults 2, 2, 2, 2, 0, 1. Integers are clamped into the slider's own
    // range: tone 9 becomes 4, structured 7 becomes 2 and emotion -3 becomes 0. A value that is
    // not a whole number falls back to the default of its slider alone.
    const Case cases[] = {
        {"nothing stored", {}, RewriteConfig{2, 2, 2, 2, 0, 1}},
        {"in range",
         {{"mac.rewriteDefault.lengthIndex", 0},
          {"mac.rewriteDefault.emojiIndex", 4},
          {"mac.rewriteDefault.structuredIndex", 2}},
         RewriteConfig{0, 2, 2, 2, 4, 2}},
        {"too high and too low",
         {{"mac.rewriteDefault.toneIndex", 9},
          {"mac.rewriteDefault.structuredIndex", 7},
          {"mac.rewriteDefault.emotionIndex", -3}},
         RewriteConfig{2, 2, 4, 0, 0, 2}},
        {"text, fraction and bool keep the default",
         {{"mac.rewriteDefault.toneIndex", "3"},
          {"mac.rewriteDefault.lengthIndex", 1.5},
          {"mac.rewriteDefault.emojiIndex", true}},
         RewriteConfig{2, 2, 2, 2, 0, 1}},
        {"an integral double counts",
         {{"mac.rewriteDefault.professionalismIndex", 3.0}},
         RewriteConfig{2, 3, 2, 2, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryDefaultsDatabase db(QStringLiteral("test.suite"), c.stored);
        EXPECT_EQ(loadRewriteDefaults(db), c.expected);
    }
}

TEST(RewriteDefaults, SaveWritesOnlyWhileRememberingAndClamps) {
    SettingsFixture f;
    RewriteConfig configuration;
    configuration.structuredIndex = 5; // outside its range, as a decoded value may be
    configuration.toneIndex = 3;

    f.settings.rememberLastRewriteConfig.set(false);
    // Forgets whatever setting the switch recorded, so the list checked below can only hold keys
    // written by the save.
    f.db->resetCounts();
    saveRewriteDefault(RewriteSliderDimension::tone, configuration, f.settings);
    EXPECT_EQ(f.db->writtenKeys(), QStringList());

    f.settings.rememberLastRewriteConfig.set(true);
    saveRewriteDefault(RewriteSliderDimension::tone, configuration, f.settings);
    // Each call stores just the named dimension. The structured index 5 is cut to 2 on the way
    // into the database, while tone 3 is in range and goes in as it is.
    saveRewriteDefault(RewriteSliderDimension::structured, configuration, f.settings);
    EXPECT_EQ(f.db->object(QStringLiteral("mac.rewriteDefault.toneIndex")).toInteger(), 3);
    EXPECT_EQ(f.db->object(QStringLiteral("mac.rewriteDefault.structuredIndex")).toInteger(), 2);

    // The optional last argument sends the write to another database while the settings still
    // supply the remember switch. The final check makes sure that the value does not land in both.
    InMemoryDefaultsDatabase other;
    saveRewriteDefault(RewriteSliderDimension::length, configuration, f.settings, &other);
    EXPECT_EQ(other.object(QStringLiteral("mac.rewriteDefault.lengthIndex")).toInteger(), 2);
    EXPECT_FALSE(f.db->contains(QStringLiteral("mac.rewriteDefault.lengthIndex")));
}

TEST(RewriteDefaults, ClearRemovesExactlyTheSixKeys) {
    // The second key starts with the same "mac.rewrite" as the defaults, so a clear that matched
    // on a short prefix would remove it and fail here.
    QJsonObject stored{{"other.key", 1}, {"mac.rewritePanel.userScale", 1.2}};
    for (RewriteSliderDimension dimension : allRewriteSliderDimensions()) {
        stored.insert(rewriteDefaultKey(dimension), 1);
    }
    InMemoryDefaultsDatabase db(QStringLiteral("test.suite"), stored);
    clearRewriteDefaults(db, true);
    EXPECT_EQ(db.dictionaryRepresentation(),
              (QJsonObject{{"other.key", 1}, {"mac.rewritePanel.userScale", 1.2}}));
}

TEST(PanelSliderDescriptor, IdsAndSymbols) {
    const PanelSliderDescriptor emotion(RewriteSliderDimension::emotion);
    EXPECT_EQ(emotion.id, QStringLiteral("emotion"));
    EXPECT_EQ(emotion.iconName, QStringLiteral("brain.head.profile"));
    EXPECT_EQ(emotion.title, localizedTitle(RewriteSliderDimension::emotion));
    // A slider has one label per position: five for indices 0 to 4, three for structured with 0 to
    // 2.
    EXPECT_EQ(emotion.labels.size(), 5);
    EXPECT_EQ(PanelSliderDescriptor(RewriteSliderDimension::structured).labels.size(), 3);
    EXPECT_EQ(PanelSliderDescriptor(RewriteSliderDimension::length).iconName,
              QStringLiteral("arrow.up.and.down.and.sparkles"));
}

TEST(RewritePanelScale, StoredValuesAreNormalisedOnce) {
    const QString key = RewritePanelScaleSettings::defaultSettingsKey;
    struct Case {
        const char* name;
        QJsonObject stored;
        double scale;
        // What the key holds afterwards; absent: still absent.
        std::optional<double> storedAfter;
        int writes;
    };
    // The accepted range is 0.5 to 1.5, and the constructor writes only when the stored form has
    // to change. That is why 0.8 causes no write, 3.0 causes one, and the text "1.2" causes one
    // although its value is in range. An absent key reads as 1.0 and is not created.
    const Case cases[] = {
        {"nothing stored", {}, 1.0, std::nullopt, 0},
        {"3.0 is read as 1.5 and written back", {{key, 3.0}}, 1.5, 1.5, 1},
        {"0.8 stays untouched", {{key, 0.8}}, 0.8, 0.8, 0},
        {"0.2 is read as 0.5", {{key, 0.2}}, 0.5, 0.5, 1},
        {"a text holding a number", {{key, "1.2"}}, 1.2, 1.2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = std::make_shared<InMemoryDefaultsDatabase>(QStringLiteral("test.suite"), c.stored);
        RewritePanelScaleSettings settings(db);
        EXPECT_DOUBLE_EQ(settings.scale().get(), c.scale);
        EXPECT_EQ(db->counts().setObject, c.writes);
        if (c.storedAfter) {
            EXPECT_DOUBLE_EQ(db->object(key).toDouble(), *c.storedAfter);
        } else {
            EXPECT_FALSE(db->contains(key));
        }
    }
}

TEST(RewritePanelScale, SetScalePublishesChangesOnlyAndAlwaysStores) {
    auto db = std::make_shared<InMemoryDefaultsDatabase>();
    RewritePanelScaleSettings settings(db);
    std::vector<double> published;
    // Subscribing delivers the current value first, which accounts for the leading 1.0 in the
    // expected list.
    auto subscription = settings.scale().subscribe([&](double value) { published.push_back(value); });
    settings.setScale(1.0);
    settings.setScale(std::numeric_limits<double>::infinity());
    settings.setScale(2.0);
    settings.setScale(std::nan(""));
    // The first two calls leave the scale at 1.0 and publish nothing, 2.0 is clamped to 1.5, and
    // NaN brings it back to 1.0. All four calls still write to the database.
    EXPECT_EQ(published, (std::vector<double>{1.0, 1.5, 1.0}));
    EXPECT_EQ(db->counts().setObject, 4);
    EXPECT_DOUBLE_EQ(db->object(RewritePanelScaleSettings::defaultSettingsKey).toDouble(), 1.0);
}

TEST(RewritePanelScale, FactorTable) {
    struct Case {
        double userScale;
        double factor;
    };
    // The factor is 0.75 times the clamped scale: 0.2 counts as 0.5 and gives 0.375, 2.0 counts as
    // 1.5 and gives 1.125. Infinity and NaN count as 1.0, not as the nearest end of the range.
    const Case cases[] = {{1.0, 0.75},         {0.2, 0.375}, {0.5, 0.375},
                          {2.0, 1.125},        {1.5, 1.125}, {std::numeric_limits<double>::infinity(), 0.75},
                          {std::nan(""), 0.75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userScale);
        EXPECT_DOUBLE_EQ(panelScaleFactor(c.userScale), c.factor);
    }
    // The panel's content: 400 x 256 design points with 32-point corners.
    EXPECT_DOUBLE_EQ(400 * panelScaleFactor(1.0), 300);
    EXPECT_DOUBLE_EQ(256 * panelScaleFactor(1.0), 192);
    EXPECT_DOUBLE_EQ(32 * panelScaleFactor(1.0), 24);
}

} // namespace
} // namespace quorvane
