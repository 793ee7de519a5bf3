/*
 * Pins the stored form of a history record and of the retention setting byte by byte, and the
 * strictness with which both are read back. Records are built in memory, encoded and compared with
 * literal bytes or decoded again; no store or folder takes part. Broken input must end in
 * JsonDecodingError, not in a record with guessed values. The last test covers the rule by which a
 * record tells whether an identity belongs to its current attempt, which the store relies on to
 * ignore late results.
 */
#include "HistoryTestSupport.h"

#include "history/GenerationHistoryRecord.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using Status = GenerationHistoryRecord::Status;

namespace {

const QUuid recordId = QUuid::fromString(QStringLiteral("6F1C2B7A-0E3D-4C55-9A11-2B3C4D5E6F70"));
// Written in lower case on purpose: the golden bytes show it in upper case, so encoding does not
// keep the spelling it was read from.
const QUuid attemptId = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));

// Sets every optional field, so the golden test sees the complete key order. The input mixes a
// slash, quotes, a line break and a non-ASCII letter to exercise the escaping.
GenerationHistoryRecord fullRecord() {
    GenerationHistoryRecord r;
    r.id = recordId;
    r.createdAt = 0.5;
    r.updatedAt = 787654321.125;
    r.input = QStringLiteral("a/b \"q\"\n\u00e9");
    r.accountID = QStringLiteral("acct-1");
    r.action = actionFromJson(R"({"kind":"translate","createdAt":0})");
    // 2^53 is 9007199254740992. Passed through a double, this odd number would be rounded to an
    // even neighbour.
    r.requestID = 9007199254740993LL; // above 2^53: must stay exact
    r.attemptID = attemptId;
    r.status = Status::failed;
    r.result = QString();
    r.error = QStringLiteral("Network down");
    r.failureCode = QStringLiteral("NETWORK_UNAVAILABLE");
    return r;
}

} // namespace

// The order of the keys is part of the format. A slash is written as \/, while the accented letter
// goes out as its two UTF-8 bytes; these stand in an ordinary literal because a raw string would
// not interpret \x.
TEST(GenerationHistoryRecordFormat, GoldenBytesOfAFullRecord) {
    const QByteArray expected =
        R"({"id":"6F1C2B7A-0E3D-4C55-9A11-2B3C4D5E6F70","createdAt":0.5,"updatedAt":787654321.125,)"
        R"("input":"a\/b \"q\"\n)"
        "\xc3\xa9"
        R"(","accountID":"acct-1","action":{"kind":"translate","createdAt":0},)"
        R"("requestID":9007199254740993,"attemptID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",)"
        R"("status":"failed","result":"","error":"Network down","failureCode":"NETWORK_UNAVAILABLE"})";
    EXPECT_EQ(fullRecord().encode(), expected);
}

// Absent optionals leave out their keys instead of writing null, whereas status and result are
// written even when untouched. A whole number of seconds has no decimal point: 0, not 0.0.
TEST(GenerationHistoryRecordFormat, GoldenBytesOfANewVoiceRecord) {
    GenerationHistoryRecord r;
    r.id = recordId;
    r.createdAt = 0;
    r.updatedAt = 0;
    r.accountID = QStringLiteral("acct-1");
    r.attemptID = attemptId;
    EXPECT_EQ(r.encode(),
              QByteArray(R"({"id":"6F1C2B7A-0E3D-4C55-9A11-2B3C4D5E6F70","createdAt":0,"updatedAt":0,)"
                         R"("accountID":"acct-1","attemptID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",)"
                         R"("status":"processing","result":""})"));
}

