/*
 * Drives the model group of the settings window through loading, failure, model choice, the
 * reasoning switches and their help note. Each test prepares the harness first, since stored
 * settings and the fetch outcome must be in place before ModelPage builds the view model and shows
 * the widgets. settle() then lets the load finish, and the checks read both the widgets and the
 * stored settings. Time for the help note moves only through the harness's frame steps, so the
 * one-second wait is tested to the millisecond.
 */
#include "SettingsHarness.h"

#include "core/Localization.h"
#include "settings/ModelSettingsGroup.h"
#include "settings/ModelThinkingControl.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsSwitch.h"

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QVBoxLayout>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// The model group alone in a window of its own (the help note lives in the window).
struct ModelPage {
    explicit ModelPage(SettingsHarness& h, ColorScheme scheme = ColorScheme::Light) : harness(h) {
        pro = h.makeProSettings();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(26, 70, 26, 18);
        // The window becomes the parent and owner of the group, so this raw pointer dangles once
        // the window is reset.
        group = new ModelSettingsGroup(*pro->modelConfigViewModel(), h.settings, h.look, window.get());
        layout->addWidget(group);
        layout->addStretch();
        window->resize(720, 330);
        SettingsLook::apply(window.get(), scheme);
        window->show();
    }
    // The group was built on a view model that belongs to pro, so the widgets must be destroyed
    // while pro is still alive.
    ~ModelPage() { window.reset(); }
    ModelConfigurationSection& section() const { return *group->section(); }
    ModelConfigViewModel& vm() const { return *pro->modelConfigViewModel(); }

    SettingsHarness& harness;
    std::unique_ptr<ProSettingsViewModel> pro;
    std::unique_ptr<QWidget> window;
    ModelSettingsGroup* group = nullptr;
};

QStringList items(QComboBox* picker) {
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i) {
        texts << picker->itemText(i);
    }
    return texts;
}

} // namespace

TEST(ModelSection, WhileTheListLoadsOnlyTheProgressRowShows) {
    SettingsHarness h;
    // A held fetch gets no answer, so the page stays in its loading state for as long as the test
    // looks at it.
    h.fetch = SettingsHarness::Fetch::hold;
    ModelPage page(h);
    h.settle();
    EXPECT_TRUE(page.vm().isLoading.get());
    EXPECT_TRUE(page.section().loadingRow()->isVisible());
    EXPECT_FALSE(page.section().rows()->isVisible());
    EXPECT_FALSE(page.group->errorLabel()->isVisible());
    h.screenshot(*page.window, QStringLiteral("model-loading"));
}

TEST(ModelSection, AFailedFirstLoadShowsTheErrorAndEmptyDisabledPickers) {
    SettingsHarness h;
    h.fetch = SettingsHarness::Fetch::fail;
    ModelPage page(h, ColorScheme::Dark);
    h.settle();
    ASSERT_FALSE(page.vm().isLoading.get());
    EXPECT_FALSE(page.section().loadingRow()->isVisible());
    EXPECT_TRUE(page.group->errorLabel()->isVisible());
    EXPECT_EQ(page.group->errorLabel()->text(), L(QStringLiteral("pro_settings.model_config.load_failed")));
    EXPECT_EQ(page.group->errorLabel()->textFormat(), Qt::PlainText);
    // false addresses the basic model's row and true the advanced one; both must look the same
    // after a failed load.
    for (const bool advanced : {false, true}) {
        SCOPED_TRACE(advanced);
        auto* picker = page.section().picker(advanced);
        EXPECT_FALSE(picker->isEnabled());
        EXPECT_EQ(items(picker), QStringList{L(QStringLiteral("pro_settings.model_config.empty_state"))});
        EXPECT_FALSE(page.section().thinking(advanced)->isVisible());
    }
    EXPECT_FALSE(page.section().footnote()->isVisible());
    h.screenshot(*page.window, QStringLiteral("model-failed-dark"));
}

