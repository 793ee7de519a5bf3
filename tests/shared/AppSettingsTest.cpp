/*
 * Checks AppSettings, which publishes typed values on top of a store of JSON values under string
 * keys, through loading, writing back, reloading, resetting and the operations on rewrite sliders
 * and translation favourites. Constructing AppSettings reads, normalises, migrates and seeds in
 * one go, so a Fixture fills its in-memory database first and builds the settings second. From
 * there a test either sets a published value and inspects the database, or alters the database,
 * turns the event loop with test::spin and inspects the published value. The database counts
 * writes, removals and synchronizations; construction writes too, so a test that measures a later
 * step calls resetCounts just before it.
 */
#include "shared/AppSettings.h"
#include "core/Localization.h"
#include "shared/SettingsNormalisation.h"
#include "shared/UserNotices.h"

#include "support/TestSupport.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"

#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <functional>

using namespace quorvane;
using test::InMemoryDefaultsDatabase;

namespace {

// Text that does not parse, or whose top level is no object, comes back as an empty object. A typo
// in a test literal therefore shows up as a store with default values, not as a parse error.
QJsonObject storedJson(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

// The expected list is computed from the locale of the machine running the test, as the
// suggestions depend on it. Writing fixed ids here would tie the tests to one locale.
QStringList localeFavorites() {
    return defaultTranslateLanguageIDs(QLocale::system().name()).mid(0, 5);
}

// The catalogue id a name resolves to ("french" may stand for a regional entry).
QString canon(const char* id) {
    // An id the catalogue does not know gives a null string instead of failing, so a misspelt id
    // in an expectation appears as an empty entry in the comparison.
    const auto language = TranslateLanguage::language(QString::fromLatin1(id));
    return language ? language->id : QString();
}

// Keeps the order and length of the input, duplicates included, so the result can be compared
// directly with a published favourites list.
QStringList canon(std::initializer_list<const char*> ids) {
    QStringList list;
    for (const char* id : ids) {
        list.append(canon(id));
    }
    return list;
}

// Turns the keys into a set so that expectations need not care about key order; a missing key and
// an unexpected extra key both still fail the comparison.
QSet<QString> keysOf(const QJsonObject& object) {
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

// Bundles a database, the notices and the settings built on them. The default bundle identifier
// belongs to an edition that asks for no data consent, so a stored login counts as it stands
// unless a test passes another identifier.
struct Fixture {
    explicit Fixture(QJsonObject initial = {},
                     std::optional<QString> bundle = QStringLiteral("com.quorvane.mac"),
                     bool unitTestMode = false)
        : db(std::make_shared<InMemoryDefaultsDatabase>(QStringLiteral("test.suite"), std::move(initial))),
          settings(std::make_unique<AppSettings>(db, notices, unitTestMode, std::move(bundle))) {}
    // The declaration order matters: members are initialised from top to bottom, and settings is
    // constructed from db and notices. The reverse order at destruction also ends settings while
    // both still exist.
    std::shared_ptr<InMemoryDefaultsDatabase> db;
    UserNotices notices;
    std::unique_ptr<AppSettings> settings;
};

} // namespace

// ---- Creation and defaults ----

TEST(AppSettingsLoad, AnEmptyDatabaseGivesEveryDefaultAndWritesOnlyTheSeeds) {
    Fixture f;
    AppSettings& s = *f.settings;
    EXPECT_TRUE(s.isFreshInstall());
    EXPECT_EQ(s.selectedBasicModelId.get(), QString());
    EXPECT_EQ(s.selectedLanguage.get(), QStringLiteral("zh-Hans"));
    EXPECT_TRUE(s.isHapticFeedbackEnabled.get());
    EXPECT_EQ(s.hapticFeedbackLevel.get(), 3);
    EXPECT_EQ(s.hapticFeedbackStyle.get(), HapticFeedbackStyle::heavy);
    // This default order is also the order in which ids missing from a stored list are appended,
    // which the later slider expectations rely on.
    EXPECT_EQ(s.rewriteSliderOrder.get(),
              QStringList({"length", "professionalism", "tone", "emotion", "emoji", "structured"}));
    EXPECT_TRUE(s.hiddenRewriteSliderIDs.get().isEmpty());
    EXPECT_TRUE(s.rememberLastRewriteConfig.get());
    EXPECT_EQ(s.speechInputLanguageCode.get(), QStringLiteral("auto"));
    EXPECT_EQ(s.voiceInputServiceState.get(), VoiceInputServiceState::off);
    EXPECT_EQ(s.tutorialCurrentRewriteToneIndex.get(), 2);
    EXPECT_EQ(s.tutorialCurrentRewriteLengthIndex.get(), 2);
    EXPECT_EQ(s.tutorialCurrentRewriteStructuredIndex.get(), 1);
    EXPECT_EQ(s.favoriteTranslateLanguageIDs.get(), localeFavorites());
    EXPECT_EQ(s.favoriteTranslateLanguageIDs.get().size(), 5);

    const QJsonObject stored = f.db->dictionaryRepresentation();
    // The comparison is exact, so a default that starts being written at load fails here. The four
    // keys are the installation marker, the first-launch flag, the remember option and the
    // favourites; the other defaults exist only as published values.
    EXPECT_EQ(keysOf(stored), QSet<QString>({"app_installation_marker", "isFirstLaunch",
                                             "rewrite_rememberLastConfig", "translate_favoriteLanguageIDs"}));
    // Accepts an upper-case UUID without braces: 32 hexadecimal digits and 4 hyphens, 36
    // characters in all. Other tests check only that length to recognise a newly written marker.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(uuid.match(stored.value("app_installation_marker").toString()).hasMatch());
    EXPECT_EQ(stored.value("isFirstLaunch"), QJsonValue(true));
    EXPECT_EQ(stored.value("rewrite_rememberLastConfig"), QJsonValue(true));

    // The next start finds its favourites stored and writes nothing.
    f.db->resetCounts();
    UserNotices notices;
    // A second instance on the same database stands for the next start. It finds the marker that
    // the first one wrote, so it is no fresh install.
    AppSettings again(f.db, notices, false, QStringLiteral("com.quorvane.mac"));
    EXPECT_FALSE(again.isFreshInstall());
    EXPECT_EQ(f.db->counts().setObject, 0) << f.db->writtenKeys().join(',').toStdString();
}

TEST(AppSettingsLoad, EarlierInstallationsAreRecognisedByTheirOlderKeys) {
    struct Case {
        const char* stored;
        bool fresh;
        bool markerWritten;
    };
    // Presence of an older key decides, not its value: a stored login of false still proves an
    // earlier installation. The haptics key is not among the recognised ones, so that store counts
    // as fresh although it is not empty. An existing marker is kept as it is, even when it does
    // not look like a UUID.
    const Case cases[] = {
        {R"({"SelectedLanguage": "en"})", false, true},
        {R"({"AppVersion": "1.0"})", false, true},
        {R"({"onboarding_isLoggedIn": false})", false, true},
        {R"({"isHapticFeedbackEnabled": false})", true, true},
        {R"({"app_installation_marker": "KEEP"})", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Fixture f(storedJson(c.stored));
        EXPECT_EQ(f.settings->isFreshInstall(), c.fresh);
        const QString marker = f.db->object("app_installation_marker").toString();
        // The two checks work as a pair. "KEEP" has 4 characters and a new marker has 36, so a
        // marker that is missing or malformed fails the second check even where it passes the
        // first.
        EXPECT_EQ(marker != QLatin1String("KEEP"), c.markerWritten);
        EXPECT_EQ(marker.size() == 36, c.markerWritten);
    }
}

TEST(AppSettingsLoad, AnUnreadableFileIsNoFreshInstall) {
    // Kept aside: a new installation marker; the session tells the user once the keyring answered.
    {
        auto db = std::make_shared<InMemoryDefaultsDatabase>();
        // Has to be set before AppSettings is constructed, since the constructor is what looks at
        // it. The second path tells where the unreadable file was moved; the block further down
        // passes std::nullopt there for a file that stayed in place.
        db->setUnreadableFileAtOpen(DefaultsDatabase::UnreadableFile{
            QStringLiteral("/x/settings.json"), QStringLiteral("/x/settings.json.unreadable"), {}});
        UserNotices notices;
        AppSettings settings(db, notices, false, QStringLiteral("com.quorvane.mac"));
        // The database is empty, just as on a first start, yet the unreadable file shows that
        // settings existed, so the run does not count as a fresh install.
        EXPECT_FALSE(settings.isFreshInstall());
        EXPECT_EQ(db->object("app_installation_marker").toString().size(), 36);
        EXPECT_FALSE(notices.wasPosted(AppSettings::settingsUnsavedNoticeKey));
    }
    // Left in place: nothing of this run is saved, which the user is told here.
    auto db = std::make_shared<InMemoryDefaultsDatabase>();
    db->setUnreadableFileAtOpen(
        DefaultsDatabase::UnreadableFile{QStringLiteral("/x/settings.json"), std::nullopt, {}});
    UserNotices notices;
    AppSettings settings(db, notices, false, QStringLiteral("com.quorvane.mac"));
    EXPECT_FALSE(settings.isFreshInstall());
    const auto pending = notices.takePending();
    // An assertion that ends the test, because pending[0] below would be read out of bounds if no
    // notice had been posted.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].key, AppSettings::settingsUnsavedNoticeKey);
    EXPECT_EQ(pending[0].text, Localization::format(QStringLiteral("notice.settings_left_in_place"),
                                                    {QStringLiteral("/x/settings.json")}));
}

TEST(AppSettingsLoad, StoredValuesAreReadByTheirRules) {
    // Each case carries its own predicate because the published values differ in type; `what`
    // names the case in the failure output, where a std::function could not be printed.
    struct Case {
        const char* stored;
        std::function<bool(const AppSettings&)> holds;
        const char* what;
    };
    // Two kinds of bad input are treated differently. A haptic level that is an integer out of
    // range is clamped to 1 to 5, so 0 gives 1 and 9 gives 5, while the text "4" and the fraction
    // 4.5 fall back to the default 3. Likewise an unknown id in a slider list is dropped alone,
    // but a list holding a non-string such as ["tone", 3] is rejected whole. Boolean rules depend
    // on the key: "YES" turns the advanced model on, whereas the remember option ignores the text
    // "NO" and stays true.
    const std::vector<Case> cases = {
        {R"({"hapticFeedbackLevel": 0})", [](auto& s) { return s.hapticFeedbackLevel.get() == 1; },
         "level 0 -> 1"},
        {R"({"hapticFeedbackLevel": 9})", [](auto& s) { return s.hapticFeedbackLevel.get() == 5; },
         "level 9 -> 5"},
        {R"({"hapticFeedbackLevel": "4"})", [](auto& s) { return s.hapticFeedbackLevel.get() == 3; },
         "text -> 3"},
        {R"({"hapticFeedbackLevel": 4.5})", [](auto& s) { return s.hapticFeedbackLevel.get() == 3; },
         "4.5 -> 3"},
        {R"({"hapticFeedbackStyle": "Heavy"})",
         [](auto& s) { return s.hapticFeedbackStyle.get() == HapticFeedbackStyle::heavy; }, "Heavy -> heavy"},
        {R"({"hapticFeedbackStyle": "soft"})",
         [](auto& s) { return s.hapticFeedbackStyle.get() == HapticFeedbackStyle::soft; }, "soft"},
        {R"({"voice_input_microphoneState": "standby"})",
         [](auto& s) { return s.voiceInputServiceState.get() == VoiceInputServiceState::ready; }, "standby"},
        {R"({"voice_input_microphoneState": "permissionDenied"})",
         [](auto& s) { return s.voiceInputServiceState.get() == VoiceInputServiceState::permissionDenied; },
         "pd"},
        {R"({"voice_input_microphoneState": "Ready"})",
         [](auto& s) { return s.voiceInputServiceState.get() == VoiceInputServiceState::off; },
         "unknown -> off"},
        {R"({"rewriteSliderOrder": ["tone", "tone", "bogus", "length"]})",
         [](auto& s) {
             // The second "tone" and the unknown "bogus" are dropped, leaving tone and length in
             // the user's order. The four missing ids follow in default order, so a stored list
             // that is too short still yields all six sliders.
             return s.rewriteSliderOrder.get() ==
                    QStringList({"tone", "length", "professionalism", "emotion", "emoji", "structured"});
         },
         "slider order"},
        {R"({"hiddenRewriteSliderIDs": ["emoji", "x", "emoji", "tone"]})",
         [](auto& s) {
             // Duplicates and unknown ids go, but nothing is appended, unlike in the slider order:
             // an id absent from this list simply means that the slider is visible.
             return s.hiddenRewriteSliderIDs.get() == QStringList({"emoji", "tone"});
         },
         "hidden"},
        {R"({"rewriteSliderOrder": ["tone", 3]})",
         [](auto& s) { return s.rewriteSliderOrder.get().first() == QLatin1String("length"); }, "not a list"},
        {R"({"rewrite_rememberLastConfig": "NO"})", [](auto& s) { return s.rememberLastRewriteConfig.get(); },
         "remember text -> true"},
        {R"({"rewrite_rememberLastConfig": false})",
         [](auto& s) { return !s.rememberLastRewriteConfig.get(); }, "remember false"},
        {R"({"isHapticFeedbackEnabled": false})", [](auto& s) { return !s.isHapticFeedbackEnabled.get(); },
         "haptics off"},
        {R"({"pro_isAdvancedModelEnabled": "YES"})", [](auto& s) { return s.isAdvancedModelEnabled.get(); },
         "bool from YES"},
        {R"({"speech_inputLanguageCode": "yue"})",
         [](auto& s) { return s.speechInputLanguageCode.get() == QLatin1String("yue"); }, "yue"},
        {R"({"speech_inputLanguageCode": "EN"})",
         [](auto& s) { return s.speechInputLanguageCode.get() == QLatin1String("auto"); }, "EN"},
        {R"({"speech_inputLanguageCode": "en-US"})",
         [](auto& s) { return s.speechInputLanguageCode.get() == QLatin1String("auto"); }, "en-US"},
        {R"({"tutorial_keyboard_currentRewriteToneIndex": 9})",
         [](auto& s) { return s.tutorialCurrentRewriteToneIndex.get() == 9; }, "tone 9 stays"},
        {R"({"voice_input_audioLevel": 0.25, "voice_input_requestSeq": 9007199254740993})",
         [](auto& s) {
             // The integer is 2^53 + 1, which a double cannot hold and would round to
             // 9007199254740992. Equality therefore shows that the number is read as a 64-bit
             // integer all the way, without passing through floating point.
             return s.voiceInputAudioLevel.get() == 0.25 &&
                    s.voiceInputRequestSeq.get() == 9007199254740993LL;
         },
         "real and exact integer"},
        {R"({"SelectedLanguage": 12})",
         [](auto& s) { return s.selectedLanguage.get() == QLatin1String("12"); }, "string from number"},
        {R"({"pro_selectedRewriteModelId": "old-basic", "pro_selectedTranslateModelId": "old-adv"})",
         [](auto& s) {
             // Migration has to do both: publish the older value and store it under the new key.
             // Reading the keys back through userDefaults() proves the second half.
             return s.selectedBasicModelId.get() == QLatin1String("old-basic") &&
                    s.selectedAdvancedModelId.get() == QLatin1String("old-adv") &&
                    s.userDefaults().string("pro_selectedBasicModelId") == QStringLiteral("old-basic") &&
                    s.userDefaults().string("pro_selectedAdvancedModelId") == QStringLiteral("old-adv");
         },
         "older model ids migrate"},
        {R"({"pro_selectedRewriteModelId": "old", "pro_selectedBasicModelId": "new"})",
         [](auto& s) { return s.selectedBasicModelId.get() == QLatin1String("new"); }, "new model id wins"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new database and new settings for each case, so that nothing migrated or seeded by one
        // case is visible to the next.
        Fixture f(storedJson(c.stored));
        EXPECT_TRUE(c.holds(*f.settings));
    }
}

TEST(AppSettingsLoad, SignInNeedsConsentOnlyInTheEditionThatAsksForIt) {
    struct Case {
        const char* bundle;
        const char* stored;
        bool loggedIn;
    };
    // Consent is required for the exact identifier and for the one with the .Keyboard suffix. The
    // comparison is case-sensitive, so the upper-case CN entry counts as an edition without
    // consent, and so does a missing identifier. Where consent is required, the stored login alone
    // publishes false; both flags together publish true.
    const Case cases[] = {
        {"cn.velquist.quorvane", R"({"onboarding_isLoggedIn": true})", false},
        {"cn.velquist.quorvane.Keyboard", R"({"onboarding_isLoggedIn": true})", false},
        {"cn.velquist.quorvane", R"({"onboarding_isLoggedIn": true, "onboarding_chinaDataConsent": true})",
         true},
        {"com.quorvane.mac", R"({"onboarding_isLoggedIn": true})", true},
        {"CN.velquist.quorvane", R"({"onboarding_isLoggedIn": true})", true},
        {nullptr, R"({"onboarding_isLoggedIn": true})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle ? c.bundle : "no bundle identifier");
        Fixture f(storedJson(c.stored),
                  c.bundle ? std::optional<QString>(QString::fromLatin1(c.bundle)) : std::nullopt);
        EXPECT_EQ(f.settings->isLoggedIn.get(), c.loggedIn);
        // Both answers come from the same edition distinction, so they have to stay exact
        // opposites in every row of the table.
        EXPECT_EQ(f.settings->supportsTypingKeyboardSelection(), !f.settings->requiresChinaDataConsent());
    }
}

// ---- Favourites and the other normalisations ----

TEST(SettingsNormalisation, SliderAndSpeechRules) {
    const QStringList all = allRewriteSliderIDs();
    // Only "emoji" survives from the input and keeps its first place; the other five ids follow in
    // the order of `all`.
    EXPECT_EQ(normaliseSliderOrder(QStringList({"emoji", "unknown"}), all),
              QStringList({"emoji", "length", "professionalism", "tone", "emotion", "structured"}));
    // A missing list and an empty one give the same result, so an order that was never stored
    // cannot leave the user without sliders.
    EXPECT_EQ(normaliseSliderOrder(std::nullopt, all), all);
    EXPECT_EQ(normaliseSliderOrder(QStringList(), all), all);
    EXPECT_EQ(normaliseHiddenSliderIDs(std::nullopt, all), QStringList());
    // Both two-letter and three-letter codes are supported, and "auto" is a valid choice of its
    // own, not just the fallback.
    for (const char* kept : {"auto", "yue", "fil", "zh", "ast"}) {
        EXPECT_EQ(normaliseSpeechInputLanguageCode(QString::fromLatin1(kept)), QString::fromLatin1(kept));
    }
    // Matching is exact: case is not folded, blanks are not trimmed and a region is not cut off,
    // so "zh-CN" becomes "auto" and not "zh".
    for (const char* dropped : {"Auto", "ZH", "zh-CN", "", " en", "xx"}) {
        EXPECT_EQ(normaliseSpeechInputLanguageCode(QString::fromLatin1(dropped)), QStringLiteral("auto"))
            << dropped;
    }
    EXPECT_EQ(normaliseSpeechInputLanguageCode(std::nullopt), QStringLiteral("auto"));
    // Pins the size of the supported list; adding or removing a language has to update this number
    // as well.
    EXPECT_EQ(supportedSpeechInputLanguageCodes().size(), 74);
}

TEST(SettingsNormalisation, FavouritesAlwaysHoldFiveCanonicalIds) {
    const QStringList suggested = defaultTranslateLanguageIDs(QLocale::system().name());
    struct Case {
        const char* stored;
        std::function<bool(const QStringList&)> holds;
        const char* what;
    };
    // The table covers where the five ids come from. Stored favourites are used first, the older
    // order list minus its hidden ids is used when no favourites are stored, and free places are
    // filled up. An empty stored list still counts as favourites being present.
    const std::vector<Case> cases = {
        {R"({"translate_favoriteLanguageIDs": ["bogus"]})",
         [&](const QStringList& ids) { return ids == suggested.mid(0, 5); }, "only unknown ids"},
        {R"({"translate_favoriteLanguageIDs": []})",
         [&](const QStringList& ids) { return ids == suggested.mid(0, 5); }, "empty list counts as found"},
        {R"({"translate_favoriteLanguageIDs": ["english", "en-US", "japanese"]})",
         [](const QStringList& ids) {
             // "english" and "en-US" resolve to one catalogue id. With "japanese" directly behind
             // it at index 1, the duplicate took up no place of its own.
             return ids.count(canon("english")) == 1 && ids.at(0) == canon("english") &&
                    ids.at(1) == canon("japanese");
         },
         "alias and canonical id once"},
        {R"({"translateLanguageOrder": ["japanese", "french", "german"], "hiddenTranslateLanguageIDs": ["japanese"]})",
         [](const QStringList& ids) { return ids.at(0) == canon("french") && ids.at(1) == canon("german"); },
         "older lists without the hidden ids"},
        {R"({"translate_favoriteLanguageIDs": ["german"], "translateLanguageOrder": ["japanese"]})",
         [](const QStringList& ids) {
             // A single stored favourite is enough to shut out the older list, even though four
             // places are still free.
             return ids.at(0) == canon("german") && ids.at(1) != canon("japanese");
         },
         "older lists ignored once favourites exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Calls the static loader directly on a database, without an AppSettings instance, so the
        // result is the list as loaded, free of anything construction would add.
        InMemoryDefaultsDatabase db(QStringLiteral("s"), storedJson(c.stored));
        const QStringList ids = AppSettings::loadFavoriteTranslateLanguageIDs(db);
        EXPECT_EQ(ids.size(), 5);
        EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 5);
        for (const QString& id : ids) {
            // Asserted first because the next check dereferences the optional. That check then
            // looks the id up again and expects the same id back, which holds for canonical ids
            // but not for aliases.
            ASSERT_TRUE(TranslateLanguage::language(id).has_value()) << id.toStdString();
            EXPECT_EQ(TranslateLanguage::language(id)->id, id);
        }
        EXPECT_TRUE(c.holds(ids)) << ids.join(',').toStdString();
    }
}

// ---- Writing values back ----

TEST(AppSettingsPersistence, AChangeIsStoredOnceInItsStoredForm) {
    Fixture f;
    AppSettings& s = *f.settings;
    // Construction has just seeded the store; without this reset its writes would be added to the
    // counts below.
    f.db->resetCounts();
    s.hapticFeedbackLevel.set(4);
    EXPECT_EQ(f.db->object("hapticFeedbackLevel").toInteger(), 4);
    EXPECT_EQ(f.db->counts().setObject, 1);
    EXPECT_EQ(f.db->counts().synchronize, 1);
    // Setting the value it already has is a no-op: no second write and no second synchronization,
    // so both counts stay at 1.
    s.hapticFeedbackLevel.set(4);
    EXPECT_EQ(f.db->counts().setObject, 1);
    EXPECT_EQ(f.db->counts().synchronize, 1);

    s.isHapticFeedbackEnabled.set(false);
    EXPECT_EQ(f.db->object("isHapticFeedbackEnabled"), QJsonValue(false));
    EXPECT_FALSE(f.db->boolValue("isHapticFeedbackEnabled"));
    // Enumerations are stored as text, not as numbers. These strings are the stored format, and
    // changing one would make values already saved unreadable.
    s.hapticFeedbackStyle.set(HapticFeedbackStyle::soft);
    EXPECT_EQ(f.db->object("hapticFeedbackStyle"), QJsonValue("soft"));
    s.voiceInputServiceState.set(VoiceInputServiceState::permissionDenied);
    EXPECT_EQ(f.db->object("voice_input_microphoneState"), QJsonValue("permissionDenied"));
    s.voiceInputAudioLevel.set(0.5);
    EXPECT_EQ(f.db->object("voice_input_audioLevel").toDouble(), 0.5);
    // A value that is set is stored as given, here with two ids. Completing the list to six
    // happens when it is loaded or reloaded, not when it is written.
    s.rewriteSliderOrder.set({"tone", "length"});
    EXPECT_EQ(f.db->stringList("rewriteSliderOrder"), QStringList({"tone", "length"}));
    s.selectedBasicModelId.set(QStringLiteral("model-a"));
    EXPECT_EQ(f.db->object("pro_selectedBasicModelId"), QJsonValue("model-a"));
}

TEST(AppSettingsPersistence, SwitchingRememberOffForgetsTheRememberedConfiguration) {
    QJsonObject remembered = storedJson(R"({"translate_lastConfig_languageID": "french",
        "composer_lastConfig_targetLanguageID": "german"})");
    // Fills every remembered slider key, in addition to the two language keys above, so that each
    // has something to lose when the option goes off. The value 3 only has to be present.
    for (const QString& key : AppSettings::rememberedRewriteConfigKeys()) {
        remembered.insert(key, 3);
    }
    Fixture f(remembered);
    AppSettings& s = *f.settings;
    s.rememberLastRewriteConfig.set(false);
    const QJsonObject stored = f.db->dictionaryRepresentation();
    EXPECT_EQ(stored.value("rewrite_rememberLastConfig"), QJsonValue(false));
    for (const QString& key :
         AppSettings::rememberedRewriteConfigKeys() +
             QStringList({"translate_lastConfig_languageID", "composer_lastConfig_targetLanguageID"})) {
        EXPECT_FALSE(stored.contains(key)) << key.toStdString();
    }
    // Written without comparing first, and synchronized every time.
    f.db->resetCounts();
    // The value is false already, yet one write is expected. This option differs from the others,
    // where an equal value is skipped.
    s.rememberLastRewriteConfig.set(false);
    EXPECT_EQ(f.db->counts().setObject, 1);
    EXPECT_GE(f.db->counts().synchronize, 1);
    s.rememberLastRewriteConfig.set(true);
    EXPECT_EQ(f.db->object("rewrite_rememberLastConfig"), QJsonValue(true));
    // Turning the option on again starts with nothing remembered; what was removed is not brought
    // back.
    EXPECT_FALSE(f.db->contains("composer_lastConfig_targetLanguageID"));
}

TEST(AppSettingsPersistence, TheUnitTestModeKeepsChangesInMemory) {
    Fixture f({}, QStringLiteral("com.quorvane.mac"), true);
    // The published value changes at once while the store stays without the key, so tests in this
    // mode leave no traces in the settings.
    f.settings->hapticFeedbackLevel.set(5);
    EXPECT_FALSE(f.db->contains("hapticFeedbackLevel"));
    // Changes the store behind the settings' back, which in normal mode would lead to a reload.
    // The wait that follows gives such a reload time to happen, so the unchanged 5 means
    // something.
    f.db->setInteger(2, "hapticFeedbackLevel");
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(f.settings->hapticFeedbackLevel.get(), 5); // no reload in this mode
    EXPECT_EQ(f.db->integerValue("hapticFeedbackLevel"), 2);
}

// ---- Reload ----

TEST(AppSettingsReload, OutsideChangesComeInOnTheNextTurnNormalisedAndWrittenBackOnce) {
    Fixture f;
    AppSettings& s = *f.settings;
    // Starts from the current content because replaceFromOutside swaps the whole store; the seeded
    // keys would otherwise disappear along with the change under test.
    QJsonObject outside = f.db->dictionaryRepresentation();
    outside.insert("rewriteSliderOrder", QJsonArray({"tone", "bogus", "tone", "length"}));
    outside.insert("hapticFeedbackLevel", 9);
    outside.insert("voice_input_microphoneState", "standby");
    outside.insert("pro_selectedRewriteModelId", "older");
    f.db->resetCounts();
    f.db->replaceFromOutside(outside);
    EXPECT_EQ(s.hapticFeedbackLevel.get(), 3); // not before the main loop turns
    test::spin();
    EXPECT_EQ(s.rewriteSliderOrder.get(),
              QStringList({"tone", "length", "professionalism", "emotion", "emoji", "structured"}));
    EXPECT_EQ(s.hapticFeedbackLevel.get(), 5);
    EXPECT_EQ(s.voiceInputServiceState.get(), VoiceInputServiceState::ready);
    EXPECT_EQ(s.selectedBasicModelId.get(), QString()); // the reload ignores the older key
    // Each write-back changes the store and can cause another reload. The longer wait lets those
    // run, so that a loop of reloading and rewriting would show in the write count below.
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(f.db->stringList("rewriteSliderOrder"), s.rewriteSliderOrder.get());
    EXPECT_EQ(f.db->integerValue("hapticFeedbackLevel"), 5);
    EXPECT_EQ(f.db->string("voice_input_microphoneState"), QStringLiteral("ready"));
    // One write-back per normalised value, and the reloads that follow write nothing.
    EXPECT_EQ(f.db->counts().setObject, 3) << f.db->writtenKeys().join(',').toStdString();
}

TEST(AppSettingsReload, ANormalisedValueEqualToThePublishedOneIsLeftStored) {
    Fixture f(storedJson(R"({"rewriteSliderOrder": ["tone"]})"));
    f.db->resetCounts();
    // Both lists normalise to the same six ids, so the published value does not change and no
    // write-back is triggered; "bogus" stays in the store. The replacement also lacks the
    // installation marker and the other seeds, and the write count of zero shows that a reload
    // does not seed them again.
    f.db->replaceFromOutside(storedJson(R"({"rewriteSliderOrder": ["tone", "bogus"]})"));
    test::spin();
    EXPECT_EQ(f.db->stringList("rewriteSliderOrder"), QStringList({"tone", "bogus"}));
    EXPECT_EQ(f.db->counts().setObject, 0) << f.db->writtenKeys().join(',').toStdString();
}

TEST(AppSettingsReload, OwnWritesLeaveEveryValueUntouched) {
    Fixture f;
    AppSettings& s = *f.settings;
    int notices = 0;
    QObject::connect(&s, &AppSettings::valuesChanged, [&] { ++notices; });
    s.hapticFeedbackLevel.set(2);
    // The signal is emitted inside set(), before the event loop turns.
    EXPECT_EQ(notices, 1);
    f.db->resetCounts();
    // Gives a reload caused by our own write time to run. It must find equal values, emit no
    // second signal and write nothing, otherwise each change would be announced twice.
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(f.db->counts().setObject, 0);
}

TEST(AppSettingsReload, ChangedFavouritesPruneTheRememberedTarget) {
    Fixture f(
        storedJson(R"({"translate_favoriteLanguageIDs": ["german", "french", "japanese", "korean", "en-US"],
                      "composer_lastConfig_targetLanguageID": "german"})"));
    AppSettings& s = *f.settings;
    // Establishes that the target is usable at the start, so its later removal has a cause within
    // this test.
    ASSERT_TRUE(s.lastTranslateTargetLanguage().has_value());
    // A reload whose favourites come out the same prunes nothing, even a stale target.
    f.db->setString(QStringLiteral("korean-not-an-id"), "composer_lastConfig_targetLanguageID");
    // An unrelated key is changed just to cause a reload. The assertion on isMainAppInForeground
    // proves that the reload really ran, without which the surviving stale target would show
    // nothing.
    f.db->setBool(true, "state_isMainAppInForeground");
    test::spin();
    ASSERT_TRUE(s.isMainAppInForeground.get());
    EXPECT_TRUE(f.db->contains("composer_lastConfig_targetLanguageID"));
    // Puts back a target that is a current favourite, so that the removal below can only come from
    // German leaving the list.
    f.db->setString(QStringLiteral("german"), "composer_lastConfig_targetLanguageID");
    QJsonObject next = f.db->dictionaryRepresentation();
    next.insert("translate_favoriteLanguageIDs",
                QJsonArray({"french", "japanese", "korean", "en-US", "italian"}));
    f.db->replaceFromOutside(next);
    test::spin();
    EXPECT_FALSE(s.favoriteTranslateLanguageIDs.get().contains("german"));
    EXPECT_FALSE(f.db->contains("composer_lastConfig_targetLanguageID"));
}

TEST(AppSettingsReload, ConsentIsReadOnlyWhereItIsRequired) {
    for (bool consentEdition : {true, false}) {
        SCOPED_TRACE(consentEdition);
        Fixture f({}, consentEdition ? QStringLiteral("cn.velquist.quorvane")
                                     : QStringLiteral("com.quorvane.mac"));
        QJsonObject next = f.db->dictionaryRepresentation();
        // Login is stored without consent first. The edition without consent publishes true
        // straight away, the other stays at false.
        next.insert("onboarding_isLoggedIn", true);
        f.db->replaceFromOutside(next);
        test::spin();
        EXPECT_EQ(f.settings->isLoggedIn.get(), !consentEdition);
        // `next` still holds the login, so both flags are now present. For the consent edition
        // this reload is the one that turns the published login to true.
        next.insert("onboarding_chinaDataConsent", true);
        f.db->replaceFromOutside(next);
        test::spin();
        EXPECT_TRUE(f.settings->isLoggedIn.get());
    }
}

// ---- Reset ----

TEST(AppSettingsReset, OnlyTheMarkerOtherSubsystemsKeysAndChangedFallbacksRemain) {
    // Mixes keys of other subsystems, which must survive, with settings keys that must go: a
    // remembered slider index, the consent flag and an older model id that loading migrates to the
    // new key.
    Fixture f(storedJson(R"({"mac.globalHotKey": "{}", "generationHistory.accountID": "A",
                      "voice_input_detachedRequestSeq": 4, "rewrite_lastConfig_toneIndex": 1,
                      "onboarding_chinaDataConsent": true, "pro_selectedRewriteModelId": "m"})"));
    AppSettings& s = *f.settings;
    // Kept for comparison, as a reset must leave the same marker and not write a new one.
    const QString marker = f.db->string("app_installation_marker").value_or(QString());
    // These five values are moved away from their fallbacks on purpose: a reset writes a fallback
    // back only for a published value that differs from it, and the key set below depends on
    // exactly that.
    s.hapticFeedbackLevel.set(4);
    s.rememberLastRewriteConfig.set(false);
    s.selectedLanguage.set(QStringLiteral("en"));
    s.hasCompletedWelcome.set(true);
    s.tutorialLastActionSeq.set(7);
    f.db->resetCounts();

    s.removeAllStoredSettings();
    EXPECT_GE(f.db->counts().synchronize, 1);

    EXPECT_EQ(s.hapticFeedbackLevel.get(), 3);
    EXPECT_TRUE(s.rememberLastRewriteConfig.get());
    EXPECT_EQ(s.selectedLanguage.get(), QStringLiteral("zh-Hans"));
    EXPECT_FALSE(s.hasCompletedWelcome.get());
    EXPECT_EQ(s.tutorialLastActionSeq.get(), 0);
    EXPECT_EQ(s.selectedBasicModelId.get(), QString());

    const QJsonObject stored = f.db->dictionaryRepresentation();
    // Values whose published value differed from the fallback wrote the fallback back; every other
    // settings key is gone.
    EXPECT_EQ(keysOf(stored),
              QSet<QString>({"app_installation_marker", "mac.globalHotKey", "generationHistory.accountID",
                             "hapticFeedbackLevel", "rewrite_rememberLastConfig", "SelectedLanguage",
                             "onboarding_hasCompletedWelcome", "tutorial_keyboard_lastActionSeq",
                             "pro_selectedBasicModelId"}));
    EXPECT_EQ(stored.value("app_installation_marker").toString(), marker);
    EXPECT_EQ(stored.value("hapticFeedbackLevel").toInteger(), 3);
    EXPECT_EQ(stored.value("onboarding_hasCompletedWelcome"), QJsonValue(false));
    // No setter touched this value. Loading migrated "m" into it, so its published value differed
    // from the fallback at reset, and the fallback was written back.
    EXPECT_EQ(stored.value("pro_selectedBasicModelId"), QJsonValue(""));
}

TEST(AppSettingsReset, AResetAtTheFallbacksWritesNothingBack) {
    Fixture f;
    f.settings->removeAllStoredSettings();
    // Lets any reload caused by the removals run. The seeded first-launch flag, remember option
    // and favourites stay absent afterwards, so neither the reset nor a reload seeds them again.
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(keysOf(f.db->dictionaryRepresentation()), QSet<QString>({"app_installation_marker"}));
}

TEST(AppSettingsReset, TheKeyListsAreThoseTheResetNeeds) {
    // The counts make a forgotten list entry visible: a new setting has to be added to the
    // resettable keys, and this number raised with it.
    EXPECT_EQ(AppSettings::resettableSettingsKeys().size(), 70);
    EXPECT_EQ(AppSettings::rememberedRewriteConfigKeys().size(), 6);
    const QStringList all =
        AppSettings::resettableSettingsKeys() + AppSettings::rememberedRewriteConfigKeys();
    // No key may occur twice, neither within one list nor across both.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), all.size());
    EXPECT_FALSE(all.contains("app_installation_marker"));
    // Every value of the store is reset.
    Fixture f;
    QJsonObject everything = f.db->dictionaryRepresentation();
    f.settings->removeAllStoredSettings();
    // Strikes the listed keys from a copy taken before the reset. A key seeded at load but missing
    // from the list would be left over next to the marker.
    for (const QString& key : AppSettings::resettableSettingsKeys()) {
        everything.remove(key);
    }
    EXPECT_EQ(keysOf(everything), QSet<QString>({"app_installation_marker"}));
}

// ---- Operations ----

TEST(AppSettingsOperations, VisibleDimensionsFollowTheUsersOrder) {
    Fixture f(storedJson(
        R"({"rewriteSliderOrder": ["emoji", "tone"], "hiddenRewriteSliderIDs": ["tone", "length"]})"));
    AppSettings& s = *f.settings;
    using D = RewriteSliderDimension;
    // The stored pair comes first, then the missing dimensions in default order. Hidden ones still
    // have their place here; hiding affects only the visible list.
    EXPECT_EQ(s.rewriteSliderDimensionOrder(),
              std::vector<D>({D::emoji, D::tone, D::length, D::professionalism, D::emotion, D::structured}));
    EXPECT_EQ(s.visibleRewriteSliderDimensions(),
              std::vector<D>({D::emoji, D::professionalism, D::emotion, D::structured}));
    s.hiddenRewriteSliderIDs.set(allRewriteSliderIDs());
    // Hiding all six shows all six again, so the user is not left with an empty slider panel.
    EXPECT_EQ(s.visibleRewriteSliderDimensions(), s.rewriteSliderDimensionOrder());
    s.rewriteSliderOrder.set({"bogus"}); // published values may hold anything; the order is still whole
    EXPECT_EQ(s.rewriteSliderDimensionOrder().size(), 6u);
}

TEST(AppSettingsOperations, SettingAFavouriteSwapsOrReplacesAndKeepsFive) {
    Fixture f(
        storedJson(R"({"translate_favoriteLanguageIDs": ["german", "french", "japanese", "korean", "italian"],
                      "composer_lastConfig_targetLanguageID": "italian"})"));
    AppSettings& s = *f.settings;
    // Korean already sits at index 3, so the two places are swapped and German moves there. Simply
    // overwriting index 0 would have left Korean in the list twice.
    s.setFavoriteTranslateLanguage(0, QStringLiteral("korean"));
    EXPECT_EQ(s.favoriteTranslateLanguageIDs.get(),
              canon({"korean", "french", "japanese", "german", "italian"}));
    // Valid indexes run from 0 to 4. An index beyond either end and an id the catalogue does not
    // know are ignored without changing the list.
    s.setFavoriteTranslateLanguage(5, QStringLiteral("english"));
    s.setFavoriteTranslateLanguage(-1, QStringLiteral("english"));
    s.setFavoriteTranslateLanguage(1, QStringLiteral("klingon"));
    EXPECT_EQ(s.favoriteTranslateLanguageIDs.get(),
              canon({"korean", "french", "japanese", "german", "italian"}));
    // An alias resolves; the remembered target that stops being a favourite is forgotten.
    EXPECT_TRUE(f.db->contains("composer_lastConfig_targetLanguageID"));
    // English is not in the list yet, so it replaces Italian, the remembered target. The earlier
    // swap only moved entries around, which is why the target survived until here.
    s.setFavoriteTranslateLanguage(4, QStringLiteral("english"));
    EXPECT_EQ(s.favoriteTranslateLanguageIDs.get().at(4), canon("english"));
    EXPECT_FALSE(f.db->contains("composer_lastConfig_targetLanguageID"));
    EXPECT_EQ(f.db->stringList("translate_favoriteLanguageIDs"), s.favoriteTranslateLanguageIDs.get());
    // Ends the test on a wrong size, because at(4) on the next line would throw.
    ASSERT_EQ(s.favoriteTranslateLanguages().size(), 5u);
    EXPECT_EQ(s.favoriteTranslateLanguages().at(4).id, canon("english"));
}

TEST(AppSettingsOperations, TheLastTargetIsRememberedOnlyWhileTheOptionIsOn) {
    Fixture f(storedJson(
        R"({"translate_favoriteLanguageIDs": ["german", "french", "japanese", "korean", "italian"]})"));
    AppSettings& s = *f.settings;
    const auto french = TranslateLanguage::language(QStringLiteral("french"));
    ASSERT_TRUE(french);
    s.storeLastTranslateTargetLanguageID(french);
    EXPECT_EQ(s.lastTranslateTargetLanguage(), french);
    // An empty optional clears the stored target instead of leaving the previous one in place.
    s.storeLastTranslateTargetLanguageID(std::nullopt);
    EXPECT_FALSE(f.db->contains("composer_lastConfig_targetLanguageID"));

    // Has to come before the value is planted below, because switching the option off removes the
    // remembered target from the store.
    s.rememberLastRewriteConfig.set(false);
    f.db->setString(QStringLiteral("french"), "composer_lastConfig_targetLanguageID"); // an older value
    f.db->resetCounts();
    s.storeLastTranslateTargetLanguageID(TranslateLanguage::language(QStringLiteral("german")));
    // With the option off, storing a target does not touch the database at all, and the French
    // value planted above is not offered although it is a favourite.
    EXPECT_EQ(f.db->counts().setObject, 0);
    EXPECT_EQ(f.db->counts().synchronize, 0);
    EXPECT_EQ(s.lastTranslateTargetLanguage(), std::nullopt);
    // Lets the reload caused by the direct write run while the option is still off, before the
    // next part changes it.
    test::spin();

    // A stale target is not offered, but stays until the next pruning.
    s.rememberLastRewriteConfig.set(true);
    f.db->setString(QStringLiteral("en-GB"), "composer_lastConfig_targetLanguageID");
    EXPECT_EQ(s.lastTranslateTargetLanguage(), std::nullopt);
    EXPECT_TRUE(f.db->contains("composer_lastConfig_targetLanguageID"));
    s.pruneLastTranslateTargetLanguage();
    EXPECT_FALSE(f.db->contains("composer_lastConfig_targetLanguageID"));
    // The second kind of stale target: an id the catalogue cannot resolve at all, as opposed to a
    // language that is just not a favourite. Pruning removes both.
    f.db->setString(QStringLiteral("not-a-language"), "composer_lastConfig_targetLanguageID");
    s.pruneLastTranslateTargetLanguage();
    EXPECT_FALSE(f.db->contains("composer_lastConfig_targetLanguageID"));
}

TEST(AppSettingsOperations, TheLegacyFullTextSnapshotIsRemovedWhenPresent) {
    Fixture f(storedJson(R"({"keyboard_fullText_cacheSnapshot": {"text": "x"}})"));
    f.settings->removeLegacyFullTextCacheSnapshot();
    EXPECT_FALSE(f.db->contains("keyboard_fullText_cacheSnapshot"));
    f.db->resetCounts();
    f.settings->removeLegacyFullTextCacheSnapshot();
    // The presence of the key is checked first, so a repeated call costs no removal in the
    // database.
    EXPECT_EQ(f.db->counts().remove, 0);
}
