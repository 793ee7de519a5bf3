#include "history/ui/HistorySymbols.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <utility>

namespace quorvane::historyPresentation {

QIcon symbol(const QString& name) {
    const QString path = QStringLiteral(":/quorvane/symbols/") + name + QStringLiteral(".svg");
    if (QFile::exists(path)) {
        return QIcon(path);
    }
    static const std::pair<const char*, QStyle::StandardPixmap> stock[] = {
        {"trash", QStyle::SP_TrashIcon},
        {"doc.on.doc", QStyle::SP_FileIcon},
        {"checkmark", QStyle::SP_DialogApplyButton},
        {"arrow.clockwise", QStyle::SP_BrowserReload},
        {"clock.arrow.circlepath", QStyle::SP_BrowserReload},
        {"chevron.right", QStyle::SP_ArrowRight},
        {"arrow.right", QStyle::SP_ArrowRight},
        {"exclamationmark.triangle.fill", QStyle::SP_MessageBoxWarning},
        {"translate", QStyle::SP_FileDialogInfoView},
        {"slider.vertical.3", QStyle::SP_FileDialogDetailedView},
    };
    for (const auto& [stockName, pixmap] : stock) {
        if (name == QLatin1String(stockName)) {
            return QApplication::style()->standardIcon(pixmap);
        }
    }
    return {};
}

} // namespace quorvane::historyPresentation
