/*
 * Passes a URL to the desktop's own handler once a check given at construction accepts its fully
 * encoded text. Both accessors use the same class with different checks, each holding one instance
 * for the process.
 */
#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace quorvane {
namespace {

class DesktopUrlOpener final : public UrlOpener {
public:
    explicit DesktopUrlOpener(bool (*isSafe)(const QString&)) : m_isSafe(isSafe) {}
    bool open(const QUrl& url) override {
        if (!m_isSafe(url.toString(QUrl::FullyEncoded))) {
            return false;
        }
        return QDesktopServices::openUrl(url);
    }

private:
    bool (*m_isSafe)(const QString&);
};

} // namespace

UrlOpener& desktopUrlOpener() {
    static DesktopUrlOpener opener(&UrlOpener::isBrowserSafe);
    return opener;
}

UrlOpener& desktopLinkOpener() {
    static DesktopUrlOpener opener(&UrlOpener::isLinkSafe);
    return opener;
}

} // namespace quorvane
