// What streaming costs the client per second of dictation: ten 100 ms chunks (3,200 bytes of
// 16 kHz mono 16-bit audio each), each made into an "audio" frame (Base64, "\/" escapes) and a
// masked WebSocket frame with a fresh key from the system random source. Also the decoder on
// the way back, per content message.
#include "voice/SpeechRealtimeProtocol.h"
#include "voice/WebSocketFrame.h"

#include <benchmark/benchmark.h>
#include <cmath>

namespace {

// Builds 1,600 samples as 3,200 bytes. The phase uses index * 1600 + i, so the sine runs on from
// one chunk to the next: chunk 1 begins at sample 1600. The added ripple is 0 to 199, which keeps
// the peak at 8,199 or less, well inside qint16.
QByteArray speechLikeChunk(int index) {
    QByteArray pcm(3200, Qt::Uninitialized);
    for (int i = 0; i < 1600; ++i) {
        const auto sample =
            static_cast<qint16>(8000.0 * std::sin((index * 1600 + i) * 0.05) + (i * 37 % 200));
        // Low byte first, as little-endian PCM needs: a sample of -2 is stored as 0xFE, 0xFF.
        pcm[2 * i] = char(sample & 0xFF);
        pcm[2 * i + 1] = char((sample >> 8) & 0xFF);
    }
    return pcm;
}

void BM_OneSecondOfAudioOnTheWire(benchmark::State& state) {
    // Built before the timed loop, so the cost of the sine is not measured.
    std::vector<QByteArray> chunks;
    for (int i = 0; i < 10; ++i) {
        chunks.push_back(speechLikeChunk(i));
    }
    qint64 wireBytes = 0;
    for (auto _ : state) {
        for (const QByteArray& chunk : chunks) {
            const QByteArray text = quorvane::SpeechRealtimeOutboundMessage::audio(chunk);
            const QByteArray frame = quorvane::encodeWebSocketFrame(quorvane::WebSocketOpcode::text, text,
                                                                    quorvane::makeWebSocketMask());
            // Summed over all iterations; the division by the iteration count below turns it into
            // bytes per second of speech.
            wireBytes += frame.size();
            benchmark::DoNotOptimize(frame.constData());
        }
    }
    state.counters["wire_bytes_per_audio_second"] =
        benchmark::Counter(double(wireBytes) / double(state.iterations()));
    // Ten chunks of 3,200 bytes: throughput is counted in raw audio, not in the larger Base64 text
    // or frame.
    state.SetBytesProcessed(state.iterations() * 32000);
}
BENCHMARK(BM_OneSecondOfAudioOnTheWire);

void BM_Base64FrameOnly(benchmark::State& state) {
    const QByteArray chunk = speechLikeChunk(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvane::SpeechRealtimeOutboundMessage::audio(chunk).constData());
    }
    state.SetBytesProcessed(state.iterations() * chunk.size());
}
BENCHMARK(BM_Base64FrameOnly);

void BM_MaskingOnly(benchmark::State& state) {
    const QByteArray text = quorvane::SpeechRealtimeOutboundMessage::audio(speechLikeChunk(0));
    // A fixed mask keeps the random source out of this measurement.
    const quorvane::WebSocketMask mask{0x12, 0x34, 0x56, 0x78};
    QByteArray out;
    for (auto _ : state) {
        // The frame is appended, so without this the buffer would grow with each pass.
        out.clear();
        quorvane::appendWebSocketFrame(out, quorvane::WebSocketOpcode::text, text, mask);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_MaskingOnly);

void BM_DecodeAndParseContentMessage(benchmark::State& state) {
    const QByteArray payload =
        R"({"type":"content","content":"Thanks for the report, I will read it today. "})";
    QByteArray frame;
    // 0x81 is the final-fragment bit plus the text opcode. The next byte holds the length
    // directly, with the mask bit clear as in server frames; that form ends at 125 bytes, and this
    // payload has 76. A payload over 125 would need the extended length field.
    frame.append(char(0x81));
    frame.append(char(payload.size()));
    frame += payload;
    // One decoder serves all iterations. Each feed is one complete frame, so no partial frame
    // carries over and events[0] is the message just fed.
    quorvane::WebSocketFrameDecoder decoder;
    std::vector<quorvane::WebSocketFrameDecoder::Event> events;
    for (auto _ : state) {
        events.clear();
        decoder.feed(frame, events);
        benchmark::DoNotOptimize(
            quorvane::parseServerEvent(quorvane::decodeServerMessage(events[0].payload)));
    }
}
BENCHMARK(BM_DecodeAndParseContentMessage);

} // namespace

BENCHMARK_MAIN();