TEST(GenerationHistoryRecordFormat, RoundTripKeepsEveryFieldAndFractionalSeconds) {
    auto original = fullRecord();
    // More digits than a double can hold, so the value kept is the nearest double. The comparisons
    // below have no tolerance, so the encoder must write enough digits to get that same double
    // back. The negative updatedAt lies before the reference date.
    original.createdAt = 123456789.123456789;
    original.updatedAt = -0.25;
    const auto decoded = GenerationHistoryRecord::decode(original.encode());
    EXPECT_EQ(decoded.id, original.id);
    EXPECT_EQ(decoded.createdAt, original.createdAt);
    EXPECT_EQ(decoded.updatedAt, original.updatedAt);
    EXPECT_EQ(decoded.input, original.input);
    EXPECT_EQ(decoded.accountID, original.accountID);
    ASSERT_TRUE(decoded.action.has_value());
    // Comparing the serialized form also checks that the keys of the action keep their order.
    EXPECT_EQ(decoded.action->toOrderedJson().serialize(), original.action->toOrderedJson().serialize());
    EXPECT_EQ(decoded.requestID, original.requestID);
    EXPECT_EQ(decoded.attemptID, original.attemptID);
    EXPECT_EQ(decoded.status, original.status);
    EXPECT_EQ(decoded.result, original.result);
    EXPECT_EQ(decoded.error, original.error);
    EXPECT_EQ(decoded.failureCode, original.failureCode);
    // Re-encoding what was read gives the same bytes: nothing is rounded on the way.
    EXPECT_EQ(decoded.encode(), original.encode());
}

// The first text lacks the optional keys, the second has them all as null together with an unknown
// key, which must be ignored.
TEST(GenerationHistoryRecordFormat, AbsentAndNullOptionalsReadAsAbsent) {
    const char* required =
        R"("id":"6f1c2b7a-0e3d-4c55-9a11-2b3c4d5e6f70","createdAt":1,"updatedAt":2,"status":"succeeded","result":"x")";
    for (
        const QByteArray& text :
        {QByteArray("{") + required + "}",
         QByteArray("{") + required +
             R"(,"input":null,"accountID":null,"action":null,"requestID":null,"attemptID":null,"error":null,"failureCode":null,"extra":[1]})"}) {
        SCOPED_TRACE(text.toStdString());
        const auto r = GenerationHistoryRecord::decode(text);
        // The text has the id in lower case and recordId was given in upper case; as QUuid values
        // they are equal.
        EXPECT_EQ(r.id, recordId);
        EXPECT_FALSE(r.input || r.accountID || r.action || r.requestID || r.attemptID || r.error ||
                     r.failureCode);
        EXPECT_EQ(r.status, Status::succeeded);
        EXPECT_EQ(r.result, QStringLiteral("x"));
    }
}

TEST(GenerationHistoryRecordFormat, RejectsBrokenFiles) {
    // The cases below alter this text in one place each, so a failure points to one rule.
    // replace() changes every match; the text has a single closing brace, so a field can be added
    // in front of it.
    const QByteArray good =
        R"({"id":"6F1C2B7A-0E3D-4C55-9A11-2B3C4D5E6F70","createdAt":1,"updatedAt":2,"status":"failed","result":""})";
    struct Case {
        const char* name;
        QByteArray text;
    };
    const Case cases[] = {
        {"no result",
         R"({"id":"6F1C2B7A-0E3D-4C55-9A11-2B3C4D5E6F70","createdAt":1,"updatedAt":2,"status":"failed"})"},
        {"unknown status", QByteArray(good).replace("\"failed\"", "\"cancelled\"")},
        {"status in upper case", QByteArray(good).replace("\"failed\"", "\"FAILED\"")},
        {"id with braces", QByteArray(good).replace("\"6F1C", "\"{6F1C").replace("6F70\"", "6F70}\"")},
        {"id too short", QByteArray(good).replace("6F70\"", "6F7\"")},
        {"date as text", QByteArray(good).replace("\"createdAt\":1", "\"createdAt\":\"1\"")},
        {"missing updatedAt", QByteArray(good).replace("\"updatedAt\":2,", "")},
        {"result null", QByteArray(good).replace("\"result\":\"\"", "\"result\":null")},
        {"action without createdAt", QByteArray(good).replace("}", R"(,"action":{"kind":"rewrite"}})")},
        {"requestID fractional", QByteArray(good).replace("}", R"(,"requestID":1.5})")},
        {"attemptID not a UUID", QByteArray(good).replace("}", R"(,"attemptID":"abc"})")},
        {"half a file", good.left(good.size() / 2)},
        {"empty", QByteArray()},
    };
    // If the unaltered text failed too, the cases below would prove nothing.
    EXPECT_NO_THROW(GenerationHistoryRecord::decode(good));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(GenerationHistoryRecord::decode(c.text), JsonDecodingError);
    }
}

