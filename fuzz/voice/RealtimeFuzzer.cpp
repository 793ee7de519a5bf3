// Feeds bytes from the network side to the client's frame decoder twice, whole and in pieces
// whose sizes come from the input, and checks that both runs agree (same events, or the same
// fault); every text or binary message goes through the inbound event parser, which must never
// throw. The message cap is small so the cap paths are reached.
#include "voice/SpeechRealtimeProtocol.h"
#include "voice/WebSocketFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using quorvane::WebSocketFrameDecoder;

struct Run {
    std::vector<WebSocketFrameDecoder::Event> events;
    int faultCode = 0;
};

Run decode(const QByteArray& bytes, const std::vector<qsizetype>& cuts) {
    WebSocketFrameDecoder decoder(4096);
    Run run;
    qsizetype at = 0;
    try {
        for (const qsizetype cut : cuts) {
            decoder.feed(QByteArrayView(bytes).sliced(at, cut - at), run.events);
            at = cut;
        }
        decoder.feed(QByteArrayView(bytes).sliced(at), run.events);
    } catch (const quorvane::WebSocketProtocolError& error) {
        run.faultCode = error.closeCode();
    }
    if (decoder.bufferedBytes() > 4096 + 14 + bytes.size()) {
        std::abort();
    }
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte picks the piece size; the rest is the stream.
    const qsizetype piece = 1 + data[0] % 17;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    std::vector<qsizetype> cuts;
    for (qsizetype at = piece; at < bytes.size(); at += piece) {
        cuts.push_back(at);
    }
    const Run whole = decode(bytes, {});
    const Run pieces = decode(bytes, cuts);
    if (whole.faultCode != pieces.faultCode || whole.events.size() != pieces.events.size()) {
        std::abort();
    }
    for (size_t i = 0; i < whole.events.size(); ++i) {
        const auto& event = whole.events[i];
        if (event.type != pieces.events[i].type || event.payload != pieces.events[i].payload) {
            std::abort();
        }
        if (event.payload.size() > 4096) {
            std::abort();
        }
        if (event.type == WebSocketFrameDecoder::Event::Type::text ||
            event.type == WebSocketFrameDecoder::Event::Type::binary) {
            const auto parsed = quorvane::parseServerEvent(quorvane::decodeServerMessage(event.payload));
            if (parsed && parsed->type == quorvane::SpeechRealtimeServerEvent::Type::content &&
                parsed->text.isEmpty()) {
                std::abort();
            }
        }
    }
    // The parser also takes any text directly.
    quorvane::parseServerEvent(quorvane::decodeServerMessage(bytes));
    return 0;
}
