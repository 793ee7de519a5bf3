// Feeds a body to the streamed-line reader twice, whole and in pieces whose sizes come from the
// input, and checks that both give the same payloads and the same end; every payload goes
// through the chunk decoder, which may only fail with NetworkError.
#include "backend/BackendStreamResponse.h"
#include "backend/StreamLineReader.h"
#include "shared/NetworkError.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Run {
    std::vector<QString> payloads;
    quorvane::StreamLineReader::Result result = quorvane::StreamLineReader::Result::needMore;
    bool pending = false;
};

Run read(const QByteArray& body, const std::vector<qsizetype>& cuts) {
    quorvane::StreamLineReader reader(256);
    Run run;
    const auto collect = [&](const QString& payload) {
        run.payloads.push_back(payload);
        try {
            quorvane::BackendStreamResponse::fromStreamLine(payload);
        } catch (const quorvane::NetworkError&) {
        }
    };
    qsizetype at = 0;
    std::size_t cut = 0;
    while (at < body.size()) {
        const qsizetype size =
            cuts.empty() ? body.size() - at : std::min(cuts[cut++ % cuts.size()], body.size() - at);
        run.result = reader.feed(QByteArrayView(body).sliced(at, size), collect);
        at += size;
        if (run.result != quorvane::StreamLineReader::Result::needMore) {
            break;
        }
    }
    run.pending = reader.hasPendingBytes();
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first bytes choose the piece sizes (1 to 16).
    const std::size_t cutCount = data[0] % 8;
    if (size < 1 + cutCount) {
        return 0;
    }
    std::vector<qsizetype> cuts;
    for (std::size_t i = 0; i < cutCount; ++i) {
        cuts.push_back(1 + data[1 + i] % 16);
    }
    const QByteArray body(reinterpret_cast<const char*>(data) + 1 + cutCount,
                          static_cast<qsizetype>(size - 1 - cutCount));
    const Run whole = read(body, {});
    const Run pieces = read(body, cuts.empty() ? std::vector<qsizetype>{1} : cuts);
    if (whole.result != pieces.result) {
        __builtin_trap();
    }
    // A line over the cap may be noticed earlier when it arrives in pieces; otherwise both runs
    // see exactly the same lines.
    if (whole.result != quorvane::StreamLineReader::Result::lineTooLong &&
        (whole.payloads != pieces.payloads || whole.pending != pieces.pending)) {
        __builtin_trap();
    }
    return 0;
}
