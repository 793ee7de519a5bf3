#pragma once

// Our own monochrome symbol images, one SVG per symbol name in resources/symbols/ (compiled in
// under :/quorvane/symbols/<name>.svg, drawn on a 24 × 24 grid with 1.5-unit strokes), rendered
// through QtSvg and tinted with any colour. Names are the symbol names the views ask for
// ("xmark", "chevron.down", "brain.head.profile", ...).
//
// Main thread (the cache is not locked). A name without an image paints nothing and gives a
// null image; `contains` tells beforehand. Rendered images are cached per name, pixel size and
// colour. In the files black is ink and white cuts a hole (a badge on a filled circle).
// Owned by `LookAndFeel`; views hold a reference.

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;
class QSvgRenderer;

namespace quorvane {

class SymbolImages {
public:
    static inline const QString resourcePrefix = QStringLiteral(":/quorvane/symbols/");

    explicit SymbolImages(QString prefix = resourcePrefix);
    ~SymbolImages();
    SymbolImages(const SymbolImages&) = delete;
    SymbolImages& operator=(const SymbolImages&) = delete;

    bool contains(const QString& name) const;

    // The side of a symbol's square box that stands beside text of `fontPointSize`, the way
    // symbols are sized by font size: a little larger than the cap height of the text.
    static qreal boxSideForFontSize(qreal fontPointSize) { return fontPointSize * 1.2; }

    // Paints the symbol centred in `box` (aspect kept), in `tint`, sharp at the painter's
    // device scale. Returns false when there is no such symbol.
    bool paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& tint) const;
    // The symbol as an image of `side` × `side` logical points at `devicePixelRatio`.
    QImage image(const QString& name, qreal side, const QColor& tint, qreal devicePixelRatio = 1.0) const;
    // An icon for menus and the tray, in `tint` at a few common sizes.
    QIcon icon(const QString& name, const QColor& tint) const;

private:
    QSvgRenderer* renderer(const QString& name) const;

    QString m_prefix;
    mutable QHash<QString, QSvgRenderer*> m_renderers;
    mutable QHash<QString, QImage> m_images;
};

} // namespace quorvane
