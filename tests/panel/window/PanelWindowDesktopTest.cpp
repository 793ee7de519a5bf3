// The floating panel over a real application under Xvfb with openbox (scripts/with-test-services):
// mousepad has the keyboard focus; the panel shows, its controls take XTest pointer clicks found
// by their accessible names over AT-SPI, its language menu opens and closes, it is dragged by
// its background and shows the slider's value label above itself, and through all of it the X
// input focus, the window manager's active window and mousepad's caret stay where they were.
#include "core/Localization.h"
#include "panel/RewritePanelViewModel.h"
#include "panel/ui/FloatingPanelController.h"
#include "panel/ui/FloatingPanelWindow.h"
#include "panel/ui/PanelActionButtonRow.h"
#include "panel/ui/RewritePanelView.h"
#include "panel/ui/SliderValueLabelPanel.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/x11/EwmhFloatingWindowSupport.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/atspi/AtSpiClient.h"
#include "support/x11/XTestKeys.h"
#include "window/PanelWindowTestSupport.h"
#include "window/XTestPointer.h"

#include "generation/GenerationActionService.h"
#include "ui/FloatingWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolTip>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using Kind = OnboardingTutorialEvent::Kind;

namespace keycode {
constexpr std::uint32_t home = 110;
constexpr std::uint32_t right = 114;
} // namespace keycode

class PanelWindowDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true);
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(pointer.isOpen());
        ASSERT_TRUE(keys.isOpen());
        accessibility.start();

        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello panel world\nsecond line\n");
        file.close();
        mousepad.setProcessChannelMode(QProcess::MergedChannels);
        mousepad.start(QStringLiteral("mousepad"), {path});
        ASSERT_TRUE(mousepad.waitForStarted(5000));
        const std::int64_t pid = mousepad.processId();
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto front = windows.frontmostApplication();
                const auto focused = accessibility.lastFocusedElement();
                return front && front->processIdentifier == pid && focused &&
                       focused->processIdentifier == pid;
            },
            20s))
            << "mousepad never had the focus";
        mousepadWindow = windows.frontmostApplication()->windowID;
        // The caret after "hello " in the first line.
        ASSERT_TRUE(keys.chord({test::x11::keycode::leftCtrl, keycode::home}));
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(keys.tap(keycode::right));
        }
        test::spin(300ms);
        focus = facts.inputFocus();
        active = facts.activeWindow();
        caret = caretOffset();
        ASSERT_NE(focus, 0u);
        ASSERT_EQ(caret, 6);

        environment.preferred = RunningApplication{pid, QStringLiteral("Mousepad")};
        controller = std::make_unique<FloatingPanelController>(FloatingPanelController::Dependencies{
            .windowSupport = windowSupport,
            .windowSystem = windows,
            .defaults = environment.defaults,
            .scaleSettings = environment.scaleSettings,
            .settings = environment.settings,
            .actions = environment.actions,
            .selectionCapture = environment.selectionCapture,
            .practiceRuns = environment.practice,
            .tutorialEvents = environment.tutorial,
            .lookAndFeel = environment.lookAndFeel,
            .isSignedIn = [] { return true; },
            .presentMainWindow = [] {},
            .preferredApplication = [this] { return environment.preferred; },
        });
    }

    void TearDown() override {
        controller.reset();
        if (mousepad.state() != QProcess::NotRunning) {
            mousepad.kill();
            mousepad.waitForFinished(3000);
        }
    }

    std::optional<std::int64_t> caretOffset() {
        const auto focused = accessibility.lastFocusedElement();
        if (!focused) {
            return std::nullopt;
        }
        const auto state = test::run(accessibility.readText(focused->object, 2s));
        return state ? state->caretOffset : std::nullopt;
    }

    // The X input focus and the active window are mousepad's as before.
    void expectFocusKept(const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(facts.inputFocus(), focus);
        EXPECT_EQ(facts.activeWindow(), active);
    }

    void showPanel() {
        const QUuid attempt = QUuid::createUuid();
        controller->showPanel(FocusedElementSnapshot{},
                              RunningApplication{mousepad.processId(), QStringLiteral("Mousepad")}, attempt);
        ASSERT_TRUE(test::waitUntil([&] {
            const auto succeeded = environment.eventsOf(Kind::hotKeyPresentationSucceeded);
            return !succeeded.empty() && succeeded.back().attemptID == attempt;
        })) << "the panel was never confirmed visible";
        ASSERT_TRUE(facts.isViewable(controller->panel()->winId()));
        test::spin(200ms);
    }

    RewritePanelView& view() { return *static_cast<RewritePanelView*>(controller->panel()->content()); }
    RewritePanelViewModel& model() { return *controller->viewModel(); }
    std::int64_t ownPid() const { return QCoreApplication::applicationPid(); }

    // What the user sees of `area` of the screen, beside the test binary as `name`.png.
    static void screenshot(const QString& name, const QRect& area) {
        QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_TRUE(screen);
        const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        EXPECT_TRUE(shot.save(QDir(QCoreApplication::applicationDirPath()).filePath(name + ".png")));
    }

    // Rests the pointer on `at` until a tooltip shows; its text then, or none within the wait.
    std::optional<QString> tooltipAfterHoverAt(QPoint at) {
        QToolTip::hideText();
        EXPECT_TRUE(test::waitUntil([] { return !QToolTip::isVisible(); }, 3s));
        pointer.moveTo(at + QPoint(40, 40));
        test::spin(100ms);
        pointer.moveTo(at);
        // A small move on the control, as a resting hand makes: Qt starts the tooltip's timer on
        // a move over the widget.
        pointer.moveTo(at + QPoint(1, 0));
        if (!test::waitUntil([] { return QToolTip::isVisible(); }, 4s)) {
            return std::nullopt;
        }
        return QToolTip::text();
    }

    std::optional<test::AtSpiClient::Found> control(const QString& name) {
        return lookup.waitFor(ownPid(), name, 5s);
    }

    QTemporaryDir dir;
    QProcess mousepad;
    AtSpiAccessibilityClient accessibility;
    EwmhWindowSystem windows;
    EwmhFloatingWindowSupport windowSupport;
    test::x11::XTestPointer pointer;
    test::x11::XTestKeys keys;
    test::x11::WindowFacts facts;
    test::AtSpiClient lookup;
    test::PanelEnvironment environment{FrameTicker::Mode::Automatic};
    std::unique_ptr<FloatingPanelController> controller;
    unsigned long mousepadWindow = 0;
    unsigned long focus = 0;
    unsigned long active = 0;
    std::optional<std::int64_t> caret;
};

