// The release feed's entry, as the network delivers it: decoding either fails with a
// ReleaseFeedError or gives a version that reads back as itself and a page the browser may be
// shown and the updater opens.
#include "launch/ReleaseFeed.h"
#include "platform/UrlOpener.h"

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
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const ReleaseFeedEntry entry = ReleaseFeedEntry::decode(body);
        const auto again = SoftwareVersion::parse(entry.version.text());
        check(again && *again == entry.version && again->text() == entry.version.text());
        check(entry.releasePage.isValid() && entry.releasePage.scheme() == QLatin1String("https") &&
              !entry.releasePage.host().isEmpty());
        const QString page = entry.releasePage.toString(QUrl::FullyEncoded);
        check(ReleaseFeedEntry::isSecurePage(page));
        check(UrlOpener::isBrowserSafe(page));
    } catch (const ReleaseFeedError&) {
    }
    return 0;
}
