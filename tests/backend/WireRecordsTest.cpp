/*
 * Pins the JSON form of the records exchanged with the backend and of the stored user. Encoding
 * tests compare whole texts, so key names, key order and the leaving out of unset fields are part
 * of what they check. Decoding tests run tables of texts through decodeWireRecord and expect
 * either a value or a JsonDecodingError. The later tests go one level up: building a speech
 * action, turning a stream line into content or a NetworkError, and converting a BackendUser into
 * a User and back from its stored text.
 */
#include "backend/BackendGenerateRequest.h"
#include "backend/BackendLoginResponse.h"
#include "backend/BackendModel.h"
#include "backend/BackendSpeechProcessingAction.h"
#include "backend/BackendStreamResponse.h"
#include "backend/BackendUser.h"
#include "backend/User.h"
#include "backend/UserService.h"
#include "core/Localization.h"
#include "shared/BackendAPIError.h"
#include "shared/NetworkError.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

QByteArray encoded(const OrderedJson& json) {
    return json.serialize();
}

// Turns refusal into a bool, so that a table row can name its record type through a plain function
// pointer. Just JsonDecodingError counts as a refusal; another exception escapes and fails the
// test.
template <typename R> bool decodes(const QByteArray& text) {
    try {
        decodeWireRecord<R>(text);
        return true;
    } catch (const JsonDecodingError&) {
        return false;
    }
}

TEST(WireRecordsTest, GenerateRequestEncoding) {
    BackendGenerateRequest rewrite{"rewrite", "Hi there"};
    RewriteConfig config;
    // The one index changed from its default, so that the 3 in the expected text stands out from
    // the default values around it. The request's unset fields, such as the model, must leave no
    // key behind.
    config.professionalismIndex = 3;
    rewrite.config = BackendRewriteConfig::from(config);
    EXPECT_EQ(
        encoded(rewrite.toJson()),
        R"({"type":"rewrite","text":"Hi there","config":{"length":2,"depth":3,"tone":2,"emotion":2,"emoji":0,"structured":1}})");

    BackendGenerateRequest translate{"translate", "Hallo"};
    translate.modelId = "m";
    // False, an empty string and an empty list are values that were set, so they must be written;
    // leaving a key out is reserved for unset fields. The expected text also fixes the mix of key
    // styles, "model_id" beside "contextBefore".
    translate.reasoningEnabled = false;
    translate.targetLanguage = "English";
    translate.contextBefore = "a/b";
    translate.contextAfter = "";
    translate.reservedWords = QStringList{};
    EXPECT_EQ(
        encoded(translate.toJson()),
        R"({"type":"translate","text":"Hallo","model_id":"m","reasoning_enabled":false,"target_language":"English","contextBefore":"a/b","contextAfter":"","reservedWords":[]})");
    // The way back must keep the same difference: an unset field would not compare equal to false
    // or to an empty list.
    const auto back = decodeWireRecord<BackendGenerateRequest>(encoded(translate.toJson()));
    EXPECT_EQ(back.reasoningEnabled, false);
    EXPECT_EQ(back.reservedWords, QStringList{});
}

