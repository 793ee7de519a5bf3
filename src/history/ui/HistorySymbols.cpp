#include "history/ui/HistorySymbols.h"

#include "ui/SymbolImages.h"

#include <QApplication>
#include <QHash>
#include <QPalette>

namespace quorvane::historyPresentation {

namespace {

// Asking the style for stock icons decodes its images anew on every call; a page of rows asks
// for several per row. Ours are rendered once per name, size and colour.
const SymbolImages& images() {
    static const SymbolImages symbols;
    return symbols;
}

QColor ink() {
    return QApplication::palette().color(QPalette::WindowText);
}

QString keyFor(const QString& name, int side, const QColor& tint) {
    return QStringLiteral("%1|%2|%3").arg(name).arg(side).arg(tint.rgba(), 8, 16, QLatin1Char('0'));
}

} // namespace

QIcon symbol(const QString& name) {
    static QHash<QString, QIcon> icons;
    const QColor tint = ink();
    const QString key = keyFor(name, 0, tint);
    auto found = icons.constFind(key);
    if (found != icons.cend()) {
        return found.value();
    }
    const QIcon icon = images().contains(name) ? images().icon(name, tint) : QIcon();
    icons.insert(key, icon);
    return icon;
}

QPixmap symbolPixmap(const QString& name, int side) {
    static QHash<QString, QPixmap> pixmaps;
    const QColor tint = ink();
    const qreal scale = qApp->devicePixelRatio();
    const QString key = keyFor(name, side, tint) + u'@' + QString::number(scale);
    auto found = pixmaps.constFind(key);
    if (found != pixmaps.cend()) {
        return found.value();
    }
    const QImage image = images().image(name, side, tint, scale);
    const QPixmap pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    pixmaps.insert(key, pixmap);
    return pixmap;
}

} // namespace quorvane::historyPresentation
