#pragma once

#include "core/Json.h"

#include <QByteArray>

namespace quorvane {

// Wire records are plain values with fixed JSON keys of their own: optional members are written
// only when set (never null); on input a missing or null optional reads as absent, a required
// key must be present and of its type, unknown keys are ignored. Each record has
// `OrderedJson toJson() const` and `static T fromJson(const QJsonObject&)` (throws
// JsonDecodingError); these two helpers work on bytes.
template <typename T> T decodeWireRecord(const QByteArray& bytes) {
    return T::fromJson(json::parseObject(bytes));
}

template <typename T> QByteArray encodeWireRecord(const T& record) {
    return record.toJson().serialize();
}

} // namespace quorvane
