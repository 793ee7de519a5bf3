// The player draws rlottie's render tree with QPainter instead of rlottie's own rasterizer (which
// starts a thread per processor core): the frames must look as rlottie's rasterizer draws them.
// Held to that rasterizer, linked here as the reference, frame by frame: the onboarding's logo
// in the colours of both appearances at the sizes the welcome gives it, and a composition of
// what else the painter draws (strokes with caps, joins and dashes, linear and radial gradients
// with translucent stops, an even-odd fill, a clipped and half transparent group of
// overlapping layers). Screenshots, rlottie's frames above the painter's at the same moments:
// onboarding-logo-look-<scheme>.png and painter-features-look.png beside the binary.
#include "onboarding/OnboardingLogoAnimation.h"
#include "onboarding/RlottieAnimationPlayer.h"

#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>
#include <rlottie_capi.h>

namespace quorvane {
namespace {

const QString logoFolder = QStringLiteral(":/quorvane/onboarding/resources");
const QString featuresFolder = QStringLiteral(QUORVANE_LOOK_TEST_DIR);

// rlottie's own rendering of a composition, recoloured the way the player recolours.
class Reference {
public:
    explicit Reference(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        m_source = file.readAll();
        // A key of its own: the player's animation over rlottie's cache stays apart.
        m_animation = lottie_animation_from_data(m_source.constData(), "look-reference", "");
        EXPECT_TRUE(m_animation);
    }
    ~Reference() {
        if (m_animation) {
            lottie_animation_destroy(m_animation);
        }
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    std::size_t frames() const { return m_animation ? lottie_animation_get_totalframe(m_animation) : 0; }
    // The frame the player draws at `progress`.
    std::size_t frameAt(double progress) const {
        return lottie_animation_get_frame_at_pos(m_animation, static_cast<float>(progress));
    }

    void setLayerColor(const QString& layer, const QColor& color) {
        const QByteArray keyPath = "**." + layer.toUtf8() + ".**";
        lottie_animation_property_override(m_animation, LOTTIE_ANIMATION_PROPERTY_FILLCOLOR,
                                           keyPath.constData(), color.redF(), color.greenF(), color.blueF());
        lottie_animation_property_override(m_animation, LOTTIE_ANIMATION_PROPERTY_FILLOPACITY,
                                           keyPath.constData(), color.alphaF() * 100.0);
    }

    QImage frame(std::size_t frame, QSize size) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        lottie_animation_render(m_animation, frame, reinterpret_cast<std::uint32_t*>(image.bits()),
                                static_cast<std::size_t>(size.width()),
                                static_cast<std::size_t>(size.height()),
                                static_cast<std::size_t>(image.bytesPerLine()));
        return image;
    }

private:
    QByteArray m_source;
    Lottie_Animation* m_animation = nullptr;
};

// How far two premultiplied frames of one size are apart, by the channel most off in each pixel.
struct Difference {
    static constexpr int slight = 4;
    static constexpr int visible = 24;
    int largest = 0;
    // The shares of pixels more than `slight` and more than `visible` levels off.
    double slightShare = 0;
    double visibleShare = 0;
};

Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    std::int64_t slightPixels = 0;
    std::int64_t visiblePixels = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int channels[] = {
                std::abs(qRed(rowA[x]) - qRed(rowB[x])), std::abs(qGreen(rowA[x]) - qGreen(rowB[x])),
                std::abs(qBlue(rowA[x]) - qBlue(rowB[x])), std::abs(qAlpha(rowA[x]) - qAlpha(rowB[x]))};
            const int largest = *std::max_element(std::begin(channels), std::end(channels));
            d.largest = std::max(d.largest, largest);
            slightPixels += largest > Difference::slight ? 1 : 0;
            visiblePixels += largest > Difference::visible ? 1 : 0;
        }
    }
    const double pixels = double(a.width()) * a.height();
    d.slightShare = double(slightPixels) / pixels;
    d.visibleShare = double(visiblePixels) / pixels;
    return d;
}

// The two rasterizers round translucent colours and anti-aliased edges each their own way, by
// a few levels (measured: at most 0.9 % of the pixels more than 4 levels off, 0.03 % more than
// 24, none more than 46). A shape moved, sized or coloured otherwise is far more than that.
void expectSameLook(const QImage& painted, const QImage& reference) {
    ASSERT_EQ(painted.size(), reference.size());
    ASSERT_EQ(painted.format(), reference.format());
    const Difference d = compare(painted, reference);
    SCOPED_TRACE(QStringLiteral("largest %1, slightly off %2 %, visibly off %3 %")
                     .arg(d.largest)
                     .arg(d.slightShare * 100, 0, 'f', 3)
                     .arg(d.visibleShare * 100, 0, 'f', 3)
                     .toStdString());
    EXPECT_LT(d.largest, 96);
    EXPECT_LT(d.slightShare, 0.015);
    EXPECT_LT(d.visibleShare, 0.0005);
}

