// The onboarding's shared look: palette values and appearance switches, the named motions, the
// staggered reveal, the button's metrics, colours, press and pop, the split layout's geometry
// and its "insets" height, the panel surface, the stage header, and the minimum-height
// collection. Screenshots of the pieces in light and dark go beside the binary.
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingMinimumHeight.h"
#include "onboarding/OnboardingMotion.h"
#include "onboarding/OnboardingPalette.h"
#include "onboarding/OnboardingPanelSurface.h"
#include "onboarding/OnboardingReveal.h"
#include "onboarding/OnboardingSplitLayout.h"
#include "onboarding/OnboardingStageHeader.h"
#include "ui/PanelFont.h"

#include "LookTestSupport.h"

#include <QGridLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quorvane;
using test::LookEnvironment;

namespace {

// Checks the look of the onboarding pieces mostly without waiting on real time: a LookEnvironment
// supplies the look and its appearance settings, and advancing it by seconds moves the animations.
// Values such as colours, metrics, reveal frames and split geometry are compared through static
// functions, while the widget tests change a state, advance and then read the frame, scale or
// geometry. Minimum heights travel upwards, from reporting widgets to a collector placed on an
// ancestor. The last tests pose whole layouts, save them as images and probe single pixels, using
// the small colour helpers at the top.
AppearanceSettings dark() {
    return {ColorScheme::Dark, false};
}

// Takes a point in widget coordinates and scales it to the image's own pixels. At a ratio of 2,
// the point (300, 280) reads the pixel (600, 560).
QColor pixel(const QImage& image, QPoint at) {
    return image.pixelColor(at * image.devicePixelRatio());
}

// Compares channel by channel and ignores alpha. With the default tolerance 250 matches 252 but
// not 253, which leaves room for rounding when a widget is drawn.
bool sameColour(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST(OnboardingPaletteTest, ColoursHaveTheirValuesInBothAppearances) {
    struct Case {
        OnboardingColor name;
        QColor darkValue;
        QColor lightValue;
    };
    const std::vector<Case> cases = {
        {OnboardingColor::windowBackground, QColor(28, 28, 30), QColor(250, 250, 250)},
        {OnboardingColor::ink, QColor(0xF2, 0xF4, 0xF6), QColor(0x14, 0x1A, 0x1F)},
        {OnboardingColor::secondaryText, QColor(0x9B, 0xA4, 0xAE), QColor(0x61, 0x6B, 0x75)},
        {OnboardingColor::surface, QColor(0x2E, 0x30, 0x34), QColor(0xFF, 0xFF, 0xFF)},
        {OnboardingColor::disabledFill, QColor(0x24, 0x26, 0x29), QColor(0xEC, 0xF0, 0xF4)},
        {OnboardingColor::hairline, QColor::fromRgbF(1, 1, 1, 0.10),
         QColor::fromRgbF(0.08, 0.10, 0.12, 0.08)},
        {OnboardingColor::accent, PanelPalette::dark().systemBlue, PanelPalette::light().systemBlue},
        {OnboardingColor::success, PanelPalette::dark().systemGreen, PanelPalette::light().systemGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.name));
        // rgba() gives eight bits per channel, alpha included, so colours built from fractions and
        // from integers are compared on the same footing.
        EXPECT_EQ(OnboardingPalette::dark().color(c.name).rgba(), c.darkValue.rgba());
        EXPECT_EQ(OnboardingPalette::light().color(c.name).rgba(), c.lightValue.rgba());
    }
    // The second argument sets the opacity of a named colour. The tolerance allows for the alpha
    // being stored as an integer.
    EXPECT_NEAR(OnboardingPalette::light().color(OnboardingColor::ink, 0.5).alphaF(), 0.5, 0.01);
}

TEST(OnboardingPaletteTest, AnAppearanceSwitchRecoloursBuiltViewsWithoutRebuildingThem) {
    LookEnvironment env;
    QWidget host;
    host.resize(600, 300);
    auto* layout = new OnboardingSplitLayout(env.look, &host);
    layout->resize(600, 300);
    auto* text = new OnboardingText(env.look, QStringLiteral("Hello"), panelFont(20, QFont::Bold),
                                    OnboardingColor::ink, 0.0, layout);
    text->setGeometry(450, 20, 120, 40);
    auto* label = new QLabel(QStringLiteral("plain"), layout);
    followOnboardingColor(label, env.look, QPalette::WindowText, OnboardingColor::secondaryText);
    host.show();

    const QImage light = layout->grab().toImage();
    // The point lies near the bottom edge, clear of the text and the label, so it shows plain
    // background.
    EXPECT_TRUE(sameColour(pixel(light, {300, 280}), OnboardingPalette::light().windowBackground));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), OnboardingPalette::light().secondaryText);

    env.appearance.setColorScheme(ColorScheme::Dark);
    // Nothing is rebuilt or updated by hand between the two grabs, so a new colour here comes from
    // the appearance switch alone.
    const QImage darkImage = layout->grab().toImage();
    EXPECT_TRUE(sameColour(pixel(darkImage, {300, 280}), OnboardingPalette::dark().windowBackground));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), OnboardingPalette::dark().secondaryText);
    // The same widgets, now drawn dark: the text's ink is light on the dark background.
    bool foundLightInk = false;
    // Where the glyphs fall depends on the font, so the whole text rectangle is searched. The dark
    // background has a lightness of 29 and the light ink 244, so 200 separates them clearly.
    for (int x = 450; x < 570 && !foundLightInk; ++x) {
        for (int y = 20; y < 60 && !foundLightInk; ++y) {
            foundLightInk = pixel(darkImage, {x, y}).lightness() > 200;
        }
    }
    EXPECT_TRUE(foundLightInk);
}

