// The stepped slider: geometry and rounding as tables, drags as a user makes them, the value
// label events, preview mode, and slider descriptors with too few labels.
#include "panel/ui/SliderValueLabelPanel.h"
#include "panel/ui/VerticalStepSlider.h"

#include "ComponentTestSupport.h"
#include "ui/PanelFont.h"

#include <QFontMetricsF>
#include <QWidget>
#include <gtest/gtest.h>

using namespace quorvane;
using M = StepSliderMetrics;

namespace {

// Checks the slider's static geometry against tables, then drives real slider widgets with
// simulated pointer events and an advancing test clock. A pointer position is turned into a step,
// written through the binding, and reported as feedback ticks, interaction changes and label
// events, which the fixture records for comparison. Since a binding is only a pair of functions, a
// value changed from outside reaches the slider when bindingChanged is called. The later tests
// compare painted images and measure how titles are fitted, broken or elided within their column.
const QStringList fiveLabels = {"Shorter", "Short", "Same", "Long", "Longer"};
const QStringList threeLabels = {"Off", "Some", "Full"};

PanelSliderDescriptor descriptor(QStringList labels) {
    return PanelSliderDescriptor(QStringLiteral("length"), QStringLiteral("Length"), std::move(labels),
                                 QStringLiteral("arrow.up.and.down.and.sparkles"));
}

// A slider over a stored value that records every write.
struct SliderFixture {
    test::ComponentEnvironment env;
    int stored;
    std::vector<int> writes;
    std::vector<bool> interactions;
    std::vector<SliderValueLabelEvent> labelEvents;
    int ticks = 0;
    QWidget host;
    // Owned by host through the Qt parent link. Members are destroyed in reverse order, so host
    // deletes the slider while the environment and the recording vectors its callbacks use still
    // exist.
    VerticalStepSlider* slider;

    SliderFixture(QStringList labels, int initial, bool withLabelHandler, qreal scale = 1.0)
        : stored(initial) {
        // The callbacks capture this, so a fixture must stay where it was built. The setter
        // records repeated values too, which lets the tests see the extra write on release.
        Binding<int> binding{[this] { return stored; },
                             [this](int value) {
                                 stored = value;
                                 writes.push_back(value);
                             }};
        VerticalStepSlider::ValueLabelHandler labelHandler;
        // Without a handler the function stays empty, and the slider then shows its own inline
        // label instead of sending events.
        if (withLabelHandler) {
            labelHandler = [this](const SliderValueLabelEvent& event) { labelEvents.push_back(event); };
        }
        host.resize(300, 400);
        slider = new VerticalStepSlider(
            env.look, binding, descriptor(std::move(labels)), false, scale, std::nullopt, false,
            [this](bool on) { interactions.push_back(on); }, labelHandler, &host);
        slider->setStepFeedback([this] { ++ticks; });
        slider->resize(slider->sizeHint());
        // The offset leaves space inside the host above the slider, because the inline label is
        // centred 53 above the thumb and can lie at negative slider coordinates.
        slider->move(100, 150);
        host.show();
    }
};

} // namespace

