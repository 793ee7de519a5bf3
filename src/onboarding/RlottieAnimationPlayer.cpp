#include "onboarding/RlottieAnimationPlayer.h"

#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <algorithm>
#include <dlfcn.h>
#include <map>
#include <optional>
#include <rlottie_capi.h>

namespace quorvane {

namespace {

// rlottie's C interface, resolved from the library once it is loaded. Never unloaded: the
// library's model cache lives until exit. Its own rasterizer (`lottie_animation_render`) is
// not among them: see renderFrame.
struct RlottieLibrary {
    decltype(&lottie_animation_from_data) fromData = nullptr;
    decltype(&lottie_animation_destroy) destroy = nullptr;
    decltype(&lottie_animation_get_size) size = nullptr;
    decltype(&lottie_animation_get_totalframe) totalFrame = nullptr;
    decltype(&lottie_animation_get_framerate) frameRate = nullptr;
    decltype(&lottie_animation_get_frame_at_pos) frameAtPos = nullptr;
    decltype(&lottie_animation_render_tree) renderTree = nullptr;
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
            resolve(library->propertyOverride, "lottie_animation_property_override");
            if (complete) {
                return library;
            }
            ::dlclose(handle);
        }
        return nullptr;
    }
};

// A path of the render tree: its element codes (move, line, cubic, close) and their points as
// x, y pairs, in the frame's pixels.
QPainterPath treePath(const float* points, std::size_t pointCount, const char* elements,
                      std::size_t elementCount) {
    enum Element : char { moveTo, lineTo, cubicTo, close };
    QPainterPath path;
    std::size_t next = 0;
    const auto point = [&]() -> QPointF {
        if (next + 2 > pointCount) {
            return {};
        }
        const QPointF p(points[next], points[next + 1]);
        next += 2;
        return p;
    };
    for (std::size_t i = 0; i < elementCount; ++i) {
        switch (elements[i]) {
        case moveTo:
            path.moveTo(point());
            break;
        case lineTo:
            path.lineTo(point());
            break;
        case cubicTo: {
            const QPointF c1 = point();
            const QPointF c2 = point();
            path.cubicTo(c1, c2, point());
            break;
        }
        case close:
            path.closeSubpath();
            break;
        default:
            break;
        }
    }
    return path;
}

// Whether the painter draws everything in `layer`: what it leaves out (masks, mattes, images)
// refuses the composition. The tree's structure does not change from frame to frame.
bool paintable(const LOTLayerNode& layer) {
    if (layer.mMaskList.size > 0 || layer.mMatte != MatteNone) {
        return false;
    }
    for (std::size_t i = 0; i < layer.mNodeList.size; ++i) {
        if (layer.mNodeList.ptr[i]->mImageInfo.data) {
            return false;
        }
    }
    for (std::size_t i = 0; i < layer.mLayerList.size; ++i) {
        if (!paintable(*layer.mLayerList.ptr[i])) {
            return false;
        }
    }
    return true;
}

QBrush nodeBrush(const LOTNode& node) {
    if (node.mBrushType != BrushGradient) {
        return QColor(node.mColor.r, node.mColor.g, node.mColor.b, node.mColor.a);
    }
    const auto& g = node.mGradient;
    QGradientStops stops;
    for (std::size_t i = 0; i < g.stopCount; ++i) {
        const LOTGradientStop& stop = g.stopPtr[i];
        stops.append({std::clamp<qreal>(stop.pos, 0, 1), QColor(stop.r, stop.g, stop.b, stop.a)});
    }
    if (g.type == GradientRadial) {
        QRadialGradient radial(QPointF(g.center.x, g.center.y), g.cradius, QPointF(g.focal.x, g.focal.y),
                               g.fradius);
        radial.setStops(stops);
        return radial;
    }
    QLinearGradient linear(QPointF(g.start.x, g.start.y), QPointF(g.end.x, g.end.y));
    linear.setStops(stops);
    return linear;
}

// Draws a render tree into a frame of `frameSize`, back to front.
//
// Qt's raster engine splits a large translucent solid fill or any gradient fill across Qt's
// global thread pool, which starts up to one thread per processor core for it. A
// translucent solid is therefore drawn opaque into a layer of its own size and blended with its
// alpha (both stay on the calling thread); gradients still take Qt's way.
class TreePainter {
public:
    explicit TreePainter(QSize frameSize) : m_frameSize(frameSize) {}