// The frames of both, at the same moments, on `background`: rlottie's above, the painter's below.
void writeLook(const QString& name, const std::vector<QImage>& reference, const std::vector<QImage>& painted,
               const QColor& background) {
    ASSERT_FALSE(reference.empty());
    const QSize cell = reference.front().size();
    QImage sheet(cell.width() * int(reference.size()), cell.height() * 2,
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(background);
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < reference.size(); ++i) {
        painter.drawImage(QPoint(cell.width() * int(i), 0), reference[i]);
        painter.drawImage(QPoint(cell.width() * int(i), cell.height()), painted[i]);
    }
    painter.end();
    const QString path = QStringLiteral(QT_TESTCASE_BUILDDIR "/") + name + QStringLiteral(".png");
    EXPECT_TRUE(sheet.save(path)) << path.toStdString();
}

TEST(RlottieAnimationLook, TheLogoLooksAsRlottieDrawsItInBothAppearances) {
    RlottieAnimationPlayer player(logoFolder);
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        const bool dark = scheme == ColorScheme::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        Reference reference(logoFolder + QLatin1Char('/') + OnboardingLogoAnimation::animationName +
                            QStringLiteral(".json"));
        const auto animation = player.load(OnboardingLogoAnimation::animationName);
        ASSERT_TRUE(animation);
        for (const auto& [layer, color] : onboardingLogoLayerColors(scheme)) {
            animation->setLayerColor(layer, color);
            reference.setLayerColor(layer, color);
        }
        const std::size_t last = reference.frames() - 1;
        ASSERT_GT(last, 60u);
        std::vector<std::size_t> frames;
        for (std::size_t frame = 0; frame < last; frame += 5) {
            frames.push_back(frame);
        }
        frames.push_back(last);
        std::vector<QImage> shownReference;
        std::vector<QImage> shownPainted;
        // The frame sides of the welcome's logo at its smallest and largest width, and at 2x.
        for (const int side : {456, 768, 912}) {
            for (const std::size_t frame : frames) {
                SCOPED_TRACE(QStringLiteral("side %1, frame %2").arg(side).arg(frame).toStdString());
                const double progress = double(frame) / double(last);
                const QImage expected = reference.frame(reference.frameAt(progress), {side, side});
                const QImage painted = animation->renderFrame(progress, {side, side});
                expectSameLook(painted, expected);
                if (side == 456 && frame % 15 == 0) {
                    shownReference.push_back(expected.copy(0, side * 3 / 10, side, side * 4 / 10));
                    shownPainted.push_back(painted.copy(0, side * 3 / 10, side, side * 4 / 10));
                }
            }
        }
        writeLook(QStringLiteral("onboarding-logo-look-") + (dark ? "dark" : "light"), shownReference,
                  shownPainted, dark ? QColor(28, 28, 30) : QColor(250, 250, 250));
    }
}

TEST(RlottieAnimationLook, StrokesGradientsAndGroupsLookAsRlottieDrawsThem) {
    RlottieAnimationPlayer player(featuresFolder);
    Reference reference(featuresFolder + QStringLiteral("/painter-features.json"));
    const auto animation = player.load(QStringLiteral("painter-features"));
    ASSERT_TRUE(animation);
    const std::size_t last = reference.frames() - 1;
    ASSERT_EQ(last, 59u);
    std::vector<QImage> shownReference;
    std::vector<QImage> shownPainted;
    for (const int side : {400, 640}) {
        for (const std::size_t frame : {0u, 12u, 29u, 47u, 59u}) {
            SCOPED_TRACE(QStringLiteral("side %1, frame %2").arg(side).arg(frame).toStdString());
            const double progress = double(frame) / double(last);
            const QImage expected = reference.frame(reference.frameAt(progress), {side, side});
            const QImage painted = animation->renderFrame(progress, {side, side});
            expectSameLook(painted, expected);
            if (side == 400) {
                shownReference.push_back(expected);
                shownPainted.push_back(painted);
            }
        }
    }
    writeLook(QStringLiteral("painter-features-look"), shownReference, shownPainted, Qt::white);
}

} // namespace
} // namespace quorvane
