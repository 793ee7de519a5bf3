/*
 * Checks how stored favourite language ids turn into the translate targets offered to the user.
 * The tests take real entries from the full language list by position, feed their ids in as a
 * plain list or through settings, and compare the resulting ids, order included. Further tests
 * compare each target with the language it came from and look targets up by id. Positions up to 5
 * are used, so the language list needs at least six entries.
 */
#include "textio/TranslateTarget.h"

#include "shared/AppSettings.h"
#include "shared/UserNotices.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Keeps order and repeats, so comparing the result also catches a reordered or deduplicated list.
QStringList idsOf(const std::vector<TranslateTarget>& targets) {
    QStringList ids;
    for (const auto& target : targets) {
        ids << target.id;
    }
    return ids;
}

TEST(TranslateTargetsTest, FavouritesBecomeTargetsOneForOne) {
    const TranslateLanguage first = TranslateLanguage::allLanguages().at(0);
    const TranslateLanguage second = TranslateLanguage::allLanguages().at(1);
    struct Case {
        const char* name;
        QStringList stored;
        QStringList expected;
    };
    // For example, first, "klingon", second must give first, second: the unknown id leaves no gap
    // or placeholder.
    const Case cases[] = {
        {"none", {}, {}},
        {"stored order kept", {second.id, first.id}, {second.id, first.id}},
        {"unknown id left out", {first.id, QStringLiteral("klingon"), second.id}, {first.id, second.id}},
        {"duplicates kept in place", {first.id, second.id, first.id}, {first.id, second.id, first.id}},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure message, as all cases share one expectation.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(TranslateTarget::available(c.stored)), c.expected);
    }
}

TEST(TranslateTargetsTest, TheSettingsFavouritesInTheirOrder) {
    const auto& all = TranslateLanguage::allLanguages();
    // Declared before the settings that are built with it, so it is destroyed after them.
    UserNotices notices;
    AppSettings settings(std::make_shared<test::InMemoryDefaultsDatabase>(), notices, false,
                         QStringLiteral("com.quorvane.mac"));
    // Position 5 is stored ahead of position 1, so a result sorted in language list order would
    // fail.
    settings.favoriteTranslateLanguageIDs.set(
        QStringList{all.at(5).id, QStringLiteral("gone"), all.at(1).id});
    EXPECT_EQ(idsOf(TranslateTarget::available(settings)), (QStringList{all.at(5).id, all.at(1).id}));
    // Clearing the favourites must give no targets, not a fallback to the full list.
    settings.favoriteTranslateLanguageIDs.set(QStringList{});
    EXPECT_TRUE(TranslateTarget::available(settings).empty());
}

TEST(TranslateTargetsTest, TargetsKeepNameAndCodeAndDropTheEmoji) {
    for (const TranslateLanguage& language : TranslateLanguage::allLanguages()) {
        const TranslateTarget target = TranslateTarget::from(language);
        EXPECT_EQ(target.id, language.id);
        EXPECT_EQ(target.name, language.name);
        EXPECT_EQ(target.code, language.code);
    }
    // Size, first and last entry are compared here; the order in between is not.
    EXPECT_EQ(TranslateTarget::all().size(), TranslateLanguage::allLanguages().size());
    EXPECT_EQ(TranslateTarget::all().front().id, TranslateLanguage::allLanguages().front().id);
    EXPECT_EQ(TranslateTarget::all().back().id, TranslateLanguage::allLanguages().back().id);
}

TEST(TranslateTargetsTest, LookUpByID) {
    const auto& all = TranslateLanguage::allLanguages();
    const auto targets = TranslateTarget::available(QStringList{all.at(2).id, all.at(3).id});
    EXPECT_EQ(TranslateTarget::find(targets, all.at(3).id)->code, all.at(3).code);
    // Position 4 is a known language but was not among the favourites, so the lookup must search
    // only the list it is given.
    EXPECT_FALSE(TranslateTarget::find(targets, all.at(4).id).has_value());
    EXPECT_FALSE(TranslateTarget::find(targets, QString()).has_value());
    EXPECT_FALSE(TranslateTarget::find({}, all.at(2).id).has_value());
}

} // namespace
} // namespace quorvane