TEST_F(PanelWindowDesktopTest, ApplySliderAndPickerTakeClicksWhileMousepadKeepsTheFocus) {
    showPanel();
    expectFocusKept("after the panel showed");

    // Apply: the action runs (it waits at the gate), mousepad keeps the focus meanwhile.
    environment.actions.gate = std::make_shared<test::Gate>();
    const auto apply = control(QStringLiteral("Apply"));
    ASSERT_TRUE(apply) << "no Apply button on the accessibility bus";
    ASSERT_TRUE(pointer.click(apply->extents.center()));
    ASSERT_TRUE(test::waitUntil([&] { return environment.actions.calls == 1; }))
        << "the click at Apply (" << apply->extents.center().x() << ", " << apply->extents.center().y()
        << ") started no action";
    EXPECT_TRUE(model().processingAction().get().has_value());
    expectFocusKept("while the action runs");
    environment.actions.gate->release();
    ASSERT_TRUE(test::waitUntil([&] { return !environment.eventsOf(Kind::applySucceeded).empty(); }));

    // A slider: a click near the top of the tone track selects its highest step.
    const QString toneTitle = localizedTitle(RewriteSliderDimension::tone);
    const auto tone = lookup.waitFor(
        ownPid(), [&](const QString& name) { return name.startsWith(toneTitle); }, 5s);
    ASSERT_TRUE(tone) << "no tone slider on the accessibility bus";
    const qreal s = view().panelLayout().componentScale();
    ASSERT_TRUE(pointer.click(QPoint(tone->extents.center().x(), tone->extents.top() + qRound(24 * s))));
    ASSERT_TRUE(test::waitUntil([&] { return model().sliderIndex(RewriteSliderDimension::tone) == 4; }));
    expectFocusKept("after the slider click");

    // The picker opens its menu; an entry chosen by its name becomes the target.
    const auto picker = control(L(QStringLiteral("panel.translate.target")));
    ASSERT_TRUE(picker);
    ASSERT_TRUE(pointer.click(picker->extents.center()));
    PanelTranslationPicker& pickerWidget = view().actionRow().picker();
    ASSERT_TRUE(test::waitUntil([&] { return pickerWidget.menu().isOpen(); }));
    test::spin(200ms);
    expectFocusKept("while the language menu is open");
    // The menu holds the pointer (a click elsewhere closes it), never the keyboard.
    EXPECT_TRUE(facts.isPointerHeldByAnother());
    EXPECT_FALSE(facts.isKeyboardHeldByAnother());
    const auto targets = model().availableTargetLanguages();
    ASSERT_GE(targets.size(), 2u);
    const QString title = pickerWidget.languages().at(1).menuTitle;
    const auto entry = control(title);
    ASSERT_TRUE(entry) << title.toStdString();
    ASSERT_TRUE(pointer.click(entry->extents.center()));
    ASSERT_TRUE(test::waitUntil([&] { return !pickerWidget.menu().isOpen(); }));
    EXPECT_EQ(model().selectedLanguageID(), targets.at(1).id);
    test::spin(200ms);
    expectFocusKept("after a language was chosen");

    // Open again and click into mousepad's text: the menu takes that click and closes, and the
    // caret does not move.
    ASSERT_TRUE(pointer.click(picker->extents.center()));
    ASSERT_TRUE(test::waitUntil([&] { return pickerWidget.menu().isOpen(); }));
    test::spin(200ms);
    const QPoint inMousepad = facts.screenPosition(mousepadWindow) + QPoint(40, 60);
    ASSERT_TRUE(facts.isPointerHeldByAnother());
    ASSERT_TRUE(pointer.click(inMousepad));
    ASSERT_TRUE(test::waitUntil([&] { return !pickerWidget.menu().isOpen(); }));
    EXPECT_FALSE(facts.isPointerHeldByAnother());
    EXPECT_EQ(model().selectedLanguageID(), targets.at(1).id);
    test::spin(300ms);
    expectFocusKept("after the menu closed");
    EXPECT_EQ(caretOffset(), caret);
}