TEST(OnboardingMotionTest, NamedMotionsHaveTheirCurvesDurationsAndSpring) {
    const Animation reveal = OnboardingMotion::revealCurve();
    const Animation stage = OnboardingMotion::stageEntranceCurve();
    EXPECT_EQ(reveal.timingCurve(), TimingCurve(0.16, 1.0, 0.3, 1.0));
    EXPECT_EQ(stage.timingCurve(), TimingCurve(0.16, 1.0, 0.3, 1.0));
    EXPECT_DOUBLE_EQ(reveal.totalDuration(), 1.0);
    EXPECT_DOUBLE_EQ(stage.totalDuration(), 0.6);
    EXPECT_TRUE(OnboardingMotion::popSpring().isSpring());
    EXPECT_DOUBLE_EQ(OnboardingMotion::popSpringValue().response(), 0.34);
    EXPECT_DOUBLE_EQ(OnboardingMotion::popSpringValue().dampingFraction(), 0.62);
    // The curve rushes out: three quarters of the way after a fifth of the time.
    EXPECT_NEAR(stage.fraction(0.12), 0.75, 0.01);
}

// Opacity equals the fraction, while offset and blur shrink from 24 and 12 to zero and the scale
// grows from 0.97 to 1. Halfway that gives 24 x 0.5 = 12, 12 x 0.5 = 6 and 0.97 + 0.03 x 0.5 =
// 0.985. With reduced motion the opacity still follows the fraction and the other three stay at
// their final values.
TEST(OnboardingRevealTest, FramesMoveScaleAndBlurOnlyWithoutReduceMotion) {
    struct Case {
        double fraction;
        bool reduce;
        OnboardingReveal::Frame expected;
    };
    const std::vector<Case> cases = {
        {0.0, false, {0.0, 24.0, 0.97, 12.0}}, {0.5, false, {0.5, 12.0, 0.985, 6.0}},
        {1.0, false, {1.0, 0.0, 1.0, 0.0}},    {0.0, true, {0.0, 0.0, 1.0, 0.0}},
        {0.5, true, {0.5, 0.0, 1.0, 0.0}},     {1.0, true, {1.0, 0.0, 1.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fraction << (c.reduce ? " reduced" : ""));
        const auto frame = OnboardingReveal::frameAt(c.fraction, c.reduce);
        EXPECT_NEAR(frame.opacity, c.expected.opacity, 1e-9);
        EXPECT_NEAR(frame.offsetY, c.expected.offsetY, 1e-9);
        EXPECT_NEAR(frame.scale, c.expected.scale, 1e-9);
        EXPECT_NEAR(frame.blurRadius, c.expected.blurRadius, 1e-9);
    }
}

// Start times are order x 0.08 s + 0.12 s, so the first label begins at 0.12 s and the second at
// 0.20 s. The clock is moved to just before and just after each of these moments.
TEST(OnboardingRevealTest, StaggeredEntranceStartsAtOrderTimesStepPlusDelayAndEndsWithTheLiveWidget) {
    LookEnvironment env;
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* first = new QLabel(QStringLiteral("first"));
    auto* second = new QLabel(QStringLiteral("second"));
    column->addWidget(first);
    column->addWidget(second);
    OnboardingReveal* a = OnboardingReveal::apply(first, env.look, 0, 0.12);
    OnboardingReveal* b = OnboardingReveal::apply(second, env.look, 1, 0.12);
    EXPECT_FALSE(a->hasStarted());
    // The effect is attached by apply() itself, before the host is shown, while the reveal's time
    // starts with the show.
    EXPECT_NE(first->graphicsEffect(), nullptr);
    host.show();
    EXPECT_TRUE(a->hasStarted());
    QSignalSpy entered(b, &OnboardingReveal::entered);

    // Still 0.008 s short of the first start.
    env.advance(0.112);
    EXPECT_EQ(a->currentFrame().opacity, 0.0);
    env.advance(0.016); // 0.128: the first has begun, the second waits until 0.20
    EXPECT_GT(a->currentFrame().opacity, 0.0);
    EXPECT_EQ(b->currentFrame().opacity, 0.0);
    env.advance(0.064); // 0.192
    EXPECT_EQ(b->currentFrame().opacity, 0.0);
    env.advance(0.016); // 0.208
    EXPECT_GT(b->currentFrame().opacity, 0.0);
    // More than 20 of the 24 offset is left, so the second label is under a sixth of the way in.
    EXPECT_GT(b->currentFrame().offsetY, 20.0);
    EXPECT_FALSE(b->hasEntered());

    env.advance(1.0); // 1.208: the second ends at 1.2 s
    EXPECT_TRUE(a->hasEntered());
    EXPECT_TRUE(b->hasEntered());
    EXPECT_EQ(entered.count(), 1);
    // A finished reveal takes its effect off again, so the label is drawn directly from then on.
    EXPECT_EQ(first->graphicsEffect(), nullptr);
    EXPECT_EQ(second->graphicsEffect(), nullptr);
    // With both reveals done nothing may keep the ticker running, or an idle window would go on
    // asking for frames.
    EXPECT_FALSE(env.look.ticker().hasPendingWork());
}

// Order 3 with a delay of 1.05 would normally start at 3 x 0.08 + 1.05 = 1.29 s. With reduced
// motion the fade begins when the host is shown and ends between 0.176 s and 0.208 s.
TEST(OnboardingRevealTest, WithReduceMotionARevealOnlyFadesInATenthOfTheTime) {
    LookEnvironment env({ColorScheme::Light, true});
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* label = new QLabel(QStringLiteral("calm"));
    column->addWidget(label);
    OnboardingReveal* reveal = OnboardingReveal::apply(label, env.look, 3, 1.05);
    host.show();
    EXPECT_TRUE(reveal->startedReduced());
    double lastOpacity = 0.0;
    // Eleven steps of 0.016 s reach 0.176 s, which is still inside the fade. The further 0.032 s
    // after the loop passes its end.
    for (int frame = 0; frame < 11; ++frame) {
        env.advance(0.016);
        const auto now = reveal->currentFrame();
        EXPECT_EQ(now.offsetY, 0.0);
        EXPECT_EQ(now.scale, 1.0);
        EXPECT_EQ(now.blurRadius, 0.0);
        // The opacity may stand still between two frames but must not fall back, which would show
        // as a flicker.
        EXPECT_GE(now.opacity, lastOpacity);
        lastOpacity = now.opacity;
    }
    // No delay at all (not order x 0.08 + 1.05): half-way in before 0.2 s and done after it.
    EXPECT_GT(lastOpacity, 0.5);
    EXPECT_FALSE(reveal->hasEntered());
    env.advance(0.032);
    EXPECT_TRUE(reveal->hasEntered());
}

TEST(OnboardingButtonTest, MetricsOfEveryKindAndSize) {
    using Kind = OnboardingButton::Kind;
    struct Case {
        Kind kind;
        bool compact;
        OnboardingButton::Metrics expected;
    };
    // The four values are font size, padding on either side of the label, minimum width and
    // height. A missing minimum width lets the button shrink to its label.
    const std::vector<Case> cases = {
        {Kind::primary, false, {14.0, 18.0, 104.0, 38.0}},
        {Kind::primary, true, {12.5, 12.0, std::nullopt, 28.0}},
        {Kind::secondary, false, {14.0, 18.0, 104.0, 38.0}},
        {Kind::secondary, true, {12.5, 12.0, std::nullopt, 28.0}},
        {Kind::plain, false, {14.0, 6.0, std::nullopt, 38.0}},
        {Kind::plain, true, {12.5, 6.0, std::nullopt, 28.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " compact " << c.compact);
        EXPECT_EQ(OnboardingButton::metricsFor(c.kind, c.compact), c.expected);
    }
}

// The compact plain button is as wide as its text plus 6 of padding on both sides. "Go" is too
// short to fill a regular primary button, so there the minimum of 104 decides.
TEST(OnboardingButtonTest, ACompactPlainButtonHugsItsLabelAndARegularPrimaryKeepsItsMinimumFrame) {
    LookEnvironment env;
    OnboardingButton plain(env.look, OnboardingButton::Kind::plain, true, QStringLiteral("Go"));
    OnboardingButton primary(env.look, OnboardingButton::Kind::primary, false, QStringLiteral("Go"));
    plain.resize(plain.sizeHint());
    primary.resize(primary.sizeHint());
    const QFontMetricsF compactFont(panelFont(12.5, QFont::DemiBold));
    const double label = compactFont.horizontalAdvance(QStringLiteral("Go"));
    // The tolerance of 1 covers rounding of the fractional text width to whole pixels.
    EXPECT_NEAR(plain.frameRect().width(), label + 12.0, 1.0);
    EXPECT_LT(plain.frameRect().width(), 104);
    EXPECT_EQ(plain.frameRect().height(), 28);
    EXPECT_EQ(primary.frameRect().width(), 104);
    EXPECT_EQ(primary.frameRect().height(), 38);
    // Room for the pop around the frame, and the accessible name is the label.
    EXPECT_GE(primary.width(), static_cast<int>(std::ceil(104 * 1.06)));
    EXPECT_EQ(primary.accessibleName(), QStringLiteral("Go"));
    primary.setLabel(QStringLiteral("Continue"));
    EXPECT_EQ(primary.accessibleName(), QStringLiteral("Continue"));
}

TEST(OnboardingButtonTest, ColoursFollowKindAndState) {
    using Kind = OnboardingButton::Kind;
    const OnboardingPalette& p = OnboardingPalette::light();
    struct Case {
        const char* name;
        Kind kind;
        bool enabled, hovered, pressed;
        QColor foreground, background;
    };
    // Pressed wins over hovered: the pressed primary case has both set and expects 0.82, not 0.92.
    // Disabled wins over hovered for all three kinds, so a button that cannot be used does not
    // react to the pointer. A plain button has no fill in any of its cases and shows hovering
    // through its text colour.
    const std::vector<Case> cases = {
        {"primary resting", Kind::primary, true, false, false, Qt::white, p.accent},
        {"primary hovered", Kind::primary, true, true, false, Qt::white,
         p.color(OnboardingColor::accent, 0.92)},
        {"primary pressed", Kind::primary, true, true, true, Qt::white,
         p.color(OnboardingColor::accent, 0.82)},
        {"primary disabled", Kind::primary, false, true, false, p.color(OnboardingColor::secondaryText, 0.7),
         p.disabledFill},
        {"secondary resting", Kind::secondary, true, false, false, p.color(OnboardingColor::ink, 0.82),
         p.color(OnboardingColor::ink, 0.06)},
        {"secondary hovered", Kind::secondary, true, true, false, p.color(OnboardingColor::ink, 0.82),
         p.color(OnboardingColor::ink, 0.10)},
        {"secondary disabled hovered", Kind::secondary, false, true, false,
         p.color(OnboardingColor::ink, 0.4), p.color(OnboardingColor::ink, 0.06)},
        {"plain resting", Kind::plain, true, false, false, p.secondaryText, Qt::transparent},
        {"plain hovered", Kind::plain, true, true, false, p.ink, Qt::transparent},
        {"plain disabled hovered", Kind::plain, false, true, false, p.secondaryText, Qt::transparent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto colours = OnboardingButton::colorsFor(c.kind, p, c.enabled, c.hovered, c.pressed);
        EXPECT_EQ(colours.foreground.rgba(), c.foreground.rgba());
        EXPECT_EQ(colours.background.rgba(), c.background.rgba());
    }
}

namespace {

// The largest and the last scale of a button over `seconds` after `change`.
std::pair<double, double> scaleAfter(LookEnvironment& env, OnboardingButton& button,
                                     const std::function<void()>& change, double seconds = 1.5) {
    change();
    // The first sample is taken before time moves, so a scale that jumps with the change itself is
    // counted too.
    double largest = button.currentScale();
    // Fifteen steps of 0.008 s make 0.12 s, the moment at which the pop is largest, so the
    // sampling passes close to the peak.
    for (double t = 0.0; t < seconds; t += 0.008) {
        env.advance(0.008);
        largest = std::max(largest, button.currentScale());
    }
    return {largest, button.currentScale()};
}

} // namespace

// The scale climbs along an ease-out curve to 1.06 at 0.12 s and has settled at exactly 1 by 3 s.
// A primary button runs this when it changes from disabled to enabled. Being disabled, being of
// another kind or running under reduced motion leaves the scale alone.
TEST(OnboardingButtonTest, APrimaryButtonPopsOnlyWhenItBecomesEnabled) {
    EXPECT_DOUBLE_EQ(OnboardingButton::popScaleAt(0.12), 1.06);
    EXPECT_NEAR(OnboardingButton::popScaleAt(0.06), 1.0 + 0.06 * TimingCurve::easeOut().value(0.5), 1e-9);
    EXPECT_DOUBLE_EQ(OnboardingButton::popScaleAt(3.0), 1.0);

    struct Case {
        const char* name;
        OnboardingButton::Kind kind;
        bool reduceMotion;
        bool enabling;
        bool pops;
    };
    const std::vector<Case> cases = {
        {"primary becomes enabled", OnboardingButton::Kind::primary, false, true, true},
        {"primary becomes disabled", OnboardingButton::Kind::primary, false, false, false},
        {"secondary becomes enabled", OnboardingButton::Kind::secondary, false, true, false},
        {"plain becomes enabled", OnboardingButton::Kind::plain, false, true, false},
        {"primary with reduce motion", OnboardingButton::Kind::primary, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LookEnvironment env({ColorScheme::Light, c.reduceMotion});
        OnboardingButton button(env.look, c.kind, false, QStringLiteral("Continue"));
        // Starts in the opposite state, so that the later call is a real change. Setting a state
        // the widget already has would prove nothing.
        button.setEnabled(!c.enabling);
        env.advance(1.0);
        button.show();
        const auto [largest, last] = scaleAfter(env, button, [&] { button.setEnabled(c.enabling); });
        if (c.pops) {
            // The samples may fall slightly beside the peak, hence the tolerance.
            EXPECT_NEAR(largest, 1.06, 0.002);
        } else {
            // Exact equality, since a button that must not pop may not grow even a little.
            EXPECT_DOUBLE_EQ(largest, 1.0);
        }
        EXPECT_DOUBLE_EQ(last, 1.0);
        // The motion has to end within the sampled 1.5 s, and not merely look finished.
        EXPECT_FALSE(button.isAnimating());
    }
}

TEST(OnboardingButtonTest, PressingShrinksToNinetySixPercentAndReleasingRestores) {
    LookEnvironment env;
    OnboardingButton button(env.look, OnboardingButton::Kind::secondary, true, QStringLiteral("Allow"));
    button.resize(button.sizeHint());
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    // Taken from the frame rather than the widget's own rectangle, because the widget also
    // includes room around the frame that does not react to clicks.
    const QPoint centre = button.frameRect().center();
    QTest::mousePress(&button, Qt::LeftButton, {}, centre);
    // A full second lets the press motion settle, so the value read is the resting scale of a held
    // button and not one on the way there.
    env.advance(1.0);
    EXPECT_NEAR(button.currentScale(), 0.96, 1e-3);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, centre);
    env.advance(1.0);
    EXPECT_NEAR(button.currentScale(), 1.0, 1e-3);
    EXPECT_EQ(clicks, 1);
    // The bleed around the frame is not part of the button.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks, 1);
}

TEST(OnboardingButtonTest, TheDefaultActionTakesReturnOnlyWhileTheButtonMayBePressed) {
    LookEnvironment env;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    auto* button =
        new OnboardingButton(env.look, OnboardingButton::Kind::primary, false, QStringLiteral("Continue"));
    inner->addWidget(button);
    column->addWidget(content);
    button->setDefaultAction(true);
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    window.show();
    window.activateWindow();
    // Stops the test when the window does not become active, as the key presses below would then
    // say little about the button.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    struct Case {
        const char* name;
        std::function<void()> arrange;
        int expectedClicks;
    };
    // The last case has to stay last: the loop restores the enabled state and the mouse attribute
    // but does not make the button the default action again.
    const std::vector<Case> cases = {
        {"enabled", [] {}, 1},
        {"disabled", [&] { button->setEnabled(false); }, 0},
        {"inside content that ignores input",
         [&] { content->setAttribute(Qt::WA_TransparentForMouseEvents); }, 0},
        {"no longer the default", [&] { button->setDefaultAction(false); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        button->setEnabled(true);
        content->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        clicks = 0;
        c.arrange();
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(&window, key);
            // Pressed at once, shown pressed, released (and clicked) a moment later.
            EXPECT_EQ(button->isDown(), c.expectedClicks > 0);
            // The second key must not arrive while the button is still down from the first. In the
            // cases without a click this is true at once.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !button->isDown(); }));
        }
        // Return and Enter are both sent, so a case that accepts the key ends with two clicks.
        EXPECT_EQ(clicks, c.expectedClicks * 2);
    }
}

// At full progress the panel starts 8 from the left, is 412 wide and ends 8 above the bottom, so
// its height is 640 - 28 - 8 = 604. The stage takes what is right of it: 960 - 420 = 540. At zero
// progress the panel has moved 460 to the left, fully outside the window, and the stage fills the
// whole width.
TEST(OnboardingSplitLayoutTest, GeometryAndInsetsFollowTheSidePanel) {
    const auto shown = OnboardingSplitLayout::geometryFor(QSizeF(960, 640), 28, 1.0);
    EXPECT_EQ(shown.top, 28);
    EXPECT_EQ(shown.panel, QRectF(8, 28, 412, 604));
    EXPECT_EQ(shown.stage, QRectF(420, 0, 540, 640));
    EXPECT_EQ(OnboardingSplitLayout::insetsHeight(28), 100);

    const auto hidden = OnboardingSplitLayout::geometryFor(QSizeF(960, 640), 0, 0.0);
    // Without a safe inset the top margin is still 8. An inset of 28 replaces that margin and is
    // not added to it.
    EXPECT_EQ(hidden.top, 8);
    EXPECT_EQ(hidden.stage, QRectF(0, 0, 960, 640));
    EXPECT_EQ(hidden.panel.left(), -452);
    EXPECT_EQ(hidden.panel.right(), -40);

    // A window lower than the panel's margins gives an empty panel, never a negative one.
    EXPECT_EQ(OnboardingSplitLayout::geometryFor(QSizeF(300, 20), 28, 1.0).panel.height(), 0);
    // The stage is clamped as well: 300 - 420 would be -120.
    EXPECT_EQ(OnboardingSplitLayout::geometryFor(QSizeF(300, 20), 28, 1.0).stage.width(), 0);
}

TEST(OnboardingSplitLayoutTest, ReportsInsetsOnlyWhileThePanelShowsAndSlidesWithTheAnimation) {
    LookEnvironment env;
    QWidget flow;
    // The collector sits on the flow, which is the layout's parent, so the layout's reports find
    // it on the way up.
    auto* heights = new OnboardingMinimumHeights(&flow);
    QSignalSpy changes(heights, &OnboardingMinimumHeights::heightsChanged);
    auto* layout = new OnboardingSplitLayout(env.look, &flow);
    layout->setTopSafeInset(28);
    layout->resize(960, 640);
    auto* stage = new QWidget;
    layout->setStage(stage);
    layout->setLeading(new QLabel(QStringLiteral("side")));
    flow.show();
    EXPECT_TRUE(heights->heights().isEmpty());
    EXPECT_EQ(stage->geometry(), QRect(0, 0, 960, 640));

    layout->setShowsSidebar(true, OnboardingMotion::stageEntranceCurve());
    // The height is reported as soon as the panel is asked for, before it has moved, so a window
    // can make room in time.
    EXPECT_EQ(heights->heights(), (OnboardingHeights{{QStringLiteral("insets"), 100.0}}));
    // One change for the whole request. The frames of the slide that follows do not report again.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toDouble(), 100.0);
    // A sixth of the 0.6 s entrance: panel and stage must both be somewhere between their two end
    // positions, which shows that they move together.
    env.advance(0.1);
    const QRect sliding = layout->sidePanel()->geometry();
    EXPECT_GT(sliding.x(), -452);
    EXPECT_LT(sliding.x(), 8);
    EXPECT_GT(stage->x(), 0);
    EXPECT_LT(stage->x(), 420);
    // The total is now 0.7 s, past the end of the slide.
    env.advance(0.6);
    EXPECT_EQ(layout->sidePanel()->geometry(), QRect(8, 28, 412, 604));
    EXPECT_EQ(stage->geometry(), QRect(420, 0, 540, 640));

    // Without an animation the change is immediate, so the checks below need no further advance.
    layout->setShowsSidebar(false);
    EXPECT_TRUE(heights->heights().isEmpty());
    EXPECT_EQ(changes.last().at(0).toDouble(), 0.0);
    EXPECT_EQ(stage->geometry(), QRect(0, 0, 960, 640));
    EXPECT_FALSE(layout->sidePanel()->isVisible());
}

TEST(OnboardingMinimumHeightTest, SameNamesKeepTheLargerHeightAndDifferentNamesAddUp) {
    // "header" appears on both sides and keeps 120, the larger value. The sum is 120 + 200 + 40 =
    // 360.
    const OnboardingHeights merged =
        mergeOnboardingHeights({{QStringLiteral("header"), 120}, {QStringLiteral("steps"), 200}},
                               {{QStringLiteral("header"), 80}, {QStringLiteral("footer"), 40}});
    EXPECT_EQ(merged, (OnboardingHeights{{QStringLiteral("header"), 120},
                                         {QStringLiteral("steps"), 200},
                                         {QStringLiteral("footer"), 40}}));
    EXPECT_EQ(totalOnboardingHeight(merged), 360);

    QWidget flow;
    auto* heights = new OnboardingMinimumHeights(&flow);
    auto* first = new QWidget(&flow);
    // One widget deeper than the first, to show that the search for a collector goes past the
    // direct parent.
    auto* nested = new QWidget(new QWidget(&flow));
    reportOnboardingMinimumHeight(first, QStringLiteral("header"), 80);
    reportOnboardingMinimumHeight(nested, QStringLiteral("header"), 120);
    reportOnboardingMinimumHeight(nested, QStringLiteral("footer"), 40);
    // The two headers count once with the larger height: 120 + 40 = 160.
    EXPECT_EQ(heights->total(), 160);
    // An empty value withdraws this widget's own report under that name and leaves its "footer"
    // and the other widget's "header" in place.
    reportOnboardingMinimumHeight(nested, QStringLiteral("header"), std::nullopt);
    EXPECT_EQ(heights->total(), 120); // the other reporter's 80 is back
    // A destroyed widget takes its reports with it, so the footer's 40 is all that remains.
    delete first;
    EXPECT_EQ(heights->total(), 40);
    // Without a collector above, a report goes nowhere.
    QWidget stray;
    reportOnboardingMinimumHeight(&stray, QStringLiteral("header"), 500);
    EXPECT_EQ(heights->total(), 40);
}

TEST(OnboardingMinimumHeightTest, AReaderReportsTheIdealHeightNotTheLaidOutOneAndFollowsItsSection) {
    LookEnvironment env;
    QWidget flow;
    auto* heights = new OnboardingMinimumHeights(&flow);
    // Built away from the flow, as a sidebar is, then placed in it.
    auto* sidebar = new QWidget;
    auto* column = new QVBoxLayout(sidebar);
    auto* section = new QWidget;
    auto* sectionColumn = new QVBoxLayout(section);
    // Without margins the section is exactly as high as its text needs, so the reported value can
    // be compared directly.
    sectionColumn->setContentsMargins(0, 0, 0, 0);
    auto* text = new OnboardingText(env.look, QStringLiteral("A long task title that wraps onto more lines"),
                                    panelFont(28, QFont::Bold), OnboardingColor::ink, 2.0);
    sectionColumn->addWidget(text);
    column->addWidget(section);
    // There is no collector above the section yet. The reader must keep hold of its section and
    // report once an ancestor brings one.
    OnboardingHeightReader::attach(section, QStringLiteral("header"));
    EXPECT_TRUE(heights->heights().isEmpty());

    sidebar->setParent(&flow);
    // The flow has not been shown at this point, so a report does not depend on the section being
    // on screen. Hiding the section itself does withdraw it, as tested further down.
    EXPECT_TRUE(heights->heights().contains(QStringLiteral("header")));
    flow.resize(300, 80); // far too low for the text
    sidebar->setGeometry(0, 0, 300, 80);
    flow.show();
    // Lets the pending layout work run, since the ideal height depends on the width the section
    // finally gets.
    QCoreApplication::processEvents();
    const double reported = heights->heights().value(QStringLiteral("header"));
    EXPECT_EQ(reported, section->heightForWidth(section->width()));
    // The section has been squeezed into a window only 80 high. Reporting that height would keep
    // the window too low for good.
    EXPECT_GT(reported, section->height());
    // Makes sure the text really wraps at this width. On a single line the height would not depend
    // on the width, and the comparison above would show less.
    EXPECT_GE(text->lineCountForWidth(section->width()), 2);

    section->hide();
    EXPECT_TRUE(heights->heights().isEmpty());
    section->show();
    EXPECT_FALSE(heights->heights().isEmpty());
    delete sidebar;
    EXPECT_TRUE(heights->heights().isEmpty());
}

TEST(OnboardingStageHeaderTest, TitleAloneOrWithMessageWrapsAndEntersInOrder) {
    LookEnvironment env;
    OnboardingStageHeader titleOnly(env.look, QStringLiteral("Permissions"), std::nullopt);
    EXPECT_EQ(titleOnly.message(), nullptr);
    EXPECT_EQ(titleOnly.heightForWidth(400), titleOnly.title()->heightForWidth(400));

    OnboardingStageHeader header(env.look, QStringLiteral("A title long enough to need a second line here"),
                                 QStringLiteral("And a message under it that also runs over several lines "
                                                "when the column is narrow."));
    ASSERT_NE(header.message(), nullptr);
    // Title and message are both measured at the full width, with a gap of 12 between them. A
    // header without a message has no gap, as checked above.
    EXPECT_EQ(header.heightForWidth(300),
              header.title()->heightForWidth(300) + 12 + header.message()->heightForWidth(300));
    EXPECT_GT(header.heightForWidth(240), header.heightForWidth(900));
    // Line spacing adds between lines only.
    const int lines = header.title()->lineCountForWidth(240);
    ASSERT_GE(lines, 2);
    const QFontMetricsF title(panelFont(28, QFont::Bold));
    // Two lines give twice the font height plus one spacing of 2. The tolerance grows with the
    // number of lines because the height of a line may be rounded.
    EXPECT_NEAR(header.title()->heightForWidth(240), lines * title.height() + (lines - 1) * 2.0, lines + 1.0);

    header.resize(500, header.heightForWidth(500));
    header.show();
    OnboardingReveal* titleReveal = OnboardingReveal::of(header.title());
    OnboardingReveal* messageReveal = OnboardingReveal::of(header.message());
    ASSERT_NE(titleReveal, nullptr);
    ASSERT_NE(messageReveal, nullptr);
    EXPECT_EQ(titleReveal->order(), 0);
    EXPECT_EQ(messageReveal->order(), 1);
    // The title begins between 0.112 s and 0.128 s, and by then the message, one place later in
    // the order, must still be invisible.
    env.advance(0.112);
    EXPECT_EQ(titleReveal->currentFrame().opacity, 0.0);
    env.advance(0.016);
    EXPECT_GT(titleReveal->currentFrame().opacity, 0.0);
    EXPECT_EQ(messageReveal->currentFrame().opacity, 0.0);
}

// ---- Screenshots -----------------------------------------------------------------------------

namespace {

// Lays out one row for each button kind and one column for each state, with captions above, then
// an arrow button and a stage header below. The buttons are stored row by row, so kind k in column
// c is found at k x 5 + c, and the pose function and the screenshot test rely on that order. The
// pointers stay valid while the root exists, which owns the widgets through its layout.
struct Gallery {
    explicit Gallery(LookEnvironment& env) {
        root.setObjectName(QStringLiteral("gallery"));
        root.setAutoFillBackground(true);
        followOnboardingColor(&root, env.look, QPalette::Window, OnboardingColor::windowBackground);
        auto* grid = new QGridLayout(&root);
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setHorizontalSpacing(18);
        grid->setVerticalSpacing(14);
        using Kind = OnboardingButton::Kind;
        const std::vector<std::pair<Kind, const char*>> kinds = {
            {Kind::primary, "Continue"}, {Kind::secondary, "Open Settings"}, {Kind::plain, "Skip tutorial"}};
        const char* states[] = {"resting", "hovered", "pressed", "disabled", "compact"};
        for (int column = 0; column < 5; ++column) {
            auto* caption = new OnboardingText(env.look, QString::fromLatin1(states[column]), panelFont(11),
                                               OnboardingColor::secondaryText);
            grid->addWidget(caption, 0, column + 1, Qt::AlignHCenter);
        }
        int row = 1;
        for (const auto& [kind, label] : kinds) {
            for (int column = 0; column < 5; ++column) {
                // The fifth column shows the compact size. Hovered and pressed look like resting
                // here until the gallery is posed.
                auto* button = new OnboardingButton(env.look, kind, column == 4, QString::fromLatin1(label));
                grid->addWidget(button, row, column + 1, Qt::AlignCenter);
                buttons.push_back(button);
                if (column == 3) {
                    button->setEnabled(false);
                }
            }
            ++row;
        }
        auto* arrow = new OnboardingButton(env.look, Kind::primary, false, QStringLiteral("Get Started"));
        arrow->setTrailingSymbol(QStringLiteral("arrow.right"));
        grid->addWidget(arrow, row++, 1, 1, 2, Qt::AlignLeft);
        auto* header = new OnboardingStageHeader(
            env.look, QStringLiteral("Grant permissions"),
            QStringLiteral("Quorvane needs to watch your hot keys, read the selected text and listen to the "
                           "microphone while you dictate. Nothing leaves your computer without you asking."));
        // A fixed width makes the message wrap in the same column whatever the width of the button
        // grid.
        header->setFixedWidth(460);
        grid->addWidget(header, row, 0, 1, 6, Qt::AlignLeft);
    }
    QWidget root;
    std::vector<OnboardingButton*> buttons;
};

// Puts the second and third columns into their states by sending events directly, so the real
// pointer plays no part. The pressed buttons also get an enter event, because a held button
// normally has the pointer over it. They stay down afterwards, and the caller has to release them.
void pose(LookEnvironment& env, Gallery& gallery) {
    // Lets the header's entrance finish first, so that it is fully visible in the picture.
    env.advance(2.0);
    for (std::size_t row = 0; row < 3; ++row) {
        OnboardingButton* hovered = gallery.buttons[row * 5 + 1];
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(hovered, &enter);
        OnboardingButton* pressed = gallery.buttons[row * 5 + 2];
        QTest::mousePress(pressed, Qt::LeftButton, {}, pressed->frameRect().center());
        QCoreApplication::sendEvent(pressed, &enter);
    }
    // Gives the press motion time to reach its resting scale before the picture is taken.
    env.advance(1.0);
}

} // namespace

TEST(OnboardingLookScreenshots, ButtonsAndHeaderInLightAndDark) {
    for (const bool isDark : {false, true}) {
        LookEnvironment env(isDark ? dark() : AppearanceSettings{});
        Gallery gallery(env);
        gallery.root.show();
        pose(env, gallery);
        const QImage image =
            test::saveScreenshot(gallery.root, isDark ? QStringLiteral("onboarding-buttons-dark")
                                                      : QStringLiteral("onboarding-buttons-light"));
        ASSERT_FALSE(image.isNull());
        // The resting primary button is filled with the accent.
        OnboardingButton* primary = gallery.buttons[0];
        // Six in from the frame's corner is still within the padding of 18, so the point meets the
        // fill and not the label.
        const QPoint inside = primary->mapTo(&gallery.root, primary->frameRect().topLeft() + QPoint(6, 6));
        EXPECT_TRUE(sameColour(pixel(image, inside),
                               OnboardingPalette::forScheme(env.appearance.current().colorScheme).accent, 3));
        // Ends the presses that posing left open before the gallery is destroyed. For the buttons
        // that were not held the release has no effect.
        for (OnboardingButton* button : gallery.buttons) {
            QTest::mouseRelease(button, Qt::LeftButton, {}, button->frameRect().center());
        }
    }
}

TEST(OnboardingLookScreenshots, SplitLayoutWithSidePanelInLightAndDark) {
    for (const bool isDark : {false, true}) {
        LookEnvironment env(isDark ? dark() : AppearanceSettings{});
        OnboardingSplitLayout layout(env.look);
        layout.resize(960, 640);
        auto* side = new QWidget;
        auto* sideColumn = new QVBoxLayout(side);
        sideColumn->setContentsMargins(0, 0, 0, 0);
        sideColumn->addWidget(
            new OnboardingStageHeader(env.look, QStringLiteral("Rewrite a sentence"),
                                      QStringLiteral("Select the text in the mail, then press "
                                                     "your hot key.")));
        sideColumn->addStretch(1);
        auto* footer = new QHBoxLayout;
        footer->addWidget(new OnboardingButton(env.look, OnboardingButton::Kind::plain, false,
                                               QStringLiteral("Skip tutorial")));
        footer->addStretch(1);
        auto* next = new OnboardingButton(env.look, OnboardingButton::Kind::primary, false,
                                          QStringLiteral("Continue"));
        // Disabled, so the picture shows the inactive fill beside the plain button.
        next->setEnabled(false);
        footer->addWidget(next);
        sideColumn->addLayout(footer);
        layout.setLeading(side);
        auto* stage = new QWidget;
        auto* stageColumn = new QVBoxLayout(stage);
        stageColumn->setContentsMargins(40, 48, 40, 32);
        stageColumn->addStretch(1);
        stageColumn->addWidget(new OnboardingStageHeader(env.look, QStringLiteral("The practice desk"),
                                                         QStringLiteral("Your hot keys work here while the "
                                                                        "tutorial runs.")));
        stageColumn->addStretch(1);
        layout.setStage(stage);
        layout.setShowsSidebar(true);
        layout.show();
        // Long enough for the headers on both sides to finish their entrance.
        env.advance(2.0);
        const QImage image = test::saveScreenshot(layout, isDark ? QStringLiteral("onboarding-split-dark")
                                                                 : QStringLiteral("onboarding-split-light"));
        const OnboardingPalette& palette = OnboardingPalette::forScheme(env.appearance.current().colorScheme);
        // The point is inside the stage's bottom margin, which begins at 640 - 32 = 608, so no
        // text can reach it.
        EXPECT_TRUE(sameColour(pixel(image, {900, 620}), palette.windowBackground));
        // Inside the panel the material differs from the window background.
        EXPECT_FALSE(sameColour(pixel(image, {200, 600}), palette.windowBackground, 1));
    }
}
