/*
 * Copies the id, name and code of catalogue languages into standalone values and looks such values
 * up by id. The settings overload and the id overload both end in the one that takes resolved
 * languages, which converts each entry with `from`, so order and duplicates carry through to the
 * result.
 */
#include "textio/TranslateTarget.h"

#include "shared/AppSettings.h"

#include <QHashFunctions>

namespace quorvane {

TranslateTarget TranslateTarget::from(const TranslateLanguage& language) {
    return TranslateTarget{language.id, language.name, language.code};
}

std::vector<TranslateTarget>
TranslateTarget::available(const std::vector<TranslateLanguage>& favoriteLanguages) {
    std::vector<TranslateTarget> targets;
    targets.reserve(favoriteLanguages.size());
    for (const TranslateLanguage& language : favoriteLanguages) {
        targets.push_back(from(language));
    }
    return targets;
}

std::vector<TranslateTarget> TranslateTarget::available(const QStringList& favoriteLanguageIDs) {
    std::vector<TranslateLanguage> resolved;
    for (const QString& id : favoriteLanguageIDs) {
        if (auto language = TranslateLanguage::language(id)) {
            resolved.push_back(*language);
        }
    }
    return available(resolved);
}

std::vector<TranslateTarget> TranslateTarget::available(const AppSettings& settings) {
    return available(settings.favoriteTranslateLanguages());
}

const std::vector<TranslateTarget>& TranslateTarget::all() {
    // Initialised on the first call and kept until the program ends, so callers may hold the
    // returned reference.
    static const std::vector<TranslateTarget> table = available(TranslateLanguage::allLanguages());
    return table;
}

std::optional<TranslateTarget> TranslateTarget::find(const std::vector<TranslateTarget>& targets,
                                                     const QString& id) {
    if (id.isEmpty()) {
        return std::nullopt;
    }
    for (const TranslateTarget& target : targets) {
        if (target.id == id) {
            return target;
        }
    }
    return std::nullopt;
}

size_t qHash(const TranslateTarget& language, size_t seed) {
    // Hashes the same three fields that the defaulted == compares, so equal targets hash equally,
    // as QHash and QSet require.
    return qHashMulti(seed, language.id, language.name, language.code);
}

} // namespace quorvane
