/*
 * Paints the logo by rendering each SVG layer into an off-screen image, recolouring it and drawing
 * it over the ones before. The paint handler takes one box from logoRect for every layer, so they
 * line up without offsets of their own. The scheme is read again at each paint, so a new
 * appearance needs only a repaint.
 */
#include "settings/QuorvaneLogoView.h"

#include "settings/SettingsLook.h"

#include <QPainter>
#include <QSvgRenderer>

namespace quorvane {

const std::array<QuorvaneLogoLayer, 3>& allQuorvaneLogoLayers() {
    static const std::array<QuorvaneLogoLayer, 3> layers{
        QuorvaneLogoLayer::systemGray, QuorvaneLogoLayer::systemBlue, QuorvaneLogoLayer::thumb};
    return layers;
}

QString rawValue(QuorvaneLogoLayer layer) {
    switch (layer) {
    case QuorvaneLogoLayer::systemGray:
        return QStringLiteral("system-gray");
    case QuorvaneLogoLayer::systemBlue:
        return QStringLiteral("system-blue");
    case QuorvaneLogoLayer::thumb:
        return QStringLiteral("thumb");
    }
    return {};
}

std::optional<QuorvaneLogoLayer> quorvaneLogoLayerFromRawValue(const QString& raw) {
    for (const auto layer : allQuorvaneLogoLayers()) {
        if (rawValue(layer) == raw) {
            return layer;
        }
    }
    return std::nullopt;
}

QString assetName(QuorvaneLogoLayer layer) {
    switch (layer) {
    case QuorvaneLogoLayer::systemGray:
        return QStringLiteral("quorvLogoSystemGray");
    case QuorvaneLogoLayer::systemBlue:
        return QStringLiteral("quorvLogoSystemBlue");
    case QuorvaneLogoLayer::thumb:
        return QStringLiteral("quorvLogoThumb");
    }
    return {};
}

QColor tint(QuorvaneLogoLayer layer, ColorScheme scheme) {
    const PanelPalette& palette = PanelPalette::forScheme(scheme);
    switch (layer) {
    case QuorvaneLogoLayer::systemGray: {
        QColor gray(142, 142, 147);
        gray.setAlphaF(0.35);
        return gray;
    }
    case QuorvaneLogoLayer::systemBlue:
        return palette.systemBlue;
    case QuorvaneLogoLayer::thumb:
        return scheme == ColorScheme::Dark ? QColor::fromRgbF(1, 1, 1, 0.2471) : QColor::fromRgbF(1, 1, 1, 1);
    }
    return {};
}

QuorvaneLogoView::QuorvaneLogoView(int width, int height, QWidget* parent) : QWidget(parent) {
    setFixedSize(width, height);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Tries the full width first and falls back to the full height when that is too tall. In a 100 by
// 20 widget the width asks for a height of about 38.5, so the height becomes 20, the width about
// 52, and about 24 stay free at each side.
QRectF QuorvaneLogoView::logoRect() const {
    double w = width();
    double h = w / aspectRatio;
    if (h > height()) {
        h = height();
        w = h * aspectRatio;
    }
    return {(width() - w) / 2.0, (height() - h) / 2.0, w, h};
}

void QuorvaneLogoView::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = SettingsLook::of(this).scheme;
    const QRectF box = logoRect();
    const qreal ratio = devicePixelRatioF();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto layer : allQuorvaneLogoLayers()) {
        const QString path =
            QStringLiteral(":/quorvane/settings/images/") + assetName(layer) + QStringLiteral(".svg");
        QSvgRenderer renderer(path);
        // A layer that fails to load is left out; the others are still drawn.
        if (!renderer.isValid()) {
            continue;
        }
        // Sized in device pixels to stay sharp on dense screens, and at least 1 by 1 because a
        // painter cannot open on an empty image.
        QImage image(qMax(1, qRound(box.width() * ratio)), qMax(1, qRound(box.height() * ratio)),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter layerPainter(&image);
            layerPainter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&layerPainter, QRectF(0, 0, image.width(), image.height()));
            // Only the artwork's alpha counts: the colour is the layer's tint.
            layerPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            // The tint's alpha is multiplied by the artwork's, so a fully covered pixel of the
            // grey layer ends at 0.35.
            layerPainter.fillRect(image.rect(), tint(layer, scheme));
        }
        // Set only after the layer painter has ended, since that painter measures in device
        // pixels.
        image.setDevicePixelRatio(ratio);
        painter.drawImage(box.topLeft(), image);
    }
}

} // namespace quorvane
