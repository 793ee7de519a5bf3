/*
 * Converts the text generation request and its slider settings between structs and JSON, in both
 * directions. Writing inserts the members into an OrderedJson in a fixed sequence, with the
 * settings converted by their own toJson first. Reading goes through the json helpers and requires
 * only type and text. The keys are spelled out separately for each direction, so a changed key
 * must be changed in both.
 */
#include "backend/BackendGenerateRequest.h"

namespace quorvane {
namespace {
// An empty list gives an empty array, so a list that is present but empty still appears in the
// request.
OrderedJson stringArray(const QStringList& list) {
    OrderedJson array = OrderedJson::array();
    for (const auto& item : list) {
        array.append(item);
    }
    return array;
}
} // namespace

BackendRewriteConfig BackendRewriteConfig::from(const RewriteConfig& config) {
    // Values are matched to members by position, with professionalism landing in depth. The
    // members share one type, so a changed order would compile and mix up the sliders.
    return {config.lengthIndex,  config.professionalismIndex, config.toneIndex,
            config.emotionIndex, config.emojiIndex,           config.structuredIndex};
}

OrderedJson BackendRewriteConfig::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insertIfSet("length", length);
    object.insertIfSet("depth", depth);
    object.insertIfSet("tone", tone);
    object.insertIfSet("emotion", emotion);
    object.insertIfSet("emoji", emoji);
    object.insertIfSet("structured", structured);
    return object;
}

BackendRewriteConfig BackendRewriteConfig::fromJson(const QJsonObject& object) {
    return {json::optionalInt(object, "length"), json::optionalInt(object, "depth"),
            json::optionalInt(object, "tone"),   json::optionalInt(object, "emotion"),
            json::optionalInt(object, "emoji"),  json::optionalInt(object, "structured")};
}

OrderedJson BackendGenerateRequest::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insert("type", type);
    object.insert("text", text);
    object.insertIfSet("model_id", modelId);
    object.insertIfSet("reasoning_enabled", reasoningEnabled);
    object.insertIfSet("target_language", targetLanguage);
    // Presence of the struct decides, not its contents: a config with no slider set still writes
    // its key.
    if (config) {
        object.insert("config", config->toJson());
    }
    // The context and reserved word keys are camel case, unlike "model_id" above; the speech
    // action spells its key "reserved_words". They are separate wire names and cannot be unified
    // here.
    object.insertIfSet("contextBefore", contextBefore);
    object.insertIfSet("contextAfter", contextAfter);
    if (reservedWords) {
        object.insert("reservedWords", stringArray(*reservedWords));
    }
    return object;
}

BackendGenerateRequest BackendGenerateRequest::fromJson(const QJsonObject& object) {
    BackendGenerateRequest request;
    request.type = json::requireString(object, "type");
    request.text = json::requireString(object, "text");
    request.modelId = json::optionalString(object, "model_id");
    request.reasoningEnabled = json::optionalBool(object, "reasoning_enabled");
    request.targetLanguage = json::optionalString(object, "target_language");
    if (auto config = json::optionalObject(object, "config")) {
        request.config = BackendRewriteConfig::fromJson(*config);
    }
    request.contextBefore = json::optionalString(object, "contextBefore");
    request.contextAfter = json::optionalString(object, "contextAfter");
    request.reservedWords = json::optionalStringArray(object, "reservedWords");
    return request;
}

} // namespace quorvane
