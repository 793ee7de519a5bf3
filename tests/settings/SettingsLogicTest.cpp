/*
 * Checks the settings decisions that can be made without a window: reading section names and
 * requests, accepting links, choosing texts and deciding when controls show or are enabled. Most
 * tests are tables of inputs and expected results, run in a loop that names the row with
 * SCOPED_TRACE, so a failure tells which row broke and the remaining rows still run. The last test
 * differs in that it drives an object with state, the reveal model, where the order of the calls
 * matters. A new rule usually needs just a new row.
 */
#include "ai/ModelConfigViewModel.h"
#include "settings/logic/AboutPageRules.h"
#include "settings/logic/CustomPromptRules.h"
#include "settings/logic/ModelSectionRules.h"
#include "settings/logic/SettingsRevealModel.h"
#include "settings/logic/SettingsSection.h"

#include "core/Localization.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// The name is built to differ from the id, "Model a" for "a", so a lookup that compared names
// would find nothing. Fields not set here, such as proOnly, keep their defaults.
AvailableModel model(const char* id, std::optional<QString> reasoning = std::nullopt) {
    AvailableModel m;
    m.model.id = QString::fromLatin1(id);
    m.model.name = QStringLiteral("Model ") + QString::fromLatin1(id);
    m.model.reasoning = std::move(reasoning);
    return m;
}

} // namespace

