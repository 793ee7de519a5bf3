#pragma once

#include "core/Json.h"
#include "shared/RewriteConfig.h"
#include "shared/TranslateLanguage.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace quorvane {

// Text around the insertion point of a dictation.
struct VoiceInputRewriteContext {
    std::optional<QString> before;
    std::optional<QString> after;

    // Each key only when present; {} when both are absent.
    OrderedJson toOrderedJson() const;
    static VoiceInputRewriteContext fromJson(const QJsonObject& object);

    friend bool operator==(const VoiceInputRewriteContext&, const VoiceInputRewriteContext&) = default;
};

// What to do with recognised speech once a dictation ends. Stored inside voice history records:
// the stored form is a persistent format that older records are read back with.
struct VoiceInputProcessingAction {
    enum class Kind { rewrite, translate };

    Kind kind = Kind::rewrite;
    std::optional<RewriteConfig> rewriteConfig;
    std::optional<TranslateLanguage> translateLanguage;
    std::optional<VoiceInputRewriteContext> rewriteContext;
    // Seconds since 1970-01-01 UTC.
    double createdAt = 0;
    std::optional<QString> inputLanguage;
    std::optional<QStringList> reservedWords;

    // "kind" and "createdAt" always; every optional member only when present, never as null.
    OrderedJson toOrderedJson() const;
    // "kind" ("rewrite" or "translate") and "createdAt" required; a present nested record must
    // be complete; unknown keys ignored. Throws JsonDecodingError.
    static VoiceInputProcessingAction fromJson(const QJsonObject& object);

    friend bool operator==(const VoiceInputProcessingAction&, const VoiceInputProcessingAction&) = default;
};

QString rawValue(VoiceInputProcessingAction::Kind kind);
// Exactly "rewrite" or "translate".
std::optional<VoiceInputProcessingAction::Kind> voiceInputProcessingKindFromRawValue(const QString& raw);

} // namespace quorvane
