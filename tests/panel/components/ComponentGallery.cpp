// Pictures of every painted component, light and dark, for a person to look at (scripts/gallery):
// components-<name>-<light|dark>.png. Not a test: what they show is checked by the components'
// own tests. Each component is drawn the way
// the tutorial draws it: built from constant values, rendered off-screen with
// QWidget::render(), once under a scaled painter.
#include "panel/ui/PanelTooltipBubble.h"
#include "panel/ui/ProcessingCapsuleThumb.h"
#include "panel/ui/SliderValueLabelPanel.h"
#include "panel/ui/VerticalStepSlider.h"
#include "panel/ui/VoiceInputControlBar.h"
#include "panel/ui/VoiceInputWaveform.h"
#include "ui/GlassPainter.h"
#include "ui/PanelFont.h"

#include "ComponentTestSupport.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>

using namespace quorvane;

namespace {

// Draws widgets and painted shapes onto a sheet and writes the sheet to a PNG. A Sheet opens a
// painter on a double-resolution image and paints a panel background; a test then renders its
// components at fixed positions, adds captions and finally calls save(), which closes the painter.
// Where a look depends on time, the test steps a fake clock frame by frame or asks the motion for
// a given moment, so no real time passes. The fixture sets the colour scheme before the test body
// runs, and the suite is instantiated once for light and once for dark. The only assertion is that
// the image could be written.
const QStringList lengthLabels = {"Much shorter", "Shorter", "Same", "Longer", "Much longer"};

struct Sheet {
    // Declared before the painter on purpose: members are destroyed in reverse order, so if a test
    // leaves before save(), the painter is closed while its image still exists.
    QImage image;
    QPainter painter;

    // Callers work in logical units: a 640 x 420 sheet becomes 1280 x 840 pixels. The ratio has to
    // be set before painter.begin(), because the painter takes its scale from the image at that
    // point. The fill is needed too, since a new QImage holds uninitialised pixels.
    Sheet(QSize size, const PanelPalette& palette) : image(size * 2, QImage::Format_ARGB32_Premultiplied) {
        image.setDevicePixelRatio(2);
        image.fill(palette.isDark() ? QColor(24, 24, 28) : QColor(200, 204, 212));
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The panel's own background, as the floating panel paints it.
        const QRectF panel = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(12, 12, -12, -12);
        // The shadow goes first so that the opaque panel drawn next covers its inner part and only
        // the rim remains visible.
        glass::paintShadow(painter, glass::continuousRoundedRect(panel, 24), QColor(0, 0, 0, 70), 18,
                           QPointF(0, 6));
        painter.setPen(QPen(palette.panelBorder, 1));
        painter.setBrush(palette.panelBackgroundSolid);
        painter.drawPath(glass::continuousRoundedRect(panel, 24));
    }

    // The point is the left end of the text's baseline, not its top corner, and the text is not
    // wrapped. The font and pen stay set on the shared painter afterwards.
    void caption(QPointF at, const QString& text, const PanelPalette& palette) {
        painter.setFont(panelFont(10));
        painter.setPen(palette.tertiaryLabel);
        painter.drawText(at, text);
    }

    // Must be the last call on a sheet, because the painter cannot be used after end(). Painting
    // has to finish before the image is written. ASSERT_TRUE returns only from this function, not
    // from the test that called it.
    void save(const QString& name) {
        painter.end();
        const QString path = test::picturePath(name);
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }
};

class ComponentScreenshotsTest : public testing::TestWithParam<ColorScheme> {
protected:
    // Built anew for each test, so clock steps and the reduced motion setting of one test do not
    // reach the next.
    test::ComponentEnvironment env;
    void SetUp() override { env.appearance.setColorScheme(GetParam()); }
    QString suffix() const { return GetParam() == ColorScheme::Dark ? "dark" : "light"; }
    const PanelPalette& palette() { return env.look.palette(); }
};

} // namespace