TEST(StepSliderMetricsTest, StepPositions) {
    struct Case {
        int maxIndex;
        qreal scale;
        std::vector<qreal> expected; // index 0 first
    };
    // Index 0 sits at the bottom, y 120, and the last index at y 24. The 96 between them is
    // divided by maxIndex, so 4 gives a spacing of 24 and 2 gives 48; scale multiplies the result,
    // as in 96 × 0.75 = 72 for index 1.
    const std::vector<Case> cases = {
        {4, 1.0, {120, 96, 72, 48, 24}},
        {2, 1.0, {120, 72, 24}},
        {4, 0.75, {90, 72, 54, 36, 18}},
        {1, 1.0, {120, 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "maxIndex " << c.maxIndex << " scale " << c.scale);
        for (int i = 0; i < static_cast<int>(c.expected.size()); ++i) {
            EXPECT_DOUBLE_EQ(M::stepY(i, c.maxIndex, c.scale), c.expected[static_cast<std::size_t>(i)])
                << "index " << i;
        }
        // Indices outside the travel are drawn at the end steps.
        EXPECT_DOUBLE_EQ(M::stepY(-3, c.maxIndex, c.scale), c.expected.front());
        EXPECT_DOUBLE_EQ(M::stepY(c.maxIndex + 5, c.maxIndex, c.scale), c.expected.back());
    }
    // A maxIndex of zero has no gap to divide, so the spacing is 0 rather than the result of a
    // division by zero.
    EXPECT_DOUBLE_EQ(M::spacing(0, 1.0), 0.0);
}

TEST(StepSliderMetricsTest, NearestStepRounding) {
    struct Case {
        qreal y;
        int maxIndex;
        qreal scale;
        int expected;
    };
    // Rounding is counted from the top end, which decides where halves go. For y 36, (36 - 24) /
    // 24 = 0.5 rounds to 1 and 4 - 1 gives step 3; counting from the bottom, 3.5 would round to 4
    // instead.
    const std::vector<Case> cases = {
        {24.0, 4, 1.0, 4},   {35.9, 4, 1.0, 4},  {36.0, 4, 1.0, 3}, // a half rounds away from zero
        {59.99, 4, 1.0, 3},  {60.0, 4, 1.0, 2},  {120.0, 4, 1.0, 0},
        {0.0, 4, 1.0, 4},    {500.0, 4, 1.0, 0}, // beyond the ends: clamped
        {47.9, 2, 1.0, 2},   {48.0, 2, 1.0, 1},  {96.0, 2, 1.0, 0},
        {26.99, 4, 0.75, 4}, {27.0, 4, 0.75, 3}, // 18 + 9 is the half at s = 0.75
        {70.0, 0, 1.0, 0},                       // no travel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << " maxIndex " << c.maxIndex << " scale " << c.scale);
        EXPECT_EQ(M::nearestStep(c.y, c.maxIndex, c.scale), c.expected);
    }
}

TEST(StepSliderMetricsTest, PreviewPositionAndTickBlur) {
    // Fractional steps are interpolated: 120 - 1.5 × 24 = 84, halved to 42 at scale 0.5.
    EXPECT_DOUBLE_EQ(M::previewY(1.5, 4, 1.0), 84.0);
    EXPECT_DOUBLE_EQ(M::previewY(1.5, 4, 0.5), 42.0);
    EXPECT_DOUBLE_EQ(M::previewY(-2, 4, 1.0), 120.0);
    EXPECT_DOUBLE_EQ(M::previewY(9, 4, 1.0), 24.0);
    // NaN compares false with everything, so an ordinary clamp may let it through. It has to end
    // up at the position of step 0.
    EXPECT_DOUBLE_EQ(M::previewY(std::nan(""), 4, 1.0), 120.0);

    struct Case {
        qreal distance;
        bool enlarged;
        qreal scale;
        qreal expected;
    };
    // The values fit the distance left to an edge 20 from the thumb centre, held between 0 and 2.
    // At 19 that leaves 1; enlarged by 1.08 the edge lies at 21.6, so 21 leaves 0.6. The distance
    // of 0 at scale 0.75 shows the upper limit scaling to 1.5.
    const std::vector<Case> cases = {
        {0, false, 1.0, 2.0},  {0, false, 0.75, 1.5}, {19, false, 1.0, 1.0},  {20, false, 1.0, 0.0},
        {21, false, 1.0, 0.0}, {21, true, 1.0, 0.6},  {21.6, true, 1.0, 0.0}, {30, true, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "distance " << c.distance << " enlarged " << c.enlarged);
        EXPECT_NEAR(M::tickBlurRadius(72 + c.distance, 72, c.enlarged, c.scale), c.expected, 1e-9);
    }
}

TEST(StepSliderMetricsTest, LabelsAreClampedToTheListThereIs) {
    struct Case {
        QStringList labels;
        int step;
        QString expected;
    };
    // The step is clamped to the labels that exist, and an empty list gives an empty text.
    const std::vector<Case> cases = {
        {fiveLabels, 2, "Same"},
        {fiveLabels, 9, "Longer"},
        {fiveLabels, -1, "Shorter"},
        {{"Only"}, 1, "Only"},
        {{}, 0, ""},
        {{}, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.labels.size() << " labels, step " << c.step);
        EXPECT_EQ(M::labelFor(c.labels, c.step), c.expected);
    }
    EXPECT_EQ(M::maxIndexFor(5), 4);
    EXPECT_EQ(M::maxIndexFor(3), 2);
    // maxIndexFor doesn't go below 1, so a slider with one label or none still has two positions
    // and some travel. The step can therefore exceed the last label, which labelFor has to absorb.
    EXPECT_EQ(M::maxIndexFor(1), 1);
    EXPECT_EQ(M::maxIndexFor(0), 1);
}

TEST(StepSliderTest, DragFromStepOneToThreeWritesEachStepAndOnceMoreOnRelease) {
    SliderFixture f(fiveLabels, 1, true);
    test::press(f.slider, QPointF(24, M::stepY(1, 4, 1)));
    // Steps 1 and 2 meet at y 84, so 80 already counts as step 2: (80 - 24) / 24 = 2.33 rounds to
    // 2, and 4 - 2 = 2. The following move to 70 stays within step 2 and adds no further write.
    test::moveHeld(f.slider, QPointF(24, 80)); // still step 1's half: no write
    test::moveHeld(f.slider, QPointF(24, 70)); // step 2
    test::moveHeld(f.slider, QPointF(24, 50)); // step 3
    EXPECT_TRUE(f.slider->isDragging());
    EXPECT_DOUBLE_EQ(f.slider->thumbCentreY(), 50.0); // follows the pointer exactly
    test::release(f.slider, QPointF(24, 50));

    // The press lands on the stored step and writes nothing. Steps 2 and 3 are written once each
    // when entered, and the release writes the final 3 again.
    EXPECT_EQ(f.writes, (std::vector<int>{2, 3, 3}));
    EXPECT_EQ(f.ticks, 3); // first touch, 2, 3
    EXPECT_EQ(f.interactions, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.stored, 3);
    EXPECT_FALSE(f.slider->isDragging());
    // The snap glides to the step (0.4 s ease-in-out).
    f.env.advance(0.2);
    // Release leaves the thumb at the pointer's 50 and glides it to step 3 at 48. Ease-in-out is
    // symmetric, so half of the 0.4 s covers half of the distance, giving 49.
    EXPECT_NEAR(f.slider->thumbCentreY(), 50 + (48 - 50) * 0.5, 1e-3);
    f.env.advance(0.3);
    EXPECT_DOUBLE_EQ(f.slider->thumbCentreY(), 48.0);
}

TEST(StepSliderTest, ClickWithoutMovementSelectsTheStepAtOnce) {
    SliderFixture f(fiveLabels, 0, true);
    test::press(f.slider, QPointF(24, 30));
    // The selection changes on the press, before any release: y 30 is a quarter of a spacing below
    // step 4 and rounds to it.
    EXPECT_EQ(f.stored, 4);
    test::release(f.slider, QPointF(24, 30));
    EXPECT_EQ(f.writes, (std::vector<int>{4, 4}));
    // First touch and step change happen in the same press and together give one tick, not two.
    EXPECT_EQ(f.ticks, 1);
    f.env.advance(0.5);
    EXPECT_DOUBLE_EQ(f.slider->thumbCentreY(), 24.0);
}

TEST(StepSliderTest, PointerFarOutsideTheTravelIsClampedToTheEnds) {
    SliderFixture f(fiveLabels, 2, true, 0.75);
    // At scale 0.75 step 2 lies at 72 × 0.75 = 54, so the press itself changes nothing and the
    // stored values below come from the moves.
    test::press(f.slider, QPointF(18, 54));
    test::moveHeld(f.slider, QPointF(18, -400));
    EXPECT_DOUBLE_EQ(f.slider->thumbCentreY(), 24 * 0.75);
    EXPECT_EQ(f.stored, 4);
    test::moveHeld(f.slider, QPointF(18, 900));
    EXPECT_DOUBLE_EQ(f.slider->thumbCentreY(), 120 * 0.75);
    EXPECT_EQ(f.stored, 0);
    test::release(f.slider, QPointF(18, 900));
    EXPECT_EQ(f.stored, 0);
}

TEST(StepSliderTest, HostLabelGetsOneShowPerMovementAndOneHide) {
    SliderFixture f(fiveLabels, 1, true);
    test::press(f.slider, QPointF(24, 96));
    test::moveHeld(f.slider, QPointF(24, 73));
    test::moveHeld(f.slider, QPointF(24, 71));
    test::release(f.slider, QPointF(24, 71));
    // Three shows and one hide. Both 73 and 71 round to step 2, yet each sends a show because the
    // label follows the pointer and not just the step; releasing where the pointer already is adds
    // none.
    ASSERT_EQ(f.labelEvents.size(), 4u);
    const std::vector<QString> texts = {"Short", "Same", "Same"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto* shown = f.labelEvents[i].showEvent();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text, texts[i]);
        EXPECT_EQ(shown->scale, 1.0);
    }
    // Centred over the track, 53 above the thumb centre, on screen.
    const QPointF expected = f.slider->mapToGlobal(QPointF(24, 71 - 53));
    EXPECT_EQ(f.labelEvents[2].showEvent()->screenCenter, expected);
    EXPECT_EQ(f.labelEvents[3], SliderValueLabelEvent::hide());
    EXPECT_EQ(f.slider->inlineLabel(), nullptr); // the slider draws no label of its own
}

