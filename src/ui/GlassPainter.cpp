/*
 * Builds outlines as painter paths and fills them, either in sharp layers or softly through an
 * off-screen image. Shadows and blurred shapes share one route: the shape is drawn as an alpha
 * mask at device resolution, blurred, used to cut out a plain sheet of the colour, and drawn back
 * in logical coordinates. Nothing is kept between calls, and the caller's painter state is saved
 * and restored around each change.
 */
#include "GlassPainter.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvane::glass {
namespace {

// One pass of a box blur of the given half width over one row or column of alpha values.
void boxBlurLine(uchar* data, int count, int stride, int halfWidth, std::vector<int>& scratch) {
    // Slides a window along the line, adding the value that enters and subtracting the one that
    // leaves, so the cost does not grow with the width. Values beyond the ends count as 0, which
    // lets the shape fade out there. With half width 1, the values 0 0 90 0 0 become 0 30 30 30 0.
    if (halfWidth <= 0 || count <= 1) {
        return;
    }
    // The line is overwritten in place while values already passed must still be subtracted, so
    // the sums read from this copy.
    scratch.assign(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        scratch[static_cast<std::size_t>(i)] = data[i * stride];
    }
    const int window = 2 * halfWidth + 1;
    int sum = 0;
    for (int i = -halfWidth; i <= halfWidth; ++i) {
        sum += (i >= 0 && i < count) ? scratch[static_cast<std::size_t>(i)] : 0;
    }
    for (int i = 0; i < count; ++i) {
        data[i * stride] = static_cast<uchar>(sum / window);
        const int leaving = i - halfWidth;
        const int entering = i + halfWidth + 1;
        sum -= (leaving >= 0) ? scratch[static_cast<std::size_t>(leaving)] : 0;
        sum += (entering < count) ? scratch[static_cast<std::size_t>(entering)] : 0;
    }
}

// Three box passes approximate a Gaussian of standard deviation sigma (in pixels).
void blurAlpha(QImage& alpha, qreal sigma) {
    // Three boxes of width w have a variance of (w² - 1) / 4, so w = sqrt(4 sigma² + 1), and half
    // of it is the half width. For sigma 4 that is sqrt(65) / 2 = 4.03, rounded to 4, a window of
    // 9 pixels.
    const int halfWidth =
        std::max(0, static_cast<int>(std::lround(std::sqrt(sigma * sigma * 4.0 + 1.0) / 2.0)));
    if (halfWidth == 0) {
        return;
    }
    std::vector<int> scratch;
    const int width = alpha.width();
    const int height = alpha.height();
    // Rows may be padded, so stepping down a column uses the bytes per line and not the width.
    const int stride = static_cast<int>(alpha.bytesPerLine());
    uchar* bits = alpha.bits();
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) {
            boxBlurLine(bits + y * stride, width, 1, halfWidth, scratch);
        }
        for (int x = 0; x < width; ++x) {
            boxBlurLine(bits + x, height, stride, halfWidth, scratch);
        }
    }
}

void paintSoft(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius,
               QPointF offset) {
    if (shape.isEmpty() || color.alpha() == 0) {
        return;
    }
    const qreal scale = deviceScale(painter);
    // The radius counts as two sigma. At scale 2 a radius of 8 gives a sigma of 8 pixels.
    const qreal sigmaPixels = radius * 0.5 * scale;
    // Too little blur to see, so the path is drawn directly without an image. At scale 1 this
    // covers each radius below 0.5.
    if (sigmaPixels < 0.25) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(shape.translated(offset));
        painter.restore();
        return;
    }
    // Room for the blur to run out before the image ends. For radius 8 at scale 1 the three passes
    // reach 3 × 4 = 12 pixels, and the margin is 13.8.
    const qreal margin = radius * 1.6 + 1.0;
    const QRectF area = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    const QSize pixels(std::max(1, static_cast<int>(std::ceil(area.width() * scale))),
                       std::max(1, static_cast<int>(std::ceil(area.height() * scale))));
    QImage alpha(pixels, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        // The mask keeps only alpha, so the brush has to be opaque but its colour does not matter.
        // The painter ends with this block, before the blur writes to the pixels.
        QPainter mask(&alpha);
        mask.setRenderHint(QPainter::Antialiasing);
        mask.scale(scale, scale);
        mask.translate(-area.topLeft());
        mask.setPen(Qt::NoPen);
        mask.setBrush(Qt::black);
        mask.drawPath(shape);
    }
    blurAlpha(alpha, sigmaPixels);
    QImage tinted(pixels, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(color);
    {
        QPainter compose(&tinted);
        // Keeps the colour only in proportion to the mask's alpha, so a translucent colour stays
        // translucent and is faded further.
        compose.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        compose.drawImage(0, 0, alpha);
    }
    tinted.setDevicePixelRatio(scale);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area.translated(offset), tinted);
    painter.restore();
}

} // namespace

qreal deviceScale(const QPainter& painter) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform transform = painter.combinedTransform();
    // The determinant is the factor for areas, so its root is a mean factor for lengths: scaling
    // by 2 across and 8 down gives 4. The absolute value covers mirrored painters, a collapsed
    // transform counts as 1, and the lower bound keeps the result fit to divide by.
    const qreal transformScale = std::sqrt(std::abs(transform.determinant()));
    return std::max<qreal>(0.05, ratio * (transformScale > 0 ? transformScale : 1.0));
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const qreal radius = std::min(rect.width(), rect.height()) / 2.0;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
    const qreal half = std::min(rect.width(), rect.height()) / 2.0;
    if (radius >= half) {
        return capsule(rect);
    }
    QPainterPath path;
    if (radius <= 0) {
        path.addRect(rect);
        return path;
    }
    // Each corner starts 1.28 r from the corner and bends with two control points pulled in
    // towards it, which spreads the curvature over a longer stretch than a circular arc does.
    const qreal reach = std::min(radius * 1.28, half);
    const qreal pull = reach * 0.32;
    const qreal l = rect.left();
    const qreal t = rect.top();
    const qreal r = rect.right();
    const qreal b = rect.bottom();
    path.moveTo(l + reach, t);
    path.lineTo(r - reach, t);
    path.cubicTo(r - pull, t, r, t + pull, r, t + reach);
    path.lineTo(r, b - reach);
    path.cubicTo(r, b - pull, r - pull, b, r - reach, b);
    path.lineTo(l + reach, b);
    path.cubicTo(l + pull, b, l, b - pull, l, b - reach);
    path.lineTo(l, t + reach);
    path.cubicTo(l, t + pull, l + pull, t, l + reach, t);
    path.closeSubpath();
    return path;
}

void fillGlass(QPainter& painter, const QPainterPath& shape, const PanelPalette& palette,
               const QColor& tint) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.material);
    painter.drawPath(shape);
    painter.setBrush(tint);
    painter.drawPath(shape);
    // A hairline just inside the edge catches the light like the rim of a glass piece.
    QPen edge(palette.glassEdge);
    edge.setWidthF(2.0 / deviceScale(painter)); // half of it falls outside the clip
    edge.setCosmetic(false);
    painter.setPen(edge);
    painter.setBrush(Qt::NoBrush);
    // Intersecting keeps a clip the caller has already set; replacing it would let the edge show
    // outside that clip.
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.drawPath(shape);
    painter.restore();
}

void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius,
                 QPointF offset) {
    paintSoft(painter, shape, color, radius, offset);
}

void paintBlurred(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius) {
    paintSoft(painter, shape, color, radius, {});
}

} // namespace quorvane::glass
