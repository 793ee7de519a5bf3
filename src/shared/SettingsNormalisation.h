#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace quorvane {

// Canonical forms of stored settings. Pure functions: unknown entries are dropped or replaced
// without a report.

// The six slider ids in slider order: "length", "professionalism", "tone", "emotion", "emoji",
// "structured".
QStringList allRewriteSliderIDs();

// Every id of `allIDs` exactly once: the known stored ids first, in stored order, then the
// missing ones in the order of `allIDs`. Absent counts as empty.
QStringList normaliseSliderOrder(const std::optional<QStringList>& stored, const QStringList& allIDs);

// The known stored ids, each once, in stored order; nothing is added. Absent gives empty.
QStringList normaliseHiddenSliderIDs(const std::optional<QStringList>& stored, const QStringList& allIDs);

// The 74 codes voice input accepts besides "auto", in the backend's order.
const QStringList& supportedSpeechInputLanguageCodes();

// "auto" or one of the supported codes exactly as written; anything else gives "auto".
QString normaliseSpeechInputLanguageCode(const std::optional<QString>& stored);

// At most this many favourite translation languages.
inline constexpr int maximumFavoriteTranslateLanguages = 5;

// The favourites: `stored` (or, when absent, `legacy`), then `suggested`, each id resolved to
// its canonical translate-language id, unknown ids dropped, each once, cut at five.
QStringList normaliseFavoriteTranslateLanguageIDs(const std::optional<QStringList>& stored,
                                                  const QStringList& legacy, const QStringList& suggested);

} // namespace quorvane