TEST(WireRecordsTest, DecodingRules) {
    struct Case {
        const char* name;
        bool (*decode)(const QByteArray&);
        QByteArray text;
        bool ok;
    };
    // The rows pair a text that passes with a near miss. Optional fields may be missing or null,
    // but a wrong type refuses the record, and one bad model refuses the whole list. The expiresAt
    // value must be a whole number, so "1" and 1.5 both fail. Unknown keys such as "extra" are
    // ignored.
    const std::vector<Case> cases{
        {"empty chunk", decodes<BackendStreamResponse>, "{}", true},
        {"null content", decodes<BackendStreamResponse>, R"({"content":null})", true},
        {"numeric status", decodes<BackendStreamResponse>, R"({"status":1})", false},
        {"object error", decodes<BackendStreamResponse>, R"({"error":{}})", false},
        {"models empty", decodes<BackendModelsResponse>, R"({"models":[]})", true},
        {"models missing", decodes<BackendModelsResponse>, R"({})", false},
        {"model without is_default", decodes<BackendModelsResponse>,
         R"({"models":[{"id":"a","name":"A","provider":"p","is_default":true},{"id":"b","name":"B","provider":"p"}]})",
         false},
        {"start without expiresAt", decodes<AppleWebAuthStartResponse>,
         R"({"authorizationUrl":"u","state":"s"})", false},
        {"start with string expiresAt", decodes<AppleWebAuthStartResponse>,
         R"({"authorizationUrl":"u","state":"s","expiresAt":"1"})", false},
        {"start with fractional expiresAt", decodes<AppleWebAuthStartResponse>,
         R"({"authorizationUrl":"u","state":"s","expiresAt":1.5})", false},
        {"login without message", decodes<BackendLoginResponse>, R"({"user":{"id":"u"},"token":"t"})", false},
        {"login without email", decodes<BackendLoginResponse>,
         R"({"message":"m","user":{"id":"u"},"token":"t"})", true},
        {"user string created_at", decodes<BackendUser>, R"({"id":"u","created_at":"1","updated_at":2})",
         false},
        {"user minimal", decodes<BackendUser>, R"({"id":"u","created_at":1,"updated_at":2,"extra":[1]})",
         true},
        {"status null deletion", decodes<BackendUserStatusResponse>,
         R"({"user":{"id":"u","created_at":1,"updated_at":2},"account_deletion":null})", true},
        {"status bad deletion", decodes<BackendUserStatusResponse>,
         R"({"user":{"id":"u","created_at":1,"updated_at":2},"account_deletion":{"enabled":true}})", false},
        {"deletion without deadline", decodes<AccountDeletionConfiguration>,
         R"({"enabled":false,"receipt_retention_days":30})", true},
        {"deletion status unknown state", decodes<AccountDeletionStatus>,
         R"({"requestId":"r","status":"queued","requestedAt":"a","deadlineAt":"b","appleRevocationRequired":false,"delayed":false})",
         false},
        {"deletion status without delayed", decodes<AccountDeletionStatus>,
         R"({"requestId":"r","status":"pending","requestedAt":"a","deadlineAt":"b","appleRevocationRequired":false})",
         false},
        {"deletion status without completedAt", decodes<AccountDeletionStatus>,
         R"({"requestId":"r","status":"completed","requestedAt":"a","deadlineAt":"b","appleRevocationRequired":true,"delayed":false})",
         true},
        {"profile answer without message", decodes<UserService::UpdateResponse>,
         R"({"user":{"id":"u","created_at":1,"updated_at":2}})", false},
        {"not json", decodes<BackendUser>, "<html>", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.decode(c.text), c.ok) << c.name;
    }
    // The reasoning value is text, not a boolean, and keeps its capital letter.
    const auto model = decodeWireRecord<BackendModel>(
        R"({"id":"a","name":"A","provider":"p","is_default":false,"reasoning":"True"})");
    EXPECT_EQ(model.reasoning, QString("True"));
}

TEST(WireRecordsTest, StringsAreReadAsJsonHasThem) {
    struct Case {
        const char* name;
        QByteArray text;
        std::optional<QString> content; // nothing: the record is refused
    };
    const QString replacement(QChar(0xFFFD));
    const std::vector<Case> cases{
        {"raw control character", "{\"content\":\"a\x01z\"}", std::nullopt},
        {"raw line break", "{\"content\":\"a\nz\"}", std::nullopt},
        {"raw tab", "{\"content\":\"a\tz\"}", std::nullopt},
        {"raw control character in a key", "{\"con\x1ftent\":\"a\"}", std::nullopt},
        {"white space between values", "{\n\t\"content\" :\r\n\"a\"}", QStringLiteral("a")},
        {"escaped control characters", R"({"content":"a\n\t\u0001z"})", QStringLiteral("a\n\t\x01z")},
        {"delete is no control character", "{\"content\":\"a\x7fz\"}", QStringLiteral("a\x7fz")},
        {"lone high surrogate", R"({"content":"a\ud800z"})", "a" + replacement + "z"},
        {"lone high surrogate at the end", R"({"content":"a\uD800"})", "a" + replacement},
        {"lone low surrogate", R"({"content":"\udc00z"})", replacement + "z"},
        {"high surrogate before a letter", R"({"content":"\ud800\u0041"})", replacement + "A"},
        {"two high surrogates, then a low one", R"({"content":"\ud83d\ud83d\ude00"})",
         replacement + QString::fromUcs4(U"\U0001F600")},
        {"pair", R"({"content":"\ud83d\ude00"})", QString::fromUcs4(U"\U0001F600")},
        {"escaped backslash before u", R"({"content":"\\ud800"})", QStringLiteral("\\ud800")},
        {"escaped quotes around", R"({"content":"\"\ud800\""})", "\"" + replacement + "\""},
        {"lone surrogate in a key", R"({"c\ud800":"a","content":"b"})", QStringLiteral("b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QString> content;
        try {
            content = decodeWireRecord<BackendStreamResponse>(c.text).content;
        } catch (const JsonDecodingError&) {
            content = std::nullopt;
        }
        EXPECT_EQ(content, c.content);
    }
}

