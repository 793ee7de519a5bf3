/*
 * Builds an OnboardingFlowView on fakes and plain values and turns what it does into data a test
 * can compare. FlowHarness::open hands the view closures over the harness, so stage builds, first
 * shows, choices and announcements land in one shared journal in the order they happen. FakeStages
 * and FakeTutorialRun keep the closures the view gives them; a test moves the flow by calling
 * these or clicking Continue, then steps the fake clock with advance. Factories and flags that
 * shape the flow have to be set before open, and the harness must outlive the view because the
 * closures hold its address.
 */
#pragma once

// The onboarding flow over fakes: a stage factory whose stages record when they are built and
// shown and hand their Continue to the test, a tutorial run whose sidebar reports its four
// section heights, trust and sign-in as plain values, and a journal of everything the flow
// tells its window, in order.
#include "support/hotkeys/FakeHotKeyEventSource.h"

#include "hotkeys/GlobalHotKeyService.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingFlowView.h"
#include "onboarding/OnboardingMinimumHeight.h"
#include "onboarding/OnboardingStageHeader.h"
#include "shell/InteractionModel.h"
#include "shell/ShellPanels.h"
#include "ui/PanelFont.h"

#include "LookTestSupport.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"
#include "support/textio/FakeWindowSystem.h"

#include <QEvent>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quorvane::test {

// These names match the ones FakeStages gives its pages, so "changed:permissions" and
// "built:permissions" line up in the journal. There is no default case, which lets a compiler with
// switch warnings report an enumerator added without a name.
inline QString stageName(OnboardingStage stage) {
    switch (stage) {
    case OnboardingStage::welcome:
        return QStringLiteral("welcome");
    case OnboardingStage::permissions:
        return QStringLiteral("permissions");
    case OnboardingStage::tutorial:
        return QStringLiteral("tutorial");
    case OnboardingStage::signIn:
        return QStringLiteral("signIn");
    }
    return {};
}

using Journal = std::vector<QString>;

// A stage page: a title and a Continue button; tells the journal when it first shows.
class FakeStage final : public QWidget {
public:
    FakeStage(LookAndFeel& look, Journal& journal, QString name, std::function<void()> continued)
        : onContinue(std::move(continued)), m_journal(journal), m_name(std::move(name)) {
        setObjectName(m_name);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(40, 48, 40, 32);
        column->addStretch(1);
        column->addWidget(
            new OnboardingStageHeader(look, QStringLiteral("Stage: ") + m_name,
                                      QStringLiteral("A stand-in for the %1 stage.").arg(m_name)));
        // The sign-in page passes an empty function and so gets no button; continueButton then
        // stays null, which clickContinue checks for.
        if (this->onContinue) {
            auto* button = new OnboardingButton(look, OnboardingButton::Kind::primary, false,
                                                QStringLiteral("Continue"));
            // Calls through the member at click time, and the connection ends with the page
            // because the page is its context object.
            QObject::connect(button, &QAbstractButton::clicked, this, [this] { this->onContinue(); });
            column->addWidget(button, 0, Qt::AlignLeft);
            continueButton = button;
        }
        column->addStretch(1);
        // Written while constructing, so "built:" always precedes the same page's "shown:".
        m_journal.push_back(QStringLiteral("built:") + m_name);
    }

    // Public so that a test can call it directly, or keep a copy, and deliver a second Continue in
    // the middle of a change.
    std::function<void()> onContinue;
    OnboardingButton* continueButton = nullptr;

protected:
    bool event(QEvent* event) override {
        // Qt sends Show again after every hide; m_shown keeps the journal to one "shown:" entry
        // per page.
        if (event->type() == QEvent::Show && !m_shown) {
            m_shown = true;
            m_journal.push_back(QStringLiteral("shown:") + m_name);
        }
        return QWidget::event(event);
    }

private:
    Journal& m_journal;
    QString m_name;
    bool m_shown = false;
};

// Pages are created without a parent, so whoever asks for one has to take ownership; the factory
// only watches the newest.
class FakeStages final : public OnboardingStageFactory {
public:
    FakeStages(LookAndFeel& look, Journal& journal) : m_look(look), m_journal(journal) {}

    QWidget* makeWelcomeStage(std::function<void()> onContinue) override {
        return remember(new FakeStage(m_look, m_journal, QStringLiteral("welcome"), std::move(onContinue)));
    }
    QWidget* makePermissionStage(std::function<void()> granted, std::function<void()> onContinue) override {
        // Kept on the factory, not on the page: a test grants permissions with
        // stages->onGranted().
        onGranted = std::move(granted);
        return remember(
            new FakeStage(m_look, m_journal, QStringLiteral("permissions"), std::move(onContinue)));
    }
    QWidget* makeSignInStage() override {
        return remember(new FakeStage(m_look, m_journal, QStringLiteral("signIn"), {}));
    }

