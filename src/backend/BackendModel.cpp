/*
 * Converts the list of offered models between structs and JSON, with the list wrapped in an object
 * under "models". The response type handles the wrapper and leaves each entry to BackendModel. The
 * descriptive strings are carried as they are, without being interpreted here.
 */
#include "backend/BackendModel.h"

namespace quorvane {

OrderedJson BackendModel::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insert("id", id);
    object.insert("name", name);
    object.insert("provider", provider);
    object.insert("is_default", isDefault);
    object.insertIfSet("purpose", purpose);
    object.insertIfSet("labels", labels);
    object.insertIfSet("reasoning", reasoning);
    return object;
}

BackendModel BackendModel::fromJson(const QJsonObject& object) {
    BackendModel model;
    model.id = json::requireString(object, "id");
    model.name = json::requireString(object, "name");
    model.provider = json::requireString(object, "provider");
    // The flag must be present; a missing one is not taken as false.
    model.isDefault = json::requireBool(object, "is_default");
    model.purpose = json::optionalString(object, "purpose");
    model.labels = json::optionalString(object, "labels");
    model.reasoning = json::optionalString(object, "reasoning");
    return model;
}

OrderedJson BackendModelsResponse::toJson() const {
    OrderedJson array = OrderedJson::array();
    for (const auto& model : models) {
        array.append(model.toJson());
    }
    OrderedJson object = OrderedJson::object();
    // The array is finished before it is moved in; it must not be used after this.
    object.insert("models", std::move(array));
    return object;
}

BackendModelsResponse BackendModelsResponse::fromJson(const QJsonObject& object) {
    BackendModelsResponse response;
    const QJsonArray models = json::requireArray(object, "models");
    // Entries keep the order of the answer, and an empty array gives an empty list.
    for (const QJsonValue value : models) {
        response.models.push_back(BackendModel::fromJson(json::toObject(value, "models")));
    }
    return response;
}

} // namespace quorvane