    // A layer: its own shapes, then its layers. A layer whose content overlaps carries its
    // opacity itself (its shapes are opaque among themselves) and is drawn whole, then blended;
    // the others have it in their colours.
    void paintLayer(QPainter& painter, const LOTLayerNode& layer) {
        if (!layer.mVisible || layer.mAlpha == 0) {
            return;
        }
        if (layer.mAlpha == 255) {
            painter.save();
            paintContent(painter, layer);
            painter.restore();
            return;
        }
        QImage group = blankFrame();
        {
            QPainter groupPainter(&group);
            groupPainter.setRenderHint(QPainter::Antialiasing);
            paintContent(groupPainter, layer);
        }
        // The clip of the layers around it applies as the group is blended.
        painter.save();
        painter.setOpacity(layer.mAlpha / 255.0);
        painter.drawImage(QPoint(), group);
        painter.restore();
    }

private:
    QImage blankFrame() const {
        QImage frame(m_frameSize, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        return frame;
    }

    void paintContent(QPainter& painter, const LOTLayerNode& layer) {
        if (layer.mClipPath.elmCount > 0) {
            painter.setClipPath(treePath(layer.mClipPath.ptPtr, layer.mClipPath.ptCount,
                                         layer.mClipPath.elmPtr, layer.mClipPath.elmCount),
                                Qt::IntersectClip);
        }
        for (std::size_t i = 0; i < layer.mNodeList.size; ++i) {
            paintNode(painter, *layer.mNodeList.ptr[i]);
        }
        for (std::size_t i = 0; i < layer.mLayerList.size; ++i) {
            paintLayer(painter, *layer.mLayerList.ptr[i]);
        }
    }

    void paintNode(QPainter& painter, const LOTNode& node) {
        QPainterPath path =
            treePath(node.mPath.ptPtr, node.mPath.ptCount, node.mPath.elmPtr, node.mPath.elmCount);
        if (path.isEmpty()) {
            return;
        }
        path.setFillRule(node.mFillRule == FillEvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
        const QBrush brush = nodeBrush(node);
        const std::optional<QPen> pen = nodePen(node);
        const int alpha = brush.style() == Qt::SolidPattern ? brush.color().alpha() : 255;
        if (alpha == 0) {
            return;
        }
        if (alpha == 255) {
            draw(painter, path, brush, pen);
            return;
        }
        // Where the shape draws, in whole pixels with its anti-aliased edge.
        const QRectF outline =
            pen ? QPainterPathStroker(*pen).createStroke(path).boundingRect() : path.boundingRect();
        const QRect box = outline.adjusted(-1, -1, 1, 1).toAlignedRect() & QRect(QPoint(), m_frameSize);
        if (box.isEmpty()) {
            return;
        }
        QImage layer(box.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter opaquePainter(&layer);
            opaquePainter.setRenderHint(QPainter::Antialiasing);
            opaquePainter.translate(-box.topLeft());
            QColor opaque = brush.color();
            opaque.setAlpha(255);
            draw(opaquePainter, path, opaque, pen);
        }
        painter.save();
        painter.setOpacity(painter.opacity() * alpha / 255.0);
        painter.drawImage(box.topLeft(), layer);
        painter.restore();
    }

    // The pen of a stroke (its brush set when drawn), none for a fill. Dashes are already cut into
    // the path.
    static std::optional<QPen> nodePen(const LOTNode& node) {
        if (!node.mStroke.enable) {
            return std::nullopt;
        }
        QPen pen(Qt::NoBrush, node.mStroke.width);
        pen.setCapStyle(node.mStroke.cap == CapRound    ? Qt::RoundCap
                        : node.mStroke.cap == CapSquare ? Qt::SquareCap
                                                        : Qt::FlatCap);
        pen.setJoinStyle(node.mStroke.join == JoinRound   ? Qt::RoundJoin
                         : node.mStroke.join == JoinBevel ? Qt::BevelJoin
                                                          : Qt::SvgMiterJoin);
        pen.setMiterLimit(node.mStroke.miterLimit);
        return pen;
    }

    static void draw(QPainter& painter, const QPainterPath& path, const QBrush& brush,
                     std::optional<QPen> pen) {
        if (!pen) {
            painter.fillPath(path, brush);
            return;
        }
        pen->setBrush(brush);
        painter.strokePath(path, *pen);
    }

    QSize m_frameSize;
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

    QImage renderFrame(double progress, QSize pixelSize, qreal devicePixelRatio) override {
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
        // The last frame's pixels, once every copy of it is gone.
        if (m_frame.size() != pixelSize || !m_frame.isDetached()) {
            m_frame = QImage(pixelSize, QImage::Format_ARGB32_Premultiplied);
        }
        // The tree is in pixels: drawn at ratio 1, then marked.
        m_frame.setDevicePixelRatio(1.0);
        m_frame.fill(Qt::transparent);
        // rlottie's own rasterizer starts a pool of one thread per processor core with the first
        // frame and keeps it until exit; its render tree (the frame's paths and paints, fitted
        // into the size with the aspect ratio kept, centred) is made without it, and drawn here.
        const LOTLayerNode* tree = m_library.renderTree(m_animation, frame, width, height);
        if (tree) {
            QPainter painter(&m_frame);
            painter.setRenderHint(QPainter::Antialiasing);
            TreePainter(pixelSize).paintLayer(painter, *tree);
        }
        m_frame.setDevicePixelRatio(devicePixelRatio);
        return m_frame;
    }

private:
    const RlottieLibrary& m_library;
    Lottie_Animation* m_animation;
    QSizeF m_size;
    bool m_valuesChanged = false;
    QImage m_frame;
};

// The last frame as a picture: no motion, no recolouring.
class StillAnimation final : public VectorAnimation {
public:
    explicit StillAnimation(QImage picture) : m_picture(std::move(picture)) {}

    QSizeF compositionSize() const override { return m_picture.size(); }
    double duration() const override { return 0.0; }
    void setLayerColor(const QString&, const QColor&) override {}

    QImage renderFrame(double, QSize pixelSize, qreal devicePixelRatio) override {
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
        painter.end();
        image.setDevicePixelRatio(devicePixelRatio);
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
    const LOTLayerNode* tree =
        library->totalFrame(animation) > 0 ? library->renderTree(animation, 0, 64, 64) : nullptr;
    if (!tree || !paintable(*tree)) {
        library->destroy(animation);
        return nullptr;
    }
    return std::make_unique<RlottieAnimation>(*library, animation);
}

} // namespace quorvane
