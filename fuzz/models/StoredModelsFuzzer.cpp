// A stored voice action (with its nested slider configuration and language) either fails to
// decode with JsonDecodingError, or decodes to a value whose stored form reads back to the same
// bytes: a record read from disk can always be written again unchanged.
#include "core/Json.h"
#include "shared/RewriteConfig.h"
#include "shared/TranslateLanguage.h"
#include "shared/VoiceInputProcessingAction.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quorvane;

namespace {

template <typename T> void roundTrip(const QJsonObject& object) {
    QByteArray first;
    try {
        first = T::fromJson(object).toOrderedJson().serialize();
    } catch (const JsonDecodingError&) {
        return;
    }
    const QByteArray second = T::fromJson(json::parseObject(first)).toOrderedJson().serialize();
    if (first != second) {
        std::fprintf(stderr, "stored form changed:\n%s\n%s\n", first.constData(), second.constData());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QJsonObject object;
    try {
        object = json::parseObject(bytes);
    } catch (const JsonDecodingError&) {
        return 0;
    }
    roundTrip<VoiceInputProcessingAction>(object);
    roundTrip<RewriteConfig>(object);
    roundTrip<TranslateLanguage>(object);
    return 0;
}
