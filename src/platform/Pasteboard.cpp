#include "platform/Pasteboard.h"

#include "core/Localization.h"

namespace quorvane {

QString PasteboardError::localizedDescription() const {
    switch (m_kind) {
    case Kind::timedOut:
        return L(QStringLiteral("mac.error.clipboard.owner_not_answering"));
    case Kind::limitExceeded:
        return L(QStringLiteral("mac.error.clipboard.too_large"));
    case Kind::unavailable:
        break;
    }
    return L(QStringLiteral("mac.error.clipboard.unavailable"));
}

} // namespace quorvane