TEST_F(PanelWindowDesktopTest, DraggingTheBackgroundMovesThePanelAndTheOriginStays) {
    showPanel();
    FloatingPanelWindow& panel = *controller->panel();
    const QRect before = panel.geometry();
    const QPoint delta(-140, -90);
    // The strip above the sliders is background.
    const QPoint grip(before.center().x(), before.top() + 5);
    environment.defaults->resetCounts();
    QSignalSpy writes(environment.defaults.get(), &DefaultsDatabase::changed);
    ASSERT_TRUE(pointer.drag(grip, grip + delta, 12));
    ASSERT_TRUE(test::waitUntil([&] { return panel.pos() == before.topLeft() + delta; }))
        << "panel at " << panel.pos().x() << "," << panel.pos().y();
    test::spin(500ms);
    // Twelve steps, the window system's late echoes of them, and one write of the position: at
    // the drop.
    EXPECT_EQ(environment.defaults->writtenKeys(), QStringList({FloatingPanelController::savedOriginXKey,
                                                                FloatingPanelController::savedOriginYKey}));
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(panel.pos(), before.topLeft() + delta);
    EXPECT_EQ(facts.screenPosition(panel.winId()), before.topLeft() + delta);
    ASSERT_TRUE(controller->savedPanelOrigin());
    EXPECT_EQ(*controller->savedPanelOrigin(), controller->panelFrame().topLeft());
    expectFocusKept("after the drag");

    // The next presentation puts it where the user left it.
    controller->hidePanel();
    test::spin(200ms);
    showPanel();
    EXPECT_EQ(panel.pos(), before.topLeft() + delta);
    EXPECT_EQ(caretOffset(), caret);
}