    // A QPointer turns null when its page is destroyed, so a late clickContinue fails an assertion
    // instead of touching a dead widget.
    QPointer<FakeStage> current;
    std::function<void()> onGranted;

private:
    QWidget* remember(FakeStage* stage) {
        current = stage;
        return stage;
    }
    LookAndFeel& m_look;
    Journal& m_journal;
};

// A section of a fixed ideal height.
class FixedSection final : public QWidget {
public:
    FixedSection(int height, QWidget* parent = nullptr) : QWidget(parent), m_height(height) {}
    QSize sizeHint() const override { return {200, m_height}; }

private:
    int m_height;
};

class FakeTutorialRun final : public OnboardingTutorialRun {
public:
    // The four add up to 120 + 200 + 236 + 50 = 606; the replay test expects 80 more for the
    // panel's insets, 686 in all.
    static constexpr int header = 120, steps = 200, illustration = 236, footer = 50;

    // Counts itself in through `alive` and out again in the destructor, so the counter has to
    // outlive the run.
    FakeTutorialRun(OnboardingTutorialPresentationMode presentation, int* alive)
        : mode(presentation), m_alive(alive) {
        ++*m_alive;
    }
    ~FakeTutorialRun() override { --*m_alive; }

    QWidget* makeStageColumn(std::function<void()> onComplete) override {
        // Stored for the test to call; a copy taken from here can also be fired after the view is
        // gone.
        stageComplete = onComplete;
        auto* column = new QWidget;
        column->setObjectName(QStringLiteral("tutorial-stage"));
        return column;
    }
    QWidget* makeSidebarColumn(std::function<void()> onComplete) override {
        sidebarComplete = onComplete;
        auto* column = new QWidget;
        column->setObjectName(QStringLiteral("tutorial-sidebar"));
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        // This extra header has no height reader attached, so it reports no section of its own.
        if (look) {
            layout->addWidget(
                new OnboardingStageHeader(*look, QStringLiteral("1 / 4  Rewrite a sentence"),
                                          QStringLiteral("A stand-in sidebar of the tutorial run.")));
        }
        const std::pair<const char*, int> sections[] = {
            {"header", header}, {"steps", steps}, {"illustration", illustration}, {"footer", footer}};
        for (const auto& [name, height] : sections) {
            auto* section = new FixedSection(height);
            layout->addWidget(section);
            OnboardingHeightReader::attach(section, QString::fromLatin1(name));
        }
        return column;
    }

    OnboardingTutorialPresentationMode mode;
    // Set: the sidebar shows a header too (for pictures).
    LookAndFeel* look = nullptr;
    std::function<void()> stageComplete;
    std::function<void()> sidebarComplete;

private:
    int* m_alive;
};

// Member order matters: script comes before the hotKeys that points to it, the model comes after
// the panels and windows it is given, and flow comes last.
struct FlowHarness {
    static constexpr int sidebarHeights = FakeTutorialRun::header + FakeTutorialRun::steps +
                                          FakeTutorialRun::illustration + FakeTutorialRun::footer;

    explicit FlowHarness(AppearanceSettings settings = {}) : env(settings) {
        // The trust closures read `trusted` at each call, so a test can flip it at any time.
        hotKeys = std::make_unique<GlobalHotKeyService>(
            std::make_unique<FakeHotKeyEventSource>(&script), defaults,
            GlobalHotKeyService::standardSettingsKey, [this] { return trusted; }, nullptr);
        InteractionModel::Environment environment;
        environment.isLoggedIn = [this] { return loggedIn.get(); };
        environment.isAccessibilityTrusted = [this] { return trusted; };
        environment.capture = [](AnalyticsEvent, std::optional<AnalyticsSurface>,
                                 const AnalyticsProperties&) {};
        model = std::make_unique<InteractionModel>(*hotKeys, windows, rewritePanel, voicePanel, environment);
        stages = std::make_shared<FakeStages>(env.look, journal);
    }

    // Takes the view down while everything its closures use still exists. reset() also nulls the
    // pointer before deleting, so a callback fired during destruction would find no flow.
    ~FlowHarness() { flow.reset(); }