TEST(StepSliderTest, WithoutAHostHandlerTheInlineLabelFollowsTheThumbAndFadesOut) {
    SliderFixture f(fiveLabels, 1, false);
    test::press(f.slider, QPointF(24, 96));
    auto* label = f.slider->inlineLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->parentWidget(), &f.host); // may reach above the slider
    EXPECT_EQ(label->text(), "Short");
    test::moveHeld(f.slider, QPointF(24, 50));
    EXPECT_EQ(label->text(), "Long");
    // The thumb at 50 puts the label centre at -3, above the slider's own top edge. A child of the
    // slider would be clipped there, so the position is mapped into the host.
    const QPointF centre = f.slider->mapTo(&f.host, QPointF(24, 50 - 53));
    EXPECT_NEAR(label->geometry().center().x(), centre.x(), 1.0);
    EXPECT_NEAR(label->geometry().center().y(), centre.y(), 1.0);
    test::release(f.slider, QPointF(24, 50));
    // Release only begins the fade. The label stays visible until the clock has moved on, and is
    // hidden once the fade is over.
    EXPECT_TRUE(label->isVisible());
    f.env.advance(0.35);
    f.env.advance(0.01);
    EXPECT_FALSE(label->isVisible());
}

TEST(StepSliderTest, PreviewDrawsTheFractionalStepAndIgnoresThePointer) {
    test::ComponentEnvironment env;
    // The binding holds 3 while the preview shows 1.5. The thumb is drawn at 120 - 1.5 × 24 = 84,
    // and the selection is left alone.
    VerticalStepSlider slider(env.look, Binding<int>::constant(3), descriptor(fiveLabels), true, 1.0, 1.5,
                              true);
    slider.resize(slider.sizeHint());
    EXPECT_DOUBLE_EQ(slider.thumbCentreY(), 84.0);
    EXPECT_TRUE(slider.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_DOUBLE_EQ(slider.thumbScale(), 1.08);
    EXPECT_EQ(slider.accessibleText(), "Length: Long"); // the bound selection, not the preview
    // Clearing the preview value has to give the slider its pointer input back, or it would stay
    // dead after a preview.
    slider.setPreviewValue(std::nullopt);
    EXPECT_FALSE(slider.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(StepSliderTest, OutsideChangeOfTheBindingGlidesTheThumb) {
    test::ComponentEnvironment env;
    int stored = 0;
    VerticalStepSlider slider(env.look, Binding<int>{[&] { return stored; }, [&](int v) { stored = v; }},
                              descriptor(fiveLabels), false, 1.0);
    slider.resize(slider.sizeHint());
    slider.show();
    EXPECT_DOUBLE_EQ(slider.thumbCentreY(), 120.0);
    stored = 4;
    // Assigning the plain int tells the slider nothing; this call makes it read the binding again
    // and begin the glide.
    slider.bindingChanged();
    env.advance(0.2);
    EXPECT_NEAR(slider.thumbCentreY(), 72.0, 1e-3); // half way at half time (ease-in-out)
    env.advance(0.1);
    // 0.3 s of the 0.4 s glide is 0.75 of its time. This point lies off the curve's centre, so it
    // tells ease-in-out from a straight line, which the half-way check can't.
    EXPECT_NEAR(slider.thumbCentreY(), 120 - 96 * TimingCurve::easeInOut().value(0.75), 1e-3);
    env.advance(0.2);
    EXPECT_DOUBLE_EQ(slider.thumbCentreY(), 24.0);
    EXPECT_EQ(slider.accessibleText(), "Length: Longer");

    // With reduce motion the thumb moves at once.
    env.appearance.setReduceMotion(true);
    stored = 0;
    slider.bindingChanged();
    EXPECT_DOUBLE_EQ(slider.thumbCentreY(), 120.0);
}

// A slider at rest paints a cached face: what it shows after a glide, a drag or a change of
// scheme must be what a fresh slider in that state paints.
TEST(StepSliderTest, ARestingSliderPaintsWhatAFreshOneInItsStatePaints) {
    // Renders at twice the size with a matching device pixel ratio, so the comparison also covers
    // a face cached for a dense screen. The transparent fill gives pixels the slider leaves alone
    // the same start in each image.
    auto shot = [](VerticalStepSlider& slider) {
        QImage image(slider.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        slider.render(&image);
        return image;
    };
    test::ComponentEnvironment env;
    int stored = 1;
    VerticalStepSlider slider(env.look, Binding<int>{[&] { return stored; }, [&](int v) { stored = v; }},
                              descriptor(fiveLabels), true, 1.0);
    slider.resize(slider.sizeHint());
    slider.show();
    const QImage atOne = shot(slider);
    EXPECT_EQ(shot(slider), atOne); // painted again from the cache

    struct Case {
        const char* name;
        std::function<void()> change;
        int step;
        ColorScheme scheme;
    };
    // The cases run in order on one slider and each starts from the state the one before left:
    // step 1 to 3, then 4, then 4 in the dark scheme. Reordering them would break the expected
    // steps.
    const Case cases[] = {
        {"after a glide",
         [&] {
             stored = 3;
             slider.bindingChanged();
             // Painting in mid-glide gives a cache the chance to keep a moving frame, which the
             // final comparison would then show.
             shot(slider); // a frame while it moves
             env.advance(0.2);
             shot(slider);
             env.advance(0.5);
         },
         3, ColorScheme::Light},
        {"after a drag",
         [&] {
             // The visible title can make the widget wider than its track, so the x comes from
             // coreRect rather than from a fixed 24.
             test::press(&slider, QPointF(slider.coreRect().center().x(), 100));
             test::moveHeld(&slider, QPointF(slider.coreRect().center().x(), 30));
             shot(slider);
             test::release(&slider, QPointF(slider.coreRect().center().x(), 30));
             env.advance(1.0);
         },
         4, ColorScheme::Light},
        {"after a change of scheme",
         [&] {
             env.appearance.setColorScheme(ColorScheme::Dark);
             env.advance(0.5);
         },
         4, ColorScheme::Dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        ASSERT_EQ(stored, c.step);
        const QImage cached = shot(slider);
        // Without this check a slider that kept painting its first image could be missed as the
        // source of a failure; every case must look different from step 1 in the light scheme.
        EXPECT_NE(cached, atOne);
        // A separate environment gets its scheme before the fresh slider is built, so that slider
        // has no earlier state, glide or scheme change behind it.
        test::ComponentEnvironment freshEnv;
        freshEnv.appearance.setColorScheme(c.scheme);
        int freshStored = c.step;
        VerticalStepSlider fresh(freshEnv.look,
                                 Binding<int>{[&] { return freshStored; }, [&](int v) { freshStored = v; }},
                                 descriptor(fiveLabels), true, 1.0);
        fresh.resize(slider.size());
        fresh.show();
        EXPECT_EQ(cached, shot(fresh));
    }
}

TEST(StepSliderTest, FewerThanTwoLabelsNeverIndexPastTheList) {
    for (const QStringList& labels : {QStringList{}, QStringList{"Only"}}) {
        SCOPED_TRACE(labels.size());
        SliderFixture f(labels, 1, true);
        EXPECT_EQ(f.slider->maxIndex(), 1);
        // With maxIndex 1 the spacing is 96: y 24 is step 1 and y 120 is step 0. Step 1 has no
        // label in either list, so the press already asks for one past the end.
        test::press(f.slider, QPointF(24, 24));
        test::moveHeld(f.slider, QPointF(24, 120));
        test::release(f.slider, QPointF(24, 120));
        ASSERT_EQ(f.labelEvents.size(), 3u);
        // QStringList::value returns an empty string for a missing index, so one expectation
        // serves the empty list and the single label.
        EXPECT_EQ(f.labelEvents[0].showEvent()->text, labels.value(0));
        EXPECT_EQ(f.labelEvents[1].showEvent()->text, labels.value(0));
        f.stored = 1;
        f.slider->bindingChanged();
        EXPECT_EQ(f.slider->accessibleText(), "Length: " + labels.value(0));
        // Painting with a selection beyond the labels is fine too.
        QImage image(f.slider->size(), QImage::Format_ARGB32_Premultiplied);
        f.slider->render(&image);
    }
}

TEST(StepSliderTest, WideTitleTakesNoClicksFromTheNeighbouringTrack) {
    test::ComponentEnvironment env;
    PanelSliderDescriptor wide("professionalism", "A very long slider title", fiveLabels, "graduationcap");
    QWidget host;
    VerticalStepSlider slider(env.look, Binding<int>::stored(0), wide, true, 1.0, std::nullopt, false, {}, {},
                              &host);
    slider.resize(slider.sizeHint());
    host.show();
    // The rest only means something if the title really makes the widget wider than the 48 of the
    // track.
    ASSERT_GT(slider.width(), 48);
    EXPECT_DOUBLE_EQ(slider.coreRect().width(), 48.0);
    EXPECT_DOUBLE_EQ(slider.coreRect().center().x(), slider.width() / 2.0);
    // Beside the track the point is cut from the mask, so a click there goes to whatever lies
    // beneath. The same x near the bottom stays in the mask, because the title is painted there
    // and would otherwise be clipped.
    EXPECT_FALSE(slider.mask().contains(QPoint(2, 60)));
    EXPECT_TRUE(slider.mask().contains(slider.coreRect().center().toPoint()));
    EXPECT_TRUE(slider.mask().contains(QPoint(2, slider.height() - 3)));
}

// What the title paints: the bands of inked rows under the track, each band's horizontal
// extent, and whether the last row (where clipping would cut) is clear.
TEST(StepSliderTest, TheTitleIsPaintedInItsLinesWithinItsColumn) {
    test::ComponentEnvironment env;
    struct Case {
        QString title;
        int lines;
    };
    const std::vector<Case> cases = {{"Tone", 1}, {"Structure", 1}, {"Professionalism", 2}};
    for (const qreal scale : {0.75, 1.0, 1.5}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.title.toStdString() << " at " << scale);
            VerticalStepSlider slider(env.look, Binding<int>::stored(0),
                                      PanelSliderDescriptor("x", c.title, fiveLabels, "xmark"), true, scale);
            slider.resize(slider.sizeHint());
            QImage image(slider.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            slider.render(&image);
            // Scanning starts a row below the track's bottom edge, so the track's own pixels
            // aren't counted as a line of text.
            const int top = static_cast<int>(std::ceil(slider.coreRect().bottom())) + 1;
            int bands = 0;
            bool inBand = false;
            int left = image.width();
            int right = -1;
            int lastInked = -1;
            for (int y = top; y < image.height(); ++y) {
                bool inked = false;
                for (int x = 0; x < image.width(); ++x) {
                    // Pixels of alpha 96 or less are taken as faint glyph edges; counting them
                    // could join two lines into one band or widen the measured text.
                    if (qAlpha(image.pixel(x, y)) > 96) {
                        inked = true;
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
                }
                if (inked) {
                    lastInked = y;
                }
                // A band is counted on the change from a clear row to an inked one, so a line many
                // rows high adds one.
                bands += inked && !inBand ? 1 : 0;
                inBand = inked;
            }
            EXPECT_EQ(bands, c.lines);
            EXPECT_LT(lastInked, image.height() - 1); // nothing cut at the bottom
            EXPECT_LE(right - left + 1, std::ceil(64 * scale));
            // Legible: the inked title is not shorter than 80 % of a full-size "Tone".
            VerticalStepSlider reference(env.look, Binding<int>::stored(0),
                                         PanelSliderDescriptor("x", "Tone", fiveLabels, "xmark"), true,
                                         scale);
            // Cap heights are compared instead of the inked rows, since those depend on which
            // letters of a title rise or descend. Half a pixel is allowed for font rounding.
            const qreal capHeight = QFontMetricsF(slider.titleLayout().font).capHeight();
            EXPECT_GE(capHeight, 0.8 * QFontMetricsF(reference.titleLayout().font).capHeight() - 0.5);
        }
    }
}

// The title as read: the lines joined again, a hyphen added at a break inside a word taken off.
QString rejoined(const VerticalStepSlider::TitleLayout& layout) {
    // "Profes-" and "sionalism" give "Professionalism". The hyphen is dropped only from the first
    // of two lines, so a title on one line that ends in a hyphen keeps it.
    if (layout.lines.size() == 2 && layout.lines.at(0).endsWith(QLatin1Char('-'))) {
        return layout.lines.at(0).chopped(1) + layout.lines.at(1);
    }
    return layout.text();
}

TEST(StepSliderTest, TitlesStayLegibleAndWholeInTheirColumnAtEveryScale) {
    test::ComponentEnvironment env;
    // The condensed face must really be narrower, or every "condensed" title is a small one.
    QFont regular = panelFont(14, QFont::DemiBold);
    QFont condensed = regular;
    condensed.setStretch(QFont::SemiCondensed);
    ASSERT_LT(QFontMetricsF(condensed).horizontalAdvance("Professionalism"),
              0.95 * QFontMetricsF(regular).horizontalAdvance("Professionalism"));

    const QStringList shipped = {"Length", "Professionalism", "Tone", "Emotion", "Emoji", "Structure"};
    int twoLines = 0;
    for (const qreal scale : {0.375, 0.5, 0.625, 0.75, 0.9, 1.0, 1.125, 1.5}) {
        for (const QString& title : shipped) {
            SCOPED_TRACE(testing::Message() << title.toStdString() << " at " << scale);
            VerticalStepSlider slider(env.look, Binding<int>::stored(0),
                                      PanelSliderDescriptor("x", title, fiveLabels, "xmark"), true, scale);
            const auto layout = slider.titleLayout();
            const qreal available = 64 * scale;
            const qreal fullPixels = 14 * scale;
            // Converts points back to pixels at 96 dots per inch, so the size can be compared with
            // 14 × scale.
            const qreal usedPixels = layout.font.pointSizeF() * 96.0 / 72.0;
            const QFontMetricsF used(layout.font);
            ASSERT_GE(layout.lines.size(), 1);
            ASSERT_LE(layout.lines.size(), 2);
            for (const QString& line : layout.lines) {
                EXPECT_LE(used.horizontalAdvance(line), available);
            }
            EXPECT_EQ(rejoined(layout), title); // whole, never elided
            EXPECT_GE(usedPixels, fullPixels * 0.8 - 1e-6);
            EXPECT_LE(slider.sizeHint().width(), static_cast<int>(std::ceil(available)));
            const qreal natural =
                QFontMetricsF(panelFont(fullPixels, QFont::DemiBold)).horizontalAdvance(title);
            // A title that fits at full size must be left alone: no shrinking and no second line.
            // The natural width is measured without condensing.
            if (natural <= available) {
                EXPECT_DOUBLE_EQ(usedPixels, fullPixels);
                EXPECT_EQ(layout.lines.size(), 1);
            }
            if (layout.lines.size() == 2) {
                ++twoLines;
                // Only when one line would need a size below the legible one, even condensed.
                QFont smallest = panelFont(fullPixels * 0.8, QFont::DemiBold);
                smallest.setStretch(QFont::SemiCondensed);
                EXPECT_GT(QFontMetricsF(smallest).horizontalAdvance(title), available);
                // The word breaks where a syllable ends, between the two s.
                EXPECT_EQ(layout.lines, QStringList({"Profes-", "sionalism"}));
                // The second line gets its room under the first.
                VerticalStepSlider oneLine(env.look, Binding<int>::stored(0),
                                           PanelSliderDescriptor("x", "Tone", fiveLabels, "xmark"), true,
                                           scale);
                // Compared with a one-line title at the same scale, the widget must grow by nearly
                // a line, or the second line would be cut off at the bottom.
                EXPECT_GE(slider.sizeHint().height() - oneLine.sizeHint().height(),
                          std::floor(used.lineSpacing() - used.height() + used.descent()));
                EXPECT_GT(slider.titleHeight(), oneLine.titleHeight() + used.ascent() * 0.5);
            }
        }
    }
    // Guards the checks inside the two-line branch, which would pass unnoticed if no title ever
    // took it. One title breaks, so eight scales give at most 8.
    EXPECT_GE(twoLines, 7); // "Professionalism" takes two lines at (almost) every scale

    // Titles of other lengths, at scale 1.
    struct Case {
        QString title;
        QStringList lines; // empty: one line, elided
    };
    const std::vector<Case> cases = {
        {"Reading level", {"Reading", "level"}},
        {"Formality", {"Formality"}},
        {"Professionalism and a great deal more besides", {}},
        {"Supercalifragilisticexpialidocious", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        VerticalStepSlider slider(env.look, Binding<int>::stored(0),
                                  PanelSliderDescriptor("x", c.title, fiveLabels, "xmark"), true, 1.0);
        const auto layout = slider.titleLayout();
        for (const QString& line : layout.lines) {
            EXPECT_LE(QFontMetricsF(layout.font).horizontalAdvance(line), 64.0);
        }
        if (c.lines.isEmpty()) {
            ASSERT_EQ(layout.lines.size(), 1);
            EXPECT_TRUE(layout.lines.at(0).endsWith(QChar(0x2026)));
            // Eliding comes last, after the font has shrunk to its limit: 14 × 0.8 = 11.2 pixels
            // at scale 1.
            EXPECT_DOUBLE_EQ(layout.font.pointSizeF() * 96.0 / 72.0, 14 * 0.8);
        } else {
            EXPECT_EQ(layout.lines, c.lines);
        }
        EXPECT_TRUE(slider.accessibleText().startsWith(c.title)); // the whole title for assistive technology
    }
    EXPECT_EQ(panelFont(14).pointSizeF() * 96.0 / 72.0, 14.0);
}
