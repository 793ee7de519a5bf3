/*
 * Decodes the backend's model list into entries that keep the backend's order, and translates a
 * model's reasoning text into the mode that decides how its switch behaves.
 */
#include "ai/AvailableModel.h"

#include "core/Json.h"

namespace quorvane {

AvailableModel AvailableModel::fromJson(const QJsonObject& object) {
    AvailableModel entry;
    // The record and the "pro_only" flag are read from the same JSON object; the flag is not
    // nested.
    entry.model = BackendModel::fromJson(object);
    entry.proOnly = json::optionalBool(object, QStringLiteral("pro_only")).value_or(false);
    return entry;
}

std::vector<AvailableModel> decodeAvailableModels(const QByteArray& body) {
    const QJsonObject root = json::parseObject(body);
    const QJsonArray models = json::requireArray(root, QStringLiteral("models"));
    std::vector<AvailableModel> result;
    result.reserve(static_cast<size_t>(models.size()));
    for (const QJsonValue value : models) {
        result.push_back(AvailableModel::fromJson(json::toObject(value, QStringLiteral("models"))));
    }
    return result;
}

ModelReasoningMode reasoningMode(const std::optional<QString>& reasoning) {
    // Comparing an empty optional with a string is simply false, so a model without the value
    // falls through to unsupported, as does "True" with a capital letter.
    if (reasoning == QStringLiteral("true")) {
        return ModelReasoningMode::alwaysOn;
    }
    if (reasoning == QStringLiteral("optional")) {
        return ModelReasoningMode::configurable;
    }
    return ModelReasoningMode::unsupported;
}

} // namespace quorvane
