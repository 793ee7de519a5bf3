// rlottie comes into the process with the first animation loaded, not at start; drawing frames
// starts no thread (rlottie's own rasterizer would start one per processor core); a composition
// the player cannot draw whole is refused; without the library the logo is the still picture of
// its last frame, shown at once.
#include "StagesTestSupport.h"

#include "onboarding/OnboardingLogoAnimation.h"
#include "onboarding/RlottieAnimationPlayer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Looks for the library among the files mapped into this process. The leading slash ties the match
// to the start of a file name, and the open end lets a version suffix follow.
bool mapsRlottie() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
    return maps.readAll().contains("/librlottie.so");
}

// Linux keeps one directory per thread under /proc/self/task, so the number of entries is the
// number of threads at this moment.
qsizetype threadCount() {
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// The blue ring around the thumb and the thumb's centre at rest, in the composition's units
// (3840 square), as the logo's own test measures them.
constexpr QPointF thumbCentre(362 + 1700, 1320.5 + 600);
// A point 470 units straight above the thumb's centre, at (2062, 1450.5).
constexpr QPointF blueRing(362 + 1700, 1320.5 + 600 - 470);

// Maps a point in composition units to a pixel. One scale, taken from the width, serves both axes,
// so the frame has to be square. At 456 pixels the scale is 0.11875, and the thumb's centre (2062,
// 1920.5) falls on pixel (244, 228).
QColor pixelAt(const QImage& frame, QPointF compositionPoint) {
    const double scale = frame.width() / 3840.0;
    return frame.pixelColor(static_cast<int>(compositionPoint.x() * scale),
                            static_cast<int>(compositionPoint.y() * scale));
}

// Compares channel by channel, alpha included, so a transparent pixel does not pass for an opaque
// one of the same colour.
void expectNear(const QColor& actual, const QColor& expected, int tolerance) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance);
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance);
}

TEST(RlottieAnimationPlayer, TheLibraryIsMappedOnlyByTheFirstLoad) {
    // Each test runs in a process of its own: nothing has loaded an animation here yet.
    EXPECT_FALSE(mapsRlottie()) << "rlottie is mapped before any animation was asked for";
    // The mapping is checked on both sides of this line, so a failure tells whether the process
    // start or the constructor brought the library in.
    RlottieAnimationPlayer player;
    EXPECT_FALSE(mapsRlottie()) << "making the player mapped rlottie";
    const auto animation = player.load(OnboardingLogoAnimation::animationName);
    ASSERT_TRUE(animation);
    EXPECT_TRUE(mapsRlottie());
    EXPECT_GT(animation->duration(), 0.5);
}

TEST(RlottieAnimationPlayer, DrawingEveryFrameStartsNoThread) {
    // Counted before the player exists, so a thread started by the constructor or by loading the
    // animation would show up as well, not just one started by drawing.
    const qsizetype before = threadCount();
    RlottieAnimationPlayer player;
    const auto animation = player.load(OnboardingLogoAnimation::animationName);
    ASSERT_TRUE(animation);
    // Each appearance has its translucent layers; the sides are the welcome's at 1x and 2x.
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        for (const auto& [layer, color] : onboardingLogoLayerColors(scheme)) {
            animation->setLayerColor(layer, color);
        }
        // Both ends are drawn, progress 0.0 and 1.0, which makes 101 frames for each scheme. The
        // side changes with every frame, so a buffer kept from the frame before never has the
        // right size.
        for (int frame = 0; frame <= 100; ++frame) {
            const int side = frame % 2 == 0 ? 456 : 912;
            ASSERT_FALSE(animation->renderFrame(frame / 100.0, {side, side}).isNull());
        }
    }
    EXPECT_EQ(threadCount(), before);
}

