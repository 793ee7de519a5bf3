/*
 * Converts history records and the retention setting to JSON bytes and back. Encoding and decoding
 * share one spelling for each enum value through rawValue, and one text form for UUIDs, so what is
 * written here can be read again. Decoding is strict: a malformed ID, a date that isn't finite or
 * an unknown status or retention throws JsonDecodingError instead of being replaced by a default.
 * A change to a key or raw value therefore makes files already stored unreadable.
 */
#include "GenerationHistoryRecord.h"

#include "core/Clock.h"
#include "core/Json.h"
#include "core/Localization.h"

#include <QJsonDocument>

namespace quorvane {

namespace {

// ASCII digits only; QChar's own digit test would also accept the digits of other scripts.
bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

JsonDecodingError typeMismatch(const QString& key, const QString& detail) {
    return JsonDecodingError(JsonDecodingError::Kind::typeMismatch, key, detail);
}

QUuid requireUuid(const QJsonObject& object, const QString& key) {
    const QString text = json::requireString(object, key);
    const auto id = parseHistoryUuid(text);
    if (!id) {
        throw JsonDecodingError(JsonDecodingError::Kind::invalidValue, key, QStringLiteral("not a UUID"));
    }
    return *id;
}

std::optional<QUuid> optionalUuid(const QJsonObject& object, const QString& key) {
    // Only an absent key gives nothing. A present but malformed ID still throws, so a damaged
    // attempt ID can't pass for a record that has none, which attemptMismatch would match with
    // every identity.
    if (!json::has(object, key)) {
        return std::nullopt;
    }
    return requireUuid(object, key);
}

// Dates are numbers; an integral number is as good as a fractional one.
double requireDate(const QJsonObject& object, const QString& key) {
    const double seconds = json::requireDouble(object, key);
    // Infinity and NaN name no point in time and would upset comparisons between dates.
    if (!std::isfinite(seconds)) {
        throw typeMismatch(key, QStringLiteral("not a finite number"));
    }
    return seconds;
}

} // namespace

// Accepts just the hyphenated form, 32 hex digits in either case plus 4 hyphens. The shape is
// checked first because QUuid::fromString is more lenient and also takes the form in braces.
std::optional<QUuid> parseHistoryUuid(QStringView text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < 36; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != u'-' : !isHexDigit(text[i])) {
            return std::nullopt;
        }
    }
    const QUuid id = QUuid::fromString(text);
    // fromString returns the null UUID both on failure and for the text of zeros, so only the text
    // itself tells the two apart.
    if (id.isNull() && text != u"00000000-0000-0000-0000-000000000000") {
        return std::nullopt;
    }
    return id;
}

QString historyUuidText(const QUuid& id) {
    // Qt writes lower case. parseHistoryUuid reads both, so the upper case form gives the same ID
    // back.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString GenerationHistoryError::localizedDescription() const {
    switch (m_code) {
    case Code::unavailable:
        return L(QStringLiteral("history.error.unavailable"));
    case Code::busy:
        return L(QStringLiteral("history.error.busy"));
    case Code::missingAudio:
        return L(QStringLiteral("history.error.audio"));
    }
    return {};
}

// These texts are stored in the retention file and also end the localization keys of the retention
// titles, so renaming one affects both.
QString rawValue(GenerationHistoryRetention retention) {
    switch (retention) {
    case GenerationHistoryRetention::week:
        return QStringLiteral("week");
    case GenerationHistoryRetention::fortnight:
        return QStringLiteral("fortnight");
    case GenerationHistoryRetention::month:
        return QStringLiteral("month");
    case GenerationHistoryRetention::year:
        return QStringLiteral("year");
    case GenerationHistoryRetention::never:
        return QStringLiteral("never");
    }
    return {};
}

std::optional<GenerationHistoryRetention> generationHistoryRetentionFromRaw(const QString& raw) {
    // Searches by encoding each listed value, which keeps the spellings in one place. The match is
    // exact: "week" is found, "Week" is not. A new retention needs an entry in the list as well as
    // a case in rawValue.
    for (auto retention : allGenerationHistoryRetentions) {
        if (rawValue(retention) == raw) {
            return retention;
        }
    }
    return std::nullopt;
}

QByteArray encodeRetentionFile(GenerationHistoryRetention retention) {
    // The file holds a bare JSON string, "week" with its quotes, and no object around it.
    return OrderedJson(rawValue(retention)).serialize(JsonWriteOptions{.escapeSlashes = true});
}

