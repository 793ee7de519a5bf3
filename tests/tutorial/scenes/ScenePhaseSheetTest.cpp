// One sheet of every demonstration's phases, each phase put on the scene by hand and drawn as
// the sidebar would show it, light and dark, beside the test binary:
// scene-phases-light.png and scene-phases-dark.png. The last row holds the dictation card, the
// processing capsule that replaces it and the completion celebration.
#include "tutorial/TutorialCompletionCelebration.h"
#include "tutorial/TutorialDemoScenes.h"

#include "core/Localization.h"
#include "onboarding/OnboardingPalette.h"
#include "ui/GlassPainter.h"
#include "ui/PanelFont.h"

#include "SceneTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Pixel sizes of the grid. Each widget is resized to cellWidth by cellHeight before it is drawn,
// so it fills its panel exactly. The caption strip lies below the panel, and the gap separates
// cells and also frames the whole sheet.
constexpr int cellWidth = 336;
constexpr int cellHeight = 224;
constexpr int captionHeight = 22;
constexpr int gap = 14;
constexpr int columns = 7;

// One scene with a caption for each of its phases. The captions are matched to the phases by
// position alone, so they have to follow the order of the scene's step table.
struct SceneRow {
    QString name;
    std::unique_ptr<TutorialDemoSceneView> view;
    QStringList phases;
};

// Runs once per colour scheme, each time with a fresh env and its own output picture.
class ScenePhaseSheet : public testing::TestWithParam<ColorScheme> {
protected:
    test::ManualLook env;
    // The scheme is set before the test body runs, because the palette is looked up once there and
    // the views are all built on env.look.
    void SetUp() override { env.appearance.setColorScheme(GetParam()); }
    bool dark() const { return GetParam() == ColorScheme::Dark; }
};

} // namespace

