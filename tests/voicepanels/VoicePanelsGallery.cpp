// Pictures of the voice panels, light and dark, for a person to look at (scripts/gallery):
// voicepanels-capsule-<scheme>.png (the four presentations, and expanded while the window is
// half grown) and voicepanels-result-<scheme>.png (a result, an error with its action, the
// copied mark, a long text and one with line breaks, two of them selected). Each view is rendered off-screen
// over a desktop-like backdrop.
#include "panel/ui/PanelConfigurationGrid.h"
#include "panel/ui/VoiceInputControlBar.h"
#include "shared/RewriteConfig.h"
#include "ui/PanelFont.h"
#include "voicepanels/VoiceInputPanelView.h"
#include "voicepanels/VoiceInputResultPanel.h"
#include "voicepanels/VoiceResultPreviewView.h"

#include "VoicePanelTestSupport.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// One picture that several views are painted onto. The painter is declared after the image it
// paints on, so it is destroyed first, even when a failed assertion leaves the test before save is
// called.
struct Sheet {
    QImage image;
    QPainter painter;
    Sheet(QSize size, bool dark) : image(size * 2, QImage::Format_ARGB32_Premultiplied) {
        // Set before the painter begins, so that all drawing uses logical points while the image
        // holds twice as many pixels each way: a 1010 x 300 sheet is stored as 2020 x 600.
        image.setDevicePixelRatio(2);
        QLinearGradient backdrop(0, 0, size.width(), size.height());
        backdrop.setColorAt(0, dark ? QColor(34, 38, 52) : QColor(186, 202, 226));
        backdrop.setColorAt(1, dark ? QColor(18, 20, 26) : QColor(226, 214, 200));
        painter.begin(&image);
        painter.fillRect(QRect(QPoint(0, 0), size), backdrop);
        painter.setRenderHint(QPainter::Antialiasing);
    }
    void caption(QPointF at, const QString& text, bool dark) {
        painter.setFont(panelFont(11));
        painter.setPen(dark ? QColor(200, 200, 210) : QColor(60, 60, 70));
        painter.drawText(at, text);
    }
    void draw(QWidget& widget, QPointF at) {
        widget.render(&painter, at.toPoint(), QRegion(),
                      QWidget::DrawChildren | QWidget::DrawWindowBackground);
    }
    // Ends the painter before writing the image, so nothing can be drawn on the sheet afterwards.
    // The assertion is fatal only to this function.
    void save(const QString& name) {
        painter.end();
        const QString path = test::picturePath(name);
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }
};

std::vector<PanelSliderItem> sliderItems() {
    std::vector<PanelSliderItem> items;
    // Matched to the dimensions below by position, from length 2 to emoji 0. A further dimension
    // needs a value here too, or the loop reads past the array.
    const int values[] = {2, 2, 1, 3, 0};
    int i = 0;
    for (RewriteSliderDimension dimension :
         {RewriteSliderDimension::length, RewriteSliderDimension::professionalism,
          RewriteSliderDimension::tone, RewriteSliderDimension::emotion, RewriteSliderDimension::emoji}) {
        items.push_back({PanelSliderDescriptor(dimension), Binding<int>::constant(values[i++])});
    }
    return items;
}

// The capsule shots that show the expanded controls carry "de" in their snapshot, the code of the
// first entry here.
std::vector<PanelLanguageOption> languages() {
    return {{"de", "DE", "German — Deutsch"}, {"fr", "FR", "French — Français"}};
}

// Runs each test once per colour scheme. The look has a fake clock and a manual ticker, so
// animations move only when a test calls env.advance and the pictures do not depend on real time.
class VoicePanelsGalleryTest : public testing::TestWithParam<ColorScheme> {
protected:
    test::VoicePanelEnvironment env;
    test::RecordingWindowSupport support;
    // Runs before the test body, so the views are created with the scheme already chosen.
    void SetUp() override { env.appearance.setColorScheme(GetParam()); }
    bool dark() const { return GetParam() == ColorScheme::Dark; }
    QString suffix() const { return dark() ? "dark" : "light"; }
};

} // namespace

