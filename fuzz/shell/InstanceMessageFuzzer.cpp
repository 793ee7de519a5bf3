// Feeds a second start's message to the instance channel's reader twice, whole and in pieces
// whose sizes come from the input, and checks that both runs decide the same, that a decision
// never reads past the cap, and that only a sign-in callback is handed on. The cap is small so
// its paths are reached.
#include "shell/AppLaunchFlags.h"
#include "shell/SingleInstanceChannel.h"

#include <cstdint>
#include <cstdlib>

namespace {

using quorvane::InstanceMessageReader;
constexpr qsizetype cap = 96;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Run {
    InstanceMessageReader::Outcome outcome = InstanceMessageReader::Outcome::waiting;
    QString url;
    qsizetype taken = 0;
};

// As the listener does: never more than room() at a time.
Run read(QByteArrayView bytes, qsizetype piece) {
    InstanceMessageReader reader(cap);
    Run run;
    qsizetype at = 0;
    while (at < bytes.size() && run.outcome == InstanceMessageReader::Outcome::waiting) {
        const qsizetype size = std::min({piece, reader.room(), bytes.size() - at});
        check(size > 0);
        run.outcome = reader.feed(bytes.sliced(at, size));
        at += size;
    }
    run.url = reader.url();
    run.taken = at;
    check(reader.room() == (run.outcome == InstanceMessageReader::Outcome::waiting ? cap + 1 - at : 0));
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const qsizetype piece = 1 + data[0] % 23;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const Run whole = read(bytes, bytes.size() + 1);
    const Run pieces = read(bytes, piece);
    check(whole.outcome == pieces.outcome && whole.url == pieces.url);
    check(whole.taken <= cap + 1);
    using Outcome = InstanceMessageReader::Outcome;
    const qsizetype end = bytes.indexOf('\n');
    if (whole.outcome == Outcome::waiting) {
        check(end < 0 && bytes.size() < cap);
    }
    if (whole.outcome == Outcome::reopen || whole.outcome == Outcome::open ||
        whole.outcome == Outcome::malformed || whole.outcome == Outcome::notACallback) {
        check(end >= 0 && end + 1 <= cap);
    }
    if (whole.outcome == Outcome::open) {
        check(bytes.first(end).startsWith("open "));
        check(whole.url == QString::fromUtf8(bytes.sliced(5, end - 5)));
        check(quorvane::classifyIncomingURL(whole.url) == quorvane::IncomingURLKind::authCallback);
    } else {
        check(whole.url.isEmpty());
    }
    if (whole.outcome == Outcome::reopen) {
        check(bytes.first(end) == "reopen");
    }
    return 0;
}
