// Screenshots of the floating rewrite panel in each of its faces (idle, pending, processing,
// with a result, with an error, with the user's words after a broken-off answer), at user
// scales from the smallest to the largest, light and
// dark, written beside the test binary as panel-window-<face>-<scale>-<scheme>.png; and the
// language menu. Each shot also checks what the face must show.
#include "core/Localization.h"
#include "generation/GenerationActionService.h"
#include "panel/RewritePanelViewModel.h"
#include "panel/ui/FloatingPanelController.h"
#include "panel/ui/FloatingPanelGeometry.h"
#include "panel/ui/FloatingPanelWindow.h"
#include "panel/ui/PanelActionButtonRow.h"
#include "panel/ui/PanelConfigurationGrid.h"
#include "panel/ui/ResultPreviewView.h"
#include "panel/ui/RewritePanelView.h"
#include "panel/ui/VerticalStepSlider.h"
#include "shared/AIServiceError.h"
#include "support/TestSupport.h"
#include "window/PanelWindowTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Each face is set up in one switch of the gallery test and checked in a second one after the
// shot, so a new face needs an entry in both, a name below, and a place in the loop's list.
enum class Face { idle, pending, processing, result, error, partlyReplaced, targetLeft, partlyPasted };

// These names become part of the screenshots' file names. The switch has no default, so compilers
// can warn when a new face lacks a name.
const char* nameOf(Face face) {
    switch (face) {
    case Face::idle:
        return "idle";
    case Face::pending:
        return "pending";
    case Face::processing:
        return "processing";
    case Face::result:
        return "result";
    case Face::error:
        return "error";
    case Face::partlyReplaced:
        return "partly-replaced";
    case Face::targetLeft:
        return "target-left";
    case Face::partlyPasted:
        return "partly-pasted";
    }
    return "";
}

QImage grab(QWidget& widget) {
    // Twice the widget's size with a matching pixel ratio, so a panel of 300 by 192 gives an image
    // of 600 by 384. Pixel positions and counts taken from the image are in these doubled pixels.
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    // Drawing the children without the window background leaves the area outside the rounded shape
    // transparent, which the corner check relies on.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Favourites in scripts the test machine has fonts for.
QStringList latinFavourites() {
    QStringList ids;
    for (const char* id : {"french", "german", "spanish", "italian"}) {
        // An identifier the language table does not know is left out, so the list can be shorter
        // than four; the gallery test asserts the length before it picks from it.
        if (const auto language = TranslateLanguage::language(QLatin1String(id))) {
            ids << language->id;
        }
    }
    return ids;
}

QString outputPath(const QString& name) {
    return QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral(".png"));
}

// How many pixels of `image` are near `colour` (per channel within 40 of 255).
int pixelsNear(const QImage& image, const QColor& colour) {
    int count = 0;
    // The shots are premultiplied, which darkens the channels of translucent pixels. Converting
    // first makes them comparable with a plain colour.
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = line[x];
            // Mostly transparent pixels do not count. The limit is strict: for a channel of 100,
            // values from 61 to 139 match.
            if (qAlpha(p) > 200 && std::abs(qRed(p) - colour.red()) < 40 &&
                std::abs(qGreen(p) - colour.green()) < 40 && std::abs(qBlue(p) - colour.blue()) < 40) {
                ++count;
            }
        }
    }
    return count;
}

class PanelGalleryTest : public ::testing::TestWithParam<std::tuple<double, ColorScheme>> {};

