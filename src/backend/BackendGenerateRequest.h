#pragma once

#include "backend/WireRecord.h"
#include "shared/RewriteConfig.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace quorvane {

// The six slider positions on the wire. The professionalism slider travels as "depth".
struct BackendRewriteConfig {
    std::optional<qint64> length;
    std::optional<qint64> depth;
    std::optional<qint64> tone;
    std::optional<qint64> emotion;
    std::optional<qint64> emoji;
    std::optional<qint64> structured;

    // Every member set from the configuration, values as they are (no clamping).
    static BackendRewriteConfig from(const RewriteConfig& config);

    OrderedJson toJson() const;
    static BackendRewriteConfig fromJson(const QJsonObject& object);
};

// The body of the streamed POST "/api/generate".
struct BackendGenerateRequest {
    QString type; // "rewrite" or "translate"
    QString text;
    std::optional<QString> modelId;        // "model_id"
    std::optional<bool> reasoningEnabled;  // "reasoning_enabled"
    std::optional<QString> targetLanguage; // "target_language"
    std::optional<BackendRewriteConfig> config;
    std::optional<QString> contextBefore;     // "contextBefore"
    std::optional<QString> contextAfter;      // "contextAfter"
    std::optional<QStringList> reservedWords; // "reservedWords"

    OrderedJson toJson() const;
    static BackendGenerateRequest fromJson(const QJsonObject& object);
};

} // namespace quorvane