// The match is exact: no trimming, no case folding, and no reading of a number as an index, so "0"
// names no section although the list has an entry at 0.
TEST(SettingsSectionNames, OnlyTheThreeExactRawValuesAreSections) {
    struct Case {
        const char* raw;
        std::optional<SettingsSection> section;
    };
    const Case cases[] = {
        {"configuration", SettingsSection::configuration},
        {"history", SettingsSection::history},
        {"about", SettingsSection::about},
        {"Configuration", std::nullopt},
        {"ABOUT", std::nullopt},
        {" history", std::nullopt},
        {"history ", std::nullopt},
        {"", std::nullopt},
        {"settings", std::nullopt},
        {"0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(settingsSectionFromRawValue(QString::fromLatin1(c.raw)), c.section);
    }
    // The way back: the raw value of every listed section has to parse to that same section, which
    // catches a section added to the list but not to the parser.
    for (const auto section : allSettingsSections()) {
        EXPECT_EQ(settingsSectionFromRawValue(rawValue(section)), section);
    }
}

TEST(SettingsSectionNames, TitlesAndSymbolsFollowTheSidebarTable) {
    // An ASSERT, because the lines below index the list and would read past its end if it were
    // shorter.
    ASSERT_EQ(allSettingsSections().size(), 3u);
    EXPECT_EQ(allSettingsSections()[0], SettingsSection::configuration);
    EXPECT_EQ(allSettingsSections()[1], SettingsSection::history);
    EXPECT_EQ(allSettingsSections()[2], SettingsSection::about);
    EXPECT_EQ(title(SettingsSection::configuration), QStringLiteral("Configuration"));
    EXPECT_EQ(title(SettingsSection::history), QStringLiteral("History"));
    EXPECT_EQ(title(SettingsSection::about), QStringLiteral("About"));
    EXPECT_EQ(symbolName(SettingsSection::history), QStringLiteral("clock.arrow.circlepath"));
}

// The type inside the variant decides, not its content. The text "history" and the number 1, which
// is the position of history in the section list, both fall back to configuration, as does an
// empty variant.
TEST(SettingsSectionRequest, AnythingButASectionAsksForTheConfigurationPage) {
    struct Case {
        const char* name;
        QVariant object;
        SettingsSection expected;
    };
    const Case cases[] = {
        {"history section", QVariant::fromValue(SettingsSection::history), SettingsSection::history},
        {"about section", QVariant::fromValue(SettingsSection::about), SettingsSection::about},
        {"configuration section", QVariant::fromValue(SettingsSection::configuration),
         SettingsSection::configuration},
        {"no object", QVariant(), SettingsSection::configuration},
        // The raw value as a string is not a section object.
        {"string", QVariant(QStringLiteral("history")), SettingsSection::configuration},
        {"number", QVariant(1), SettingsSection::configuration},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(requestedSection(c.object), c.expected);
    }
}

// The first localization decides, and the languages are asked only when there are no
// localizations. So "en" with the language "zh-Hans" gives false, while an empty localization list
// with "zh-CN" first gives true. The test is for a leading "zh" in either case, which "ZH_TW"
// passes and "zu" and the single letter "z" do not.
TEST(AboutPageLanguage, AChineseLocalizationOpensTheContactSheet) {
    struct Case {
        const char* name;
        QStringList localizations;
        QStringList languages;
        bool sheet;
    };
    const Case cases[] = {
        {"simplified", {"zh-Hans"}, {"en-US"}, true},
        {"traditional", {"zh-Hant"}, {}, true},
        {"upper case", {"ZH_TW"}, {}, true},
        {"bare zh", {"zh"}, {"en"}, true},
        {"english", {"en"}, {"zh-Hans"}, false},
        {"japanese", {"ja"}, {"zh-Hans"}, false},
        // Only the first localization counts.
        {"chinese second", {"en", "zh-Hans"}, {"zh-Hans"}, false},
        {"no localizations: language decides", {}, {"zh-CN", "en"}, true},
        {"no localizations: english language", {}, {"en-GB", "zh-CN"}, false},
        {"both empty", {}, {}, false},
        {"z alone", {"z"}, {}, false},
        {"zu is not zh", {"zu"}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prefersDeveloperContactSheet(c.localizations, c.languages), c.sheet);
    }
}

TEST(AboutPageLinks, OnlyHttpsHttpAndMailtoAddressesAreOpened) {
    struct Case {
        const char* raw;
        bool opens;
    };
    const Case cases[] = {
        {"https://quorvane.app", true},
        {"https://quorvane.app/privacy?x=1#top", true},
        {"HTTPS://quorvane.app", true},
        {"http://example.com/form", true},
        {"mailto:support@quorvane.app", true},
        {"MAILTO:support@quorvane.app", true},
        {"mailto:", false},
        {"mailto:nobody", false},
        {"mailto:@quorvane.app", false},
        {"mailto:a@", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://quorvane.app", false},
        {"x-scheme://anything", false},
        {"quorvane://auth/apple/callback", false},
        {"https:quorvane.app", false},
        {"https://", false},
        {"//quorvane.app", false},
        {"quorvane.app", false},
        {"", false},
        {" https://quorvane.app", false},
        {"https://quorvane.app/a b", false},
        {"https://quorvane.app/\n", false},
        {"https://quorvane.app\\@evil.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        // Read as UTF-8 and passed on unchanged, so the spaces and the line break in the table
        // reach the rule as written.
        const auto target = aboutLinkTarget(QString::fromUtf8(c.raw));
        EXPECT_EQ(target.has_value(), c.opens);
        if (target) {
            EXPECT_TRUE(target->isValid());
        }
    }
    // Every address of the build opens.
    const auto& links = AboutPageLinks::build();
    // Two of these are not plain link fields: the mail address is composed from the support
    // address, and the form address comes from the localized texts. A changed translation that
    // broke the form address would therefore fail here.
    for (const auto& address :
         {links.websiteURL, links.phoneAppURL, links.communityInviteURL, links.privacyPolicyURL,
          links.termsOfServiceURL, mailtoAddress(links.supportEmail),
          L(QStringLiteral("support.feedback.form_url"))}) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_TRUE(aboutLinkTarget(address));
    }
}

// An empty version counts as a missing one, so the text never ends after the word "Version".
TEST(AboutPageVersion, FallsBackToZeroPointZero) {
    EXPECT_EQ(aboutVersionText(QStringLiteral("2.4.1")), QStringLiteral("Version 2.4.1"));
    EXPECT_EQ(aboutVersionText(std::nullopt), QStringLiteral("Version 0.0"));
    EXPECT_EQ(aboutVersionText(QString()), QStringLiteral("Version 0.0"));
}

// The stored flag reaches the first field of the result only in the configurable mode. Always on
// gives true there even with false stored, and unsupported gives false even with true stored.
// Those two modes also carry a help key with its text, where the configurable mode has no key and
// shows the footnote.
TEST(ModelReasoningTable, EachModeShowsWhatTheModelAllows) {
    const QString table = QStringLiteral("MacSettings");
    struct Case {
        const char* name;
        ModelReasoningMode mode;
        bool stored;
        ReasoningControlPresentation expected;
    };
    const QString alwaysKey = QStringLiteral("mac.settings.model.thinking.help.always_on");
    const QString unsupportedKey = QStringLiteral("mac.settings.model.thinking.help.unsupported");
    const QString footnote = L(QStringLiteral("pro_settings.model_config.reasoning_footnote"));
    const Case cases[] = {
        {"configurable off",
         ModelReasoningMode::configurable,
         false,
         {false, true, false, false, std::nullopt, footnote}},
        {"configurable on",
         ModelReasoningMode::configurable,
         true,
         {true, true, false, false, std::nullopt, footnote}},
        {"always on, stored off",
         ModelReasoningMode::alwaysOn,
         false,
         {true, false, false, true, alwaysKey, LT(table, alwaysKey)}},
        {"always on, stored on",
         ModelReasoningMode::alwaysOn,
         true,
         {true, false, false, true, alwaysKey, LT(table, alwaysKey)}},
        // The stored flag never shows through for a model without reasoning.
        {"unsupported, stored on",
         ModelReasoningMode::unsupported,
         true,
         {false, false, true, true, unsupportedKey, LT(table, unsupportedKey)}},
        {"unsupported, stored off",
         ModelReasoningMode::unsupported,
         false,
         {false, false, true, true, unsupportedKey, LT(table, unsupportedKey)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reasoningControlPresentation(c.mode, c.stored), c.expected);
    }
    // The table compares one lookup with another, which would pass even if both handed back the
    // bare key. These two lines require that the keys have real texts.
    EXPECT_NE(LT(table, alwaysKey), alwaysKey);
    EXPECT_NE(LT(table, unsupportedKey), unsupportedKey);
}

// The value is compared exactly. "optional" and "true" are the two that have a meaning, and
// everything else, including "TRUE", "false", a blank and an absent value, counts as unsupported.
TEST(ModelReasoningTable, TheModelsReasoningValueGivesTheMode) {
    struct Case {
        const char* name;
        std::optional<QString> reasoning;
        ModelReasoningMode mode;
    };
    const Case cases[] = {
        {"optional", QStringLiteral("optional"), ModelReasoningMode::configurable},
        {"true", QStringLiteral("true"), ModelReasoningMode::alwaysOn},
        {"TRUE", QStringLiteral("TRUE"), ModelReasoningMode::unsupported},
        {"Optional", QStringLiteral("Optional"), ModelReasoningMode::unsupported},
        {"false", QStringLiteral("false"), ModelReasoningMode::unsupported},
        {"blank", QString(), ModelReasoningMode::unsupported},
        {"absent", std::nullopt, ModelReasoningMode::unsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A list of one model that is also the selected one, so the result depends on the
        // reasoning value alone.
        const std::vector<AvailableModel> list{model("a", c.reasoning)};
        EXPECT_EQ(ModelConfigViewModel::modelReasoningMode(list, QStringLiteral("a")), c.mode);
    }
    // A selection outside the list takes no reasoning choice.
    EXPECT_EQ(
        ModelConfigViewModel::modelReasoningMode({model("a", QStringLiteral("true"))}, QStringLiteral("b")),
        ModelReasoningMode::unsupported);
}

// The selection has to equal an id in the list, case included, so "B" does not find "b". An empty
// selection shows nothing, whether the list is empty or not.
TEST(ModelReasoningTable, TheSwitchShowsOnlyForASelectionInTheList) {
    const std::vector<AvailableModel> list{model("a"), model("b")};
    struct Case {
        const char* name;
        std::vector<AvailableModel> models;
        const char* selected;
        bool shows;
    };
    const Case cases[] = {
        {"listed", list, "b", true},        {"not listed", list, "c", false},
        {"case differs", list, "B", false}, {"no selection", list, "", false},
        {"empty list", {}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(showsReasoningControl(c.models, QString::fromLatin1(c.selected)), c.shows);
    }
}

// The rule compares the two texts character by character and keeps no memory of edits. That is why
// "untouched" and "restored" have the same inputs and result: typing back the saved text disables
// the button again. A trailing space, a change of case or a non-breaking space is an edit, and so
// is emptying the field. A running save disables the button whatever the text.
TEST(CustomPromptSaveRule, SaveNeedsAnEditAndNoSaveRunning) {
    struct Case {
        const char* name;
        bool saving;
        QString text;
        QString saved;
        bool enabled;
    };
    const Case cases[] = {
        {"untouched", false, QStringLiteral("Be brief."), QStringLiteral("Be brief."), false},
        {"edited", false, QStringLiteral("Be brief!"), QStringLiteral("Be brief."), true},
        {"edited while saving", true, QStringLiteral("Be brief!"), QStringLiteral("Be brief."), false},
        {"emptied", false, QString(), QStringLiteral("Be brief."), true},
        {"both empty", false, QString(), QString(), false},
        {"first prompt", false, QStringLiteral("x"), QString(), true},
        {"trailing space counts", false, QStringLiteral("Be brief. "), QStringLiteral("Be brief."), true},
        {"case counts", false, QStringLiteral("be brief."), QStringLiteral("Be brief."), true},
        {"non-breaking space counts", false, QStringLiteral("a\u00a0b"), QStringLiteral("a b"), true},
        {"restored", false, QStringLiteral("Be brief."), QStringLiteral("Be brief."), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(customPromptRules::isSaveEnabled(c.saving, c.text, c.saved), c.enabled);
    }
}

// The reported height is raised to 130 when it is lower, so 129, 0 and even -5 give 130, while 131
// passes through. There is no upper limit up to the 900 tried here.
TEST(CustomPromptSaveRule, EditorHeightNeverBelowTheMinimum) {
    const std::pair<int, int> cases[] = {{0, 130}, {-5, 130}, {129, 130}, {130, 130}, {131, 131}, {900, 900}};
    for (const auto& [reported, height] : cases) {
        SCOPED_TRACE(reported);
        EXPECT_EQ(customPromptRules::editorHeight(reported), height);
    }
}

// At most one line is shown, and its second field is true for an error. With both messages present
// the error is dropped, not queued behind the confirmation.
TEST(CustomPromptSaveRule, TheConfirmationWinsOverTheError) {
    using customPromptRules::StatusLine;
    EXPECT_EQ(customPromptRules::statusLine(std::nullopt, std::nullopt), std::nullopt);
    // The extra parentheses around the expected value keep the macro from splitting its arguments
    // at the comma inside the braces.
    EXPECT_EQ(customPromptRules::statusLine(QStringLiteral("Saved"), QStringLiteral("Failed")),
              (StatusLine{QStringLiteral("Saved"), false}));
    EXPECT_EQ(customPromptRules::statusLine(std::nullopt, QStringLiteral("Failed")),
              (StatusLine{QStringLiteral("Failed"), true}));
}

// A request does two things: it raises a token that subscribers see and sets a pending flag.
// Consuming returns the flag and clears it, so when several places react to one request, the first
// gets true and the others false.
TEST(SettingsReveal, OneRequestRevealsOnce) {
    SettingsRevealModel reveal;
    std::vector<long long> tokens;
    // ChangesOnly leaves out the value present at subscription, which is why the expected list
    // starts at 1.
    auto subscription = reveal.favoriteLanguagesToken.subscribe([&](long long t) { tokens.push_back(t); },
                                                                Published<long long>::Delivery::ChangesOnly);
    EXPECT_FALSE(reveal.consumeFavoriteLanguagesRequest());
    reveal.requestFavoriteLanguages();
    EXPECT_TRUE(reveal.isFavoriteLanguagesPending());
    EXPECT_TRUE(reveal.consumeFavoriteLanguagesRequest());
    EXPECT_FALSE(reveal.consumeFavoriteLanguagesRequest());
    // A second request has to raise the token again, from 1 to 2. A plain flag in its place could
    // not tell subscribers about a repeated request that was never consumed.
    reveal.requestFavoriteLanguages();
    EXPECT_EQ(tokens, (std::vector<long long>{1, 2}));
}