GenerationHistoryRetention decodeRetentionFile(const QByteArray& bytes) {
    const QString raw = json::toString(json::parseValue(bytes), QStringLiteral("retention"));
    const auto retention = generationHistoryRetentionFromRaw(raw);
    // An unknown text is an error, not a default, which leaves the choice of a fallback to the
    // caller.
    if (!retention) {
        throw JsonDecodingError(JsonDecodingError::Kind::invalidValue, QStringLiteral("retention"),
                                QStringLiteral("unknown retention \"%1\"").arg(raw));
    }
    return *retention;
}

QString rawValue(GenerationHistoryRecord::Status status) {
    switch (status) {
    case GenerationHistoryRecord::Status::processing:
        return QStringLiteral("processing");
    case GenerationHistoryRecord::Status::succeeded:
        return QStringLiteral("succeeded");
    case GenerationHistoryRecord::Status::failed:
        return QStringLiteral("failed");
    }
    return {};
}

std::optional<GenerationHistoryRecord::Status> generationHistoryStatusFromRaw(const QString& raw) {
    using Status = GenerationHistoryRecord::Status;
    // This list is kept by hand: a status missing from it could be encoded, but decode would then
    // refuse the record.
    for (auto status : {Status::processing, Status::succeeded, Status::failed}) {
        if (rawValue(status) == raw) {
            return status;
        }
    }
    return std::nullopt;
}

QDateTime GenerationHistoryRecord::createdAtDate() const {
    return dateFromSecondsSinceReferenceDate(createdAt);
}
QDateTime GenerationHistoryRecord::updatedAtDate() const {
    return dateFromSecondsSinceReferenceDate(updatedAt);
}

bool GenerationHistoryRecord::attemptMismatch(const GenerationHistoryIdentity& identity) const {
    // A record without an attempt matches any identity. Once it has one, an identity with another
    // attempt, or with none, is a mismatch.
    if (!attemptID) {
        return false;
    }
    return !identity.attemptID || *identity.attemptID != *attemptID;
}

// Unset optional fields leave their key out, and the matching reads in decode accept that. The
// status and the result are written even when the result is empty, because decode requires both.
QByteArray GenerationHistoryRecord::encode() const {
    OrderedJson out = OrderedJson::object();
    out.insert(QStringLiteral("id"), historyUuidText(id));
    out.insert(QStringLiteral("createdAt"), createdAt);
    out.insert(QStringLiteral("updatedAt"), updatedAt);
    out.insertIfSet(QStringLiteral("input"), input);
    out.insertIfSet(QStringLiteral("accountID"), accountID);
    if (action) {
        out.insert(QStringLiteral("action"), action->toOrderedJson());
    }
    out.insertIfSet(QStringLiteral("requestID"), requestID);
    if (attemptID) {
        out.insert(QStringLiteral("attemptID"), historyUuidText(*attemptID));
    }
    out.insert(QStringLiteral("status"), rawValue(status));
    out.insert(QStringLiteral("result"), result);
    out.insertIfSet(QStringLiteral("error"), error);
    out.insertIfSet(QStringLiteral("failureCode"), failureCode);
    return out.serialize(JsonWriteOptions{.escapeSlashes = true});
}

// Fills a local record, so a throw at any field hands the caller nothing half read. Keys not named
// here are ignored, and are lost if the record is encoded again.
GenerationHistoryRecord GenerationHistoryRecord::decode(const QByteArray& bytes) {
    const QJsonObject object = json::parseObject(bytes);
    GenerationHistoryRecord record;
    record.id = requireUuid(object, QStringLiteral("id"));
    record.createdAt = requireDate(object, QStringLiteral("createdAt"));
    record.updatedAt = requireDate(object, QStringLiteral("updatedAt"));
    record.input = json::optionalString(object, QStringLiteral("input"));
    record.accountID = json::optionalString(object, QStringLiteral("accountID"));
    // Only an absent action is skipped; one that is there must be readable, as errors from
    // fromJson pass through.
    if (const auto action = json::optionalObject(object, QStringLiteral("action"))) {
        record.action = VoiceInputProcessingAction::fromJson(*action);
    }
    record.requestID = json::optionalInt(object, QStringLiteral("requestID"));
    record.attemptID = optionalUuid(object, QStringLiteral("attemptID"));
    const QString status = json::requireString(object, QStringLiteral("status"));
    const auto parsed = generationHistoryStatusFromRaw(status);
    // A status this code doesn't know refuses the whole record, since guessing could show
    // unfinished work as done.
    if (!parsed) {
        throw JsonDecodingError(JsonDecodingError::Kind::invalidValue, QStringLiteral("status"),
                                QStringLiteral("unknown status \"%1\"").arg(status));
    }
    record.status = *parsed;
    record.result = json::requireString(object, QStringLiteral("result"));
    record.error = json::optionalString(object, QStringLiteral("error"));
    record.failureCode = json::optionalString(object, QStringLiteral("failureCode"));
    return record;
}

} // namespace quorvane
