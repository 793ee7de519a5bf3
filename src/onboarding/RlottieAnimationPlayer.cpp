#include "onboarding/RlottieAnimationPlayer.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <rlottie.h>

namespace quorvane {

namespace {

class RlottieAnimation final : public VectorAnimation {
public:
    explicit RlottieAnimation(std::unique_ptr<rlottie::Animation> animation)
        : m_animation(std::move(animation)) {
        std::size_t width = 0;
        std::size_t height = 0;
        m_animation->size(width, height);
        m_size = QSizeF(static_cast<qreal>(width), static_cast<qreal>(height));
    }

    QSizeF compositionSize() const override { return m_size; }

    double duration() const override {
        const double rate = m_animation->frameRate();
        const std::size_t frames = m_animation->totalFrame();
        return rate > 0 && frames > 1 ? static_cast<double>(frames - 1) / rate : 0.0;
    }

    void setLayerColor(const QString& layerName, const QColor& color) override {
        const std::string keyPath = "**." + layerName.toStdString() + ".**";
        const QColor rgb = color.toRgb();
        m_animation->setValue<rlottie::Property::FillColor>(
            keyPath, rlottie::Color(static_cast<float>(rgb.redF()), static_cast<float>(rgb.greenF()),
                                    static_cast<float>(rgb.blueF())));
        m_animation->setValue<rlottie::Property::FillOpacity>(keyPath,
                                                              static_cast<float>(rgb.alphaF() * 100.0));
        m_valuesChanged = true;
    }

    QImage renderFrame(double progress, QSize pixelSize) override {
        if (pixelSize.isEmpty()) {
            return {};
        }
        const std::size_t frame = m_animation->frameAtPos(std::clamp(progress, 0.0, 1.0));
        const auto width = static_cast<std::size_t>(pixelSize.width());
        const auto height = static_cast<std::size_t>(pixelSize.height());
        if (m_valuesChanged) {
            // rlottie applies changed values only when it updates its model, which it skips for
            // the frame and size it drew last: update it at a neighbouring frame first.
            const std::size_t last = m_animation->totalFrame() > 0 ? m_animation->totalFrame() - 1 : 0;
            m_animation->renderTree(frame > 0 ? frame - 1 : std::min<std::size_t>(1, last), width, height);
            m_valuesChanged = false;
        }
        QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        rlottie::Surface surface(reinterpret_cast<std::uint32_t*>(image.bits()), width, height,
                                 static_cast<std::size_t>(image.bytesPerLine()));
        m_animation->renderSync(frame, surface, true);
        return image;
    }

private:
    std::unique_ptr<rlottie::Animation> m_animation;
    QSizeF m_size;
    bool m_valuesChanged = false;
};

} // namespace

RlottieAnimationPlayer::RlottieAnimationPlayer(QString folder) : m_folder(std::move(folder)) {}

RlottieAnimationPlayer& RlottieAnimationPlayer::shared() {
    static RlottieAnimationPlayer player;
    return player;
}

std::unique_ptr<VectorAnimation> RlottieAnimationPlayer::load(const QString& name) {
    const QString path = m_folder + QLatin1Char('/') + name + QStringLiteral(".json");
    auto source = m_sources.find(name);
    if (source == m_sources.end()) {
        QFile file(path);
        source = m_sources.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    if (source->isEmpty()) {
        return nullptr;
    }
    // The path is the cache key: rlottie decodes each file once.
    auto animation =
        rlottie::Animation::loadFromData(source->toStdString(), path.toStdString(), std::string());
    if (!animation || animation->totalFrame() == 0) {
        return nullptr;
    }
    return std::make_unique<RlottieAnimation>(std::move(animation));
}

} // namespace quorvane
