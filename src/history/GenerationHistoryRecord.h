#pragma once

#include "core/Error.h"
#include "shared/VoiceInputProcessingAction.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>

namespace quorvane {

// UUIDs as history file names and record fields: exactly 36 characters, hexadecimal groups of
// 8-4-4-4-12 separated by hyphens, either letter case, no braces. Written upper-case.
std::optional<QUuid> parseHistoryUuid(QStringView text);
QString historyUuidText(const QUuid& id);

// The store's own failures. Description keys live in the default string table.
class GenerationHistoryError final : public Error {
public:
    enum class Code { unavailable, busy, missingAudio };
    explicit GenerationHistoryError(Code code) : m_code(code) {}
    Code code() const { return m_code; }
    QString localizedDescription() const override;
    bool operator==(const GenerationHistoryError& other) const { return m_code == other.m_code; }

private:
    Code m_code;
};

// How long records stay. The order of the cases is the order offered to the user.
enum class GenerationHistoryRetention { week, fortnight, month, year, never };
inline constexpr std::array<GenerationHistoryRetention, 5> allGenerationHistoryRetentions{
    GenerationHistoryRetention::week, GenerationHistoryRetention::fortnight,
    GenerationHistoryRetention::month, GenerationHistoryRetention::year, GenerationHistoryRetention::never};
inline constexpr GenerationHistoryRetention defaultGenerationHistoryRetention =
    GenerationHistoryRetention::month;
QString rawValue(GenerationHistoryRetention retention);
std::optional<GenerationHistoryRetention> generationHistoryRetentionFromRaw(const QString& raw);
// The bytes of the "retention" file: the raw value as a JSON string, quotes included.
QByteArray encodeRetentionFile(GenerationHistoryRetention retention);
// Throws JsonDecodingError for anything but a JSON string holding one of the raw values.
GenerationHistoryRetention decodeRetentionFile(const QByteArray& bytes);

// Names one attempt of one record; what a running generation keeps to finish, discard or attach.
struct GenerationHistoryIdentity {
    QUuid id;
    std::optional<QUuid> attemptID;
    std::optional<qint64> requestID;

    bool operator==(const GenerationHistoryIdentity&) const = default;
};

// One generation, as stored in "<UUID>.json". Dates are kept as the stored number (seconds
// since 2001-01-01 UTC) so that rewriting a record never rounds them.
struct GenerationHistoryRecord {
    enum class Status { processing, succeeded, failed };

    QUuid id;
    double createdAt = 0;
    double updatedAt = 0;
    std::optional<QString> input;
    std::optional<QString> accountID;
    std::optional<VoiceInputProcessingAction> action;
    std::optional<qint64> requestID;
    std::optional<QUuid> attemptID;
    Status status = Status::processing;
    QString result;
    std::optional<QString> error;
    std::optional<QString> failureCode;

    QDateTime createdAtDate() const;
    QDateTime updatedAtDate() const;

    GenerationHistoryIdentity identity() const { return {id, attemptID, requestID}; }
    // True when the identity does not own this record: the record carries an attempt and the
    // identity names another one (or none). A record without an attempt matches every identity.
    bool attemptMismatch(const GenerationHistoryIdentity& identity) const;

    // Compact JSON, keys in declaration order, optional members omitted, "/" escaped.
    QByteArray encode() const;
    // Throws JsonDecodingError when a required key is missing or mistyped, the status is not one
    // of the three, an UUID is malformed or the action does not decode.
    static GenerationHistoryRecord decode(const QByteArray& bytes);

    // Member by member: what the page compares to tell a changed record from the one it shows.
    bool operator==(const GenerationHistoryRecord&) const = default;
};

QString rawValue(GenerationHistoryRecord::Status status);
std::optional<GenerationHistoryRecord::Status> generationHistoryStatusFromRaw(const QString& raw);

} // namespace quorvane
