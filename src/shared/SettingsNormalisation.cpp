/*
 * Brings stored settings into a form the program can use, whatever the stored lists contain. The
 * slider functions filter against a set of known ids and track those already taken, so order
 * survives while unknown ids and duplicates drop out. The language functions check against a fixed
 * code list or resolve ids through TranslateLanguage. Absent input is accepted throughout and
 * leads to a default, an empty list or the fallback lists.
 */
#include "shared/SettingsNormalisation.h"

#include "shared/RewriteConfig.h"
#include "shared/TranslateLanguage.h"

#include <QSet>

namespace quorvane {

QStringList allRewriteSliderIDs() {
    QStringList ids;
    for (RewriteSliderDimension dimension : allRewriteSliderDimensions()) {
        ids.append(rawValue(dimension));
    }
    return ids;
}

// With allIDs a, b, c and stored c, x, c, a, the first loop keeps c and a, and the second adds b,
// giving c, a, b.
QStringList normaliseSliderOrder(const std::optional<QStringList>& stored, const QStringList& allIDs) {
    const QSet<QString> known(allIDs.begin(), allIDs.end());
    QSet<QString> taken;
    QStringList result;
    if (stored) {
        for (const QString& id : *stored) {
            if (known.contains(id) && !taken.contains(id)) {
                result.append(id);
                taken.insert(id);
            }
        }
    }
    // Also places a slider added since the order was stored, at the end.
    for (const QString& id : allIDs) {
        if (!taken.contains(id)) {
            result.append(id);
            taken.insert(id);
        }
    }
    return result;
}

QStringList normaliseHiddenSliderIDs(const std::optional<QStringList>& stored, const QStringList& allIDs) {
    const QSet<QString> known(allIDs.begin(), allIDs.end());
    QSet<QString> taken;
    QStringList result;
    if (!stored) {
        return result;
    }
    for (const QString& id : *stored) {
        if (known.contains(id) && !taken.contains(id)) {
            result.append(id);
            taken.insert(id);
        }
    }
    return result;
}

const QStringList& supportedSpeechInputLanguageCodes() {
    static const QStringList codes = {
        "zh", "en",  "de",  "fr", "it", "cs", "id", "th", "ko", "pl", "ja", "vi", "fi", "pt",  "es",
        "nl", "ru",  "ms",  "ca", "sv", "tr", "uk", "ro", "sk", "da", "is", "nb", "mk", "el",  "hu",
        "gl", "fil", "hr",  "bs", "sl", "bg", "kk", "be", "lv", "et", "az", "ug", "sw", "hi",  "eo",
        "ky", "tg",  "ceb", "af", "ar", "lt", "jv", "bn", "fa", "he", "pa", "gu", "mn", "ast", "kn",
        "mr", "ia",  "ml",  "mt", "nn", "te", "ur", "ka", "eu", "ta", "or", "sr", "mi", "yue"};
    return codes;
}

QString normaliseSpeechInputLanguageCode(const std::optional<QString>& stored) {
    const QString automatic = QStringLiteral("auto");
    if (!stored || *stored == automatic) {
        return automatic;
    }
    // The comparison is case-sensitive, so "EN" gives "auto".
    return supportedSpeechInputLanguageCodes().contains(*stored) ? *stored : automatic;
}

QStringList normaliseFavoriteTranslateLanguageIDs(const std::optional<QStringList>& stored,
                                                  const QStringList& legacy, const QStringList& suggested) {
    // A stored but empty list counts as present: `legacy` is then ignored, and the suggestions
    // alone fill the result.
    QStringList combined = stored ? *stored : legacy;
    combined.append(suggested);
    QStringList result;
    for (const QString& id : combined) {
        // Checked before each id, so with three valid stored ids and four new suggestions the last
        // two suggestions are left out.
        if (result.size() >= maximumFavoriteTranslateLanguages) {
            break;
        }
        const auto resolved = TranslateLanguage::resolvedID(id);
        // Duplicates are compared after resolving, so two ids that resolve to the same language
        // take one place.
        if (!resolved || result.contains(*resolved)) {
            continue;
        }
        result.append(*resolved);
    }
    return result;
}

} // namespace quorvane