// Every shot gets its own view, which is brought to its state in order: size, content, phase, end
// of the entry, hover, and then enough frames for the animation to finish.
TEST_P(VoicePanelsGalleryTest, CapsulePresentations) {
    struct Shot {
        const char* name;
        VoiceCapsuleSnapshot snapshot;
        // Set by hand, as no controller resizes the view here. The half-grown size is midway
        // between compact and expanded: (96 + 300) / 2 = 198 and (36 + 186) / 2 = 111.
        QSize size;
        bool hovered;
    } shots[] = {
        {"preparing", {VoiceCapsulePhase::preparing, false, std::nullopt, 0, {}}, {36, 36}, false},
        {"compact (recording)",
         {VoiceCapsulePhase::recording, false, std::nullopt, 0.6, {}},
         {96, 36},
         false},
        {"processing", {VoiceCapsulePhase::processing, false, std::nullopt, 0, {}}, {96, 36}, false},
        {"expanded, half grown",
         {VoiceCapsulePhase::recording, false, std::nullopt, 0.4, "de"},
         {198, 111},
         true},
        {"expanded", {VoiceCapsulePhase::recording, false, std::nullopt, 0.5, "de"}, {300, 186}, true},
    };
    // Wide enough for all columns: starting at 24, the steps are three times 130, then 228 and
    // 330, which ends at 972.
    Sheet sheet(QSize(1010, 300), dark());
    qreal x = 24;
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        // Reports a pointer position far outside the view, so the real cursor cannot affect the
        // hover state.
        VoiceInputPanelView view(env.look, support, {}, [] { return QPointF(-1000, -1000); });
        view.resize(shot.size);
        view.setSliderItems(sliderItems());
        view.setLanguages(languages());
        view.setSnapshot(shot.snapshot);
        // Past the recording entry, so that hover may expand.
        env.advance(0.4);
        view.setHovered(shot.hovered);
        // Let the bar's phase animation settle.
        for (int i = 0; i < 40; ++i) {
            // Sixty frames a second, stepped one by one so that the ticker runs for each frame.
            // The clock counts whole milliseconds, so a step is 17 ms and forty of them make 680
            // ms.
            env.advance(1.0 / 60.0);
        }
        // Stands all capsules on one bottom line at 260, as they grow upwards on screen. The
        // expanded one starts at 74.
        const double y = 260 - shot.size.height();
        sheet.draw(view, QPointF(x, y));
        sheet.caption(QPointF(x, 284), shot.name, dark());
        // A column is at least 100 wide, which leaves the captions of the small capsules some
        // room.
        x += std::max(shot.size.width(), 100) + 30;
    }
    sheet.save(QStringLiteral("voicepanels-capsule-%1.png").arg(suffix()));
}

// Covers the card's kinds of content side by side. Only the error has an action, so the button
// check below sees both cases.
TEST_P(VoicePanelsGalleryTest, ResultPanels) {
    struct Shot {
        const char* name;
        ResultPreviewState state;
        bool withAction;
    } shots[] = {
        {"result",
         {"Let's meet on Thursday at ten to go through the draft together.", ResultPreviewState::Kind::result,
          false},
         false},
        {"copied",
         {"Let's meet on Thursday at ten to go through the draft together.", ResultPreviewState::Kind::result,
          true},
         false},
        {"error",
         {"Quorvane can't use the microphone. Allow microphone access for Quorvane and try again.",
          ResultPreviewState::Kind::error, false},
         true},
        {"long",
         {QString("A long dictated paragraph that does not fit into the card. ").repeated(6),
          ResultPreviewState::Kind::result, false},
         false},
        {"lines",
         {"Agenda for Monday:\n1. Budget review\n2. Hiring plan\n\nBring the draft.",
          ResultPreviewState::Kind::result, false},
         false},
    };
    // Five columns of 320 after a left margin of 24 make 1624.
    Sheet sheet(QSize(1624, 240), dark());
    qreal x = 24;
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        VoiceInputResultPanelView view(
            env.look, [] {}, [] {});
        view.resize(300, 180);
        std::optional<VoiceResultErrorAction> action;
        if (shot.withAction) {
            action = VoiceResultErrorAction{"Open Privacy Settings", [] {}};
        }
        view.setContent(shot.state, action, 1);
        // The button must exist exactly when an action was passed, so a result without one leaves
        // no empty button behind.
        EXPECT_EQ(view.actionButton() != nullptr, shot.withAction);
        // Compares the text. With plain char pointers, == would compare addresses.
        if (QLatin1String(shot.name) == QLatin1String("lines")) {
            // Two of its lines selected with the mouse.
            VoiceResultPreviewView& card = view.card();
            const std::vector<QRectF> lines = card.lineRects();
            // Guards the use of lines[1] and lines[2] below.
            ASSERT_GE(lines.size(), 3u);
            // The points lie half a pixel inside the first character's left edge and the last
            // one's right edge, at mid-height, so the drag covers both lines completely. Positions
            // are local to the card.
            const QPoint from = QPointF(lines[1].left() + 0.5, lines[1].center().y()).toPoint();
            const QPoint to = QPointF(lines[2].right() - 0.5, lines[2].center().y()).toPoint();
            QTest::mousePress(&card, Qt::LeftButton, {}, from);
            QTest::mouseMove(&card, to);
            QTest::mouseRelease(&card, Qt::LeftButton, {}, to);
            // The selection keeps the line break between the two lines and takes nothing from the
            // heading above or the blank line below.
            EXPECT_EQ(card.selectedText(), QStringLiteral("1. Budget review\n2. Hiring plan"));
        }
        // Drawn after the drag, so the picture shows the selection.
        sheet.draw(view, QPointF(x, 24));
        sheet.caption(QPointF(x, 226), shot.name, dark());
        x += 320;
    }
    sheet.save(QStringLiteral("voicepanels-result-%1.png").arg(suffix()));
}

// The scheme also goes into the file names through suffix(), so the two runs write separate
// pictures.
INSTANTIATE_TEST_SUITE_P(Schemes, VoicePanelsGalleryTest,
                         testing::Values(ColorScheme::Light, ColorScheme::Dark), [](const auto& paramInfo) {
                             // Test names must be unique within the suite and must not contain
                             // spaces, so each scheme gets a single word.
                             return paramInfo.param == ColorScheme::Dark ? "Dark" : "Light";
                         });