    // Returns a reference that holds until flow is reset or open is called again.
    OnboardingFlowView&
    open(OnboardingJourney journey, OnboardingStage stage,
         OnboardingTutorialPresentationMode mode = OnboardingTutorialPresentationMode::onboarding,
         bool withTutorial = true, QSize size = {960, 640}) {
        OnboardingFlowView::Inputs inputs;
        inputs.journey = journey;
        inputs.tutorialMode = mode;
        inputs.stage = stage;
        inputs.callbacks.onPermissionsGranted = [this] { journal.push_back(QStringLiteral("granted")); };
        inputs.callbacks.onStageChanged = [this](OnboardingStage next) {
            // Told before the stage shows: the curtain still covers the old stage.
            journal.push_back(QStringLiteral("changed:") + stageName(next));
            // True only if the curtain is fully closed and the view still reports the old stage.
            // The null check covers an announcement made inside the view's constructor, before
            // flow is assigned; that would record false.
            changedUnderClosedCurtain.push_back(flow && flow->curtainOpacity() == 1.0 &&
                                                flow->stage() != next);
        };
        inputs.callbacks.onMinimumHeightChanged = [this](double height) { minimumHeights.push_back(height); };
        inputs.callbacks.onFinish = [this] { journal.push_back(QStringLiteral("finished")); };
        // withTutorial only governs the fallback: a runFactory set by the test is used either way.
        // With neither, the view gets an empty factory and its tutorial panes stay empty.
        OnboardingTutorialRunFactory runs = runFactory;
        if (withTutorial && !runs) {
            runs =
                [this](InteractionModel& interaction,
                       OnboardingTutorialPresentationMode runMode) -> std::unique_ptr<OnboardingTutorialRun> {
                EXPECT_EQ(&interaction, model.get());
                journal.push_back(QStringLiteral("run made"));
                auto run = std::make_unique<FakeTutorialRun>(runMode, &runsAlive);
                // Has to be set before the run is handed over, since makeSidebarColumn reads it.
                run->look = picturedTutorial ? &env.look : nullptr;
                // Ownership goes to the view, so lastRun is valid only as long as the view keeps
                // the run; runsAlive tells whether it does.
                lastRun = run.get();
                return run;
            };
        }
        flow = std::make_unique<OnboardingFlowView>(
            OnboardingFlowView::Services{env.look, *defaults,
                                         [this] {
                                             // Read at the moment of choosing, so the entry proves
                                             // whether the completion flag was stored first. A
                                             // whole first run gives "choose" twice, then "choose
                                             // (tutorial done)" twice.
                                             const bool flag = defaults->boolValue(
                                                 QStringLiteral("mac.onboarding.tutorial.completed"));
                                             journal.push_back(flag ? QStringLiteral("choose (tutorial done)")
                                                                    : QStringLiteral("choose"));
                                         },
                                         [this] { return trusted; }, loggedIn,
                                         [this]() -> QCoro::Task<void> {
                                             ++sessionRefreshes;
                                             // Makes the lambda a coroutine, as its Task return
                                             // type needs, though it awaits nothing.
                                             co_return;
                                         },
                                         stageFactory ? stageFactory : stages, runs, model.get()},
            inputs);
        // Sized before showing, so the first layout and the heights reported on first show belong
        // to this size.
        flow->resize(size);
        flow->show();
        return *flow;
    }

    // Clicks the current stage's Continue as a user would.
    void clickContinue() {
        // A failed ASSERT leaves only this function; the calling test carries on.
        ASSERT_TRUE(stages->current);
        ASSERT_NE(stages->current->continueButton, nullptr);
        QTest::mouseClick(stages->current->continueButton, Qt::LeftButton, {},
                          stages->current->continueButton->frameRect().center());
    }

    void advance(double seconds) { env.advance(seconds); }
    // Matches whole entries: counting "choose" leaves out "choose (tutorial done)".
    int count(const QString& entry) const {
        return static_cast<int>(std::count(journal.begin(), journal.end(), entry));
    }
    bool tutorialCompleted() const {
        return defaults->boolValue(QStringLiteral("mac.onboarding.tutorial.completed"));
    }

    LookEnvironment env;
    // The view writes its tutorial flag to this same store, which is how tutorialCompleted and the
    // choose entry see it.
    std::shared_ptr<InMemoryDefaultsDatabase> defaults = std::make_shared<InMemoryDefaultsDatabase>();
    FakeHotKeyEventSource::Script script;
    std::unique_ptr<GlobalHotKeyService> hotKeys;
    FakeWindowSystem windows;
    NoRewritePanel rewritePanel;
    NoVoiceInputPanel voicePanel{[] { return false; }, {}};
    std::unique_ptr<InteractionModel> model;
    bool trusted = true;
    // The view reacts to changes only: a value that is already true at open, or is set to true
    // again, finishes nothing.
    Published<bool> loggedIn{false};
    Journal journal;
    std::vector<bool> changedUnderClosedCurtain;
    // One entry per report, newest last; 0.0 means that no sidebar needs room.
    std::vector<double> minimumHeights;
    std::shared_ptr<FakeStages> stages;
    // The program's stages instead of the fakes, when set before open().
    std::shared_ptr<OnboardingStageFactory> stageFactory;
    // The program's tutorial runs instead of the fakes, when set before open().
    OnboardingTutorialRunFactory runFactory;
    FakeTutorialRun* lastRun = nullptr;
    int runsAlive = 0;
    bool picturedTutorial = false;
    int sessionRefreshes = 0;
    std::unique_ptr<OnboardingFlowView> flow;
};

} // namespace quorvane::test
