/*
 * Turns a symbol name into a tinted square bitmap and hands it out as an image, a painted mark or
 * an icon of several sizes. The SVG is parsed once into a renderer, drawn on a transparent square,
 * reduced to a coverage mask and then filled with the tint. Painting and icons both go through the
 * same image step, so they share its cache. Both caches are filled from const methods, and a
 * failure travels back as a null image.
 */
#include "SymbolImages.h"

#include "GlassPainter.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace quorvane {

SymbolImages::SymbolImages(QString prefix) : m_prefix(std::move(prefix)) {}

SymbolImages::~SymbolImages() {
    qDeleteAll(m_renderers);
}

// Remembers the outcome of the first lookup, a null pointer included, so a missing or invalid file
// is not tried again. The map keeps ownership of the returned pointer.
QSvgRenderer* SymbolImages::renderer(const QString& name) const {
    auto found = m_renderers.constFind(name);
    if (found != m_renderers.cend()) {
        return found.value();
    }
    QSvgRenderer* renderer = nullptr;
    const QString path = m_prefix + name + QStringLiteral(".svg");
    if (QFile::exists(path)) {
        renderer = new QSvgRenderer(path);
        if (!renderer->isValid()) {
            delete renderer;
            renderer = nullptr;
        }
    }
    m_renderers.insert(name, renderer);
    return renderer;
}

bool SymbolImages::contains(const QString& name) const {
    return renderer(name) != nullptr;
}

QImage SymbolImages::image(const QString& name, qreal side, const QColor& tint,
                           qreal devicePixelRatio) const {
    QSvgRenderer* svg = renderer(name);
    // Written as !(x > 0) so that NaN is refused along with zero and negative values.
    if (!svg || !(side > 0) || !(devicePixelRatio > 0)) {
        return {};
    }
    // Rounded up so the bitmap is not smaller than asked: side 15 at ratio 1.25 is 18.75, which
    // gives 19 pixels.
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * devicePixelRatio)));
    const QString key =
        QStringLiteral("%1|%2|%3").arg(name).arg(pixels).arg(tint.rgba(), 8, 16, QLatin1Char('0'));
    auto cached = m_images.constFind(key);
    if (cached != m_images.cend()) {
        return cached.value();
    }
    QImage rendered(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    {
        QPainter painter(&rendered);
        painter.setRenderHint(QPainter::Antialiasing);
        QSizeF size = svg->defaultSize();
        if (size.isEmpty()) {
            size = QSizeF(24, 24);
        }
        // The smaller ratio keeps the whole drawing inside the square: a 24 × 12 SVG in 48 pixels
        // gets min(2, 4) = 2, is drawn 48 × 24 and starts 12 pixels down.
        const qreal fit = std::min(pixels / size.width(), pixels / size.height());
        const QSizeF drawn = size * fit;
        svg->render(&painter,
                    QRectF(QPointF((pixels - drawn.width()) / 2.0, (pixels - drawn.height()) / 2.0), drawn));
    }
    // Black is ink and white is a hole (QtSvg has no masks): coverage = alpha × darkness.
    for (int y = 0; y < pixels; ++y) {
        auto* line = reinterpret_cast<QRgb*>(rendered.scanLine(y));
        for (int x = 0; x < pixels; ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 0) {
                continue;
            }
            // Premultiplied: the channels are already scaled by alpha, so alpha - grey is the ink.
            const int grey = (qRed(pixel) * 11 + qGreen(pixel) * 16 + qBlue(pixel) * 5) / 32;
            // The grey weights add up to 32, so opaque black gives 255 ink, opaque white 0, and
            // black at alpha 128 gives 128.
            const int ink = std::clamp(alpha - grey, 0, 255);
            line[x] = qRgba(0, 0, 0, ink);
        }
    }
    {
        QPainter painter(&rendered);
        // Keep the coverage, replace the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(rendered.rect(), tint);
    }
    // Taken from the rounded pixel count, so the logical size stays exactly `side`: 19 / 15, not
    // 1.25.
    rendered.setDevicePixelRatio(pixels / side);
    // Bounds the memory by dropping everything at once. Images already handed out stay valid,
    // because QImage shares its pixels by reference count.
    if (m_images.size() > 512) {
        m_images.clear();
    }
    m_images.insert(key, rendered);
    return rendered;
}

bool SymbolImages::paint(QPainter& painter, const QString& name, const QRectF& box,
                         const QColor& tint) const {
    const qreal side = std::min(box.width(), box.height());
    const QImage rendered = image(name, side, tint, glass::deviceScale(painter));
    if (rendered.isNull()) {
        return false;
    }
    const QRectF target(box.center().x() - side / 2.0, box.center().y() - side / 2.0, side, side);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, rendered);
    painter.restore();
    return true;
}

QIcon SymbolImages::icon(const QString& name, const QColor& tint) const {
    QIcon result;
    // An unknown name adds no pixmap at any size, so the icon stays null.
    for (int side : {16, 22, 24, 32, 48}) {
        const QImage rendered = image(name, side, tint, 1.0);
        if (!rendered.isNull()) {
            result.addPixmap(QPixmap::fromImage(rendered));
        }
    }
    return result;
}

} // namespace quorvane
