// The panel's content over its real view model on the offscreen platform: what the row offers
// in each state and what its buttons do, the reset tooltip's delay, the error overlay shutting
// off the controls beneath it, copying a result, and texts from outside shown as they are.
#include "panel/ui/RewritePanelView.h"
#include "core/Localization.h"
#include "panel/RewritePanelViewModel.h"
#include "panel/ui/FloatingPanelController.h"
#include "panel/ui/FloatingPanelWindow.h"
#include "panel/ui/PanelActionButtonRow.h"
#include "panel/ui/PanelButtons.h"
#include "panel/ui/PanelConfigurationGrid.h"
#include "panel/ui/PanelTooltipBubble.h"
#include "panel/ui/ResultPreviewView.h"
#include "shared/AIServiceError.h"
#include "support/TestSupport.h"
#include "window/PanelWindowTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// The events go straight to `widget` with no hit test, so a widget lying on top does not catch
// them. Both are handled before the call returns.
void clickAt(QWidget& widget, QPoint position) {
    const QPointF local(position);
    const QPointF global = widget.mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    // The button is named as the one released, but the set of buttons still held is empty, as it
    // is after a real release.
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}
void click(QWidget& widget) {
    clickAt(widget, widget.rect().center());
}

// The width of what was drawn (pixels differing from the top-left one) in a rendering.
int inkedWidth(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image);
    // The background colour is taken from the middle of the width, three pixels above the bottom
    // edge: (150, 117) in a widget of 300 by 120. That spot has to stay free of text.
    const QRgb background = image.pixel(widget.width() / 2, widget.height() - 3);
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width() - 50; ++x) { // the copy and close buttons sit at the right
            // Only fully opaque pixels count, so translucent ones do not widen the result.
            if (image.pixel(x, y) != background && qAlpha(image.pixel(x, y)) == 255) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    // The distance between the outermost columns, not their number: ink from 10 to 40 gives 30.
    // With no ink at all it is negative, -301 for a width of 300.
    return right - left;
}

// Each test starts with the panel already shown for an empty selection. The ticker is manual, so
// what depends on frames stands still until a test calls `settle()` or `advance()`.
class RewritePanelViewTest : public ::testing::Test {
protected:
    RewritePanelViewTest() : controller(environment.dependencies()) {
        controller.showPanel(FocusedElementSnapshot{}, RunningApplication{4242, QStringLiteral("Mousepad")},
                             std::nullopt);
        // Lets the event loop handle what showing the panel has queued before the view is picked
        // up.
        test::spin(20ms);
        view = static_cast<RewritePanelView*>(controller.panel()->content());
    }
    RewritePanelViewModel& model() { return *controller.viewModel(); }
    PanelActionButtonRow& row() { return view->actionRow(); }
    // Plays one second of fake time in 20 frames of 50 ms, then gives the real event loop 10 ms
    // for work posted meanwhile.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            environment.advance(0.05);
        }
        test::spin(10ms);
    }

    // Declared before the controller, so it is built first and destroyed last; the controller uses
    // its parts the whole time.
    test::PanelEnvironment environment;
    FloatingPanelController controller;
    RewritePanelView* view = nullptr;
};

TEST_F(RewritePanelViewTest, TheRowOffersWhatEachStateAllowsAndItsButtonsAct) {
    // The gate holds the run open, so the row can be examined while it is processing. It is never
    // released; cancelling is what ends the run.
    environment.actions.gate = std::make_shared<test::Gate>();
    EXPECT_TRUE(row().applyButton().isVisible());
    EXPECT_FALSE(row().resetButton().showsCancel());

    click(row().applyButton());
    ASSERT_TRUE(test::waitUntil([&] { return environment.actions.calls == 1; }));
    settle();
    EXPECT_TRUE(row().state().isProcessing);
    // Picker and Apply are gone (no clicks, not seen by accessibility); the right button cancels.
    EXPECT_FALSE(row().picker().isVisible());
    EXPECT_FALSE(row().applyButton().isVisible());
    ASSERT_TRUE(row().resetButton().showsCancel());
    EXPECT_EQ(row().resetButton().accessibleName(), L(QStringLiteral("toolbar.button.cancel")));
    // A second Apply while one runs starts nothing.
    model().apply();
    // A call that should not come gives nothing to wait for, so the test allows it 20 ms to show
    // up before counting.
    test::spin(20ms);
    EXPECT_EQ(environment.actions.calls, 1);

    // The same button cancels during a run and resets otherwise. Here the cancelled token makes
    // the gate's wait throw, which must end the run without being reported as a failure.
    click(row().resetButton());
    ASSERT_TRUE(test::waitUntil([&] { return !model().isRunning(); }));
    settle();
    EXPECT_FALSE(model().applyErrorMessage().get()) << "a cancelled action shows no error";
    EXPECT_FALSE(row().resetButton().showsCancel());
    EXPECT_TRUE(row().applyButton().isVisible());

    // Reset puts the sliders back.
    model().setSliderIndex(RewriteSliderDimension::tone, 4);
    click(row().resetButton());
    // Index 2 is where the tone slider stands after a reset, so the 4 set above must be gone.
    EXPECT_EQ(model().sliderIndex(RewriteSliderDimension::tone), 2);
}

