/*
 * Converts processing actions to and from the JSON kept in voice history records. toOrderedJson()
 * writes rewrite settings, target language and surrounding text as nested objects, and fromJson()
 * hands the same keys to the matching nested readers. The key names must stay in step on both
 * sides, or stored values are lost on reading.
 */
#include "VoiceInputProcessingAction.h"

namespace quorvane {

QString rawValue(VoiceInputProcessingAction::Kind kind) {
    // A kind other than translate is written as "rewrite", so a new kind needs its own case here
    // and in the parser below.
    return kind == VoiceInputProcessingAction::Kind::translate ? QStringLiteral("translate")
                                                               : QStringLiteral("rewrite");
}

std::optional<VoiceInputProcessingAction::Kind> voiceInputProcessingKindFromRawValue(const QString& raw) {
    if (raw == QLatin1String("rewrite")) {
        return VoiceInputProcessingAction::Kind::rewrite;
    }
    if (raw == QLatin1String("translate")) {
        return VoiceInputProcessingAction::Kind::translate;
    }
    return std::nullopt;
}

OrderedJson VoiceInputRewriteContext::toOrderedJson() const {
    // An empty object is a valid result: within an action it still tells a context without text
    // from no context.
    auto out = OrderedJson::object();
    out.insertIfSet(QStringLiteral("before"), before);
    out.insertIfSet(QStringLiteral("after"), after);
    return out;
}

VoiceInputRewriteContext VoiceInputRewriteContext::fromJson(const QJsonObject& object) {
    return VoiceInputRewriteContext{json::optionalString(object, QStringLiteral("before")),
                                    json::optionalString(object, QStringLiteral("after"))};
}

OrderedJson VoiceInputProcessingAction::toOrderedJson() const {
    auto out = OrderedJson::object();
    out.insert(QStringLiteral("kind"), rawValue(kind));
    if (rewriteConfig) {
        out.insert(QStringLiteral("rewriteConfig"), rewriteConfig->toOrderedJson());
    }
    if (translateLanguage) {
        out.insert(QStringLiteral("translateLanguage"), translateLanguage->toOrderedJson());
    }
    if (rewriteContext) {
        out.insert(QStringLiteral("rewriteContext"), rewriteContext->toOrderedJson());
    }
    out.insert(QStringLiteral("createdAt"), createdAt);
    out.insertIfSet(QStringLiteral("inputLanguage"), inputLanguage);
    // A present but empty list is written as [], unlike an absent one, which leaves no key.
    if (reservedWords) {
        auto words = OrderedJson::array();
        for (const auto& word : *reservedWords) {
            words.append(word);
        }
        out.insert(QStringLiteral("reservedWords"), std::move(words));
    }
    return out;
}

VoiceInputProcessingAction VoiceInputProcessingAction::fromJson(const QJsonObject& object) {
    VoiceInputProcessingAction action;
    const QString kind = json::requireString(object, QStringLiteral("kind"));
    const auto parsedKind = voiceInputProcessingKindFromRawValue(kind);
    // An unknown kind must stop the read here, because `action` starts out as a rewrite and would
    // otherwise have no valid kind to take over.
    if (!parsedKind) {
        throw JsonDecodingError(JsonDecodingError::Kind::invalidValue, QStringLiteral("kind"), kind);
    }
    action.kind = *parsedKind;
    // An absent object leaves its member unset, but a present one goes to its own reader, whose
    // exception ends the whole read, so no half-filled action is returned.
    if (const auto config = json::optionalObject(object, QStringLiteral("rewriteConfig"))) {
        action.rewriteConfig = RewriteConfig::fromJson(*config);
    }
    if (const auto language = json::optionalObject(object, QStringLiteral("translateLanguage"))) {
        action.translateLanguage = TranslateLanguage::fromJson(*language);
    }
    if (const auto context = json::optionalObject(object, QStringLiteral("rewriteContext"))) {
        action.rewriteContext = VoiceInputRewriteContext::fromJson(*context);
    }
    // Required, so that a record without a time is refused instead of keeping the default 0.
    action.createdAt = json::requireDouble(object, QStringLiteral("createdAt"));
    action.inputLanguage = json::optionalString(object, QStringLiteral("inputLanguage"));
    action.reservedWords = json::optionalStringArray(object, QStringLiteral("reservedWords"));
    return action;
}

} // namespace quorvane
