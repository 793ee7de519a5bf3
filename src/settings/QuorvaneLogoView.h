#pragma once

// The product logo, drawn from three stacked monochrome layers tinted in code, so it follows
// the light and dark appearance without separate artwork: a grey track at the back, the blue
// body, and the thumb on top (opaque white in light windows, translucent white in dark ones).
// The layers share one canvas of aspect ratio 3116:1199; the logo is fitted into the widget's
// fixed size, keeping that ratio, centred. Main thread only.

#include "platform/Appearance.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

namespace quorvane {

enum class QuorvaneLogoLayer { systemGray, systemBlue, thumb };

// Back to front.
const std::array<QuorvaneLogoLayer, 3>& allQuorvaneLogoLayers();
QString rawValue(QuorvaneLogoLayer layer);
std::optional<QuorvaneLogoLayer> quorvaneLogoLayerFromRawValue(const QString& raw);
// The layer's image resource ("quorvLogoSystemGray", ...).
QString assetName(QuorvaneLogoLayer layer);
QColor tint(QuorvaneLogoLayer layer, ColorScheme scheme);

class QuorvaneLogoView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double aspectRatio = 3116.0 / 1199.0;

    QuorvaneLogoView(int width, int height, QWidget* parent = nullptr);

    // Where the logo is drawn inside the widget.
    QRectF logoRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvane
