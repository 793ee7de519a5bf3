#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace quorvane {
namespace {

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        if (!isBrowserSafe(url.toString(QUrl::FullyEncoded))) {
            return false;
        }
        return QDesktopServices::openUrl(url);
    }
};

} // namespace

UrlOpener& desktopUrlOpener() {
    static DesktopUrlOpener opener;
    return opener;
}

} // namespace quorvane
