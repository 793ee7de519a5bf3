#include "textio/MacTranslateLanguage.h"

#include "shared/AppSettings.h"

#include <QHashFunctions>

namespace quorvane {

MacTranslateLanguage MacTranslateLanguage::from(const TranslateLanguage& language) {
    return MacTranslateLanguage{language.id, language.name, language.code};
}

std::vector<MacTranslateLanguage>
MacTranslateLanguage::available(const std::vector<TranslateLanguage>& favoriteLanguages) {
    std::vector<MacTranslateLanguage> targets;
    targets.reserve(favoriteLanguages.size());
    for (const TranslateLanguage& language : favoriteLanguages) {
        targets.push_back(from(language));
    }
    return targets;
}

std::vector<MacTranslateLanguage> MacTranslateLanguage::available(const QStringList& favoriteLanguageIDs) {
    std::vector<TranslateLanguage> resolved;
    for (const QString& id : favoriteLanguageIDs) {
        if (auto language = TranslateLanguage::language(id)) {
            resolved.push_back(*language);
        }
    }
    return available(resolved);
}

std::vector<MacTranslateLanguage> MacTranslateLanguage::available(const AppSettings* settings) {
    return available((settings ? *settings : AppSettings::shared()).favoriteTranslateLanguages());
}

const std::vector<MacTranslateLanguage>& MacTranslateLanguage::all() {
    static const std::vector<MacTranslateLanguage> table = available(TranslateLanguage::allLanguages());
    return table;
}

std::optional<MacTranslateLanguage>
MacTranslateLanguage::find(const std::vector<MacTranslateLanguage>& targets, const QString& id) {
    if (id.isEmpty()) {
        return std::nullopt;
    }
    for (const MacTranslateLanguage& target : targets) {
        if (target.id == id) {
            return target;
        }
    }
    return std::nullopt;
}

size_t qHash(const MacTranslateLanguage& language, size_t seed) {
    return qHashMulti(seed, language.id, language.name, language.code);
}

} // namespace quorvane