// The first row places eight sliders 64 apart: values 0 to 4 at x = 40 to 296, then the three
// special ones at 360, 424 and 488. The scaled slider follows at 560.
TEST_P(ComponentScreenshotsTest, Sliders) {
    Sheet sheet(QSize(640, 420), palette());
    const qreal s = 0.75;
    qreal x = 40;
    for (int value = 0; value <= 4; ++value) {
        VerticalStepSlider slider(
            env.look, Binding<int>::constant(value),
            PanelSliderDescriptor("length", "Length", lengthLabels, "arrow.up.and.down.and.sparkles"), true,
            s);
        // The slider is neither shown nor put in a layout, so nothing else would give it its
        // proper size before rendering.
        slider.resize(slider.sizeHint());
        slider.render(&sheet.painter, QPoint(static_cast<int>(x), 40));
        x += 64;
    }
    // Title, icon, number of labels, preview position and dragging flag. The bound value stays 0
    // for these sliders, so a knob drawn elsewhere comes from the preview. The count cuts the
    // label list from the front: 3 leaves "Much shorter", "Shorter" and "Same".
    const std::vector<std::tuple<QString, QString, int, double, bool>> others = {
        {"Emotion", "brain.head.profile", 5, 1.5, true}, // a scripted drag half way between steps
        {"Structure", "list.bullet.rectangle", 3, 2.0, false},
        {"Emoji", "face.smiling", 1, 0.0, false}, // too few labels: still draws
    };
    for (const auto& [title, icon, count, preview, dragging] : others) {
        VerticalStepSlider slider(
            env.look, Binding<int>::constant(0),
            PanelSliderDescriptor(title.toLower(), title, lengthLabels.mid(0, count), icon), true, s, preview,
            dragging);
        slider.resize(slider.sizeHint());
        slider.render(&sheet.painter, QPoint(static_cast<int>(x), 40));
        x += 64;
    }
    sheet.caption(QPointF(40, 212), "values 0-4; preview 1.5 dragged; 3 steps at 2; one label", palette());
    // The panel's row: the six dimensions with their real texts, 16s apart, at the default scale.
    qreal column = 40;
    int value = 0;
    for (RewriteSliderDimension dimension : allRewriteSliderDimensions()) {
        // The modulo keeps the value within the five steps: six dimensions get 0, 1, 2, 3, 4 and 0
        // again.
        VerticalStepSlider slider(env.look, Binding<int>::constant(value++ % 5),
                                  PanelSliderDescriptor(dimension), true, s);
        slider.resize(slider.sizeHint());
        // Centres the slider in its column whatever its width. A column is 48s = 36 wide, hence
        // the 18, and with the gap of 16s = 12 the next one starts 48 further on.
        slider.render(&sheet.painter, QPoint(static_cast<int>(column + 18 - slider.width() / 2.0), 230));
        column += 64 * s;
    }
    sheet.caption(QPointF(40 + 6 * 48 + 12, 300), "the panel's six columns at 48s + 16s", palette());
    // The tutorial's scaled scene: a slider at scale 1.125 under a painter scaled by 0.5.
    sheet.painter.save();
    // The slider ends up at 1.125 x 0.5 = 0.5625 of its unscaled size. Without the restore()
    // below, the caption meant for (540, 150) would land at (830, 115), outside the sheet.
    sheet.painter.translate(560, 40);
    sheet.painter.scale(0.5, 0.5);
    VerticalStepSlider scaled(env.look, Binding<int>::constant(3),
                              PanelSliderDescriptor("tone", "Tone", lengthLabels, "ellipsis.bubble"), true,
                              1.125);
    scaled.resize(scaled.sizeHint());
    scaled.render(&sheet.painter);
    sheet.painter.restore();
    sheet.caption(QPointF(540, 150), "scaled render", palette());
    sheet.save("components-sliders-" + suffix() + ".png");
}