// The player may use a frame's memory again only once the caller has dropped the image. The test
// holds one frame across a draw, then drops both and looks for the old address.
TEST(RlottieAnimationPlayer, AFrameKeptStaysAsItIsAndAFrameLetGoIsDrawnOver) {
    RlottieAnimationPlayer player;
    const auto animation = player.load(OnboardingLogoAnimation::animationName);
    ASSERT_TRUE(animation);
    QImage first = animation->renderFrame(0.0, {300, 300});
    // copy() makes a deep copy. A plain assignment would share the pixels with the first frame,
    // and the comparison below would set a picture against itself.
    const QImage firstPixels = first.copy();
    QImage last = animation->renderFrame(1.0, {300, 300}, 2.0);
    EXPECT_EQ(first, firstPixels) << "drawing the next frame changed a frame the caller holds";
    EXPECT_NE(last, firstPixels);
    EXPECT_EQ(last.devicePixelRatio(), 2.0);
    // constBits() does not detach the image, so this is the address of the buffer that was drawn
    // into. It is compared later, never read through.
    const uchar* pixels = last.constBits();
    first = QImage();
    last = QImage();
    const QImage again = animation->renderFrame(0.0, {300, 300});
    EXPECT_EQ(again.constBits(), pixels) << "a frame let go was not drawn over";
    // The buffer last served a frame with a ratio of 2, so the ratio must be set anew when the
    // memory is used again.
    EXPECT_EQ(again.devicePixelRatio(), 1.0);
    // Equal pixels also show that nothing of the last frame is left in the buffer.
    EXPECT_EQ(again, firstPixels);
}

