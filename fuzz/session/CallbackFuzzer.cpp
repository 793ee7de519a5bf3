// A callback is accepted only in its exact form with non-empty code and state, the coordinator
// never consumes a state it was not holding, and a receipt either fails to decode or round-trips.
#include "session/AccountDeletionReceipt.h"
#include "session/WebAuthCallback.h"
#include "session/WebAuthCoordinator.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

namespace {

// Lets the coordinator be built without a browser ever being opened during fuzzing.
class RefusingOpener final : public quorvane::UrlOpener {
public:
    bool open(const QUrl&) override { return false; }
};

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvane;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Invalid UTF-8 becomes replacement characters here, so the URL checks see this text while the
    // receipt decoder below gets the raw bytes.
    const QString text = QString::fromUtf8(bytes);

    const auto parsed = parseWebAuthCallbackURL(text);
    if (parsed) {
        check(text.startsWith(QStringLiteral("quorvane://auth/apple/callback?")));
        check(!parsed->code.isEmpty() && !parsed->state.isEmpty());
        // Parsing the same text again must give the same code and state.
        const auto again = parseWebAuthCallbackURL(text);
        check(again && again->code == parsed->code && again->state == parsed->state);
    }

    RefusingOpener opener;
    WebAuthCoordinator coordinator(QStringLiteral("quorvane"), &opener);
    // Set directly instead of starting a sign-in, so an input can match a known state. The
    // coordinator is new for each input, so a consumed state does not affect the next one.
    coordinator.pendingState = QStringLiteral("fuzz-state");
    const auto result = coordinator.validateCallback(text);
    using Kind = WebAuthCallbackResult::Kind;
    // The coordinator must say invalid exactly when the parser refuses. A well-formed URL with a
    // different state therefore needs a result that is neither invalid nor valid, and the held
    // state must survive it.
    check((result.kind == Kind::invalid) == !parsed);
    if (result.kind == Kind::valid) {
        // Acceptance uses the state up, so the same callback cannot be accepted twice.
        check(result.state == QStringLiteral("fuzz-state") && !coordinator.pendingState);
    } else {
        check(coordinator.pendingState == QStringLiteral("fuzz-state"));
    }

    try {
        const AccountDeletionReceipt receipt = AccountDeletionReceipt::decode(bytes);
        const AccountDeletionReceipt back = AccountDeletionReceipt::decode(receipt.encode());
        // Compared field by field, so the input bytes need not equal what encode() writes.
        check(back.requestId == receipt.requestId && back.receiptSecret == receipt.receiptSecret &&
              back.userId == receipt.userId && back.accepted == receipt.accepted &&
              back.localCleanupComplete == receipt.localCleanupComplete);
    } catch (const quorvane::Error&) {
    }
    return 0;
}
