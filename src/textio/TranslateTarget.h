#pragma once

#include "shared/TranslateLanguage.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quorvane {

class AppSettings;

// A translation target as the desktop surfaces pass it around: the catalogue entry without
// its emoji. `code` is what the backend receives.
struct TranslateTarget {
    QString id;
    QString name;
    QString code;

    static TranslateTarget from(const TranslateLanguage& language);

    // The user's favourites (already resolved, in stored order), one for one: nothing is
    // added, merged, removed or sorted.
    static std::vector<TranslateTarget> available(const std::vector<TranslateLanguage>& favoriteLanguages);
    // The same from stored ids; ids the catalogue no longer knows are left out.
    static std::vector<TranslateTarget> available(const QStringList& favoriteLanguageIDs);

    // The favourites of `settings`. Main thread.
    static std::vector<TranslateTarget> available(const AppSettings& settings);

    // The whole catalogue in its order, built once.
    static const std::vector<TranslateTarget>& all();

    // The first entry of `targets` with `id`; the empty id (no target) finds nothing.
    static std::optional<TranslateTarget> find(const std::vector<TranslateTarget>& targets,
                                               const QString& id);

    bool operator==(const TranslateTarget&) const = default;
};

size_t qHash(const TranslateTarget& language, size_t seed = 0);

} // namespace quorvane