// Required strings are written even when empty, while unset optional parts vanish: a full name
// with just a given name has one key, and an untouched profile update is an empty object.
TEST(WireRecordsTest, AccountRecordEncoding) {
    EXPECT_EQ(encoded(AppleWebAuthExchangeRequest{"", ""}.toJson()), R"({"code":"","state":""})");
    BackendLoginRequest login{"tok"};
    EXPECT_EQ(encoded(login.toJson()), R"({"token":"tok"})");
    login.fullName = BackendLoginRequest::FullName{QString("Ann"), std::nullopt};
    EXPECT_EQ(encoded(login.toJson()), R"({"token":"tok","fullName":{"givenName":"Ann"}})");
    EXPECT_EQ(encoded(BackendUpdateProfileRequest{}.toJson()), "{}");
    BackendUpdateProfileRequest update;
    update.displayName = "Ann";
    EXPECT_EQ(encoded(update.toJson()), R"({"display_name":"Ann"})");
}

TEST(WireRecordsTest, SpeechProcessingActionBuilder) {
    const auto german = TranslateLanguage::language("german");
    // Asserted rather than expected, because german is dereferenced further down.
    ASSERT_TRUE(german);
    RewriteConfig config;
    config.professionalismIndex = 3;

    VoiceInputProcessingAction translate;
    translate.kind = VoiceInputProcessingAction::Kind::translate;
    translate.translateLanguage = german;
    translate.rewriteConfig = config;
    translate.rewriteContext = VoiceInputRewriteContext{QString("before"), std::nullopt};
    translate.reservedWords = QStringList{"Quorvane"};
    // Set on the action but absent from the expected text below: the input language is not sent as
    // part of this record.
    translate.inputLanguage = "en";
    const QByteArray full = encoded(BackendSpeechProcessingAction::from(translate).toJson());
    // The language's id, name and code are taken from the looked-up entry, so the test fixes their
    // place and order in the text without repeating their values.
    EXPECT_EQ(
        full,
        QByteArray(
            R"({"kind":"translate","rewrite_config":{"length":2,"depth":3,"tone":2,"emotion":2,"emoji":0,"structured":1},"target_language":{"id":")") +
            german->id.toUtf8() + R"(","name":")" + german->name.toUtf8() + R"(","code":")" +
            german->code.toUtf8() + R"("},"context":{"before":"before"},"reserved_words":["Quorvane"]})");
    // QJsonObject returns its keys sorted, hence code, id, name here although the text has id,
    // name, code. The key lists below are sorted for the same reason.
    const QJsonObject target = QJsonDocument::fromJson(full).object().value("target_language").toObject();
    EXPECT_EQ(target.keys(), (QStringList{"code", "id", "name"}));

    // Context and reserved words are still set on the action, yet both disappear with the rewrite
    // config: for a translation they are sent along with it or not at all.
    translate.rewriteConfig.reset();
    const QJsonObject bare =
        QJsonDocument::fromJson(encoded(BackendSpeechProcessingAction::from(translate).toJson())).object();
    EXPECT_EQ(bare.keys(), (QStringList{"kind", "target_language"}));

    VoiceInputProcessingAction rewrite;
    rewrite.rewriteConfig = config;
    const QJsonObject rewriteJson =
        QJsonDocument::fromJson(encoded(BackendSpeechProcessingAction::from(rewrite).toJson())).object();
    EXPECT_EQ(rewriteJson.keys(), (QStringList{"kind", "rewrite_config"}));
    // An empty list that was set is still written, as the last key; the check above, with the list
    // unset, has no such key.
    rewrite.reservedWords = QStringList{};
    EXPECT_TRUE(
        encoded(BackendSpeechProcessingAction::from(rewrite).toJson()).endsWith(R"("reserved_words":[]})"));
}

