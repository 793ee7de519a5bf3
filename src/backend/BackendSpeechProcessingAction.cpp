/*
 * Translates the app's voice input action into the record sent with a speech upload, and converts
 * that record to and from JSON. An upload calls from and then toJson, and the text lands in the
 * "processing_action" part. Optional pieces are written only when set, so what from leaves out
 * does not reach the request.
 */
#include "backend/BackendSpeechProcessingAction.h"

namespace quorvane {

OrderedJson BackendSpeechTargetLanguage::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insertIfSet("id", id);
    object.insertIfSet("name", name);
    object.insertIfSet("code", code);
    return object;
}

BackendSpeechTargetLanguage BackendSpeechTargetLanguage::fromJson(const QJsonObject& object) {
    return {json::optionalString(object, "id"), json::optionalString(object, "name"),
            json::optionalString(object, "code")};
}

BackendSpeechProcessingAction BackendSpeechProcessingAction::from(const VoiceInputProcessingAction& action) {
    BackendSpeechProcessingAction result;
    // Kinds other than translate are sent as "rewrite".
    const bool translate = action.kind == VoiceInputProcessingAction::Kind::translate;
    result.kind = translate ? QStringLiteral("translate") : QStringLiteral("rewrite");
    if (action.rewriteConfig) {
        result.rewriteConfig = BackendRewriteConfig::from(*action.rewriteConfig);
    }
    if (action.translateLanguage) {
        result.targetLanguage = BackendSpeechTargetLanguage{
            action.translateLanguage->id, action.translateLanguage->name, action.translateLanguage->code};
    }
    // Context and reserved words are left out in one case only: a translation without a rewrite
    // config. A translation with a config keeps them, and so does a rewrite with or without one.
    if (!(translate && !action.rewriteConfig)) {
        result.context = action.rewriteContext;
        result.reservedWords = action.reservedWords;
    }
    return result;
}

OrderedJson BackendSpeechProcessingAction::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insert("kind", kind);
    // Tested on its own, not through kind, so a "translate" action can carry a rewrite config
    // beside its target language.
    if (rewriteConfig) {
        object.insert("rewrite_config", rewriteConfig->toJson());
    }
    if (targetLanguage) {
        object.insert("target_language", targetLanguage->toJson());
    }
    if (context) {
        object.insert("context", context->toOrderedJson());
    }
    // A list that is set but empty is still written, as an empty array.
    if (reservedWords) {
        OrderedJson array = OrderedJson::array();
        for (const auto& word : *reservedWords) {
            array.append(word);
        }
        object.insert("reserved_words", std::move(array));
    }
    return object;
}

BackendSpeechProcessingAction BackendSpeechProcessingAction::fromJson(const QJsonObject& object) {
    BackendSpeechProcessingAction action;
    // The only required key; the kind is stored as received, without a check against the two
    // values that from produces.
    action.kind = json::requireString(object, "kind");
    if (auto config = json::optionalObject(object, "rewrite_config")) {
        action.rewriteConfig = BackendRewriteConfig::fromJson(*config);
    }
    if (auto target = json::optionalObject(object, "target_language")) {
        action.targetLanguage = BackendSpeechTargetLanguage::fromJson(*target);
    }
    if (auto context = json::optionalObject(object, "context")) {
        action.context = VoiceInputRewriteContext::fromJson(*context);
    }
    action.reservedWords = json::optionalStringArray(object, "reserved_words");
    return action;
}

} // namespace quorvane
