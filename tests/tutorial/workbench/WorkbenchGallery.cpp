// Pictures of the practice workbench, light and dark, for a person to look at (scripts/gallery):
// tutorial-workbench-<window>-<scheme>.png for the four practice windows (mail, notes, chat and
// the voice-translate chat) and tutorial-workbench-states-<scheme>.png with the reset button
// shown over an edited mail, a task change half way through its cross-fade, a stage smaller than
// the window's largest size, and a composer grown by a long dictation.

#include "onboarding/OnboardingPalette.h"
#include "tutorial/PracticeWorkbench.h"
#include "ui/PanelFont.h"

#include "support/TestSupport.h"

#include "WorkbenchTestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>
#include <memory>

using namespace quorvane;
using namespace quorvane::test;

namespace {

using Task = OnboardingTutorialTask;
using Step = OnboardingTutorialStep;

// Each test runs once per colour scheme, and `env` is stepped by hand, so the moment a picture
// shows is chosen by the test and not by real time. The workbenches are locals of the tests and
// die before these members. They have to, since the bindings read and write `texts` by reference.
class WorkbenchGalleryTest : public testing::TestWithParam<ColorScheme> {
protected:
    ManualLook env;
    PracticeTexts texts;

    void SetUp() override {
        // The scheme is set before a test makes its first workbench, and `background()` takes its
        // colour from the same parameter, so widget and backdrop agree.
        env.appearance.setColorScheme(GetParam());
        texts.email =
            "hi team, just wanted to say the launch is moved to next week because we still have some "
            "bugs. sorry for that, let me know if any questions";
        texts.chat =
            "Thanks for the quick reply! Can we meet tomorrow at ten to go through the draft together?";
    }
    QString suffix() const { return GetParam() == ColorScheme::Dark ? "dark" : "light"; }
    QColor background() const { return OnboardingPalette::forScheme(GetParam()).windowBackground; }

    // The bindings read `texts` live, so a test puts its wording there before calling this. The
    // exposure check is an EXPECT because a fatal ASSERT can only be used in a function returning
    // void.
    std::unique_ptr<OnboardingTutorialWorkbench> make(Task task, Step step, QSize size,
                                                      bool modified = false) {
        auto workbench = std::make_unique<OnboardingTutorialWorkbench>(
            env.look, texts.bindings(), OnboardingTutorialWorkbench::Inputs{task, step, modified});
        workbench->resize(size);
        workbench->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(workbench.get()));
        spin();
        return workbench;
    }

    // Pending events run first, so the picture includes layout and repaints still queued. The
    // background is passed along because `renderWidget` draws only the widget and its children
    // over a filled image.
    QImage shot(QWidget& widget) {
        spin();
        return renderWidget(widget, background());
    }

    // A failed ASSERT leaves only this function, so the calling test goes on to its next picture.
    void save(const QImage& image, const QString& name) {
        const QString path = picturePath(name);
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }
};

} // namespace

TEST_P(WorkbenchGalleryTest, PracticeWindows) {
    struct Window {
        const char* name;
        Task task;
        Step step;
    };
    // The note starts empty in `PracticeTexts`, so it is filled for this picture; the voice chat
    // text stays empty here.
    texts.note = "Agenda for Monday: budget review, hiring plan, and the launch checklist.";
    const Window windows[] = {
        {"mail", Task::rewriteEmail, Step::selectText},
        {"notes", Task::voiceNote, Step::dictateVoice},
        {"chat", Task::translateChat, Step::selectTranslateText},
        {"voicechat", Task::voiceTranslateChat, Step::invokeVoiceForTranslate},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        // The stage is 88 wider and 88 taller than the 600 by 480 expected of the window, which
        // therefore shows at full size with room around it.
        auto workbench = make(w.task, w.step, {688, 568});
        EXPECT_EQ(workbench->currentWindow()->size(), QSize(600, 480));
        save(shot(*workbench), QString("tutorial-workbench-%1-%2.png").arg(w.name, suffix()));
    }
}

TEST_P(WorkbenchGalleryTest, States) {
    const QSize cell(688, 568);
    const QSize small(560, 470);
    // The order of the pictures is their place on the sheet: left to right, then down.
    std::vector<std::pair<QString, QImage>> cells;

    {
        texts.email += "!";
        // The last argument, not the added "!", is what tells the workbench that the text is
        // modified.
        auto workbench = make(Task::rewriteEmail, Step::invokePanel, cell, true);
        env.settle();
        select(*workbench->practiceText(), 0, 63);
        cells.emplace_back("edited mail: reset button, a selection", shot(*workbench));
    }
    {
        auto workbench = make(Task::rewriteEmail, Step::applyRewrite, cell);
        workbench->setInputs({Task::voiceNote, Step::invokeVoice, false});
        // Only a step of 0.12 s, since `settle` would run the fade to its end and leave just the
        // notes window in the picture.
        env.advance(0.12);
        cells.emplace_back("mail to notes, 0.12 s into the cross-fade", shot(*workbench));
    }
    {
        // 560 by 470 is below the 600 by 480 of the full window in both directions.
        auto workbench = make(Task::translateChat, Step::selectTranslateText, small);
        cells.emplace_back("chat in a smaller stage", shot(*workbench));
    }
    {
        texts.voiceChat =
            "Gracias por la respuesta rápida. ¿Podemos vernos mañana a las diez para revisar el "
            "borrador juntos? Traeré mis notas.";
        auto workbench = make(Task::voiceTranslateChat, Step::dictateVoiceTranslate, cell, true);
        env.settle();
        cells.emplace_back("dictated translation: the composer grew", shot(*workbench));
    }

    const int captionHeight = 28;
    // In logical units the sheet is 2 * 688 = 1376 wide and 2 * (568 + 28) = 1192 high. The image
    // holds twice that each way, matching the device pixel ratio of the cells, so they are drawn
    // without rescaling.
    const QSize sheetSize(2 * cell.width(), 2 * (cell.height() + captionHeight));
    QImage sheet(sheetSize * 2, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(2);
    sheet.fill(background());
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Two columns: cell 3, for example, lands in column 1 and row 1, at (688, 596). The
        // picture starts 28 lower, under its caption.
        const QPoint origin(static_cast<int>(i % 2) * cell.width(),
                            static_cast<int>(i / 2) * (cell.height() + captionHeight));
        painter.setFont(panelFont(13, QFont::DemiBold));
        painter.setPen(GetParam() == ColorScheme::Dark ? QColor(220, 220, 225) : QColor(50, 50, 60));
        painter.drawText(QRect(origin + QPoint(16, 0), QSize(cell.width() - 32, captionHeight)),
                         Qt::AlignLeft | Qt::AlignVCenter, cells[i].first);
        painter.drawImage(QPoint(origin.x(), origin.y() + captionHeight), cells[i].second);
    }
    // The painter is still in scope here, so it is ended by hand before the sheet is written out.
    painter.end();
    save(sheet, QString("tutorial-workbench-states-%1.png").arg(suffix()));
}

INSTANTIATE_TEST_SUITE_P(Schemes, WorkbenchGalleryTest,
                         testing::Values(ColorScheme::Light, ColorScheme::Dark),
                         [](const testing::TestParamInfo<ColorScheme>& paramInfo) {
                             // The returned text becomes the end of the test's name, so it must
                             // differ between the schemes and hold only letters, digits or
                             // underscores.
                             return paramInfo.param == ColorScheme::Dark ? std::string("Dark")
                                                                         : std::string("Light");
                         });
