#pragma once

#include "backend/WireRecord.h"

#include <QString>
#include <optional>
#include <vector>

namespace quorvane {

// One AI model that the backend offers. `reasoning` "true": always reasons; "optional": the
// user's switch decides; anything else (compared exactly): does not reason.
struct BackendModel {
    QString id;
    QString name;
    QString provider;
    bool isDefault = false; // "is_default"
    std::optional<QString> purpose;
    std::optional<QString> labels;
    std::optional<QString> reasoning;

    OrderedJson toJson() const;
    static BackendModel fromJson(const QJsonObject& object);
};

// The answer of GET "/api/models". One bad entry fails the whole list.
struct BackendModelsResponse {
    std::vector<BackendModel> models;

    OrderedJson toJson() const;
    static BackendModelsResponse fromJson(const QJsonObject& object);
};

} // namespace quorvane
