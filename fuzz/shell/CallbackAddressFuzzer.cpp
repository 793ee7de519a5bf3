// The instance channel's classifier and the session's callback parser read the same text: the
// channel must pass on every URL the parser would take, and what it passes on must be a URL the
// parser takes once it carries a code and a state. Any disagreement (letter case, a port, a
// decoded path, a stray character) aborts.
#include "session/WebAuthCallback.h"
#include "shell/AppLaunchFlags.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvane;
    const QString text =
        QString::fromUtf8(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const bool callback = classifyIncomingURL(text) == IncomingURLKind::authCallback;
    const auto parsed = parseWebAuthCallbackURL(text);
    if (parsed) {
        check(callback);
    }
    // The same address with its query and fragment replaced by a code and a state.
    qsizetype addressEnd = 0;
    while (addressEnd < text.size() && text.at(addressEnd) != QLatin1Char('?') &&
           text.at(addressEnd) != QLatin1Char('#')) {
        ++addressEnd;
    }
    const QString completed = text.left(addressEnd) + QStringLiteral("?code=c&state=s");
    const bool completedIsCallback = classifyIncomingURL(completed) == IncomingURLKind::authCallback;
    check(completedIsCallback == parseWebAuthCallbackURL(completed).has_value());
    return 0;
}
