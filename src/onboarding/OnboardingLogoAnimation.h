#pragma once

// The animated product logo of the welcome and sign-in stages: the composition "quorv" played
// once from its first frame to its last on the shared frame ticker, starting when the logo is
// first shown; with reduce motion on it shows the last frame at once and never moves. Its three
// layers take the logo's colours for the current appearance (`onboardingLogoLayerColors`) and
// change with it without restarting. A new logo plays again from the start.
//
// Sizes, for a logo `width`: the widget (the box the logo occupies in a layout) is `width` by
// `width` / 2.5; the animation's square frame of 1.2 × `width` is centred on it. The drawing of
// the composition lies inside the box, so the widget's bounds cut nothing of it.
//
// Main thread. The LookAndFeel and the player must outlive the widget. When the composition
// cannot be loaded the logo draws nothing and keeps its box; nothing is reported. The whole logo
// is one accessible element named "Quorvane".

#include "platform/VectorAnimationPlayer.h"
#include "ui/PaintedWidget.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

// The recoloured layers, in the order they are applied, with their colours for `scheme`:
// "quorvLogoSystemGray" (system grey at opacity 0.35), "quorvLogoSystemBlue" (system blue),
// "quorvLogoThumb" (white; white at opacity 0.2471 in the dark appearance).
std::vector<std::pair<QString, QColor>> onboardingLogoLayerColors(ColorScheme scheme);

class OnboardingLogoAnimation final : public PaintedWidget {
    Q_OBJECT
public:
    static inline const QString animationName = QStringLiteral("quorv");

    // `player`: where "quorv" comes from (the onboarding's compiled-in player in the program); it
    // outlives the logo.
    OnboardingLogoAnimation(LookAndFeel& look, VectorAnimationPlayer& player, double width,
                            QWidget* parent = nullptr);
    ~OnboardingLogoAnimation() override;

    double logoWidth() const { return m_width; }
    // Changes the logo's width (the welcome stage follows its own size); playback goes on.
    void setLogoWidth(double width);
    // The animation's square frame in widget coordinates.
    QRectF frameRect() const;

    bool hasAnimation() const { return m_animation != nullptr; }
    // 0 before and at the first frame, 1 at the last frame.
    double progress() const { return m_progress; }
    // The frame shown now, drawn at the frame's size × `devicePixelRatio` (null without an
    // animation).
    QImage currentFrame(qreal devicePixelRatio = 1.0) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool isAnimating(double now) const override;
    void advanceFrame(double now) override;
    void appearanceDidChange() override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColors();
    void updateSize();

    double m_width;
    std::unique_ptr<VectorAnimation> m_animation;
    std::optional<double> m_startTime; // set when first shown, unless reduce motion was on
    double m_progress = 0.0;
    ColorScheme m_colorScheme = ColorScheme::Light;
    // The last frame drawn, kept while progress, size and colours stay.
    mutable QImage m_cachedFrame;
    mutable double m_cachedProgress = -1.0;
};

} // namespace quorvane
