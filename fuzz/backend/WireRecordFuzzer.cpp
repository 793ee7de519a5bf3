// Decodes bytes as one of the wire records (the first byte chooses which). Decoding may only fail
// with JsonDecodingError; a record that decodes must encode to JSON that decodes again to the
// same encoding.
#include "backend/BackendGenerateRequest.h"
#include "backend/BackendLoginResponse.h"
#include "backend/BackendModel.h"
#include "backend/BackendSpeechProcessingAction.h"
#include "backend/BackendStreamResponse.h"
#include "backend/BackendUser.h"
#include "backend/User.h"
#include "backend/UserService.h"
#include "backend/WireRecord.h"

#include <cstddef>
#include <cstdint>

namespace {

// Compares the first encoding with the second, not with the input, because the input may use other
// spacing and still be valid JSON. R needs a default constructor and toJson().
template <typename R> void roundTrip(const QByteArray& bytes) {
    R record;
    try {
        // Only JsonDecodingError counts as a refusal; another exception type escapes and ends the
        // run as a crash.
        record = quorvane::decodeWireRecord<R>(bytes);
    } catch (const quorvane::JsonDecodingError&) {
        return;
    }
    const QByteArray first = record.toJson().serialize();
    // Outside the try on purpose: if the record's own output fails to decode, the exception
    // escapes and is reported.
    const QByteArray second = quorvane::decodeWireRecord<R>(first).toJson().serialize();
    if (first != second) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // The selector byte is left out of the JSON. A one-byte input still decodes an empty body.
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    using namespace quorvane;
    // Cases 0 to 12 plus the default make 14. A new record needs both a case and a larger modulus,
    // or it is never reached. Changing the modulus also changes which record a saved input
    // selects: a first byte of 123 gives 123 % 14 = 11 today.
    switch (data[0] % 14) {
    case 0:
        return roundTrip<BackendStreamResponse>(bytes), 0;
    case 1:
        return roundTrip<BackendGenerateRequest>(bytes), 0;
    case 2:
        return roundTrip<BackendModelsResponse>(bytes), 0;
    case 3:
        return roundTrip<BackendSpeechProcessingAction>(bytes), 0;
    case 4:
        return roundTrip<AppleWebAuthStartResponse>(bytes), 0;
    case 5:
        return roundTrip<BackendLoginRequest>(bytes), 0;
    case 6:
        return roundTrip<BackendLoginResponse>(bytes), 0;
    case 7:
        return roundTrip<BackendUserStatusResponse>(bytes), 0;
    case 8:
        return roundTrip<AccountDeletionStatus>(bytes), 0;
    case 9:
        return roundTrip<BackendUpdateProfileRequest>(bytes), 0;
    case 10:
        return roundTrip<UserService::UpdateResponse>(bytes), 0;
    case 11:
        return roundTrip<AppleWebAuthExchangeRequest>(bytes), 0;
    case 12:
        return roundTrip<BackendModel>(bytes), 0;
    default:
        return roundTrip<User>(bytes), 0;
    }
}
