#include "platform/Pasteboard.h"

#include "core/Localization.h"

namespace quorvane {

QString passwordManagerHintType() {
    return QStringLiteral("x-kde-passwordManagerHint");
}

bool carriesSecretHint(const std::vector<PasteboardItem>& items) {
    for (const PasteboardItem& item : items) {
        for (const PasteboardRepresentation& representation : item.representations) {
            if (representation.type == passwordManagerHintType() &&
                representation.data.trimmed() == "secret") {
                return true;
            }
        }
    }
    return false;
}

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
