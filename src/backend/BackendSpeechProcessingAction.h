#pragma once

#include "backend/BackendGenerateRequest.h"
#include "backend/WireRecord.h"
#include "shared/VoiceInputProcessingAction.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace quorvane {

// The target language of a spoken translation (no emoji on the wire).
struct BackendSpeechTargetLanguage {
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> code;

    OrderedJson toJson() const;
    static BackendSpeechTargetLanguage fromJson(const QJsonObject& object);
};

// What the backend does with recognised speech: the "processing_action" form part of a speech
// upload and the member of the realtime stop message. Every key is snake_case.
struct BackendSpeechProcessingAction {
    QString kind;                                              // "rewrite" or "translate"
    std::optional<BackendRewriteConfig> rewriteConfig;         // "rewrite_config"
    std::optional<BackendSpeechTargetLanguage> targetLanguage; // "target_language"
    std::optional<VoiceInputRewriteContext> context;           // "context": {"before","after"}
    std::optional<QStringList> reservedWords;                  // "reserved_words"

    // The wire form of the user's action. A translation without a rewrite configuration carries
    // neither context nor reserved words.
    static BackendSpeechProcessingAction from(const VoiceInputProcessingAction& action);

    OrderedJson toJson() const;
    static BackendSpeechProcessingAction fromJson(const QJsonObject& object);
};

} // namespace quorvane