TEST(ModelSection, TheThreeReasoningModes) {
    struct Case {
        const char* name;
        const char* basic;
        bool storedBasicReasoning;
        ModelReasoningMode mode;
        bool on;
        bool enabled;
        bool tertiary;
    };
    // In the second row the stored flag is on, yet the switch must show off and disabled: the
    // model's lack of reasoning outranks what was stored.
    const Case cases[] = {
        {"configurable", "swift", true, ModelReasoningMode::configurable, true, true, false},
        {"unsupported-stored-on", "steady", true, ModelReasoningMode::unsupported, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsHarness h;
        // Both values are stored before the page exists, so this checks the first presentation and
        // not a later update.
        h.settings.selectedBasicModelId.set(QString::fromLatin1(c.basic));
        h.settings.basicModelReasoningEnabled.set(c.storedBasicReasoning);
        ModelPage page(h);
        h.settle();
        auto* thinking = page.section().thinking(false);
        EXPECT_EQ(thinking->mode(), c.mode);
        EXPECT_EQ(thinking->toggle()->isChecked(), c.on);
        EXPECT_EQ(thinking->toggle()->isEnabled(), c.enabled);
        EXPECT_EQ(thinking->presentation().captionIsTertiary, c.tertiary);
        // Only a switch that the user cannot operate gets a hover area, since only that one has
        // something to explain.
        EXPECT_EQ(thinking->hoverArea() != nullptr, c.mode != ModelReasoningMode::configurable);
        EXPECT_TRUE(thinking->isVisible());
        // The advanced list's default reasons always.
        auto* advanced = page.section().thinking(true);
        EXPECT_EQ(advanced->mode(), ModelReasoningMode::alwaysOn);
        EXPECT_TRUE(advanced->toggle()->isChecked());
        EXPECT_FALSE(advanced->toggle()->isEnabled());
        h.screenshot(*page.window, QStringLiteral("model-%1").arg(QString::fromLatin1(c.name)));
    }
}

TEST(ModelSection, AConfigurableSwitchWritesTheStoredFlag) {
    SettingsHarness h;
    ModelPage page(h);
    h.settle();
    auto* thinking = page.section().thinking(false);
    ASSERT_EQ(thinking->mode(), ModelReasoningMode::configurable);
    // The flag starts off, so a single click has to turn on both the stored value and the switch.
    EXPECT_FALSE(h.settings.basicModelReasoningEnabled.get());
    thinking->toggle()->click();
    h.settle();
    EXPECT_TRUE(h.settings.basicModelReasoningEnabled.get());
    EXPECT_TRUE(thinking->toggle()->isChecked());
    // Hovering a configurable switch shows nothing.
    thinking->pointerEntered();
    // 1500 ms is well past the one-second wait, so a note would have appeared by now if one were
    // due.
    h.stepFrames(1500);
    EXPECT_FALSE(thinking->isNoteVisible());
}

TEST(ModelSection, ModelNamesArePlainTextAndPickingWritesTheSelection) {
    SettingsHarness h;
    ModelPage page(h);
    h.settle();
    auto* picker = page.section().picker(false);
    // The tags in the second name must stay visible as characters instead of turning the word
    // bold.
    EXPECT_EQ(items(picker), (QStringList{QStringLiteral("Swift"), QStringLiteral("Steady <b>Classic</b>")}));
    // Changing the index from code does not emit activated(), which QComboBox keeps for the user's
    // own choice, so the signal is sent by hand.
    picker->setCurrentIndex(1);
    Q_EMIT picker->activated(1);
    h.settle();
    EXPECT_EQ(h.settings.selectedBasicModelId.get(), QStringLiteral("steady"));
    EXPECT_EQ(page.section().thinking(false)->mode(), ModelReasoningMode::unsupported);
}

TEST(ModelSection, TheHelpNoteShowsAfterOneSecondOfHover) {
    SettingsHarness h;
    ModelPage page(h);
    h.settle();
    auto* alwaysOn = page.section().thinking(true);
    ASSERT_TRUE(alwaysOn->hoverArea());

    // The hover area lies over the disabled switch and hears the pointer.
    EXPECT_EQ(alwaysOn->hoverArea()->geometry(), alwaysOn->toggle()->geometry());
    EXPECT_FALSE(alwaysOn->toggle()->isEnabled());
    // The events are sent straight to the hover area, so the result does not depend on where the
    // real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(alwaysOn->hoverArea(), &enter);
    EXPECT_TRUE(alwaysOn->isHoverPending());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(alwaysOn->hoverArea(), &leave);
    EXPECT_FALSE(alwaysOn->isHoverPending());

    // Leaving within the second shows nothing.
    alwaysOn->pointerEntered();
    // 900 ms and 500 ms add up to 1400 ms since entering. Had leaving not cancelled the wait, the
    // note would be showing by then.
    h.stepFrames(900);
    alwaysOn->pointerLeft();
    h.stepFrames(500);
    EXPECT_FALSE(alwaysOn->isNoteVisible());

    // Entering again restarts the wait.
    alwaysOn->pointerEntered();
    // After two steps of 600 ms, 1200 ms have passed since the first entry but only 600 ms since
    // the second, so the note is still pending. The next 400 ms complete the full second.
    h.stepFrames(600);
    alwaysOn->pointerEntered();
    h.stepFrames(600);
    EXPECT_FALSE(alwaysOn->isNoteVisible());
    EXPECT_TRUE(alwaysOn->isHoverPending());
    h.stepFrames(400);
    EXPECT_TRUE(alwaysOn->isNoteVisible());
    ASSERT_TRUE(alwaysOn->note());
    EXPECT_EQ(alwaysOn->note()->text(), LT(QStringLiteral("MacSettings"),
                                           QStringLiteral("mac.settings.model.thinking.help.always_on")));
    // The note counts as visible as soon as its fade begins, so the animation must finish before
    // full opacity can be expected.
    h.finishAnimations();
    EXPECT_NEAR(alwaysOn->note()->opacity(), 1.0, 1e-6);
    // Above the switch, its trailing edge aligned with the switch's.
    const QRect switchBox(alwaysOn->toggle()->mapTo(page.window.get(), QPoint(0, 0)),
                          alwaysOn->toggle()->size());
    EXPECT_EQ(alwaysOn->note()->geometry().right(), switchBox.right());
    EXPECT_LT(alwaysOn->note()->geometry().bottom(), switchBox.top());
    h.screenshot(*page.window, QStringLiteral("model-always-on-help-note"));

    // A change to a configurable model hides the note and leaves no hover area.
    page.vm().setSelectedAdvancedModelId(QStringLiteral("wide"));
    h.settle();
    EXPECT_EQ(alwaysOn->mode(), ModelReasoningMode::configurable);
    // isNoteVisible() turns false at once, while the note widget may still be fading out. The
    // widget's own visibility is therefore checked only after the animations have finished.
    EXPECT_FALSE(alwaysOn->isNoteVisible());
    EXPECT_FALSE(alwaysOn->hoverArea());
    h.finishAnimations();
    EXPECT_FALSE(alwaysOn->note()->isVisible());
}

TEST(ModelSection, TheUnsupportedNoteAndReducedMotion) {
    SettingsHarness h;
    h.appearance.setReduceMotion(true);
    h.settings.selectedBasicModelId.set(QStringLiteral("steady"));
    ModelPage page(h);
    h.settle();
    auto* unsupported = page.section().thinking(false);
    ASSERT_EQ(unsupported->mode(), ModelReasoningMode::unsupported);
    unsupported->pointerEntered();
    // 999 ms is one short of the wait, and the single millisecond that follows must bring the note
    // up.
    h.stepFrames(999);
    EXPECT_FALSE(unsupported->isNoteVisible());
    h.stepFrames(1);
    EXPECT_TRUE(unsupported->isNoteVisible());
    // No fade with reduced motion: fully there at once.
    EXPECT_NEAR(unsupported->note()->opacity(), 1.0, 1e-6);
    EXPECT_EQ(
        unsupported->note()->text(),
        LT(QStringLiteral("MacSettings"), QStringLiteral("mac.settings.model.thinking.help.unsupported")));
    h.screenshot(*page.window, QStringLiteral("model-unsupported-help-note"));
    unsupported->pointerLeft();
    // With reduced motion there is no fade to finish, so the widget is hidden as soon as the
    // pointer leaves.
    EXPECT_FALSE(unsupported->note()->isVisible());
}

TEST(ModelSection, APendingNoteDoesNothingOnceTheControlIsGone) {
    SettingsHarness h;
    // The page is held by pointer so that it can be destroyed while the harness and its ticker
    // live on.
    auto page = std::make_unique<ModelPage>(h);
    h.settle();
    page->section().thinking(true)->pointerEntered();
    // Proves that the wait really is scheduled; without this, the zero count after the reset would
    // show nothing.
    ASSERT_GT(h.look.ticker().scheduledCount(), 0u);
    page.reset();
    EXPECT_EQ(h.look.ticker().scheduledCount(), 0u);
    // Steps past the moment the note was due, when a callback left behind would reach a destroyed
    // control.
    h.stepFrames(1500);
}

TEST(ModelSection, AnEmptyBasicListHidesTheFootnote) {
    SettingsHarness h;
    // The only model belongs to the advanced list, so the basic picker has nothing to offer and is
    // disabled, while the advanced one still works.
    h.models = {listedModel("deep", "Deep Thinker", true, QStringLiteral("true"))};
    ModelPage page(h);
    h.settle();
    EXPECT_FALSE(page.section().footnote()->isVisible());
    EXPECT_FALSE(page.section().picker(false)->isEnabled());
    EXPECT_TRUE(page.section().picker(true)->isEnabled());
}
