/*
 * Holds the clipboard rules that need no window system: spotting contents marked secret, choosing
 * which types a saved copy leaves out, and wording the errors. The first two depend on their
 * arguments alone.
 */
#include "platform/Pasteboard.h"

#include "core/Localization.h"

#include <QStringList>
#include <algorithm>

namespace quorvane {

QString passwordManagerHintType() {
    return QStringLiteral("x-kde-passwordManagerHint");
}

bool carriesSecretHint(const std::vector<PasteboardItem>& items) {
    for (const PasteboardItem& item : items) {
        for (const PasteboardRepresentation& representation : item.representations) {
            // Whitespace around the value is ignored, so "secret" with a trailing newline counts,
            // but case matters. One marked representation in any item is enough.
            if (representation.type == passwordManagerHintType() &&
                representation.data.trimmed() == "secret") {
                return true;
            }
        }
    }
    return false;
}

bool isUnsavedSelectionType(const QString& type, const std::vector<QString>& allTypes) {
    static const QStringList protocol = {
        QStringLiteral("TARGETS"),
        QStringLiteral("MULTIPLE"),
        QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"),
        QStringLiteral("DELETE"),
        QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"),
        QStringLiteral("PIXMAP"),
        QStringLiteral("BITMAP"),
        QStringLiteral("DRAWABLE"),
        QStringLiteral("COLORMAP"),
        QStringLiteral("GTK_TEXT_BUFFER_CONTENTS"),
        QStringLiteral("application/x-gtk-text-buffer-rich-text"),
    };
    if (type.isEmpty() || protocol.contains(type)) {
        return true;
    }
    // With image/png and image/bmp on offer, the bmp is left out and the png stays; with image/bmp
    // alone it is kept, as no PNG stands in for it.
    const bool hasPng =
        std::find(allTypes.begin(), allTypes.end(), QStringLiteral("image/png")) != allTypes.end();
    return hasPng && type != QStringLiteral("image/png") &&
           (type.startsWith(QStringLiteral("image/")) || type == QStringLiteral("application/x-qt-image"));
}

QString PasteboardError::localizedDescription() const {
    switch (m_kind) {
    case Kind::timedOut:
        return L(QStringLiteral("mac.error.clipboard.owner_not_answering"));
    case Kind::limitExceeded:
        return L(QStringLiteral("mac.error.clipboard.too_large"));
    // Leaves the switch to share the final return, so a value outside the enumerators also gets a
    // text.
    case Kind::unavailable:
        break;
    }
    return L(QStringLiteral("mac.error.clipboard.unavailable"));
}

} // namespace quorvane