TEST(WireRecordsTest, StreamLineDecoding) {
    EXPECT_EQ(BackendStreamResponse::fromStreamLine(R"({"content":"a","status":"thinking"})").content,
              QString("a"));
    // A null error counts as no error, so the line decodes instead of throwing.
    EXPECT_FALSE(BackendStreamResponse::fromStreamLine(R"({"error":null})").error);

    struct Case {
        const char* payload;
        NetworkError::Kind kind;
        std::optional<BackendAPIError> backend;
    };
    // Text that does not decode gives invalidResponse; a decoded record that carries an error or a
    // code gives apiFailure. A code is enough without an error text, and with both present the
    // code decides: "boom" with UNAUTHORIZED becomes authenticationRequired.
    const std::vector<Case> cases{
        {"", NetworkError::Kind::invalidResponse, std::nullopt},
        {"not json", NetworkError::Kind::invalidResponse, std::nullopt},
        {R"({"content":3})", NetworkError::Kind::invalidResponse, std::nullopt},
        {R"({"code":"MODEL_UNAVAILABLE"})", NetworkError::Kind::apiFailure,
         BackendAPIError::modelNotAvailable()},
        {R"({"error":"boom"})", NetworkError::Kind::apiFailure, BackendAPIError::serverError("")},
        {R"({"error":"boom","code":"UNAUTHORIZED"})", NetworkError::Kind::apiFailure,
         BackendAPIError::authenticationRequired()},
    };
    for (const auto& c : cases) {
        const auto thrown =
            test::thrownBy([&] { BackendStreamResponse::fromStreamLine(QString::fromUtf8(c.payload)); });
        const auto* error = errorAs<NetworkError>(thrown);
        // Stops the test before the pointer is used, in case nothing was thrown or the exception
        // is of another type.
        ASSERT_NE(error, nullptr) << c.payload;
        EXPECT_EQ(error->kind(), c.kind) << c.payload;
        if (c.backend) {
            ASSERT_NE(error->backendError(), nullptr);
            EXPECT_EQ(*error->backendError(), *c.backend) << c.payload;
        }
    }
}

TEST(WireRecordsTest, UserModel) {
    // The backend counts seconds from 1970, so 0 is 1 January 1970 and 86400, one day, is 2
    // January.
    BackendUser backend = decodeWireRecord<BackendUser>(
        R"({"id":"u","created_at":0,"updated_at":86400,"provider_fullname":"Pat"})");
    const User user = User::fromBackendUser(backend);
    EXPECT_EQ(user.createdAt, QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(user.updatedAt, QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(user.resolvedDisplayName(), "Pat");
    const QByteArray stored = user.toJson().serialize();
    // Stored dates count seconds from the start of 2001, which is 978307200 seconds after 1970. So
    // 0 becomes -978307200, and 86400 becomes -978307200 + 86400 = -978220800. Mixing up the two
    // scales would shift dates by 31 years.
    EXPECT_EQ(stored, R"({"id":"u","createdAt":-978307200,"updatedAt":-978220800,"providerFullname":"Pat"})");
    EXPECT_EQ(User::fromJson(json::parseObject(stored)), user);

    User other = user;
    other.customRewritePrompts = "be brief";
    EXPECT_FALSE(other == user);
    // A display name that is set but empty still wins over the provider's full name; the fallback
    // depends on the field being unset.
    other.displayName = "";
    EXPECT_EQ(other.resolvedDisplayName(), "");
    User anonymous;
    EXPECT_EQ(anonymous.resolvedDisplayName(), L("user.default_name"));
    // Guards against a missing translation, where the lookup key itself would show up as the name.
    EXPECT_NE(anonymous.resolvedDisplayName(), "user.default_name");

    const User nullEmail =
        User::fromJson(json::parseObject(R"({"id":"u","createdAt":1.5,"updatedAt":2,"email":null})"));
    EXPECT_FALSE(nullEmail.email);
    // Fractions of a second survive: 1.5 stored seconds are 1500 ms after the start of 2001.
    EXPECT_EQ(nullEmail.createdAt.toMSecsSinceEpoch(), (978307200LL * 1000) + 1500);
    EXPECT_THROW(User::fromJson(json::parseObject(R"({"id":"u","createdAt":"x","updatedAt":2})")),
                 JsonDecodingError);
    // A date no clock can hold fails the record instead of overflowing.
    EXPECT_THROW(User::fromJson(json::parseObject(R"({"id":"u","createdAt":1e300,"updatedAt":2})")),
                 JsonDecodingError);
}

} // namespace
} // namespace quorvane
