/*
 * Checks the JSON form of a voice input action in both directions: text is decoded into the
 * struct, and the struct is written back with its keys in a fixed order. Absent optional fields
 * stay absent on the way out, and a field of the wrong type makes the whole record fail. The
 * kind's text values are also checked on their own, since decoding accepts just those exact
 * spellings.
 */
#include "shared/VoiceInputProcessingAction.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace quorvane {
namespace {

// Takes the same path for good and bad records, so the rejection test covers the parsing step
// together with the field checks.
VoiceInputProcessingAction decode(const QByteArray& text) {
    return VoiceInputProcessingAction::fromJson(json::parseObject(text));
}

TEST(VoiceInputProcessingAction, MinimalObjectDecodesAndReencodesWithOnlyItsKeys) {
    const auto action = decode(R"({"kind":"translate","createdAt":0})");
    EXPECT_EQ(action.kind, VoiceInputProcessingAction::Kind::translate);
    EXPECT_FALSE(action.rewriteConfig);
    EXPECT_FALSE(action.translateLanguage);
    EXPECT_FALSE(action.rewriteContext);
    EXPECT_FALSE(action.inputLanguage);
    EXPECT_FALSE(action.reservedWords);
    // Zero is a real time here and not a sign of a missing one. It is written back as 0, without a
    // decimal part.
    EXPECT_EQ(action.createdAt, 0.0);
    EXPECT_EQ(action.toOrderedJson().serialize(), QByteArray(R"({"kind":"translate","createdAt":0})"));
}

TEST(VoiceInputProcessingAction, FullActionWritesEveryKeyInOrderAndReadsBack) {
    VoiceInputProcessingAction action;
    action.kind = VoiceInputProcessingAction::Kind::rewrite;
    // The values go by position: length 1, professionalism 2, tone 3, emotion 4, emoji 0,
    // structured 2. Being mostly different, they would reveal a swap of neighbouring fields in the
    // text below.
    action.rewriteConfig = RewriteConfig{1, 2, 3, 4, 0, 2};
    action.translateLanguage = TranslateLanguage{"german", "", "Deutsch", "de"};
    action.rewriteContext = VoiceInputRewriteContext{QStringLiteral("Hi \"you\""), std::nullopt};
    // A quarter has an exact binary form, so the time can be compared for equality after the trip
    // through text.
    action.createdAt = 1734523456.25;
    action.inputLanguage = QStringLiteral("de-DE");
    action.reservedWords = QStringList{"Quorvane", "Zürich"};
    const QByteArray bytes = action.toOrderedJson().serialize();
    // Compared as bytes to fix the key order, which is not the order of the assignments above:
    // createdAt sits between rewriteContext and inputLanguage. The quotes inside the text are
    // escaped, ü is written as it is, and the unset "after" leaves no key.
    EXPECT_EQ(bytes,
              QByteArray(R"({"kind":"rewrite","rewriteConfig":{"lengthIndex":1,"professionalismIndex":2,)"
                         R"("toneIndex":3,"emotionIndex":4,"emojiIndex":0,"structuredIndex":2},)"
                         R"("translateLanguage":{"id":"german","emoji":"","name":"Deutsch","code":"de"},)"
                         R"("rewriteContext":{"before":"Hi \"you\""},"createdAt":1734523456.25,)"
                         R"("inputLanguage":"de-DE","reservedWords":["Quorvane","Zürich"]})"));

    const auto back = decode(bytes);
    EXPECT_EQ(back.kind, action.kind);
    EXPECT_EQ(back.rewriteConfig, action.rewriteConfig);
    EXPECT_EQ(back.translateLanguage, action.translateLanguage);
    ASSERT_TRUE(back.rewriteContext);
    EXPECT_EQ(back.rewriteContext->before, action.rewriteContext->before);
    EXPECT_FALSE(back.rewriteContext->after);
    EXPECT_EQ(back.createdAt, action.createdAt);
    EXPECT_EQ(back.inputLanguage, action.inputLanguage);
    EXPECT_EQ(back.reservedWords, action.reservedWords);
    // Encoding the decoded action again must give the same bytes, so a field lost in reading would
    // show here even without a check of its own.
    EXPECT_EQ(back.toOrderedJson().serialize(), bytes);
}

