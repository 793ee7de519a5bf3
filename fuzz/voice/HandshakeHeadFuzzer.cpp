// The server's answer head to the WebSocket upgrade: parsing either refuses it or gives a status
// of three digits and header names without blanks at their ends; an upgrade is accepted only as
// a 101 that carries the accept value of our key, and the case of a header's name never matters.
#include "voice/WebSocketHandshake.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A fixed key: its accept value is in the dictionary, so the accepting path is reached.
const QByteArray key = QByteArrayLiteral("dGhlIHNhbXBsZSBub25jZQ==");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvane;
    const QByteArray head(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto parsed = parseResponseHead(head);
    if (!parsed) {
        return 0;
    }
    check(parsed->status >= 100 && parsed->status <= 999);
    for (const auto& [name, value] : parsed->headers) {
        check(!name.isEmpty() && name == name.trimmed() && value == value.trimmed());
        check(!name.contains('\n') && !value.contains('\n') && !name.contains(':'));
        check(parsed->header(name.toUpper()).has_value() && parsed->header(name.toLower()).has_value());
    }
    if (acceptsUpgrade(*parsed, key)) {
        check(parsed->status == 101);
        check(parsed->header("Sec-WebSocket-Accept") == webSocketAcceptValue(key));
        check(!parsed->header("Sec-WebSocket-Extensions") && !parsed->header("Sec-WebSocket-Protocol"));
    }
    return 0;
}