TEST_P(ComponentScreenshotsTest, ValueLabelsAndTooltips) {
    Sheet sheet(QSize(520, 200), palette());
    int y = 36;
    for (const auto& [text, scale] :
         std::vector<std::pair<QString, qreal>>{{"Short", 1.0}, {"", 1.0}, {"Much longer", 0.75}}) {
        SliderValueLabelView label(env.look, text, scale);
        label.resize(label.sizeHint());
        label.render(&sheet.painter, QPoint(40, y));
        // Stacks by the real height, since the labels differ in scale and one has no text.
        y += static_cast<int>(label.height()) + 10;
    }
    // The caller owns this bubble, hence the delete once it has been rendered.
    auto* bubble = PanelTooltipBubble::forKey(env.look, "no.such.key.shows.itself", 0.75);
    bubble->render(&sheet.painter, QPoint(220, 40));
    // Unlike the value labels, a bubble needs no resize() here: it already has the size of its
    // text when constructed.
    PanelTooltipBubble reset(env.look, "Reset to defaults", 0.75);
    reset.render(&sheet.painter, QPoint(220, 80));
    PanelTooltipBubble markup(env.look, "<b>not bold</b> & plain", 1.0);
    markup.render(&sheet.painter, QPoint(220, 116));
    delete bubble;
    sheet.save("components-labels-" + suffix() + ".png");
}

TEST_P(ComponentScreenshotsTest, Waveforms) {
    Sheet sheet(QSize(440, 190), palette());
    // Two moments of each level; every level on a clock of its own that starts at the same
    // time, so the columns differ only by level.
    for (int moment = 0; moment < 2; ++moment) {
        int x = 36;
        for (double level : {0.0, 0.15, 0.4, 0.7, 1.0}) {
            test::ComponentEnvironment levelEnv;
            // SetUp() configured only the fixture's environment; without this line the waveforms
            // would not follow the scheme of the sheet.
            levelEnv.appearance.setColorScheme(GetParam());
            VoiceInputWaveform waveform(levelEnv.look, level, level > 0);
            waveform.resize(57, 24);
            // Let the smoothing reach the level, as after a second of recording.
            for (int i = 0; i < 40 + moment * 7; ++i) {
                levelEnv.advance(1.0 / 30);
                // A widget that is not shown gets no paint events, so each frame is painted by
                // hand into an image that is then thrown away. Only the render after the loop
                // reaches the sheet.
                QImage scratch(waveform.size(), QImage::Format_ARGB32_Premultiplied);
                waveform.render(&scratch);
            }
            waveform.render(&sheet.painter, QPoint(x, 36 + moment * 40));
            if (moment == 1) {
                sheet.caption(QPointF(x + 12, 128), QString::number(level, 'f', 2), palette());
            }
            x += 72;
        }
    }
    sheet.save("components-waveform-" + suffix() + ".png");
}

TEST_P(ComponentScreenshotsTest, ProcessingCapsuleThumbFrames) {
    const qreal s = 0.75;
    const qreal h = 40 * s;
    // With h = 30 the first two values are 25 x 0.92 = 23 and 30 / 12 = 2.5; the last two are 1.5
    // and 0.375.
    const ProcessingCapsuleThumbStyle style{h * 0.8333333333333334 * 0.92, h / 12, palette().glassFillTint,
                                            palette().glassShadowColor,    2 * s,  0.5 * s};
    const qreal width = 184 * s;
    Sheet sheet(QSize(400, 360), palette());
    const std::vector<std::pair<double, QString>> frames = {{0.0, "appears"},
                                                            {0.34 + 0.2, "0.2 s into the sweep"},
                                                            {0.34 + 0.44, "0.44 s"},
                                                            {0.34 + 0.88, "trailing end"},
                                                            {0.34 + 1.3, "on the way back"}};
    qreal y = 34;
    for (const auto& [at, caption] : frames) {
        // A new motion per row, started at 0 and asked for its rectangle at the given time, so the
        // rows need no clock and do not depend on their order.
        ProcessingCapsuleThumbMotion motion(style, width);
        motion.start(0.0, false);
        const QRectF capsule(40, y, width, h);
        glass::fillGlass(sheet.painter, glass::capsule(capsule), palette(), palette().sliderTrackTint);
        ProcessingCapsuleMorphingThumb::paint(sheet.painter, motion.thumbRect(capsule, at), style);
        sheet.caption(QPointF(40 + width + 16, y + h / 2 + 4), caption, palette());
        y += h + 18;
    }
    // Reduce motion: centred and still, through the widget.
    env.appearance.setReduceMotion(true);
    ProcessingCapsuleThumbView view(env.look, style);
    view.resize(static_cast<int>(width), static_cast<int>(h));
    view.restart();
    const QRectF capsule(40, y, width, h);
    glass::fillGlass(sheet.painter, glass::capsule(capsule), palette(), palette().sliderTrackTint);
    view.render(&sheet.painter, capsule.topLeft().toPoint());
    sheet.caption(QPointF(40 + width + 16, y + h / 2 + 4), "reduce motion", palette());
    sheet.save("components-capsule-thumb-" + suffix() + ".png");
}