// Letter case is free, but the form with 36 characters and four hyphens is required. Braces are
// refused although QUuid::fromString accepts them. The texts with a G, an underscore or a leading
// space are also 36 characters long, so a check of the length alone would let them through.
TEST(GenerationHistoryRecordFormat, StrictUuidNames) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"6F1C2B7A-0E3D-4C55-9A11-2B3C4D5E6F70", true},
        {"6f1c2b7a-0e3d-4c55-9a11-2b3c4d5e6f70", true},
        {"6f1C2b7A-0E3d-4c55-9A11-2b3C4d5E6f70", true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"{6F1C2B7A-0E3D-4C55-9A11-2B3C4D5E6F70}", false},
        {"6F1C2B7A0E3D4C559A112B3C4D5E6F70", false},
        {"6F1C2B7A-0E3D-4C55-9A11-2B3C4D5E6F7G", false},
        {"6F1C2B7A-0E3D-4C55-9A11-2B3C4D5E6F7", false},
        {"6F1C2B7A-0E3D-4C55-9A11_2B3C4D5E6F70", false},
        {" 6F1C2B7A-0E3D-4C55-9A11-2B3C4D5E6F7", false},
        {"retention", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto id = parseHistoryUuid(QString::fromLatin1(c.text));
        EXPECT_EQ(id.has_value(), c.valid);
        if (id) {
            // The text form is upper case whatever the case of the name it was parsed from.
            EXPECT_EQ(historyUuidText(*id), QString::fromLatin1(c.text).toUpper());
        }
    }
}

TEST(GenerationHistoryRetentionFile, GoldenBytesAndStrictReading) {
    EXPECT_EQ(encodeRetentionFile(GenerationHistoryRetention::fortnight), QByteArray("\"fortnight\""));
    // Nine letters and two quotes: the file has no line break at its end.
    EXPECT_EQ(encodeRetentionFile(GenerationHistoryRetention::fortnight).size(), 11);
    for (auto retention : allGenerationHistoryRetentions) {
        EXPECT_EQ(decodeRetentionFile(encodeRetentionFile(retention)), retention);
        EXPECT_EQ(encodeRetentionFile(retention), QByteArray("\"") + rawValue(retention).toUtf8() + "\"");
    }
    // Reading is case-sensitive and takes nothing but a JSON string: a bare word, null, an array
    // and an empty file are refused just like an unknown name.
    for (const QByteArray& bad : {QByteArray("month"), QByteArray("\"Month\""), QByteArray("\"decade\""),
                                  QByteArray("null"), QByteArray("[\"month\"]"), QByteArray()}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(decodeRetentionFile(bad), JsonDecodingError);
    }
}

// A record without an attemptID accepts any identity. Once it has one, the identity must carry the
// same attemptID, and an identity without one is a mismatch.
TEST(GenerationHistoryIdentityRules, AttemptMatchingAndEquality) {
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    struct Case {
        const char* name;
        std::optional<QUuid> recordAttempt;
        std::optional<QUuid> identityAttempt;
        bool mismatch;
    };
    const Case cases[] = {
        {"record without attempt, identity with one", std::nullopt, a, false},
        {"record without attempt, identity without", std::nullopt, std::nullopt, false},
        {"same attempt", a, a, false},
        {"other attempt", a, b, true},
        {"record with attempt, identity without", a, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GenerationHistoryRecord r;
        r.id = recordId;
        r.attemptID = c.recordAttempt;
        // The second check below passes 99 against this 7, so a comparison of request ids would
        // show up as a wrong mismatch.
        r.requestID = 7;
        EXPECT_EQ(r.attemptMismatch({recordId, c.identityAttempt, std::nullopt}), c.mismatch);
        EXPECT_EQ(r.attemptMismatch({recordId, c.identityAttempt, 99}),
                  c.mismatch); // requestID plays no part
    }
    // Equality is stricter than attempt matching: it includes requestID, and an absent one differs
    // from 0. The extra parentheses keep the macro from splitting its arguments at the commas
    // inside the braces.
    EXPECT_EQ((GenerationHistoryIdentity{recordId, a, std::nullopt}),
              (GenerationHistoryIdentity{recordId, a, std::nullopt}));
    EXPECT_NE((GenerationHistoryIdentity{recordId, a, std::nullopt}),
              (GenerationHistoryIdentity{recordId, a, 0}));
    EXPECT_NE((GenerationHistoryIdentity{recordId, std::nullopt, 1}),
              (GenerationHistoryIdentity{recordId, a, 1}));
}
