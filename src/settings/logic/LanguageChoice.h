#pragma once

// One pickable language of the settings window's language pickers and the rules of the
// searchable list, without widgets: how the two lists are built (names from ICU, sorted by
// each language's own name), how a query matches (trimmed of spaces and tabs, case folded by
// the current locale, accents significant), and where the keyboard highlight goes. Plain
// values and free functions; main thread (names follow the current locale, nothing cached).
// Nothing here fails: an unknown code is named by itself.

#include "shared/TranslateLanguage.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quorvane {

struct LanguageChoice {
    // What the caller stores: a speech code, a translation language id, or "auto".
    QString id;
    // The language's name in its own language.
    QString name;
    // Its name in the user's locale.
    QString localizedName;
    QStringList searchTerms;

    static LanguageChoice from(const TranslateLanguage& language);
    bool operator==(const LanguageChoice&) const = default;
};

// The 74 speech input languages, sorted; the automatic entry is not among them.
std::vector<LanguageChoice> speechInputLanguageChoices();
// Every translation language (45), sorted by code.
std::vector<LanguageChoice> translateLanguageChoices();
// The automatic speech entry: id "auto", both names and its only term the localized text.
LanguageChoice automaticSpeechInputChoice();

namespace languagesearch {

// The query without leading and trailing spaces and tabs (line breaks stay).
QString trimmedQuery(const QString& query);
// The entries one of whose terms contains the trimmed query (all of them for an empty one),
// in their order.
std::vector<LanguageChoice> filtered(const std::vector<LanguageChoice>& choices, const QString& query,
                                     const QLocale& locale = QLocale());
// The visible ids: filtered pinned entries, then filtered remaining ones.
QStringList visibleIDs(const std::vector<LanguageChoice>& pinned, const std::vector<LanguageChoice>& choices,
                       const QString& query, const QLocale& locale = QLocale());
// The highlight after the query changed: the first visible id for a non-empty query (none
// when nothing matches), the selected id for an empty one.
std::optional<QString> highlightAfterQuery(const QStringList& visible, const QString& query,
                                           const QString& selectedID);
// Up (-1) or down (+1) from `highlight`, clamped to the visible ids (no wrap-around); from no
// or an invisible highlight: the first (down) or the last (up). None when nothing is visible.
std::optional<QString> movedHighlight(const QStringList& visible, const std::optional<QString>& highlight,
                                      int step);

} // namespace languagesearch
} // namespace quorvane