TEST_P(ScenePhaseSheet, EveryPhaseOfEveryScene) {
    DemoPropInputs inputs;
    inputs.scene.targetLanguageID = QStringLiteral("es-ES");
    inputs.languageOptions =
        demoLanguageOptions({QStringLiteral("es-ES"), QStringLiteral("en-US"), QStringLiteral("german")});

    std::vector<SceneRow> rows;
    rows.push_back({"shortcut",
                    std::make_unique<ShortcutDemoSceneView>(env.look, inputs, "Ctrl + K"),
                    {"rest", "press", "done"}});
    rows.push_back({"select",
                    std::make_unique<SelectDemoSceneView>(env.look, inputs),
                    {"idle", "selecting", "selected"}});
    rows.push_back({"slider",
                    std::make_unique<SliderDemoSceneView>(env.look, inputs),
                    {"rest", "approach", "grab", "drag", "snap", "release"}});
    rows.push_back({"apply",
                    std::make_unique<ApplyDemoSceneView>(env.look, inputs, PanelActionID::rewrite),
                    {"rest", "approach", "press", "release", "done"}});
    rows.push_back({"language",
                    std::make_unique<LanguageDemoSceneView>(env.look, inputs),
                    {"rest", "zoom", "approach", "press", "chosen", "zoomOut"}});
    rows.push_back(
        {"voice expand",
         std::make_unique<VoiceExpandDemoSceneView>(env.look, inputs),
         {"collapsed", "approachBar", "expand", "approachTone", "grabTone", "dragTone", "snapTone",
          "approachStructured", "grabStructured", "dragStructured", "snapStructured", "leave", "collapse"}});
    rows.push_back({"voice translate",
                    std::make_unique<VoiceTranslateDemoSceneView>(env.look, inputs),
                    {"collapsed", "hover", "zoom", "approach", "press", "chosen", "zoomOut"}});

    // Each scene begins on a new line and takes its phase count divided by columns, rounded up: 13
    // phases give (13 + 6) / 7 = 2 lines, 7 phases give 1. The constant 2 holds only while the
    // moments and the dictation row have at most seven cells each; more would be drawn below the
    // image.
    int lines = 2; // the moments in motion and the dictation row
    for (const auto& row : rows) {
        lines += (static_cast<int>(row.phases.size()) + columns - 1) / columns;
    }
    // With 8 scene lines and the 2 extra ones this gives 14 + 7 * 350 = 2464 by 14 + 10 * 260 =
    // 2614 pixels.
    const QSize size(gap + columns * (cellWidth + gap), gap + lines * (cellHeight + captionHeight + gap));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const OnboardingPalette& palette = OnboardingPalette::of(env.look);
    // A new QImage has undefined pixels, so the whole sheet is filled before anything is drawn on
    // it.
    image.fill(palette.windowBackground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    int line = 0;
    int column = 0;
    // Captures line and column by reference, so each call gives the place of the next free cell.
    auto cellOrigin = [&] {
        return QPointF(gap + column * (cellWidth + gap), gap + line * (cellHeight + captionHeight + gap));
    };
    // Draws the panel, the widget over it and the caption below, then moves on to the next cell.
    // Callers bring the widget to its size and state first.
    auto drawCell = [&](QWidget& widget, const QString& caption) {
        const QPointF origin = cellOrigin();
        // The sidebar's panel behind the illustration.
        const QRectF cell(origin, QSizeF(cellWidth, cellHeight));
        painter.setPen(QPen(palette.hairline, 1));
        painter.setBrush(dark() ? QColor(40, 40, 44) : QColor(244, 244, 246));
        painter.drawPath(glass::continuousRoundedRect(cell, 12));
        renderDemoWidget(painter, widget, origin);
        painter.setPen(palette.secondaryText);
        painter.setFont(panelFont(12));
        painter.drawText(
            QRectF(origin.x() + 4, origin.y() + cellHeight + 2, cellWidth - 8, captionHeight - 2),
            Qt::AlignLeft | Qt::AlignVCenter, caption);
        // A full line wraps here by itself, so after a scene of exactly seven phases column is
        // already 0.
        if (++column == columns) {
            column = 0;
            ++line;
        }
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        row.view->resize(cellWidth, cellHeight);
        // A phase added to the scene without a caption here, or the reverse, stops the test before
        // the captions can go out of step or be read past their end.
        ASSERT_EQ(static_cast<qsizetype>(row.view->loop().count()), row.phases.size());
        for (qsizetype phase = 0; phase < row.phases.size(); ++phase) {
            row.view->showPhase(static_cast<std::size_t>(phase));
            // Let the real controls finish their own short animations (a language name sliding
            // in, a thumb growing) before the picture is taken.
            (void)row.view->grab();
            // Time moves on env's clock, so the wait is the same on every run.
            env.run(1.0);
            drawCell(*row.view, QStringLiteral("%1 · %2").arg(row.name, row.phases[phase]));
        }
        // Finishes a partly filled line only. Without the check, the seven phases of voice
        // translate, which have already wrapped, would leave an empty line and push the last row
        // off the image.
        if (column != 0) {
            column = 0;
            ++line;
        }
    }

    // Moments between phases, from the running loops: each scene shown, played to a phase's
    // entry and a little beyond.
    struct Moment {
        QString caption;
        std::unique_ptr<TutorialDemoSceneView> view;
        // The scene's own hold times, read from its table, so a changed timing still leads to the
        // wanted phase.
        std::vector<double> holds;
        std::size_t phase;
        // Seconds past the phase's entry at which the picture is taken, short enough to catch its
        // animation under way.
        double into;
    };
    std::vector<Moment> moments;
    // Phase 1 sweeps the selection over 1.05 s, so 0.45 s shows it partly done.
    moments.push_back({"select · sweeping", std::make_unique<SelectDemoSceneView>(env.look, inputs),
                       sceneHolds(SelectDemoScene::steps()), 1, 0.45});
    // Phase 3 is the drag, whose animation lasts 0.65 s; at 0.3 s the thumb is between its two
    // steps.
    moments.push_back({"slider · dragging", std::make_unique<SliderDemoSceneView>(env.look, inputs),
                       sceneHolds(SliderDemoScene::steps()), 3, 0.3});
    // Phase 3 is the release, where the ring spreads for 0.55 s.
    moments.push_back({"apply · ring bursting",
                       std::make_unique<ApplyDemoSceneView>(env.look, inputs, PanelActionID::translate),
                       sceneHolds(ApplyDemoScene::steps()), 3, 0.2});
    moments.push_back({"language · zooming in", std::make_unique<LanguageDemoSceneView>(env.look, inputs),
                       sceneHolds(LanguageDemoScene::steps()), 1, 0.3});
    moments.push_back({"voice expand · growing", std::make_unique<VoiceExpandDemoSceneView>(env.look, inputs),
                       sceneHolds(VoiceExpandDemoScene::steps()), 2, 0.12});
    moments.push_back({"voice expand · collapsing",
                       std::make_unique<VoiceExpandDemoSceneView>(env.look, inputs),
                       sceneHolds(VoiceExpandDemoScene::steps()), 12, 0.1});
    moments.push_back({"voice translate · zooming out",
                       std::make_unique<VoiceTranslateDemoSceneView>(env.look, inputs),
                       sceneHolds(VoiceTranslateDemoScene::steps()), 6, 0.3});
    for (auto& moment : moments) {
        SCOPED_TRACE(moment.caption.toStdString());
        moment.view->resize(cellWidth, cellHeight);
        moment.view->show();
        // Painted from the start, as on screen (the voice meter follows the level as it paints).
        (void)moment.view->grab();
        // Advances by one whole hold at a time, because the loop counts each hold from the moment
        // its phase was entered. For phase 3 the holds 0, 1 and 2 are played, which ends right at
        // the entry of phase 3.
        for (std::size_t i = 0; i < moment.phase; ++i) {
            env.advance(moment.holds[i]);
        }
        // Confirms that the loop really arrived, so that a caption never labels a different phase.
        ASSERT_EQ(moment.view->shownPhaseIndex(), moment.phase);
        env.run(moment.into);
        drawCell(*moment.view, moment.caption);
        // All moments share env's clock. Hiding each view after its picture leaves just one on
        // show while time moves for the next.
        moment.view->hide();
    }
    if (column != 0) {
        column = 0;
        ++line;
    }

    DictationDemoSceneView dictation(env.look, QStringLiteral("onboarding.tutorial.v2.task2.voiceScript"));
    dictation.resize(cellWidth, cellHeight);
    drawCell(dictation, QStringLiteral("dictation · voiceNote"));
    DictationDemoSceneView translateDictation(env.look,
                                              QStringLiteral("onboarding.tutorial.v2.task3.prefill"));
    translateDictation.resize(cellWidth, cellHeight);
    drawCell(translateDictation, QStringLiteral("dictation · voiceTranslateChat"));

    // The capsule that stands for the voice result being processed.
    struct ProcessingCapsule final : QWidget {
        // The prop is built from the constructor's parameter, since it is declared before look and
        // so is initialised first.
        ProcessingCapsule(LookAndFeel& sceneLook, const DemoPropInputs& inputs)
            : prop(sceneLook, inputs, true), look(sceneLook) {}
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            // Centres the panel in the cell.
            const QPointF origin((width() - DemoSceneFrames::voicePanelWidth) / 2,
                                 (height() - DemoSceneFrames::voicePanelHeight) / 2);
            // The colours are taken from look at each paint, so they follow the scheme in force.
            prop.paint(p, origin, 0, true, DemoSliderPositions{}, QString(), DemoPropColors::from(look));
        }
        DemoMiniVoicePanelProp prop;
        LookAndFeel& look;
    } processing(env.look, inputs);
    processing.resize(cellWidth, cellHeight);
    (void)processing.grab();
    // Half a second passes after the first paint, so the capsule is drawn with its time already
    // running.
    env.run(0.5);
    drawCell(processing, QStringLiteral("dictation · awaiting the result"));

    TutorialCompletionCelebration celebration(env.look,
                                              L(QStringLiteral("mac.onboarding.tutorial.status.completed")));
    celebration.resize(cellWidth, cellHeight);
    // Shown before time runs, and pictured half a second in.
    celebration.show();
    env.run(0.5);
    drawCell(celebration, QStringLiteral("celebration"));
    celebration.hide();

    // The painter has to let go of the image before it is saved.
    painter.end();
    // The scheme is part of the name, so the second run does not overwrite the first one's
    // picture.
    const QString name = QStringLiteral("scene-phases-%1.png").arg(dark() ? "dark" : "light");
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    ASSERT_TRUE(image.save(path)) << path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Schemes, ScenePhaseSheet, testing::Values(ColorScheme::Light, ColorScheme::Dark),
                         [](const auto& paramInfo) {
                             // The suffix replaces the default index in the test's name; it must
                             // be unique and hold no spaces or punctuation.
                             return paramInfo.param == ColorScheme::Dark ? "Dark" : "Light";
                         });
