#include "backend/BackendStreamResponse.h"
#include "backend/StreamLineReader.h"

#include <benchmark/benchmark.h>

namespace {

using quorvane::BackendStreamResponse;
using quorvane::StreamLineReader;

// A streamed answer of `lines` content chunks of `pieceBytes` characters each, as the backend
// writes them ("data: {...}\n\n"), ended by "[DONE]".
QByteArray answer(int lines, int pieceBytes) {
    const QByteArray piece(pieceBytes, 'w');
    QByteArray body;
    for (int i = 0; i < lines; ++i) {
        body += "data: {\"content\":\"" + piece + "\"}\n\n";
    }
    return body + "data: [DONE]\n\n";
}

// Bytes per second through the reader as the client uses it (payloads handed on as bytes), the
// body arriving in network-sized pieces (range 0).
void BM_SplitLines(benchmark::State& state) {
    const QByteArray body = answer(20'000, 40);
    const qsizetype piece = state.range(0);
    qint64 payloads = 0;
    for (auto _ : state) {
        StreamLineReader reader;
        for (qsizetype at = 0; at < body.size(); at += piece) {
            reader.feedUtf8(QByteArrayView(body).sliced(at, std::min(piece, body.size() - at)),
                            [&](QByteArrayView payload) { payloads += payload.size(); });
        }
    }
    benchmark::DoNotOptimize(payloads);
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_SplitLines)->Arg(64)->Arg(1460)->Arg(16 * 1024);

// The same with the payloads as text, for callers that want a QString.
void BM_SplitLinesToText(benchmark::State& state) {
    const QByteArray body = answer(20'000, 40);
    const qsizetype piece = state.range(0);
    qint64 payloads = 0;
    for (auto _ : state) {
        StreamLineReader reader;
        for (qsizetype at = 0; at < body.size(); at += piece) {
            reader.feed(QByteArrayView(body).sliced(at, std::min(piece, body.size() - at)),
                        [&](const QString& payload) { payloads += payload.size(); });
        }
    }
    benchmark::DoNotOptimize(payloads);
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_SplitLinesToText)->Arg(1460);

// The yardstick: a plain splitter over the same pieces (buffer, find the line break, hand on
// what follows "data: "), with none of the reader's rules.
void BM_PlainLineSplitter(benchmark::State& state) {
    const QByteArray body = answer(20'000, 40);
    const qsizetype piece = state.range(0);
    qint64 payloads = 0;
    for (auto _ : state) {
        QByteArray buffer;
        for (qsizetype at = 0; at < body.size(); at += piece) {
            buffer.append(QByteArrayView(body).sliced(at, std::min(piece, body.size() - at)));
            qsizetype start = 0;
            for (qsizetype newline; (newline = buffer.indexOf('\n', start)) >= 0; start = newline + 1) {
                const QByteArrayView line(buffer.constData() + start, newline - start);
                if (line.startsWith("data: ")) {
                    payloads += line.size() - 6;
                }
            }
            buffer.remove(0, start);
        }
    }
    benchmark::DoNotOptimize(payloads);
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_PlainLineSplitter)->Arg(64)->Arg(1460)->Arg(16 * 1024);

// One chunk from its line's bytes to the decoded record handed on: what each streamed piece
// of text costs the client.
void BM_CostPerChunk(benchmark::State& state) {
    const QByteArray line = "data: {\"content\":\"" + QByteArray(state.range(0), 'w') + "\"}\n\n";
    StreamLineReader reader;
    qint64 characters = 0;
    for (auto _ : state) {
        reader.feedUtf8(line, [&](QByteArrayView payload) {
            characters += BackendStreamResponse::fromStreamLineUtf8(payload).content->size();
        });
    }
    benchmark::DoNotOptimize(characters);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CostPerChunk)->Arg(16)->Arg(256)->Arg(4096);

} // namespace