TEST(VoiceInputProcessingAction, NullAndEmptyOptionals) {
    // A null optional reads like an absent one, while an empty rewriteContext object counts as
    // present with both its fields unset. The unknown key is ignored.
    const auto action =
        decode(R"({"kind":"rewrite","createdAt":12.5,"rewriteConfig":null,"translateLanguage":null,
        "rewriteContext":{},"inputLanguage":null,"reservedWords":null,"somethingNew":[1,2]})");
    EXPECT_FALSE(action.rewriteConfig);
    EXPECT_FALSE(action.translateLanguage);
    ASSERT_TRUE(action.rewriteContext);
    EXPECT_FALSE(action.rewriteContext->before);
    EXPECT_FALSE(action.rewriteContext->after);
    EXPECT_FALSE(action.inputLanguage);
    EXPECT_FALSE(action.reservedWords);
    // Nulls and the unknown key are gone after one round trip, but the empty rewriteContext is
    // kept, so absent and empty remain distinct.
    EXPECT_EQ(action.toOrderedJson().serialize(),
              QByteArray(R"({"kind":"rewrite","rewriteContext":{},"createdAt":12.5})"));
}

TEST(VoiceInputProcessingAction, RejectsBrokenRecords) {
    // The kind must be present and match exactly in case, and createdAt must be a number, so "0"
    // and null both fail. Optional fields may be missing, but a wrong type in one is not skipped:
    // a config without structuredIndex, a language without its code or a single number among the
    // reserved words rejects the whole record.
    const char* bad[] = {
        R"({"kind":"Rewrite","createdAt":0})",
        R"({"kind":"REWRITE","createdAt":0})",
        R"({"kind":"summarise","createdAt":0})",
        R"({"kind":"","createdAt":0})",
        R"({"kind":"rewrite"})",
        R"({"createdAt":0})",
        R"({"kind":null,"createdAt":0})",
        R"({"kind":1,"createdAt":0})",
        R"({"kind":"rewrite","createdAt":"0"})",
        R"({"kind":"rewrite","createdAt":null})",
        R"({"kind":"rewrite","createdAt":0,"rewriteConfig":{"lengthIndex":2,"professionalismIndex":2,
            "toneIndex":2,"emotionIndex":2,"emojiIndex":0}})",
        R"({"kind":"rewrite","createdAt":0,"rewriteConfig":[]})",
        R"({"kind":"translate","createdAt":0,"translateLanguage":{"id":"german","emoji":"","name":"Deutsch"}})",
        R"({"kind":"rewrite","createdAt":0,"rewriteContext":{"before":3}})",
        R"({"kind":"rewrite","createdAt":0,"inputLanguage":5})",
        R"({"kind":"rewrite","createdAt":0,"reservedWords":["a",2]})",
        R"({"kind":"rewrite","createdAt":0,"reservedWords":"a"})",
    };
    for (const char* text : bad) {
        EXPECT_THROW(decode(text), JsonDecodingError) << text;
    }
}

TEST(VoiceInputProcessingAction, KindRawValues) {
    EXPECT_EQ(rawValue(VoiceInputProcessingAction::Kind::rewrite), QStringLiteral("rewrite"));
    EXPECT_EQ(rawValue(VoiceInputProcessingAction::Kind::translate), QStringLiteral("translate"));
    EXPECT_EQ(voiceInputProcessingKindFromRawValue("translate"), VoiceInputProcessingAction::Kind::translate);
    // Neither case nor surrounding space is forgiven. An unknown text gives an empty result here,
    // and it is decoding a record that turns such a kind into an exception.
    EXPECT_FALSE(voiceInputProcessingKindFromRawValue("Translate"));
    EXPECT_FALSE(voiceInputProcessingKindFromRawValue(" rewrite"));
}

} // namespace
} // namespace quorvane