TEST_P(PanelGalleryTest, EveryFaceOfThePanel) {
    const auto [userScale, scheme] = GetParam();
    // The ticker is in manual mode, so animations move on through the advance calls below and a
    // shot does not depend on the machine's speed.
    test::PanelEnvironment environment(FrameTicker::Mode::Manual, AppearanceSettings{scheme, false});
    environment.scaleSettings.setScale(userScale);
    const QStringList favourites = latinFavourites();
    ASSERT_GE(favourites.size(), 3);
    environment.settings.favoriteTranslateLanguageIDs.set(favourites);
    FloatingPanelController controller(environment.dependencies());

    for (const Face face : {Face::idle, Face::pending, Face::processing, Face::result, Face::error,
                            Face::partlyReplaced, Face::targetLeft, Face::partlyPasted}) {
        SCOPED_TRACE(nameOf(face));
        // One controller serves all faces, so the panel is hidden and each gate, failure and
        // left-over answer is cleared first; otherwise one face's script would carry on into the
        // next.
        controller.hidePanel();
        environment.captureGate.reset();
        environment.actions.gate.reset();
        environment.actions.failure = nullptr;
        environment.actions.leftOver.reset();
        controller.showPanel(FocusedElementSnapshot{}, RunningApplication{4242, QStringLiteral("Mousepad")},
                             std::nullopt);
        test::spin(20ms);
        RewritePanelViewModel& model = *controller.viewModel();
        // Clears what the previous face left in the model: its result or error here, its language
        // and slider positions in the next call.
        model.dismissResultAndError();
        model.resetDefaults();
        // The idle face shows the defaults; the others show a chosen language and moved sliders.
        if (face != Face::idle) {
            model.selectLanguage(favourites.at(1));
            model.setSliderIndex(RewriteSliderDimension::tone, 4);
            model.setSliderIndex(RewriteSliderDimension::length, 1);
        }
        switch (face) {
        case Face::idle:
            break;
        case Face::pending:
            // Holds the capture back, so applying stops at the pending stage until the gate is
            // released after the shot.
            environment.captureGate = std::make_shared<test::Gate>();
            break;
        case Face::processing:
            // This gate holds the action and not the capture, so the panel gets past pending and
            // stays in processing.
            environment.actions.gate = std::make_shared<test::Gate>();
            break;
        case Face::result:
            // The tags and the dash are there so that the picture shows how the preview treats
            // markup and characters beyond ASCII.
            environment.actions.leftOver = test::ScriptedActions::notTaken(
                QStringLiteral("Could you please take another look at the draft when you have a moment? "
                               "<b>Thanks</b> so much for your help — it means a lot."));
            break;
        case Face::targetLeft:
            // The whole answer and the part still to copy are the same text here, so a separate
            // button for the whole one has no use.
            environment.actions.leftOver = UnappliedAnswer{
                QStringLiteral("Could you please take another look at the draft when you have a moment?"),
                QStringLiteral("Could you please take another look at the draft when you have a moment?"),
                UnappliedAnswer::Reason::targetLeft};
            break;
        case Face::partlyPasted:
            // The second text is only the end of the first: the part the target did not get. This
            // difference is what brings up the button for the whole answer.
            environment.actions.leftOver = UnappliedAnswer{
                QStringLiteral("Could you please take another look at the draft when you have a moment? "
                               "Thanks so much for your help."),
                QStringLiteral("when you have a moment? Thanks so much for your help."),
                UnappliedAnswer::Reason::targetStopped};
            break;
        case Face::error:
            environment.actions.failure = std::make_exception_ptr(AIServiceError::invalidResponse());
            break;
        case Face::partlyReplaced:
            // Carries the user's own words inside the error; the checks below expect exactly this
            // text in the result box.
            environment.actions.failure = std::make_exception_ptr(GenerationActionError::partlyReplaced(
                L(QStringLiteral("mac.error.rewrite.partly_replaced")),
                QStringLiteral("please make this kinder, and say it before the meeting"),
                std::make_exception_ptr(AIServiceError::invalidResponse())));
            break;
        }
        // Gates and scripted answers must be in place before applying, since the run meets them
        // during the spin that follows.
        if (face != Face::idle) {
            model.apply();
            test::spin(20ms);
        }
        // Let every transition finish (the processing thumb keeps sweeping).
        for (int i = 0; i < 30; ++i) {
            environment.advance(0.05);
        }
        RewritePanelView& view = *static_cast<RewritePanelView*>(controller.panel()->content());
        const QImage image = grab(view);
        // The scale is printed in its shortest form, for example
        // panel-window-target-left-1-light.png or panel-window-idle-1.125-dark.png.
        const QString name =
            QStringLiteral("panel-window-%1-%2-%3")
                .arg(QLatin1String(nameOf(face)))
                .arg(userScale)
                .arg(scheme == ColorScheme::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
        ASSERT_TRUE(image.save(outputPath(name))) << name.toStdString();

        // Sizes are rounded to whole pixels: at 1.125 the width of 337.5 becomes 338.
        EXPECT_EQ(view.size(), floatingPanelContentSize(userScale).toSize());
        // The corners stay clear: the panel is a rounded shape.
        EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
        // The threshold keeps a few stray bluish pixels from passing for the capsule. Idle and
        // pending must show it; processing and result must not.
        const bool blueCapsule = pixelsNear(image, environment.lookAndFeel.palette().systemBlue) > 200;
        switch (face) {
        case Face::idle:
            // Every title the panel ships stands whole and legible, "Professionalism" included,
            // within the grid, clear of its neighbours' titles and of the action row.
            {
                const auto sliders = view.grid().findChildren<VerticalStepSlider*>();
                ASSERT_EQ(sliders.size(), 6);
                const qreal s = sliders.front()->scale();
                // Holds the right edge of the title before, so the check of neighbours below needs
                // the sliders to come in order from left to right.
                std::optional<qreal> previousRight;
                for (const auto* slider : sliders) {
                    SCOPED_TRACE(slider->descriptor().title.toStdString());
                    const auto layout = slider->titleLayout();
                    QString whole = layout.lines.join(QString());
                    // A title broken with a hyphen is put together again before it is compared:
                    // "Profession-" and "alism" would give "Professionalism". A break without a
                    // hyphen needs no such repair.
                    if (layout.lines.size() == 2 && layout.lines.at(0).endsWith(QLatin1Char('-'))) {
                        whole = layout.lines.at(0).chopped(1) + layout.lines.at(1);
                    }
                    EXPECT_EQ(whole, slider->descriptor().title);
                    // Points are turned into pixels at 96 per inch. The font may shrink to 80
                    // percent of 14 pixels times the scale, so at scale 1 it needs at least 11.2
                    // pixels, or 8.4 points.
                    EXPECT_GE(layout.font.pointSizeF() * 96.0 / 72.0, 14 * s * 0.8 - 1e-6);
                    EXPECT_EQ(slider->geometry().top(), 0); // tracks level
                    const QRect inView(slider->mapTo(&view, QPoint(0, 0)), slider->size());
                    EXPECT_LE(inView.bottom(), view.actionRow().geometry().top());
                    EXPECT_LE(slider->geometry().bottom(), view.grid().height());
                    qreal widest = 0;
                    // The widest line decides how much room a title takes, since a title can stand
                    // on two lines.
                    for (const QString& line : layout.lines) {
                        widest = std::max(widest, QFontMetricsF(layout.font).horizontalAdvance(line));
                    }
                    const qreal centre = slider->geometry().left() + slider->width() / 2.0;
                    if (previousRight) {
                        // Titles are taken as centred on their sliders and may be wider than them,
                        // so text edges are compared and not widget edges; half a pixel is allowed
                        // for rounding.
                        EXPECT_LE(*previousRight, centre - widest / 2 + 0.5);
                    }
                    previousRight = centre + widest / 2;
                }
            }
            // The idle face has to pass the pending face's checks as well; the comparison there
            // expects isPending to be false for idle.
            [[fallthrough]];
        case Face::pending:
            EXPECT_TRUE(blueCapsule);
            EXPECT_EQ(view.actionRow().state().isPending, face == Face::pending);
            EXPECT_TRUE(view.grid().isVisible());
            break;
        case Face::processing:
            EXPECT_FALSE(blueCapsule);
            EXPECT_TRUE(view.actionRow().state().isProcessing);
            // While an action runs, the reset button serves as the cancel button.
            EXPECT_TRUE(view.actionRow().resetButton().showsCancel());
            break;
        case Face::result:
            EXPECT_TRUE(view.resultPreview().isVisible());
            EXPECT_FALSE(view.grid().isVisible());
            // The action's blue capsule must be gone along with the grid once the result takes
            // their place.
            EXPECT_FALSE(blueCapsule);
            break;
        case Face::error:
            EXPECT_TRUE(view.isShowingError());
            EXPECT_NE(view.errorCloseButton(), nullptr);
            // The warning colour has to be visible in the picture itself, not just set in the
            // view's state.
            EXPECT_GT(pixelsNear(image, environment.lookAndFeel.palette().systemOrange), 20);
            break;
        case Face::partlyReplaced:
            // No error veil: the user's words stand in the box with the copy button, under the
            // notice.
            EXPECT_FALSE(view.isShowingError());
            EXPECT_TRUE(view.resultPreview().isVisible());
            EXPECT_TRUE(view.resultPreview().copyButton().isVisible());
            EXPECT_EQ(view.resultPreview().state().text,
                      QStringLiteral("please make this kinder, and say it before the meeting"));
            EXPECT_GT(pixelsNear(image, environment.lookAndFeel.palette().systemOrange), 20);
            break;
        case Face::targetLeft:
        case Face::partlyPasted: {
            // The notice says why, above the text to copy; beside the rest of an answer the
            // whole answer's button stands clear of the text and of the copy button.
            ResultPreviewView& preview = view.resultPreview();
            EXPECT_TRUE(preview.isVisible());
            EXPECT_TRUE(preview.state().notice.has_value());
            EXPECT_GT(pixelsNear(image, environment.lookAndFeel.palette().systemOrange), 20);
            // Both faces carry a notice, but the button for the whole answer belongs only where
            // the box shows a part of it.
            EXPECT_EQ(preview.copyWholeButton().isVisible(), face == Face::partlyPasted);
            if (face == Face::partlyPasted) {
                EXPECT_FALSE(
                    preview.copyWholeButton().geometry().intersects(preview.copyButton().geometry()));
                EXPECT_TRUE(preview.rect().contains(preview.copyWholeButton().geometry()));
            }
            break;
        }
        }
        // Releases whatever was held for the shot and lets it finish, so no suspended run reaches
        // into the next face or outlives the environment.
        if (environment.captureGate) {
            environment.captureGate->release();
        }
        if (environment.actions.gate) {
            environment.actions.gate->release();
        }
        test::spin(20ms);
    }
}

// Five scales in two schemes make ten tests, each of which goes through all eight faces.
INSTANTIATE_TEST_SUITE_P(ScalesAndSchemes, PanelGalleryTest,
                         ::testing::Combine(::testing::Values(0.5, 0.75, 1.0, 1.125, 1.5),
                                            ::testing::Values(ColorScheme::Light, ColorScheme::Dark)),
                         [](const ::testing::TestParamInfo<PanelGalleryTest::ParamType>& paramInfo) {
                             const double scale = std::get<0>(paramInfo.param);
                             const bool dark = std::get<1>(paramInfo.param) == ColorScheme::Dark;
                             // GoogleTest does not allow a dot in these names, so the scale is
                             // written in thousandths: 1.125 in dark becomes scale1125Dark, and
                             // 0.5 in light becomes scale500Light.
                             return "scale" + std::to_string(qRound(scale * 1000)) +
                                    (dark ? "Dark" : "Light");
                         });

TEST(PanelGalleryMenuTest, TheLanguageMenuChecksTheTargetAndShowsNamesAsTheyAre) {
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        test::PanelEnvironment environment(FrameTicker::Mode::Manual, AppearanceSettings{scheme, false});
        // Cut to three, because the number of menu entries expected below counts on it.
        const QStringList favourites = latinFavourites().mid(0, 3);
        environment.settings.favoriteTranslateLanguageIDs.set(favourites);
        FloatingPanelController controller(environment.dependencies());
        controller.showPanel(FocusedElementSnapshot{}, std::nullopt, std::nullopt);
        test::spin(20ms);
        // The second favourite is chosen before the menu opens, so the check mark must come from
        // the model and cannot just sit on the first entry.
        controller.viewModel()->selectLanguage(favourites.at(1));
        RewritePanelView& view = *static_cast<RewritePanelView*>(controller.panel()->content());
        PanelTranslationPicker& picker = view.actionRow().picker();
        picker.click();
        ASSERT_TRUE(picker.menu().isOpen());
        const QImage image = grab(picker.menu());
        ASSERT_TRUE(image.save(outputPath(QStringLiteral("panel-window-menu-") +
                                          (scheme == ColorScheme::Dark ? "dark" : "light"))));
        QStringList titles;
        QStringList checked;
        for (const QAbstractButton* item : picker.menu().findChildren<QAbstractButton*>()) {
            titles << item->accessibleName();
            if (item->isChecked()) {
                checked << item->accessibleName();
            }
        }
        EXPECT_EQ(titles.size(), 5); // no target, three languages, more languages
        // Exactly one entry may be checked; choosing a language also has to take the mark off the
        // entry for no target.
        EXPECT_EQ(checked.size(), 1);
        // Tests for the name as a part of the title, so the entry may show more than the bare
        // name.
        EXPECT_TRUE(
            checked.front().contains(TranslateTarget::find(TranslateTarget::all(), favourites.at(1))->name));
        // Also checks that the menu can be closed without choosing anything, and leaves none open
        // when this scheme's environment goes away.
        picker.menu().dismiss();
        EXPECT_FALSE(picker.menu().isOpen());
    }
}

} // namespace
} // namespace quorvane
