#include "onboarding/RlottieAnimationPlayer.h"

#include <QFile>
#include <QPainter>
#include <algorithm>
#include <dlfcn.h>
#include <map>
#include <rlottie_capi.h>

namespace quorvane {

namespace {

// rlottie's C interface, resolved from the library once it is loaded. Never unloaded: the
// library's model cache and render threads live until exit.
struct RlottieLibrary {
    decltype(&lottie_animation_from_data) fromData = nullptr;
    decltype(&lottie_animation_destroy) destroy = nullptr;
    decltype(&lottie_animation_get_size) size = nullptr;
    decltype(&lottie_animation_get_totalframe) totalFrame = nullptr;
    decltype(&lottie_animation_get_framerate) frameRate = nullptr;
    decltype(&lottie_animation_get_frame_at_pos) frameAtPos = nullptr;
    decltype(&lottie_animation_render_tree) renderTree = nullptr;
    decltype(&lottie_animation_render) render = nullptr;
    decltype(&lottie_animation_property_override) propertyOverride = nullptr;

    // The library under the first of `names` that loads and has every function, or null.
    static const RlottieLibrary* open(const QStringList& names) {
        // One entry per list of names: a player told to look elsewhere (tests) gets its own answer.
        static std::map<QStringList, std::unique_ptr<RlottieLibrary>> opened;
        auto found = opened.find(names);
        if (found == opened.end()) {
            found = opened.emplace(names, load(names)).first;
        }
        return found->second.get();
    }

private:
    static std::unique_ptr<RlottieLibrary> load(const QStringList& names) {
        for (const QString& name : names) {
            void* handle = ::dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                continue;
            }
            auto library = std::make_unique<RlottieLibrary>();
            bool complete = true;
            auto resolve = [&](auto& function, const char* symbol) {
                function =
                    reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, symbol));
                complete = complete && function;
            };
            resolve(library->fromData, "lottie_animation_from_data");
            resolve(library->destroy, "lottie_animation_destroy");
            resolve(library->size, "lottie_animation_get_size");
            resolve(library->totalFrame, "lottie_animation_get_totalframe");
            resolve(library->frameRate, "lottie_animation_get_framerate");
            resolve(library->frameAtPos, "lottie_animation_get_frame_at_pos");
            resolve(library->renderTree, "lottie_animation_render_tree");
            resolve(library->render, "lottie_animation_render");
            resolve(library->propertyOverride, "lottie_animation_property_override");
            if (complete) {
                return library;
            }
            ::dlclose(handle);
        }
        return nullptr;
    }
};

class RlottieAnimation final : public VectorAnimation {
public:
    RlottieAnimation(const RlottieLibrary& library, Lottie_Animation* animation)
        : m_library(library), m_animation(animation) {
        std::size_t width = 0;
        std::size_t height = 0;
        m_library.size(m_animation, &width, &height);
        m_size = QSizeF(static_cast<qreal>(width), static_cast<qreal>(height));
    }
    ~RlottieAnimation() override { m_library.destroy(m_animation); }

    QSizeF compositionSize() const override { return m_size; }

    double duration() const override {
        const double rate = m_library.frameRate(m_animation);
        const std::size_t frames = m_library.totalFrame(m_animation);
        return rate > 0 && frames > 1 ? static_cast<double>(frames - 1) / rate : 0.0;
    }

    void setLayerColor(const QString& layerName, const QColor& color) override {
        const QByteArray keyPath = "**." + layerName.toUtf8() + ".**";
        const QColor rgb = color.toRgb();
        // Variadic: the values travel as doubles.
        m_library.propertyOverride(m_animation, LOTTIE_ANIMATION_PROPERTY_FILLCOLOR, keyPath.constData(),
                                   rgb.redF(), rgb.greenF(), rgb.blueF());
        m_library.propertyOverride(m_animation, LOTTIE_ANIMATION_PROPERTY_FILLOPACITY, keyPath.constData(),
                                   rgb.alphaF() * 100.0);
        m_valuesChanged = true;
    }

    QImage renderFrame(double progress, QSize pixelSize) override {
        if (pixelSize.isEmpty()) {
            return {};
        }
        const std::size_t frame =
            m_library.frameAtPos(m_animation, static_cast<float>(std::clamp(progress, 0.0, 1.0)));
        const auto width = static_cast<std::size_t>(pixelSize.width());
        const auto height = static_cast<std::size_t>(pixelSize.height());
        if (m_valuesChanged) {
            // rlottie applies changed values only when it updates its model, which it skips for
            // the frame and size it drew last: update it at a neighbouring frame first.
            const std::size_t total = m_library.totalFrame(m_animation);
            const std::size_t last = total > 0 ? total - 1 : 0;
            m_library.renderTree(m_animation, frame > 0 ? frame - 1 : std::min<std::size_t>(1, last), width,
                                 height);
            m_valuesChanged = false;
        }
        QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Drawn with the aspect ratio kept, centred.
        m_library.render(m_animation, frame, reinterpret_cast<std::uint32_t*>(image.bits()), width, height,
                         static_cast<std::size_t>(image.bytesPerLine()));
        return image;
    }

private:
    const RlottieLibrary& m_library;
    Lottie_Animation* m_animation;
    QSizeF m_size;
    bool m_valuesChanged = false;
};

// The last frame as a picture: no motion, no recolouring.
class StillAnimation final : public VectorAnimation {
public:
    explicit StillAnimation(QImage picture) : m_picture(std::move(picture)) {}

    QSizeF compositionSize() const override { return m_picture.size(); }
    double duration() const override { return 0.0; }
    void setLayerColor(const QString&, const QColor&) override {}

    QImage renderFrame(double, QSize pixelSize) override {
        if (pixelSize.isEmpty()) {
            return {};
        }
        QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QSize fitted = m_picture.size().scaled(pixelSize, Qt::KeepAspectRatio);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint((pixelSize.width() - fitted.width()) / 2,
                                       (pixelSize.height() - fitted.height()) / 2),
                                fitted),
                          m_picture);
        return image;
    }

private:
    QImage m_picture;
};

} // namespace

QStringList RlottieAnimationPlayer::defaultLibraryNames() {
    // Debian names the library after its own version suffix; others use the plain major.
    return {QStringLiteral("librlottie.so.0-1"), QStringLiteral("librlottie.so.0"),
            QStringLiteral("librlottie.so")};
}

RlottieAnimationPlayer::RlottieAnimationPlayer(QString folder, QStringList libraryNames)
    : m_folder(std::move(folder)), m_libraryNames(std::move(libraryNames)) {}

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
    const RlottieLibrary* library = RlottieLibrary::open(m_libraryNames);
    if (!library) {
        QImage still(m_folder + QLatin1Char('/') + name + QStringLiteral("-still.png"));
        if (still.isNull()) {
            return nullptr;
        }
        return std::make_unique<StillAnimation>(
            std::move(still).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    // The path is the cache key: rlottie decodes each file once.
    const QByteArray key = path.toUtf8();
    Lottie_Animation* animation = library->fromData(source->constData(), key.constData(), "");
    if (!animation) {
        return nullptr;
    }
    if (library->totalFrame(animation) == 0) {
        library->destroy(animation);
        return nullptr;
    }
    return std::make_unique<RlottieAnimation>(*library, animation);
}

} // namespace quorvane