TEST_P(ComponentScreenshotsTest, VoiceControlBars) {
    Sheet sheet(QSize(420, 270), palette());
    struct Look {
        QString caption;
        VoiceControlBarInputs inputs;
        double after;
    };
    const std::vector<Look> looks = {
        {"preparing", {0, true, false, false, false, {}}, 0.2},
        {"recording, quiet", {0.08, false, true, false, false, {}}, 1.0},
        {"recording, speaking", {0.75, false, true, false, false, {}}, 1.0},
        {"processing", {0, false, false, true, false, {}}, 0.5},
        {"collapsed from recording", {0, false, true, false, true, VoiceInputCollapseOrigin::recording}, 0.5},
    };
    // The bars share the fixture's clock: each one starts at the time where the previous one
    // stopped, so only time elapsed since its creation matters to the picture.
    qreal y = 30;
    for (const auto& look : looks) {
        // A collapse comes after recording: show the bar recording first.
        VoiceInputControlBar bar(env.look,
                                 look.inputs.isCollapsingToPreparing ? VoiceControlBarInputs{0.3, false, true}
                                                                     : look.inputs,
                                 [] {});
        // For the collapsing row this is the change from recording to collapsing; for the others
        // it repeats the inputs the bar was built with.
        bar.setInputs(look.inputs);
        // Counts whole frames: 0.2 s gives 6, 0.5 s gives 15 and 1.0 s gives 30.
        for (int i = 0; i < static_cast<int>(look.after * 30); ++i) {
            env.advance(1.0 / 30);
            QImage scratch(bar.size(), QImage::Format_ARGB32_Premultiplied);
            bar.render(&scratch);
        }
        // The voice capsule behind the bar.
        const QRectF capsule(40, y, 96, 36);
        glass::paintShadow(sheet.painter, glass::capsule(capsule), palette().glassShadowColor, 6,
                           QPointF(0, 2));
        // The sheet's constructor and caption() leave a pen set, which would draw an outline
        // around the capsule.
        sheet.painter.setPen(Qt::NoPen);
        sheet.painter.setBrush(palette().isDark() ? QColor(44, 44, 48) : QColor(250, 250, 252));
        sheet.painter.drawPath(glass::capsule(capsule));
        bar.render(&sheet.painter, capsule.topLeft().toPoint());
        sheet.caption(QPointF(160, y + 22), look.caption, palette());
        y += 44;
    }
    sheet.save("components-voice-bar-" + suffix() + ".png");
}

INSTANTIATE_TEST_SUITE_P(Appearances, ComponentScreenshotsTest,
                         testing::Values(ColorScheme::Light, ColorScheme::Dark), [](const auto& paramInfo) {
                             // Becomes the last part of the test name, where GoogleTest accepts
                             // only letters, digits and underscores.
                             return paramInfo.param == ColorScheme::Dark ? "Dark" : "Light";
                         });
