#pragma once

#include "backend/BackendModel.h"

#include <QByteArray>
#include <QJsonObject>
#include <vector>

namespace quorvane {

// One entry of the backend's model list as the model choice reads it: the backend's record and
// whether the model belongs to the advanced list ("pro_only"; absent reads as false, so a list
// without the flag is all basic).
struct AvailableModel {
    BackendModel model;
    bool proOnly = false;

    const QString& id() const { return model.id; }
    bool isDefault() const { return model.isDefault; }
    const std::optional<QString>& reasoning() const { return model.reasoning; }

    static AvailableModel fromJson(const QJsonObject& object);
};

// The answer of GET "/api/models": {"models":[...]}, in the backend's order. One bad entry fails
// the list (JsonDecodingError).
std::vector<AvailableModel> decodeAvailableModels(const QByteArray& body);

// How the reasoning switch applies to a model: "true" always reasons, "optional" follows the
// user's switch, anything else (compared exactly) takes no reasoning flag.
enum class ModelReasoningMode { configurable, alwaysOn, unsupported };
ModelReasoningMode reasoningMode(const std::optional<QString>& reasoning);

} // namespace quorvane
