// A history record file either fails to decode with JsonDecodingError, or decodes to a record
// that writes back to bytes which decode to the same bytes again: whatever the store reads, it
// can rewrite (finish, retry, settle) without changing or losing fields. The same holds for the
// retention file.
#include "history/GenerationHistoryRecord.h"

#include "core/Json.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const QByteArray first = GenerationHistoryRecord::decode(bytes).encode();
        const QByteArray second = GenerationHistoryRecord::decode(first).encode();
        if (first != second) {
            std::fprintf(stderr, "record changed on rewrite:\n%s\n%s\n", first.constData(),
                         second.constData());
            std::abort();
        }
    } catch (const JsonDecodingError&) {
    }
    try {
        const auto retention = decodeRetentionFile(bytes);
        if (decodeRetentionFile(encodeRetentionFile(retention)) != retention) {
            std::abort();
        }
    } catch (const JsonDecodingError&) {
    }
    return 0;
}