TEST_F(PanelWindowDesktopTest, ASliderDragShowsTheValueLabelWindowAboveThePanel) {
    showPanel();
    const QString lengthTitle = localizedTitle(RewriteSliderDimension::length);
    const auto length = lookup.waitFor(
        ownPid(), [&](const QString& name) { return name.startsWith(lengthTitle); }, 5s);
    ASSERT_TRUE(length);
    const qreal s = view().panelLayout().componentScale();
    const QPoint bottom(length->extents.center().x(), length->extents.top() + qRound(120 * s));
    ASSERT_TRUE(pointer.moveTo(bottom));
    ASSERT_TRUE(pointer.press());
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(pointer.moveTo(bottom - QPoint(0, qRound(96 * s) * i / 8)));
        test::spin(20ms);
    }
    QWidget* label = controller->sliderValueLabelPanel().window();
    ASSERT_TRUE(test::waitUntil([&] { return label->isVisible() && facts.isViewable(label->winId()); }));
    test::spin(100ms);
    const int labelAt = facts.rootStackingIndex(label->winId());
    const int panelAt = facts.rootStackingIndex(controller->panel()->winId());
    ASSERT_GE(labelAt, 0);
    ASSERT_GE(panelAt, 0);
    EXPECT_GT(labelAt, panelAt) << "the label is below the panel";
    // Its centre is above the panel's sliders, on the slider's column.
    const QRect labelRect(facts.screenPosition(label->winId()), label->size());
    EXPECT_NEAR(labelRect.center().x(), length->extents.center().x(), 3);
    // No compositor runs here: the label is an opaque capsule cut to its shape, never a dark
    // box with black corners.
    EXPECT_FALSE(windowSupport.hasCompositor());
    EXPECT_FALSE(label->testAttribute(Qt::WA_TranslucentBackground));
    screenshot(QStringLiteral("panel-desktop-value-label-opaque"), labelRect.adjusted(-24, -24, 24, 24));
    expectFocusKept("while dragging a slider");
    ASSERT_TRUE(pointer.release());
    ASSERT_TRUE(test::waitUntil([&] { return !label->isVisible(); }));
    EXPECT_EQ(model().sliderIndex(RewriteSliderDimension::length), 4);
    expectFocusKept("after the slider drag");
    EXPECT_EQ(caretOffset(), caret);
}

TEST_F(PanelWindowDesktopTest, ThePanelStaysOnEveryDesktopAndAboveAFullScreenWindow) {
    showPanel();
    const unsigned long panelWindow = controller->panel()->winId();
    // Another desktop: mousepad goes away, the panel stays and still counts as visible.
    ASSERT_TRUE(facts.switchToDesktop(1));
    ASSERT_TRUE(test::waitUntil([&] { return !facts.isViewable(mousepadWindow); }));
    EXPECT_TRUE(facts.isViewable(panelWindow));
    EXPECT_TRUE(controller->isPanelVisibleOnActiveDesktop());
    ASSERT_TRUE(facts.switchToDesktop(0));
    ASSERT_TRUE(test::waitUntil([&] { return facts.isViewable(mousepadWindow); }));

    // Mousepad full-screen and focused: a new presentation stands above it.
    controller->hidePanel();
    facts.setFullScreen(mousepadWindow, true);
    ASSERT_TRUE(test::waitUntil([&] {
        const QPoint origin = facts.screenPosition(mousepadWindow);
        return origin == QPoint(0, 0);
    })) << "mousepad did not go full-screen";
    test::spin(300ms);
    showPanel();
    ASSERT_TRUE(test::waitUntil([&] {
        return facts.rootStackingIndex(panelWindow) > facts.rootStackingIndex(mousepadWindow);
    })) << "the panel is below the full-screen window";
    focus = facts.inputFocus();
    active = facts.activeWindow();
    EXPECT_EQ(active, mousepadWindow);
    // And it still takes clicks without taking the focus.
    const auto apply = control(QStringLiteral("Apply"));
    ASSERT_TRUE(apply);
    ASSERT_TRUE(pointer.click(apply->extents.center()));
    ASSERT_TRUE(test::waitUntil([&] { return environment.actions.calls == 1; }));
    expectFocusKept("over the full-screen window");
    facts.setFullScreen(mousepadWindow, false);
}

