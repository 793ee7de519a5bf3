/*
 * Builds the language lists for the pickers and runs their search and keyboard highlight. The
 * builders order the entries with languageCodesAreInIncreasingOrder and give each one its search
 * terms. filtered matches a query against those terms, visibleIDs flattens the result into ids,
 * and the two highlight functions work on that id list alone. Nothing is kept between calls, so
 * the caller holds the query and the highlight.
 */
#include "settings/logic/LanguageChoice.h"

#include "core/Localization.h"
#include "shared/SettingsNormalisation.h"

#include <algorithm>

namespace quorvane {
namespace {

QString currentLocaleName() {
    // The "C" locale (LANG=C) names no language: read it as English, as the string tables do.
    const QLocale locale;
    return locale.language() == QLocale::C ? QStringLiteral("en_US") : locale.name();
}

} // namespace

// The localized name is computed now, so a choice built before a locale change keeps its old name
// until it is rebuilt.
LanguageChoice LanguageChoice::from(const TranslateLanguage& language) {
    const QString localized = localizedLanguageName(language.code, currentLocaleName());
    return {language.id, language.name, localized, {language.name, localized, language.code}};
}

std::vector<LanguageChoice> speechInputLanguageChoices() {
    QStringList codes = supportedSpeechInputLanguageCodes();
    std::stable_sort(codes.begin(), codes.end(), [](const QString& a, const QString& b) {
        return languageCodesAreInIncreasingOrder(a, b);
    });
    // Read once before the loop, so all the entries are named for the same locale.
    const QString locale = currentLocaleName();
    std::vector<LanguageChoice> result;
    result.reserve(codes.size());
    for (const QString& code : codes) {
        // Passing the code as its own locale asks for the language's name in that language; the
        // next call asks for it in the user's locale.
        const QString own = localizedLanguageName(code, code);
        const QString localized = localizedLanguageName(code, locale);
        result.push_back({code, own, localized, {own, localized, code}});
    }
    return result;
}

std::vector<LanguageChoice> translateLanguageChoices() {
    std::vector<TranslateLanguage> languages = TranslateLanguage::allLanguages();
    // Sorts the local copy by code, and entries that compare equal keep the order allLanguages
    // gave them.
    std::stable_sort(languages.begin(), languages.end(),
                     [](const TranslateLanguage& a, const TranslateLanguage& b) {
                         return languageCodesAreInIncreasingOrder(a.code, b.code);
                     });
    std::vector<LanguageChoice> result;
    result.reserve(languages.size());
    for (const auto& language : languages) {
        result.push_back(LanguageChoice::from(language));
    }
    return result;
}

LanguageChoice automaticSpeechInputChoice() {
    const QString text = L(QStringLiteral("settings.speech_input_language.auto"));
    // The single term is the localized text, so typing the id "auto" finds this entry only where
    // that text contains it.
    return {QStringLiteral("auto"), text, text, {text}};
}

namespace languagesearch {

QString trimmedQuery(const QString& query) {
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype start = 0;
    qsizetype end = query.size();
    while (start < end && isBlank(query.at(start))) {
        ++start;
    }
    // The bound is start, not 0: for two blanks the first loop ends with start at 2, this one does
    // not run, and the result is empty.
    while (end > start && isBlank(query.at(end - 1))) {
        --end;
    }
    return query.mid(start, end - start);
}

std::vector<LanguageChoice> filtered(const std::vector<LanguageChoice>& choices, const QString& query,
                                     const QLocale& locale) {
    const QString trimmed = trimmedQuery(query);
    if (trimmed.isEmpty()) {
        return choices;
    }
    // The locale's lower case (Turkish dotted and dotless i included); accents are left alone,
    // so a query without one does not find a name with one.
    const QString needle = locale.toLower(trimmed);
    std::vector<LanguageChoice> result;
    for (const auto& choice : choices) {
        // One matching term is enough, and the needle may sit anywhere in it: "erm" finds
        // "German". The term is folded with the same locale as the needle, otherwise the two could
        // differ in case.
        const bool matches =
            std::any_of(choice.searchTerms.begin(), choice.searchTerms.end(),
                        [&](const QString& term) { return locale.toLower(term).contains(needle); });
        if (matches) {
            result.push_back(choice);
        }
    }
    return result;
}

// Both lists are filtered with the same query, and pinned matches come first. Ids are not made
// unique, so one present in both lists appears twice.
QStringList visibleIDs(const std::vector<LanguageChoice>& pinned, const std::vector<LanguageChoice>& choices,
                       const QString& query, const QLocale& locale) {
    QStringList ids;
    for (const auto& choice : filtered(pinned, query, locale)) {
        ids.append(choice.id);
    }
    for (const auto& choice : filtered(choices, query, locale)) {
        ids.append(choice.id);
    }
    return ids;
}

std::optional<QString> highlightAfterQuery(const QStringList& visible, const QString& query,
                                           const QString& selectedID) {
    // Uses the same trimming as filtered, so a query of blanks counts as empty in both places.
    if (trimmedQuery(query).isEmpty()) {
        return selectedID;
    }
    if (visible.isEmpty()) {
        return std::nullopt;
    }
    return visible.first();
}

std::optional<QString> movedHighlight(const QStringList& visible, const std::optional<QString>& highlight,
                                      int step) {
    const auto n = visible.size();
    if (n == 0) {
        return highlight;
    }
    // -1 stands both for no highlight and for one the query has filtered out, so both restart from
    // an end of the list.
    const auto position = highlight ? visible.indexOf(*highlight) : -1;
    qsizetype target = 0;
    if (position >= 0) {
        target = position + step;
    } else {
        target = step > 0 ? 0 : n - 1;
    }
    // With 3 ids, a step of +1 from position 2 gives 3, clamped back to 2. The early return for an
    // empty list keeps the upper bound from falling below 0.
    return visible.at(std::clamp<qsizetype>(target, 0, n - 1));
}

} // namespace languagesearch
} // namespace quorvane
