/*
 * Checks typed reads from parsed JSON and the writing of JSON through OrderedJson. Failed reads
 * are told apart by the kind of JsonDecodingError, which kindOf extracts from whatever the body
 * throws. The last test joins both halves by sending an OrderedJson through Qt's types and back.
 */
#include "core/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {
// A body that throws nothing, or another error, is recorded as a failure here. The malformed
// returned then is only a filler, so a test expecting malformed still fails.
JsonDecodingError::Kind kindOf(const std::function<void()>& body) {
    auto error = test::thrownBy(body);
    auto* decoding = errorAs<JsonDecodingError>(error);
    if (!decoding) {
        ADD_FAILURE() << "expected a JsonDecodingError";
        return JsonDecodingError::Kind::malformed;
    }
    return decoding->kind();
}
} // namespace

TEST(JsonRead, NullIsAbsentAndRequiredKeysAreEnforced) {
    const auto object = json::parseObject(R"({"a":"x","n":null,"i":3,"b":true})");
    EXPECT_EQ(json::requireString(object, QStringLiteral("a")), QStringLiteral("x"));
    EXPECT_FALSE(json::optionalString(object, QStringLiteral("n")).has_value());
    EXPECT_FALSE(json::optionalString(object, QStringLiteral("missing")).has_value());
    // A required key holding null counts as missing, not as a value of the wrong type.
    EXPECT_EQ(kindOf([&] { json::requireString(object, QStringLiteral("n")); }),
              JsonDecodingError::Kind::missingKey);
    EXPECT_EQ(kindOf([&] { json::requireInt(object, QStringLiteral("missing")); }),
              JsonDecodingError::Kind::missingKey);
    // A present value of another type fails even where the key is optional.
    EXPECT_EQ(kindOf([&] { json::optionalString(object, QStringLiteral("i")); }),
              JsonDecodingError::Kind::typeMismatch);
    EXPECT_EQ(kindOf([&] { json::requireBool(object, QStringLiteral("a")); }),
              JsonDecodingError::Kind::typeMismatch);
}

TEST(JsonRead, IntegersMustBeExact) {
    struct Case {
        const char* text;
        bool ok;
        // Compared only where ok is true; the failing cases just fill it with 0.
        qint64 value;
    };
    // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so it passes
    // only if the integer never goes through a double. 9223372036854775807 is the largest qint64.
    // 2.5 has a fraction, 1e300 is out of range, and neither the string "7" nor true is converted
    // to a number.
    const Case cases[] = {
        {R"({"v":7})", true, 7},
        {R"({"v":-3})", true, -3},
        {R"({"v":9007199254740993})", true, 9007199254740993LL},
        {R"({"v":9223372036854775807})", true, 9223372036854775807LL},
        {R"({"v":2.5})", false, 0},
        {R"({"v":1e300})", false, 0},
        {R"({"v":"7"})", false, 0},
        {R"({"v":true})", false, 0},
    };
    for (const auto& c : cases) {
        const auto object = json::parseObject(c.text);
        if (c.ok) {
            EXPECT_EQ(json::requireInt(object, QStringLiteral("v")), c.value) << c.text;
        } else {
            EXPECT_TRUE(test::thrownBy([&] { json::requireInt(object, QStringLiteral("v")); })) << c.text;
        }
    }
}

TEST(JsonRead, MalformedTextFails) {
    EXPECT_EQ(kindOf([] { json::parseObject("{\"a\":"); }), JsonDecodingError::Kind::malformed);
    // This text is valid JSON, but its top level is an array, so the kind differs from that of the
    // cut-off text above.
    EXPECT_EQ(kindOf([] { json::parseObject("[1]"); }), JsonDecodingError::Kind::typeMismatch);
    EXPECT_EQ(json::parseValue("\"s\"").toString(), QStringLiteral("s"));
}

TEST(JsonWrite, KeepsKeyOrderAndWritesNumbersInShortestForm) {
    auto object = OrderedJson::object();
    // The keys are deliberately unsorted, so sorted output would fail. 2.0 loses its fraction and
    // becomes 2, 1e21 gains an exponent sign, and the empty optional adds no key at all.
    object.insert(QStringLiteral("z"), 1)
        .insert(QStringLiteral("a"), 2.0)
        .insert(QStringLiteral("m"), 0.1)
        .insert(QStringLiteral("big"), 1e21)
        .insert(QStringLiteral("neg"), -2.5)
        .insert(QStringLiteral("date"), 756000000.125)
        .insert(QStringLiteral("s"), QStringLiteral("a/b \"q\" \\ \n\t\x01 é😀"))
        .insert(QStringLiteral("list"), OrderedJson::array().append(true).append(nullptr))
        .insertIfSet(QStringLiteral("absent"), std::optional<QString>());
    EXPECT_EQ(object.serialize(),
              QByteArray(R"({"z":1,"a":2,"m":0.1,"big":1e+21,"neg":-2.5,"date":756000000.125,)"
                         R"("s":"a/b \"q\" \\ \n\t\u0001 )") +
                  QStringLiteral("é😀").toUtf8() + R"(","list":[true,null]})");
    JsonWriteOptions escaped;
    escaped.escapeSlashes = true;
    EXPECT_EQ(OrderedJson(QStringLiteral("a/b")).serialize(escaped), QByteArray(R"("a\/b")"));
    // JSON has no way to write NaN, so an error is expected instead of unreadable output.
    EXPECT_TRUE(test::thrownBy([] { OrderedJson(std::nan("")).serialize(); }));
}

TEST(JsonWrite, RoundTripsThroughQtAndReplacesExistingKeysInPlace) {
    auto object = OrderedJson::object();
    // The second insert of b changes its value from 1 to 3 but leaves it in first place, ahead of
    // a.
    object.insert(QStringLiteral("b"), 1).insert(QStringLiteral("a"), 2).insert(QStringLiteral("b"), 3);
    EXPECT_EQ(object.serialize(), QByteArray(R"({"b":3,"a":2})"));
    const auto parsed = json::parseObject(object.serialize());
    // QJsonObject keeps its keys sorted, so the order b, a comes back as a, b.
    EXPECT_EQ(OrderedJson::fromQt(parsed).serialize(), QByteArray(R"({"a":2,"b":3})"));
    EXPECT_EQ(object.toQt().toObject(), parsed);
}