TEST(RlottieAnimationPlayer, ACompositionWithWhatThePainterLeavesOutIsRefused) {
    // One red square layer, each time with one thing the painter does not draw.
    const QByteArray transform =
        R"("ks": {"o": {"a": 0, "k": 100}, "r": {"a": 0, "k": 0}, "p": {"a": 0, "k": [50, 50, 0]},
                  "a": {"a": 0, "k": [0, 0, 0]}, "s": {"a": 0, "k": [100, 100, 100]}}, "ip": 0, "op": 10, "st": 0)";
    // A rectangle of 60 by 60 around the layer's origin, which the transform puts at (50, 50). It
    // covers 20 to 80 on both axes, so the pixel at (50, 50) lies well inside the red.
    const QByteArray square = R"("shapes": [{"ty": "gr", "it": [
        {"ty": "rc", "d": 1, "p": {"a": 0, "k": [0, 0]}, "s": {"a": 0, "k": [60, 60]}, "r": {"a": 0, "k": 0}},
        {"ty": "fl", "c": {"a": 0, "k": [1, 0, 0, 1]}, "o": {"a": 0, "k": 100}, "r": 1},
        {"ty": "tr", "p": {"a": 0, "k": [0, 0]}, "a": {"a": 0, "k": [0, 0]}, "s": {"a": 0, "k": [100, 100]},
         "r": {"a": 0, "k": 0}, "o": {"a": 0, "k": 100}}]}])";
    const auto composition = [](const QByteArray& assets, const QByteArray& layers) {
        return R"({"v": "5.7.4", "fr": 30, "ip": 0, "op": 10, "w": 100, "h": 100, "assets": [)" + assets +
               R"(], "layers": [)" + layers + "]}";
    };
    const QByteArray shapeLayer = R"({"ty": 4, "ind": 1, "nm": "square", )" + transform + ", " + square + "}";
    struct Case {
        const char* name;
        QByteArray json;
        bool drawn;
    };
    // The plain case is the control: it uses the same transform and square as the mask and matte
    // cases, so their refusal comes from the added feature and not from JSON that fails to parse.
    const Case cases[] = {
        {"plain", composition({}, shapeLayer), true},
        {"mask",
         composition({},
                     R"({"ty": 4, "ind": 1, "hasMask": true, "masksProperties": [{"mode": "a", "inv": false,
            "pt": {"a": 0, "k": {"i": [[0, 0], [0, 0], [0, 0]], "o": [[0, 0], [0, 0], [0, 0]],
                                 "v": [[-20, -20], [20, -20], [0, 20]], "c": true}},
            "o": {"a": 0, "k": 100}}], )" +
                         transform + ", " + square + "}"),
         false},
        {"matte",
         composition({}, R"({"ty": 4, "ind": 1, "td": 1, )" + transform + ", " + square +
                             R"(}, {"ty": 4, "ind": 2, "tt": 1, )" + transform + ", " + square + "}"),
         false},
        {"image",
         composition(
             R"({"id": "dot", "w": 1, "h": 1, "u": "", "e": 1, "p": "data:image/png;base64,)"
             R"(iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg=="})",
             R"({"ty": 2, "ind": 1, "refId": "dot", )" + transform + "}"),
         false},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    RlottieAnimationPlayer player(folder.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(folder.filePath(QString::fromLatin1(c.name) + QStringLiteral(".json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.json);
        // Closing writes out the buffered text, so load() on the next line finds the whole
        // composition on disk.
        file.close();
        const auto animation = player.load(QString::fromLatin1(c.name));
        EXPECT_EQ(animation != nullptr, c.drawn);
        if (animation) {
            expectNear(animation->renderFrame(0, {100, 100}).pixelColor(50, 50), QColor(255, 0, 0), 2);
        }
    }
}

TEST(RlottieAnimationPlayer, WithoutTheLibraryTheLogoIsItsLastFrameAtOnce) {
    test::StageLook look;
    RlottieAnimationPlayer moving;
    // The resource folder is spelled out because the list of library names comes after it. The one
    // name given does not exist, which forces the still picture while the other player can still
    // use the real library.
    RlottieAnimationPlayer without(QStringLiteral(":/quorvane/onboarding/resources"),
                                   {QStringLiteral("libquorvane-no-such-lottie.so")});
    const auto still = without.load(OnboardingLogoAnimation::animationName);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->duration(), 0.0);
    EXPECT_EQ(still->compositionSize().width(), still->compositionSize().height());

    // The picture is the real last frame in the light colours.
    const auto real = moving.load(OnboardingLogoAnimation::animationName);
    ASSERT_TRUE(real);
    for (const auto& [layer, color] : onboardingLogoLayerColors(ColorScheme::Light)) {
        real->setLayerColor(layer, color);
    }
    const QImage expected = real->renderFrame(1.0, {456, 456});
    // Start, middle and end must give the same picture, since a still has no other frame to show.
    for (double progress : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(progress);
        const QImage frame = still->renderFrame(progress, {456, 456});
        ASSERT_EQ(frame.size(), QSize(456, 456));
        expectNear(pixelAt(frame, blueRing), pixelAt(expected, blueRing), 8);
        expectNear(pixelAt(frame, thumbCentre), pixelAt(expected, thumbCentre), 8);
        // A point near the corner, pixel (11, 11) at this size, must stay transparent: the still
        // has no background of its own.
        expectNear(pixelAt(frame, {100, 100}), QColor(0, 0, 0, 0), 2);
    }
    EXPECT_TRUE(still->renderFrame(1.0, {}).isNull());

    // The logo shows it without asking for frames, and keeps its box.
    OnboardingLogoAnimation logo(look.look, without, 380);
    EXPECT_TRUE(logo.hasAnimation());
    logo.show();
    // The clock has not been stepped, so the logo stands at its end from the moment it is shown.
    EXPECT_DOUBLE_EQ(logo.progress(), 1.0);
    EXPECT_EQ(look.look.ticker().frameHandlerCount(), 0u);
    // The same 2.5 to 1 box as the moving logo: 380 / 2.5 = 152.
    EXPECT_EQ(logo.size(), QSize(380, 152));
    expectNear(pixelAt(logo.currentFrame(), blueRing), PanelPalette::forScheme(ColorScheme::Light).systemBlue,
               8);
    test::writeScreenshot(logo, QStringLiteral("onboarding-logo-still-without-rlottie"), ColorScheme::Light);
}

} // namespace
} // namespace quorvane
