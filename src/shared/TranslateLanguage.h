#pragma once

#include "core/Json.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

// One translation target. `name` is the language's own name in its own language; `code` is a
// base code ("ja") or a code with script and region ("zh-Hant-TW", "es-419"). Five catalogue
// entries keep older English ids ("japanese", ...), and ten English names are accepted as
// aliases wherever an id is resolved (stored favourites, last target, history records).
struct TranslateLanguage {
    QString id;
    QString emoji;
    QString name;
    QString code;

    // The 35 base codes in catalogue order.
    static const QStringList& baseLanguageCodes();
    // Base code -> its variant codes, in catalogue order.
    static const std::vector<std::pair<QString, QStringList>>& regionalVariants();
    // Base code -> legacy id (ten entries).
    static const std::vector<std::pair<QString, QString>>& legacyIDs();

    // The 45 entries, built once (safely from any thread) on first use.
    static const std::vector<TranslateLanguage>& allLanguages();
    static const QHash<QString, TranslateLanguage>& languagesByID();
    // Resolves ids and aliases: "english" and "en" give en-US, "de" gives none (its entry is
    // "german"). Exact, case-sensitive.
    static std::optional<TranslateLanguage> language(const QString& id);
    // The id of language(id), found without naming any language (no locale data is read).
    static std::optional<QString> resolvedID(const QString& id);

    // {"id","emoji","name","code"}, always all four.
    OrderedJson toOrderedJson() const;
    // All four keys required strings. Throws JsonDecodingError.
    static TranslateLanguage fromJson(const QJsonObject& object);

    friend bool operator==(const TranslateLanguage&, const TranslateLanguage&) = default;
};

size_t qHash(const TranslateLanguage& language, size_t seed = 0);

// Locale identifiers below are BCP 47 tags or POSIX-style names ("de-DE", "de_DE", "zh-Hant").

// The display name of `code` in `locale`, its first character upper-cased by the rules of that
// locale. In an English locale en-US and en-GB are "English (US)" and "English (UK)". A code the
// locale database cannot name comes back as the code itself.
QString localizedLanguageName(const QString& code, const QString& locale);

// Strict weak order for sorting languages by code: by the name each base language has in its
// own language (locale-aware, case-insensitive, numeric, in the current locale), regional
// variants of one base together.
bool languageCodesAreInIncreasingOrder(const QString& a, const QString& b);
// Same, collating in `collationLocale` instead of the current locale.
bool languageCodesAreInIncreasingOrder(const QString& a, const QString& b, const QString& collationLocale);

// "a — b", each name isolated in its own direction, the pair read left to right; one name alone
// when both are equal.
QString isolatedLanguagePairLabel(const QString& a, const QString& b);

// ZH(CN), ES(419), JA ...
QString shortLanguageBadge(const QString& code);

// The catalogue id preferred for a base language code, or none.
std::optional<QString> legacyTranslateLanguageID(const QString& languageCode);

// Every catalogue id exactly once, the resolvable given ones first (first occurrence kept).
QStringList orderedTranslateLanguageIDs(const QStringList& startingWith);

// The system's preferred languages, most preferred first (never "C" or "POSIX").
QStringList systemPreferredLanguages();

// Every catalogue id in the order suggested for a user: the first preferred language decides,
// else `locale`. The settings store builds its initial favourites from the head of this list.
QStringList defaultTranslateLanguageIDs(const QString& locale, const QStringList& preferredLanguages);
// Same with the system's preferred languages.
QStringList defaultTranslateLanguageIDs(const QString& locale);

} // namespace quorvane
