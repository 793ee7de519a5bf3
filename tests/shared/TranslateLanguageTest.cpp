/*
 * Holds the language catalogue and the functions around it to literal tables: IDs and aliases
 * resolve to entries, codes turn into names, badges or legacy IDs, and lists are put in order. The
 * expected ID list near the top is compared with the catalogue once, and the ordering tests then
 * use it to show that no language was lost or doubled. Many cases turn on the difference between
 * an ID and a code, which part ways for five languages, such as the ID "german" with the code
 * "de".
 */
#include "shared/TranslateLanguage.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <thread>

namespace quorvane {
namespace {

// The order matters as well as the content: an empty request must return exactly this list. The
// five IDs from "japanese" to "russian" have to stay adjacent and in this order, because the first
// test finds their codes by position.
const QStringList catalogueIDs{
    "zh-Hans", "zh-Hant-TW", "zh-Hant-HK", "yue-Hant-HK", "yue-Hans", "en-US", "en-GB", "en-AU",    "en-CA",
    "fr-FR",   "fr-CA",      "es-ES",      "es-419",      "es-MX",    "pt-BR", "pt-PT", "japanese", "korean",
    "german",  "italian",    "russian",    "ar",          "hi",       "id",    "ms",    "th",       "vi",
    "tr",      "nl",         "pl",         "uk",          "sv",       "he",    "da",    "fi",       "nb",
    "cs",      "el",         "hu",         "ro",          "fil",      "bn",    "ta",    "ur",       "fa"};

QStringList ids(const std::vector<TranslateLanguage>& languages) {
    QStringList out;
    for (const auto& language : languages) {
        out.append(language.id);
    }
    return out;
}

TEST(TranslateLanguageCatalogue, HoldsFortyFiveEntriesInOrder) {
    const auto& all = TranslateLanguage::allLanguages();
    EXPECT_EQ(ids(all), catalogueIDs);
    // Runs parallel to the five catalogue IDs that start at "japanese".
    const QStringList legacyCodes{"ja", "ko", "de", "it", "ru"};
    for (const auto& language : all) {
        EXPECT_TRUE(language.emoji.isEmpty()) << language.id.toStdString();
        EXPECT_FALSE(language.name.isEmpty()) << language.id.toStdString();
        // Distance from "japanese": "german" gives 2 and so the code "de", while "zh-Hans" gives
        // -16 and falls outside 0 to 4, where the code must equal the ID.
        const qsizetype legacy = catalogueIDs.indexOf(language.id) - catalogueIDs.indexOf("japanese");
        if (legacy >= 0 && legacy < 5) {
            EXPECT_EQ(language.code, legacyCodes[legacy]);
        } else {
            EXPECT_EQ(language.code, language.id);
        }
    }
    // A map by ID that still has 45 entries shows that no ID occurs twice.
    EXPECT_EQ(TranslateLanguage::languagesByID().size(), 45);
    // Variants of one base count once. Chinese, Cantonese, English, French, Spanish and Portuguese
    // cover 16 entries with 6 bases, and the other 29 entries have one each, which makes 35.
    EXPECT_EQ(TranslateLanguage::baseLanguageCodes().size(), 35);
}

TEST(TranslateLanguageCatalogue, NamesEachLanguageInItself) {
    struct Case {
        const char* id;
        const char* name;
    };
    const Case cases[] = {
        {"en-US", "English (US)"},
        {"en-GB", "English (UK)"},
        {"japanese", "日本語"},
        {"german", "Deutsch"},
        {"korean", "한국어"},
        {"fr-FR", "Français (France)"},
        {"es-419", "Español (Latinoamérica)"},
        {"nb", "Norsk bokmål"},
        {"fil", "Filipino"},
    };
    for (const auto& c : cases) {
        const auto language = TranslateLanguage::language(QString::fromUtf8(c.id));
        // Has to be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(language) << c.id;
        EXPECT_EQ(language->name, QString::fromUtf8(c.name)) << c.id;
    }
    // Cantonese of Hong Kong is named by region only.
    const auto cantonese = TranslateLanguage::language("yue-Hant-HK");
    ASSERT_TRUE(cantonese);
    // The expected name is computed instead of written out, so the test does not depend on the
    // wording of the locale data. The check after it rules out the fallback, which is the code
    // with its first letter in upper case.
    EXPECT_EQ(cantonese->name, localizedLanguageName("yue-HK", "yue-Hant-HK"));
    EXPECT_NE(cantonese->name, QStringLiteral("Yue-Hant-HK"));
}

TEST(TranslateLanguageCatalogue, FirstUseFromSeveralThreadsSeesOneCatalogue) {
    std::vector<std::thread> threads;
    // One slot per thread, sized beforehand, so the threads write without a lock. The slots are
    // read only after every join.
    std::vector<const TranslateLanguage*> seen(8);
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs. Equal data pointers mean that the threads saw the same storage, not just equal
        // contents.
        threads.emplace_back([&seen, i] { seen[i] = TranslateLanguage::allLanguages().data(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto* pointer : seen) {
        EXPECT_EQ(pointer, TranslateLanguage::allLanguages().data());
    }
}

TEST(TranslateLanguage, ResolvesIDsAndAliases) {
    struct Case {
        const char* id;
        const char* expected; // null: none
    };
    // Matching is exact and case-sensitive, so "English", "EN" and "en-us" find nothing. A bare
    // base such as "fr" is an alias for one regional entry, but "de" or "ja" is none, although
    // those are the codes of "german" and "japanese".
    const Case cases[] = {
        {"english", "en-US"},
        {"en", "en-US"},
        {"chinese", "zh-Hans"},
        {"zh", "zh-Hans"},
        {"cantonese", "yue-Hant-HK"},
        {"yue", "yue-Hant-HK"},
        {"french", "fr-FR"},
        {"fr", "fr-FR"},
        {"spanish", "es-ES"},
        {"es", "es-ES"},
        {"pt", "pt-BR"},
        {"japanese", "japanese"},
        {"german", "german"},
        {"korean", "korean"},
        {"en-GB", "en-GB"},
        {"zh-Hant-HK", "zh-Hant-HK"},
        {"es-419", "es-419"},
        {"fa", "fa"},
        {"de", nullptr},
        {"ja", nullptr},
        {"ko", nullptr},
        {"it", nullptr},
        {"ru", nullptr},
        {"English", nullptr},
        {"EN", nullptr},
        {"", nullptr},
        {"en-us", nullptr},
        {"xx", nullptr},
    };
    for (const auto& c : cases) {
        const auto language = TranslateLanguage::language(QString::fromUtf8(c.id));
        // The same resolution without naming the language.
        const auto id = TranslateLanguage::resolvedID(QString::fromUtf8(c.id));
        // Both functions are held to the same answer for each input, so a new alias has to reach
        // the two of them.
        if (c.expected == nullptr) {
            EXPECT_FALSE(language) << c.id;
            EXPECT_FALSE(id) << c.id;
        } else {
            ASSERT_TRUE(language) << c.id;
            EXPECT_EQ(language->id, QString::fromUtf8(c.expected)) << c.id;
            // Compares an optional with a plain string, so an empty optional fails here as well.
            EXPECT_EQ(id, language->id) << c.id;
        }
    }
    const auto korean = TranslateLanguage::language("korean");
    ASSERT_TRUE(korean);
    EXPECT_EQ(korean->code, QStringLiteral("ko"));
}

TEST(TranslateLanguage, StoredFormRoundTripsAndRequiresAllKeys) {
    const TranslateLanguage language{"german", "", "Deutsch", "de"};
    const QByteArray bytes = language.toOrderedJson().serialize();
    // Compared as bytes, because the order id, emoji, name, code is part of the stored form.
    EXPECT_EQ(bytes, QByteArray(R"({"id":"german","emoji":"","name":"Deutsch","code":"de"})"));
    EXPECT_EQ(TranslateLanguage::fromJson(QJsonDocument::fromJson(bytes).object()), language);
    // The first four texts each lack one key, the fifth has a null emoji and the last a numeric
    // id. An empty emoji is accepted, as the round trip shows, but null or a missing key is not.
    for (const char* text :
         {R"({"emoji":"","name":"Deutsch","code":"de"})", R"({"id":"german","name":"D","code":"de"})",
          R"({"id":"german","emoji":"","code":"de"})", R"({"id":"german","emoji":"","name":"D"})",
          R"({"id":"german","emoji":null,"name":"D","code":"de"})",
          R"({"id":1,"emoji":"","name":"D","code":"de"})"}) {
        EXPECT_THROW(TranslateLanguage::fromJson(QJsonDocument::fromJson(text).object()), JsonDecodingError)
            << text;
    }
}

TEST(TranslateLanguage, EqualityAndHashTakeAllFields) {
    const TranslateLanguage a{"german", "", "Deutsch", "de"};
    TranslateLanguage b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Changes one field and leaves the ID alone, so an equality that looked only at the ID would
    // fail here.
    b.emoji = QStringLiteral("x");
    EXPECT_NE(a, b);
    // The second a is dropped as a duplicate and b stays, which needs equality and hash to agree.
    QSet<TranslateLanguage> set{a, b, a};
    EXPECT_EQ(set.size(), 2);
}

TEST(LocalizedLanguageName, FixedEnglishNamesAndFallbacks) {
    struct Case {
        const char* code;
        const char* locale;
        const char* expected;
    };
    // In an English locale, written with a hyphen or an underscore, the two codes get the short
    // forms (US) and (UK). Other locales spell the region out. An unknown code comes back as
    // itself with the first letter raised, "xx-YY" as "Xx-YY", and an empty code stays empty.
    const Case cases[] = {
        {"en-US", "en", "English (US)"},
        {"en-GB", "en_US", "English (UK)"},
        {"en-GB", "en-AU", "English (UK)"},
        {"en-US", "de", "Englisch (Vereinigte Staaten)"},
        {"en-GB", "fr", "Anglais (Royaume-Uni)"},
        {"de", "en", "German"},
        {"fr-CA", "fr", "Français (Canada)"},
        {"qqq", "en", "Qqq"},
        {"xx-YY", "en", "Xx-YY"},
        {"", "en", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(localizedLanguageName(QString::fromUtf8(c.code), QString::fromUtf8(c.locale)),
                  QString::fromUtf8(c.expected))
            << c.code << " in " << c.locale;
    }
}

TEST(LocalizedLanguageName, UpperCasesTheFirstLetterByTheLocaleRules) {
    // Turkish upper-cases a dotted i to İ; the rest of the name stays as the database has it.
    const QString name = localizedLanguageName("ja", "en");
    EXPECT_EQ(name, QStringLiteral("Japanese"));
    const QString swedishInFrench = localizedLanguageName("sv", "fr");
    EXPECT_EQ(swedishInFrench, QStringLiteral("Suédois"));
    EXPECT_EQ(localizedLanguageName("qqq", "tr"), QString::fromUtf8("Qqq"));
    EXPECT_EQ(localizedLanguageName("iqq", "tr").left(1), QString::fromUtf8("İ"));
    EXPECT_EQ(localizedLanguageName("iqq", "en").left(1), QStringLiteral("I"));
}

TEST(IsolatedLanguagePairLabel, IsolatesEachNameUnlessEqual) {
    EXPECT_EQ(isolatedLanguagePairLabel("Deutsch", "Deutsch"), QStringLiteral("Deutsch"));
    // U+2066 opens a left-to-right isolate around the pair, and U+2068 opens one around each name
    // that takes its direction from the name's own text. U+2069 closes them. This keeps the Arabic
    // name from pulling the dash or the other name out of order.
    EXPECT_EQ(isolatedLanguagePairLabel("English", "العربية"),
              QString::fromUtf8("\u2066\u2068English\u2069 \u2014 \u2068العربية\u2069\u2069"));
}

TEST(ShortLanguageBadge, BaseAndRegion) {
    struct Case {
        const char* code;
        const char* badge;
    };
    // The badge is the base in upper case with the region in brackets. A script is left out when a
    // region follows, so "zh-Hant-TW" gives ZH(TW), while "Hans" without a region counts as CN. A
    // base alone gets no brackets.
    const Case cases[] = {{"zh-Hans", "ZH(CN)"},
                          {"yue-Hans", "YUE(CN)"},
                          {"zh-Hant-TW", "ZH(TW)"},
                          {"yue-Hant-HK", "YUE(HK)"},
                          {"en-US", "EN(US)"},
                          {"es-419", "ES(419)"},
                          {"ja", "JA"},
                          {"fil", "FIL"},
                          {"pt-BR", "PT(BR)"}};
    for (const auto& c : cases) {
        EXPECT_EQ(shortLanguageBadge(QString::fromUtf8(c.code)), QString::fromUtf8(c.badge)) << c.code;
    }
}

TEST(LegacyTranslateLanguageID, PrefersLegacyIDsThenTheCatalogue) {
    struct Case {
        const char* code;
        const char* id; // null: none
    };
    // This goes from a code to an ID, unlike the lookup above: "de" gives "german" here. Where a
    // legacy ID exists it wins, so "en" gives "english" and not "en-US". "pt" has none and takes
    // the catalogue's "pt-BR".
    const Case cases[] = {{"en", "english"}, {"es", "spanish"}, {"fr", "french"},     {"de", "german"},
                          {"it", "italian"}, {"zh", "chinese"}, {"yue", "cantonese"}, {"ja", "japanese"},
                          {"ko", "korean"},  {"ru", "russian"}, {"pt", "pt-BR"},      {"ar", "ar"},
                          {"sw", nullptr},   {"", nullptr},     {"EN", nullptr}};
    for (const auto& c : cases) {
        const auto id = legacyTranslateLanguageID(QString::fromUtf8(c.code));
        if (c.id == nullptr) {
            EXPECT_FALSE(id) << c.code;
        } else {
            EXPECT_EQ(id, QString::fromUtf8(c.id)) << c.code;
        }
    }
}

// The size and the set are both needed: the set alone would hide a repeated ID, and the size alone
// would let a repeat stand in for a missing one.
void expectCompleteCatalogue(const QStringList& result) {
    EXPECT_EQ(result.size(), 45);
    EXPECT_EQ(QSet<QString>(result.begin(), result.end()),
              QSet<QString>(catalogueIDs.begin(), catalogueIDs.end()));
}

TEST(OrderedTranslateLanguageIDs, GivenFirstThenTheRestOfTheCatalogue) {
    // "ja" is not an ID or alias, the second "japanese" is a repeat and "fr" resolves to "fr-FR".
    // Four inputs thus leave two entries, and the rest begins with the first unused catalogue ID,
    // "zh-Hans".
    const auto result = orderedTranslateLanguageIDs({"ja", "japanese", "japanese", "fr"});
    expectCompleteCatalogue(result);
    // The extra parentheses keep the commas inside the braces from being read as separators
    // between macro arguments.
    EXPECT_EQ(result.mid(0, 3), (QStringList{"japanese", "fr-FR", "zh-Hans"}));

    EXPECT_EQ(orderedTranslateLanguageIDs({}), catalogueIDs);
    // The first three inputs all resolve to "en-US", which is kept once, and the unknown "nope" is
    // skipped.
    const auto aliases = orderedTranslateLanguageIDs({"english", "en", "en-US", "fa", "nope"});
    expectCompleteCatalogue(aliases);
    EXPECT_EQ(aliases.mid(0, 3), (QStringList{"en-US", "fa", "zh-Hans"}));
}

TEST(DefaultTranslateLanguageIDs, FollowsTheUsersLanguage) {
    const QStringList german{"en-US",      "german",     "es-ES",    "fr-FR",   "italian",
                             "zh-Hans",    "japanese",   "korean",   "russian", "yue-Hant-HK",
                             "zh-Hant-TW", "zh-Hant-HK", "yue-Hans", "en-GB"};
    const QStringList general{"en-US",    "es-ES",  "fr-FR",   "german",      "italian",   "zh-Hans",
                              "japanese", "korean", "russian", "yue-Hant-HK", "zh-Hant-TW"};
    const QStringList chinese{"en-US",  "zh-Hans", "yue-Hant-HK", "japanese", "korean",    "fr-FR",
                              "german", "es-ES",   "italian",     "russian",  "zh-Hant-TW"};
    const QStringList portuguese{"en-US", "pt-BR", "es-ES", "fr-FR", "german"};
    const QStringList japanese{"en-US",  "japanese", "es-ES",   "fr-FR",
                               "german", "italian",  "zh-Hans", "korean"};
    struct Case {
        const char* locale;
        QStringList preferred;
        QStringList head;
    };
    // The first preferred language decides, and the locale counts only when that list is empty.
    // Cantonese shares the Chinese list, and "ja_JP" shows that an underscore is accepted.
    // Languages without a list of their own, an empty locale and "C" take the general one.
    const Case cases[] = {
        {"en_US", {"de-DE", "en-US"}, german},
        {"de_DE", {}, german},
        {"de_DE", {"en-GB"}, general}, // the preferred language wins over the locale
        {"en_US", {"pt-BR"}, portuguese},
        {"en_US", {"zh-Hans-CN"}, chinese},
        {"en_US", {"yue-Hant-HK"}, chinese},
        {"en_US", {"ja_JP"}, japanese},
        {"en_US", {"sw-KE"}, general},
        {"", {}, general},
        {"C", {}, general},
    };
    for (const auto& c : cases) {
        const auto result = defaultTranslateLanguageIDs(QString::fromUtf8(c.locale), c.preferred);
        expectCompleteCatalogue(result);
        // Compares just the leading part, as long as the expected head. The remainder is covered
        // by the completeness check before it.
        EXPECT_EQ(result.mid(0, c.head.size()), c.head)
            << c.locale << " " << c.preferred.join(',').toStdString();
    }
}

TEST(LanguageCodesAreInIncreasingOrder, OrdersByOwnNameWithVariantsTogether) {
    struct Case {
        const char* a;
        const char* b;
        bool expected;
    };
    // Codes are ordered by each language's name in itself, not by the code: "nl" comes before
    // "nb", and "es-ES" (España) before "es-419" (Latinoamérica). Equal codes give false in either
    // direction.
    const Case cases[] = {
        {"de", "fr", true},        {"fr", "de", false},        {"de", "de", false},
        {"en-US", "en-US", false}, {"en-GB", "en-US", true},   {"en-US", "en-GB", false},
        {"es-ES", "es-419", true}, {"es-419", "es-ES", false}, {"da", "de", true},
        {"en-AU", "es", true},     {"nl", "nb", true}, // Nederlands < Norsk
    };
    for (const auto& c : cases) {
        EXPECT_EQ(languageCodesAreInIncreasingOrder(c.a, c.b, "en"), c.expected) << c.a << " < " << c.b;
    }

    // A strict weak order over the catalogue, whose sorted variants of one base stay together.
    QStringList codes;
    for (const auto& language : TranslateLanguage::allLanguages()) {
        codes.append(language.code);
    }
    for (const auto& a : codes) {
        // std::sort requires that no element comes before itself. A comparison that broke this
        // would make the sort below undefined.
        EXPECT_FALSE(languageCodesAreInIncreasingOrder(a, a, "en")) << a.toStdString();
        for (const auto& b : codes) {
            if (a != b) {
                // For two different codes exactly one direction must hold, so no pair of the
                // catalogue ties and the sorted order is unique.
                EXPECT_NE(languageCodesAreInIncreasingOrder(a, b, "en"),
                          languageCodesAreInIncreasingOrder(b, a, "en"))
                    << a.toStdString() << " " << b.toStdString();
            }
        }
    }
    std::sort(codes.begin(), codes.end(), [](const QString& a, const QString& b) {
        return languageCodesAreInIncreasingOrder(a, b, "en");
    });
    QStringList bases;
    for (const auto& code : codes) {
        const QString base = code.section('-', 0, 0);
        // Records a base each time a new run begins. If the codes ran en, es, en, the third would
        // find "en" already recorded and report the variants as split.
        if (bases.isEmpty() || bases.last() != base) {
            EXPECT_FALSE(bases.contains(base)) << "variants of " << base.toStdString() << " are split";
            bases.append(base);
        }
    }
    EXPECT_EQ(bases.size(), 35);
    // "en-AU" comes first among the English variants, since Australia sorts before Canada, UK and
    // US.
    EXPECT_EQ(codes.indexOf("de") + 1, codes.indexOf("en-AU")); // Deutsch, then English (...)
}

} // namespace
} // namespace quorvane