TEST_F(RewritePanelViewTest, TheResetTooltipComesAfterHalfASecondAndGoesOnClick) {
    PanelResetDefaultsButton& reset = row().resetButton();
    auto* bubble = view->findChild<PanelTooltipBubble*>();
    ASSERT_NE(bubble, nullptr);
    // The pointer's arrival is sent by hand, 10 pixels inside the button's right edge.
    QEnterEvent enter(QPointF(reset.width() - 10, 10), QPointF(reset.width() - 10, 10),
                      reset.mapToGlobal(QPointF(reset.width() - 10, 10)));
    QApplication::sendEvent(&reset, &enter);
    environment.advance(0.4);
    EXPECT_FALSE(bubble->isVisible());
    // The waits add up: 0.4 s is still short of the half second, and 0.55 s is past it.
    environment.advance(0.15);
    ASSERT_TRUE(bubble->isVisible());
    EXPECT_EQ(bubble->text(), L(QStringLiteral("panel.reset_defaults")));
    // Never past the button's trailing edge, and above the row.
    const QRect buttonRect(reset.mapTo(view, QPoint(0, 0)), reset.size());
    EXPECT_LE(bubble->geometry().right(), buttonRect.right());
    // The bubble may reach into the button's top edge, but by less than 10 pixels.
    EXPECT_LT(bubble->geometry().bottom(), buttonRect.top() + 10);
    click(reset);
    // No time is advanced after the click, so the bubble has to go at once and not fade over later
    // frames.
    EXPECT_FALSE(bubble->isVisible());
}

TEST_F(RewritePanelViewTest, AnErrorShutsOffTheControlsBeneathUntilClosed) {
    // Without a gate the run throws as soon as it is called, and the model turns the exception
    // into its error message.
    environment.actions.failure = std::make_exception_ptr(AIServiceError::invalidResponse());
    click(row().applyButton());
    ASSERT_TRUE(test::waitUntil([&] { return model().applyErrorMessage().get().has_value(); }));
    settle();
    ASSERT_TRUE(view->isShowingError());
    PanelCloseButton* close = view->errorCloseButton();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->accessibleName(), L(QStringLiteral("common.close")));
    // A click on a slider changes nothing while the error stands.
    VerticalStepSlider* tone = view->grid().sliders().at(2);
    // The index is remembered rather than written out, so the check holds whatever the slider
    // starts at.
    const qint64 before = model().sliderIndex(RewriteSliderDimension::tone);
    // This click reaches the slider itself although the error covers it, so the overlay's position
    // alone would not stop it. What stops it is that Qt drops mouse events for a disabled widget.
    clickAt(*tone, QPoint(tone->width() / 2, 2));
    EXPECT_EQ(model().sliderIndex(RewriteSliderDimension::tone), before);
    EXPECT_FALSE(tone->isEnabled());

    click(*close);
    // Closing takes effect within the click: the message, the overlay and the slider are checked
    // with no frame or event loop in between.
    EXPECT_FALSE(model().applyErrorMessage().get());
    EXPECT_FALSE(view->isShowingError());
    EXPECT_TRUE(tone->isEnabled());
}