TEST_F(PanelWindowDesktopTest, AHiddenPanelWaitsMappedOffEveryScreenOutOfReach) {
    showPanel();
    FloatingPanelWindow& panel = *controller->panel();
    const unsigned long window = panel.winId();
    const QPoint shownAt = facts.screenPosition(window);
    ASSERT_TRUE(control(QStringLiteral("Apply")));

    controller->hidePanel();
    test::spin(300ms);
    // Out of the user's sight and reach, and gone for assistive technology...
    EXPECT_FALSE(controller->isPanelVisibleOnActiveDesktop());
    EXPECT_FALSE(controller->isPanelShown());
    // What is left of it on the server (its shape, where it stands) lies on no screen: the
    // window manager may keep part of the window on screen, but not of its shape.
    const QPoint origin = facts.screenPosition(window);
    QRegion shape = panel.mask().isEmpty() ? QRegion(panel.rect()) : panel.mask();
    shape.translate(origin);
    for (const QScreen* screen : QGuiApplication::screens()) {
        EXPECT_FALSE(shape.intersects(screen->geometry()))
            << "the hidden panel shows at " << shape.boundingRect().x() << "," << shape.boundingRect().y()
            << " (" << shape.boundingRect().width() << "x" << shape.boundingRect().height() << ")";
    }
    // Nothing of it takes a click where it stood.
    screenshot(QStringLiteral("panel-desktop-hidden"),
               QRect(shownAt - QPoint(20, 20), panel.size() + QSize(40, 40)));
    EXPECT_TRUE(test::waitUntil([&] { return !control(QStringLiteral("Apply")); }, 5s))
        << "the hidden panel's controls are still on the accessibility bus";
    // ...yet still mapped: the next hot key costs no map.
    EXPECT_TRUE(facts.isViewable(window));
    expectFocusKept("after hiding");

    showPanel();
    EXPECT_EQ(panel.winId(), window);
    EXPECT_EQ(facts.screenPosition(window), shownAt);
    EXPECT_TRUE(control(QStringLiteral("Apply")));
    EXPECT_TRUE(controller->isPanelVisibleOnActiveDesktop());
    expectFocusKept("after showing again");
}

TEST_F(PanelWindowDesktopTest, TooltipsShowOverWindowsThatNeverTakeTheFocus) {
    showPanel();
    // The error overlay's close button needs an error to show.
    struct Case {
        const char* name;
        std::function<QPoint()> control;
        QString tooltip;
    };
    FloatingWindow bare(false, QStringLiteral("bareFloatingWindow"));
    auto* stop = new QWidget;
    stop->setToolTip(QStringLiteral("Stop"));
    bare.setContent(stop);
    bare.setGeometry(60, 60, 120, 60);
    const Case cases[] = {
        {"the language picker",
         [&] {
             const QWidget& picker = view().actionRow().picker();
             return picker.mapToGlobal(picker.rect().center());
         },
         L(QStringLiteral("mac.rewrite_panel.language_selector.tooltip"))},
        {"the error's close button",
         [&] {
             environment.actions.failure = std::make_exception_ptr(
                 GenerationActionError::emptyResult(QStringLiteral("The answer was empty.")));
             model().apply();
             EXPECT_TRUE(test::waitUntil([&] { return view().errorCloseButton() != nullptr; }));
             test::spin(300ms);
             const QWidget* close = view().errorCloseButton();
             return close ? close->mapToGlobal(close->rect().center()) : QPoint();
         },
         L(QStringLiteral("common.close"))},
        {"a bare floating window (the voice capsule's)",
         [&] {
             bare.winId();
             windowSupport.prepareFloatingWindow(*bare.windowHandle());
             bare.show();
             EXPECT_TRUE(test::waitUntil([&] { return facts.isViewable(bare.winId()); }));
             test::spin(300ms);
             return stop->mapToGlobal(stop->rect().center());
         },
         QStringLiteral("Stop")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = c.control();
        ASSERT_FALSE(at.isNull());
        const auto shown = tooltipAfterHoverAt(at);
        ASSERT_TRUE(shown) << "no tooltip appeared";
        EXPECT_EQ(*shown, c.tooltip);
        EXPECT_FALSE(QApplication::activeWindow());
        expectFocusKept(c.name);
        if (std::string(c.name) == "the language picker") {
            screenshot(QStringLiteral("panel-desktop-picker-tooltip"),
                       controller->panel()->geometry().adjusted(-40, -60, 40, 20));
        }
    }
}

} // namespace
} // namespace quorvane