TEST_F(RewritePanelViewTest, CopyingAResultPutsItsUntrimmedTextOnTheClipboard) {
    QStringList copied;
    // The writer replaces the clipboard, so the test sees the exact text and the number of copies.
    // It refers to the local list, so nothing may be copied after the test body ends.
    view->setClipboardWriter([&](const QString& text) { copied << text; });
    struct Case {
        QString leftOver;
        bool copies;
    };
    // The first text must arrive with its spaces and line break. The second is nothing but white
    // space: clicking copy writes nothing and does not mark the result as copied.
    const Case cases[] = {{QStringLiteral("  kept with its spaces \n"), true},
                          {QStringLiteral(" \n\t "), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leftOver.toStdString());
        copied.clear();
        // Takes the previous round's result away. Otherwise the row would stay hidden, and the
        // wait below would be satisfied by the old result before the new one came.
        model().dismissResultAndError();
        environment.actions.leftOver = test::ScriptedActions::notTaken(c.leftOver);
        click(row().applyButton());
        ASSERT_TRUE(test::waitUntil([&] { return model().hasUnappliedResult(); }));
        settle();
        ASSERT_TRUE(view->resultPreview().isVisible());
        EXPECT_FALSE(row().applyButton().isVisible()) << "the row is hidden under a result";
        click(view->resultPreview().copyButton());
        EXPECT_EQ(copied, c.copies ? QStringList{c.leftOver} : QStringList{});
        EXPECT_EQ(model().unappliedResult().get()->isCopied, c.copies);
        // `notTaken` gives the same text as whole and as rest, so a second button would copy the
        // same thing.
        EXPECT_FALSE(view->resultPreview().copyWholeButton().isVisible()) << "no whole answer beside it";
    }
    // The result of the last round is still showing, and closing it must clear it from the model
    // as well.
    click(view->resultPreview().closeButton());
    EXPECT_FALSE(model().hasUnappliedResult());
}

TEST_F(RewritePanelViewTest, TheRestOfAnAnswerAndTheWholeAnswerAreCopiedEachByItsButton) {
    QStringList copied;
    view->setClipboardWriter([&](const QString& text) { copied << text; });
    const QString answer = QStringLiteral("Hello there, this is the whole answer.");
    const QString rest = QStringLiteral("this is the whole answer.");
    // Here the rest is shorter than the answer, because the target stopped after "Hello there, ".
    // This difference brings up the second button and the notice.
    environment.actions.leftOver = UnappliedAnswer{answer, rest, UnappliedAnswer::Reason::targetStopped};
    click(row().applyButton());
    ASSERT_TRUE(test::waitUntil([&] { return model().hasUnappliedResult(); }));
    settle();
    ResultPreviewView& preview = view->resultPreview();
    ASSERT_TRUE(preview.copyWholeButton().isVisible());
    EXPECT_EQ(preview.copyButton().accessibleName(),
              LT(QStringLiteral("MacPanel"), QStringLiteral("mac.rewrite_panel.unapplied.copy_rest")));
    EXPECT_EQ(preview.copyWholeButton().accessibleName(),
              LT(QStringLiteral("MacPanel"), QStringLiteral("mac.rewrite_panel.unapplied.copy_whole")));
    EXPECT_FALSE(preview.copyWholeButton().geometry().intersects(preview.copyButton().geometry()));
    // The notice above the rest is there for a screen reader too.
    const auto* notice = preview.findChild<QWidget*>(QStringLiteral("resultNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->accessibleName(),
              LT(QStringLiteral("MacPanel"), QStringLiteral("mac.rewrite_panel.unapplied.partial.stopped")));
    click(preview.copyButton());
    click(preview.copyWholeButton());
    // The list keeps the order of the clicks, so buttons that were swapped would fail here too.
    EXPECT_EQ(copied, (QStringList{rest, answer}));
    EXPECT_TRUE(model().unappliedResult().get()->isWholeCopied);
    EXPECT_EQ(preview.copyWholeButton().accessibleName(), L(QStringLiteral("common.copied")));
}

TEST_F(RewritePanelViewTest, TextsFromTheBackendAreShownAsTheyAreNotAsMarkup) {
    ResultPreviewView& preview = view->resultPreview();
    // A fixed size gives both renderings the same layout; the scan then covers columns 0 to 249.
    preview.resize(300, 120);
    // The state is set on the preview directly, so no run and no model take part.
    preview.setState({QStringLiteral("Bold"), ResultPreviewState::Kind::result, false});
    const int plain = inkedWidth(preview);
    preview.setState({QStringLiteral("<b>Bold</b>"), ResultPreviewState::Kind::result, false});
    const int literal = inkedWidth(preview);
    // Read as markup the second would draw "Bold" again; drawn as it is, the tags take room.
    EXPECT_GT(literal, plain * 2);
    EXPECT_EQ(preview.accessibleName(), QStringLiteral("<b>Bold</b>"));
    // Tooltips of the panel's own controls never carry markup from outside.
    for (const QWidget* widget : view->findChildren<QWidget*>()) {
        EXPECT_FALSE(widget->toolTip().contains(QStringLiteral("<b>")));
    }
}

} // namespace
} // namespace quorvane
