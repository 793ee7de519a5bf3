/*
 * Drives the tutorial's sidebar and stage column with a real session and checks what they show,
 * report and ask for. StageFixture builds the session on in-memory settings and writes its side
 * effects into a journal; tests send events through the event center or act on the model, then
 * read back rows, footer labels, heights and focus. The stage column tests extend it with a
 * fixture that puts a plain label in place of the practice area and keeps the bindings and inputs
 * the column hands over. Animation time moves only by explicit advances, and posted work waits
 * until events are processed, so the order of sending, advancing and processing matters.
 */
#include "LookTestSupport.h"
#include "TutorialLogicSupport.h"
#include "core/Localization.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingHotKeySetupRow.h"
#include "onboarding/OnboardingMinimumHeight.h"
#include "onboarding/OnboardingPalette.h"
#include "onboarding/OnboardingStageHeader.h"
#include "shared/AppSettings.h"
#include "shared/UserNotices.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"
#include "tutorial/OnboardingTutorialRun.h"
#include "tutorial/OnboardingTutorialSession.h"
#include "tutorial/OnboardingTutorialSidebarColumn.h"
#include "tutorial/OnboardingTutorialStageColumn.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Step = OnboardingTutorialStep;
using Task = OnboardingTutorialTask;
using Mode = OnboardingTutorialPresentationMode;

// A stand-in for a part another view draws: a labelled box of the part's size.
QWidget* standIn(const QString& text, int height) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(height);
    label->setStyleSheet(
        QStringLiteral("QLabel { border: 1px dashed #8e8e93; color: #8e8e93; border-radius: 10px; }"));
    return label;
}

// Fills the sidebar with plain labels, so tests of rows and footers do not depend on the program's
// own drawings. If a journal is given, each setup row that gets made adds its title key; a test
// can clear the journal and later see whether a row was built again. The pointer is kept in the
// callback, so the journal has to outlive the parts.
OnboardingTutorialSidebarParts standInParts(std::vector<QString>* journal = nullptr) {
    OnboardingTutorialSidebarParts parts;
    parts.illustration = [](const OnboardingTutorialSidebarParts::Illustration& inputs) {
        return standIn(QStringLiteral("demonstration: ") + rawValue(inputs.step), 200);
    };
    parts.celebration = [](const QString& text) {
        return standIn(QStringLiteral("celebration: ") + text, 200);
    };
    parts.finishedSummary = [](const QString& hot, const QString& voice) {
        return standIn(QStringLiteral("finished summary\n%1 · %2").arg(hot, voice), 260);
    };
    parts.hotKeySetupRow = [journal](const OnboardingTutorialSidebarParts::HotKeySetup& setup) {
        if (journal) {
            journal->push_back(setup.titleKey);
        }
        return standIn(L(setup.titleKey) + QStringLiteral(": ") + setup.configuration.displayText(), 36);
    };
    // A fixed name that the language step's accessible name can be checked for.
    parts.languageName = [] { return QStringLiteral("Spanish"); };
    return parts;
}

// Members are destroyed in reverse order, and that order matters here: the host with its widgets
// goes first, then the session, then what the session was built from. Ending a session can still
// write to `journal`, so `journal` has to stay declared before `session`.
struct StageFixture {
    explicit StageFixture(Mode mode, ColorScheme scheme = ColorScheme::Light)
        : environment(AppearanceSettings{scheme, false}),
          db(std::make_shared<test::InMemoryDefaultsDatabase>()),
          settings(db, notices, false, QStringLiteral("com.quorvane.mac")),
          rewrite(HotKeyConfiguration::defaultMain()), voice(HotKeyConfiguration::defaultVoiceInput()) {
        // The three callbacks write to one list in the order of their calls, which lets a test
        // compare the whole ending sequence and not just its parts.
        session = std::make_unique<OnboardingTutorialSession>(
            mode,
            OnboardingTutorialSession::Dependencies{
                .events = center,
                .settings = settings,
                .capture = analytics.capture(),
                .setPracticeSessionEnabled =
                    [this](bool on) {
                        journal.push_back(on ? QStringLiteral("practice on")
                                             : QStringLiteral("practice off"));
                    },
                .hideRewritePanelIfVisible = [this] { journal.push_back(QStringLiteral("hide panel")); },
                .dismissVoicePanel = [this] { journal.push_back(QStringLiteral("dismiss voice")); },
                .locale = test::englishLocale(),
            });
    }

    // Hands over the fixture's published hot keys, so that f.rewrite.set() reaches the sidebar.
    // The callbacks only note that they ran: a captured hot key is not written back to `rewrite`
    // or `voice`, and a test that needs a new one sets it itself.
    OnboardingTutorialHotKeys hotKeys() {
        return {
            rewrite,
            voice,
            registrationError,
            [this](const HotKeyConfiguration&) { journal.push_back(QStringLiteral("capture rewrite")); },
            [this](const HotKeyConfiguration&) { journal.push_back(QStringLiteral("capture voice")); },
            [this](const HotKeyRecordingSessionID&, bool) { journal.push_back(QStringLiteral("recording")); },
            [this] { journal.push_back(QStringLiteral("refresh")); }};
    }

    // A host like the flow's side panel: the window's background, the collector of heights.
    QWidget* makeSidebarHost(int width = 340, bool programParts = false) {
        // Assigning a new host destroys an earlier one along with its children. `heights` and
        // `sidebar` are plain pointers into the host and are valid only as long as it is.
        host = std::make_unique<QWidget>();
        host->setAutoFillBackground(true);
        QPalette palette = host->palette();
        palette.setColor(QPalette::Window, OnboardingPalette::of(environment.look).windowBackground);
        host->setPalette(palette);
        heights = new OnboardingMinimumHeights(host.get());
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(28, 32, 28, 28);
        sidebar = new OnboardingTutorialSidebarColumn(
            environment.look, *session, hotKeys(),
            programParts ? programSidebarParts(environment.look, settings) : standInParts(&setupRows),
            [this] { ++completions; });
        layout->addWidget(sidebar);
        // `width` is the room for the sidebar alone. The side margins of 28 each are added here,
        // so 340 gives a host 396 wide.
        host->resize(width + 56, 760);
        return host.get();
    }

    OnboardingTutorialModel& model() { return session->tutorialModel(); }
    void send(const OnboardingTutorialEvent& event) { center.send(event); }
    // Both events carry the same id, which ties the success to the request before it.
    void openPanel() {
        const QUuid id = QUuid::createUuid();
        send(OnboardingTutorialEvent::hotKeyPresentationRequested(id));
        send(OnboardingTutorialEvent::hotKeyPresentationSucceeded(id));
    }
    // Puts text, order, number and enabled state of the footer buttons into one list, so a single
    // comparison covers them all. A disabled button reads like "Continue (disabled)".
    std::vector<QString> labels() {
        std::vector<QString> result;
        for (OnboardingButton* button : sidebar->sidebar()->footerButtons()) {
            result.push_back(button->label() +
                             (button->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
        }
        return result;
    }
    void shoot(const QString& name) {
        host->show();
        QCoreApplication::processEvents(); // parts added to a shown sidebar show one turn later
        environment.advance(1.6);          // then their reveals and springs settle
        // Work posted during the advance is handled before the picture is taken.
        QCoreApplication::processEvents();
        test::saveScreenshot(*host, name + (OnboardingPalette::of(environment.look).isDark()
                                                ? QStringLiteral("-dark")
                                                : QStringLiteral("-light")));
    }

    test::LookEnvironment environment;
    OnboardingTutorialEventCenter center;
    std::shared_ptr<test::InMemoryDefaultsDatabase> db;
    // Members are built in the order of declaration, and the constructor of `settings` takes both
    // this and `db`, so the two must come first.
    UserNotices notices;
    AppSettings settings;
    test::RecordedAnalytics analytics;
    Published<HotKeyConfiguration> rewrite;
    Published<HotKeyConfiguration> voice;
    Published<std::optional<QString>> registrationError;
    std::vector<QString> journal;
    std::vector<QString> setupRows;
    std::unique_ptr<OnboardingTutorialSession> session;
    std::unique_ptr<QWidget> host;
    OnboardingMinimumHeights* heights = nullptr;
    OnboardingTutorialSidebarColumn* sidebar = nullptr;
    // Counts the calls of the finish callback, whether the sidebar or the stage column makes them.
    int completions = 0;
};

const QString next = QStringLiteral("Next");

// Walks the first task through its four steps: selection, panel, slider, apply. Only the last one
// enables Continue, and the model stays on the finished task until the button is clicked.
TEST(TutorialSidebar, OnboardingFooterMovesOnOnlyOnceATaskIsComplete) {
    StageFixture f(Mode::onboarding);
    f.makeSidebarHost();
    EXPECT_EQ(f.labels(),
              (std::vector<QString>{QStringLiteral("Skip tutorial"), QStringLiteral("Continue (disabled)")}));
    f.send(OnboardingTutorialEvent::selectionChanged(true));
    f.openPanel();
    RewriteConfig friendlier;
    friendlier.toneIndex = 4;
    f.send(OnboardingTutorialEvent::sliderChanged(friendlier));
    f.send(OnboardingTutorialEvent::applySucceeded(QString()));
    EXPECT_EQ(f.labels(),
              (std::vector<QString>{QStringLiteral("Skip tutorial"), QStringLiteral("Continue")}));
    EXPECT_EQ(f.sidebar->sidebar()->rows().size(), 4u);
    f.sidebar->sidebar()->footerButtons().back()->click();
    EXPECT_EQ(f.model().currentStep(), Step::invokeVoice);
    EXPECT_EQ(f.sidebar->sidebar()->counterText(), QStringLiteral("2 / 4"));
    // Rows cover the completed steps of the current task and the step in progress, so a new task
    // starts again with one.
    EXPECT_EQ(f.sidebar->sidebar()->rows().size(), 1u);

    // The counter stands at 2 of 4, so the second, third and fourth tasks are left, and three
    // skips end the tutorial.
    for (int i = 0; i < 3; ++i) {
        f.model().skipCurrentTask();
    }
    ASSERT_TRUE(f.model().isFinished());
    EXPECT_EQ(f.labels(), std::vector<QString>{QStringLiteral("Continue")})
        << "no skip on the finished screen";
    // The host is never shown in this test, so isVisible() would be false for every part.
    // isVisibleTo() tells whether a part would show if the host did.
    EXPECT_TRUE(f.sidebar->sidebar()->finishedSummary()->isVisibleTo(f.host.get()));
    EXPECT_FALSE(f.sidebar->sidebar()->illustrationSection()->isVisibleTo(f.host.get()));
    f.sidebar->sidebar()->footerButtons().back()->click();
    f.sidebar->sidebar()->footerButtons().back()->click();
    EXPECT_EQ(f.completions, 1) << "the session finishes once";
}

// In practice mode Next works without the task being done, and the last task turns it into Finish.
// Previous is disabled only on the first task.
TEST(TutorialSidebar, PracticeFooterSkipsGoesBackAndFinishes) {
    StageFixture f(Mode::practice);
    f.makeSidebarHost();
    EXPECT_EQ(f.labels(),
              (std::vector<QString>{QStringLiteral("Skip"), QStringLiteral("Previous (disabled)"), next}));
    f.sidebar->sidebar()->footerButtons().back()->click(); // Next
    f.sidebar->sidebar()->footerButtons().back()->click();
    EXPECT_EQ(f.model().currentTask(), Task::translateChat);
    EXPECT_EQ(f.sidebar->sidebar()->counterText(), QStringLiteral("3 / 4"));
    f.sidebar->sidebar()->footerButtons().back()->click();
    EXPECT_EQ(f.labels(), (std::vector<QString>{QStringLiteral("Skip"), QStringLiteral("Previous"),
                                                QStringLiteral("Finish")}));
    f.sidebar->sidebar()->footerButtons()[1]->click(); // Previous
    EXPECT_EQ(f.model().currentTask(), Task::translateChat);
    // The first skip leads from the third task to the fourth, the second one past the end.
    f.model().skipCurrentTask();
    f.model().skipCurrentTask();
    ASSERT_TRUE(f.model().isFinished());
    EXPECT_EQ(f.labels(), (std::vector<QString>{QStringLiteral("Skip"), QStringLiteral("Previous"),
                                                QStringLiteral("Finish")}));
    f.sidebar->sidebar()->footerButtons().front()->click(); // Skip finishes at once
    EXPECT_EQ(f.completions, 1);
}

TEST(TutorialSidebar, InvocationRowsKeepTheirHotKeySetupOnceCompleted) {
    StageFixture f(Mode::practice);
    f.makeSidebarHost();
    // Two skips lead to the third task. Its first step is a selection and its second opens the
    // panel, so the invocation row below has index 1.
    f.model().skipCurrentTask();
    f.model().skipCurrentTask();
    f.send(OnboardingTutorialEvent::selectionChanged(true));
    ASSERT_EQ(f.sidebar->sidebar()->rows().size(), 2u);
    QWidget* setupRow = f.sidebar->sidebar()->rows()[1]->hotKeySetupRow();
    ASSERT_NE(setupRow, nullptr);
    // The setup row made so far is already recorded. After this, an entry in the list can only
    // mean that another one was made.
    f.setupRows.clear();
    f.openPanel();
    ASSERT_EQ(f.model().currentStep(), Step::selectTranslateLanguage);
    // Fetched anew, because completing the step added a row: two completed ones and the language
    // choice in progress.
    const auto rows = f.sidebar->sidebar()->rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1]->inputs().step, Step::invokePanelForTranslate);
    EXPECT_EQ(rows[1]->inputs().state, OnboardingTaskState::completed);
    EXPECT_EQ(rows[1]->hotKeySetupRow(), setupRow) << "the completed row keeps its setup row";
    EXPECT_EQ(rows[2]->hotKeySetupRow(), nullptr);
    EXPECT_TRUE(f.setupRows.empty()) << "no setup row was made anew";
    EXPECT_TRUE(rows[1]->accessibleName().endsWith(QStringLiteral(", Done")));
    EXPECT_TRUE(rows[2]->accessibleName().contains(QStringLiteral("Spanish")));
    // A new hot key redraws the rows with its text.
    f.rewrite.set(HotKeyConfiguration::alternateVoiceInput());
    EXPECT_TRUE(f.sidebar->sidebar()->rows()[1]->accessibleName().contains(
        HotKeyConfiguration::alternateVoiceInput().displayText()));
}

// The opacity effect exists only while a row fades. Its presence marks a row that is coming in,
// and its absence a row drawn directly.
TEST(TutorialSidebar, ARowThatComesInFadesInOnTheTutorialSpring) {
    StageFixture f(Mode::onboarding);
    f.makeSidebarHost();
    f.host->show();
    // The first row must have had its first display before the next event, or the second row could
    // not be told from the initial content.
    QCoreApplication::processEvents();
    ASSERT_EQ(f.sidebar->sidebar()->rows().size(), 1u);
    EXPECT_EQ(f.sidebar->sidebar()->rows()[0]->graphicsEffect(), nullptr)
        << "the first display does not fade";
    f.send(OnboardingTutorialEvent::selectionChanged(true));
    const auto rows = f.sidebar->sidebar()->rows();
    ASSERT_EQ(rows.size(), 2u);
    auto* fading = qobject_cast<QGraphicsOpacityEffect*>(rows[1]->graphicsEffect());
    ASSERT_NE(fading, nullptr);
    // Stops the spring partway, where the opacity has to lie strictly between its two ends.
    f.environment.advance(0.1);
    EXPECT_GT(fading->opacity(), 0.0);
    EXPECT_LT(fading->opacity(), 1.0);
    f.environment.advance(1.5);
    EXPECT_EQ(rows[1]->graphicsEffect(), nullptr) << "settled rows draw directly";
}

TEST(TutorialSidebar, RowsStayThroughStepAndHotKeyChangesAndOnlyANewRowFadesIn) {
    StageFixture f(Mode::onboarding);
    f.makeSidebarHost(340, true);
    f.host->show();
    QCoreApplication::processEvents();
    const auto first = f.sidebar->sidebar()->rows();
    ASSERT_EQ(first.size(), 1u);
    // A QPointer turns null when its row is deleted. A plain pointer could by chance equal a new
    // row made at the same address, and the check for the same object would pass wrongly.
    QPointer<OnboardingTaskRow> selectRow = first[0];
    ASSERT_EQ(selectRow->inputs().state, OnboardingTaskState::current);

    // The step completes: its row stays, the same object, drawn directly; the next step's row
    // is the one that comes in.
    f.send(OnboardingTutorialEvent::selectionChanged(true));
    auto rows = f.sidebar->sidebar()->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], selectRow.data());
    EXPECT_EQ(rows[0]->inputs().state, OnboardingTaskState::completed);
    EXPECT_EQ(rows[0]->graphicsEffect(), nullptr) << "the finished row does not fade in again";
    const auto texts = rows[0]->findChildren<OnboardingText*>();
    // Stops the test if the row holds another number of texts, since a loop over none would check
    // nothing.
    ASSERT_EQ(texts.size(), 2);
    for (OnboardingText* text : texts) {
        EXPECT_TRUE(text->isVisible()) << "its new texts show at once: " << text->text().toStdString();
    }
    EXPECT_TRUE(rows[0]->accessibleName().endsWith(QStringLiteral(", Done")));
    EXPECT_NE(rows[1]->graphicsEffect(), nullptr) << "the new row fades in";
    // Lets the new row's fade run out first. An effect found after the hot key change can then
    // come only from that change.
    f.environment.advance(1.6);
    QPointer<OnboardingTaskRow> invokeRow = rows[1];
    QPointer<QWidget> setupRow = invokeRow->hotKeySetupRow();
    ASSERT_TRUE(setupRow);

    // A new hot key: every row stays, nothing fades, the texts and the setup row show it.
    const HotKeyConfiguration changed = HotKeyConfiguration::alternateVoiceInput();
    f.rewrite.set(changed);
    rows = f.sidebar->sidebar()->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], selectRow.data());
    EXPECT_EQ(rows[1], invokeRow.data());
    for (OnboardingTaskRow* row : rows) {
        EXPECT_EQ(row->graphicsEffect(), nullptr);
    }
    EXPECT_TRUE(invokeRow->accessibleName().contains(changed.displayText()));
    EXPECT_EQ(invokeRow->hotKeySetupRow(), setupRow.data()) << "the setup row shows it in place";
    // The recorder inside the setup row is read as well, since keeping the row object alone would
    // not prove that it shows the new hot key.
    auto* recorder = qobject_cast<OnboardingHotKeySetupRow*>(setupRow.data());
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->recorder()->configuration(), changed);
}

TEST(TutorialSidebar, ContinueSwellsInPlaceWhenTheTaskCompletes) {
    StageFixture f(Mode::onboarding);
    f.makeSidebarHost(340, true);
    f.host->show();
    QCoreApplication::processEvents();
    f.send(OnboardingTutorialEvent::selectionChanged(true));
    f.openPanel();
    RewriteConfig friendlier;
    friendlier.toneIndex = 4;
    f.send(OnboardingTutorialEvent::sliderChanged(friendlier));
    // Earlier reveals and springs have to be over, so that the scale of 1.0 below is a true
    // resting value.
    f.environment.advance(1.6);
    QPointer<OnboardingButton> continueButton = f.sidebar->sidebar()->footerButtons().back();
    ASSERT_TRUE(continueButton);
    ASSERT_FALSE(continueButton->isEnabled());
    EXPECT_DOUBLE_EQ(continueButton->popScale(), 1.0);

    f.send(OnboardingTutorialEvent::applySucceeded(QString()));
    // The task is complete, but the next task's first step is held as pending until the user
    // continues. This is the state in which the button swells.
    ASSERT_TRUE(f.model().pendingNextTaskStep().has_value());
    EXPECT_EQ(f.sidebar->sidebar()->footerButtons().back(), continueButton.data()) << "the same button";
    EXPECT_TRUE(continueButton->isEnabled());
    // Moves on by the length of the rise, so the scale is read while the button is swollen and
    // before it settles again.
    f.environment.advance(OnboardingButton::popRise);
    QCoreApplication::processEvents();
    EXPECT_GT(continueButton->popScale(), 1.05) << "it swells";
    test::saveScreenshot(*f.host, QStringLiteral("tutorial-sidebar-continue-swell-light"));
    f.environment.advance(1.6);
    EXPECT_NEAR(continueButton->popScale(), 1.0, 0.005) << "and settles";
}

// Heights are reported under fixed section names. They are read only after the host has been shown
// and the event loop has turned, when the layout has given the sections their sizes.
TEST(TutorialSidebar, SectionsReportTheirHeightsByName) {
    StageFixture f(Mode::onboarding);
    f.makeSidebarHost();
    f.host->show();
    f.environment.advance(0.1);
    QCoreApplication::processEvents();
    const OnboardingHeights heights = f.heights->heights();
    for (const char* name : {"header", "steps", "illustration", "footer"}) {
        SCOPED_TRACE(name);
        // value() returns 0 for a name that is not there, so a missing section is reported as such
        // here and not as a wrong height.
        ASSERT_TRUE(heights.contains(QString::fromLatin1(name)));
        EXPECT_GT(heights.value(QString::fromLatin1(name)), 0.0);
    }
    EXPECT_EQ(heights.value(QStringLiteral("illustration")), 236.0);
}

// Makes pictures and asserts nothing itself. Each inner block destroys its fixture before the next
// is built, so no state passes from one mode or colour scheme to another.
TEST(TutorialSidebar, Screenshots) {
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        {
            StageFixture f(Mode::onboarding, scheme);
            f.makeSidebarHost(340, true);
            f.send(OnboardingTutorialEvent::selectionChanged(true));
            f.openPanel();
            f.shoot(QStringLiteral("tutorial-sidebar-in-progress"));
            RewriteConfig friendlier;
            friendlier.toneIndex = 3;
            f.send(OnboardingTutorialEvent::sliderChanged(friendlier));
            f.send(OnboardingTutorialEvent::applySucceeded(QString()));
            f.shoot(QStringLiteral("tutorial-sidebar-task-complete"));
        }
        {
            StageFixture f(Mode::practice, scheme);
            f.makeSidebarHost(340, true);
            // Two moves reach the third task, translation. After the picture, two more go through
            // the fourth task to the finished screen.
            f.model().goToNextTask();
            f.model().goToNextTask();
            f.send(OnboardingTutorialEvent::selectionChanged(true));
            f.shoot(QStringLiteral("tutorial-sidebar-practice-translate"));
            f.model().goToNextTask();
            f.model().goToNextTask();
            f.shoot(QStringLiteral("tutorial-sidebar-finished"));
        }
    }
}

// ---- Stage column ----

struct StageColumnFixture : StageFixture {
    // The practice area is made by the callback given here. It keeps the bindings, so a test can
    // act as the editor by writing to them, and overwrites `inputs` on every change, so a test
    // reads the latest state.
    explicit StageColumnFixture(Mode mode = Mode::practice) : StageFixture(mode) {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        column = new OnboardingTutorialStageColumn(
            environment.look, *session,
            [this](OnboardingTutorialPracticeArea::Bindings given,
                   OnboardingTutorialPracticeArea::Inputs initial, QWidget* parent) {
                bindings = given;
                inputs = initial;
                OnboardingTutorialPracticeArea area;
                area.widget = new QLabel(QStringLiteral("practice"), parent);
                area.setInputs = [this](const OnboardingTutorialPracticeArea::Inputs& changed) {
                    inputs = changed;
                };
                // Only counted, since a label has nothing to refresh. The window activation test
                // reads the count to tell whether the column refocused.
                area.refresh = [this] { ++refreshes; };
                return area;
            },
            [this] { ++completions; });
        layout->addWidget(column);
    }
    // One turn of the event loop, which the column's delayed focus changes and the answers to the
    // skip question need.
    void turn() { QCoreApplication::processEvents(); }

    // Belongs to the derived part and so is destroyed before the session in the base, unless a
    // test resets the session earlier.
    std::unique_ptr<QWidget> window;
    OnboardingTutorialStageColumn* column = nullptr;
    OnboardingTutorialPracticeArea::Bindings bindings;
    OnboardingTutorialPracticeArea::Inputs inputs;
    int refreshes = 0;
};

// Three ways to end a run are tried: hiding the window, destroying it, and destroying the session.
// Each must give the same three entries in the same order, and give them once.
TEST(TutorialStageColumn, PracticeSessionRunsExactlyWhileTheColumnShows) {
    const std::vector<QString> ending{QStringLiteral("practice off"), QStringLiteral("hide panel"),
                                      QStringLiteral("dismiss voice")};
    {
        StageColumnFixture f;
        EXPECT_TRUE(f.journal.empty());
        f.window->show();
        EXPECT_EQ(f.journal, std::vector<QString>{QStringLiteral("practice on")});
        f.journal.clear();
        f.window->hide(); // the flow moved on
        EXPECT_EQ(f.journal, ending);
    }
    {
        StageColumnFixture f;
        f.window->show();
        f.journal.clear();
        f.window.reset(); // the window closed mid-tutorial
        EXPECT_EQ(f.journal, ending);
        f.journal.clear();
        f.session.reset();
        EXPECT_TRUE(f.journal.empty()) << "ended once";
    }
    {
        StageColumnFixture f;
        f.window->show();
        f.journal.clear();
        // The column is still visible and outlives its session here, so the ending has to come
        // from the session's own destruction.
        f.session.reset(); // the run ends while the column still shows
        EXPECT_EQ(f.journal, ending);
    }
}

TEST(TutorialStageColumn, FirstDisplayNeitherPreparesATaskNorTakesTheFocus) {
    StageColumnFixture f;
    f.window->show();
    f.turn();
    // Preparing a task raises this number, so 0 shows that opening the window prepared none. The
    // first task still reaches the practice area, as the inputs show.
    EXPECT_EQ(f.session->focusRequest(), 0);
    EXPECT_FALSE(f.column->isDemoInputFocused());
    EXPECT_EQ(f.inputs.task, Task::rewriteEmail);
}

TEST(TutorialStageColumn, VoiceStepsKeepTheFocusInThePracticeText) {
    StageColumnFixture f;
    f.window->show();
    f.model().goToNextTask(); // voiceNote: a task change prepares the task and refocuses
    EXPECT_EQ(f.session->focusRequest(), 1);
    EXPECT_EQ(std::count(f.journal.begin(), f.journal.end(), QStringLiteral("hide panel")), 1);
    // The request is counted at once, but the focus itself follows on the next turn. The two
    // checks around f.turn() pin down that delay.
    EXPECT_FALSE(f.column->isDemoInputFocused());
    f.turn();
    EXPECT_TRUE(f.column->isDemoInputFocused());
    EXPECT_EQ(f.inputs.task, Task::voiceNote);

    // invokeVoice is no focus step: losing the focus stays lost.
    f.bindings.isDemoInputFocused.write(false);
    f.turn();
    EXPECT_FALSE(f.column->isDemoInputFocused());

    // Moves from invokeVoice to the slider step, which holds on to the focus: a loss is accepted
    // at first and undone one turn later.
    f.send(OnboardingTutorialEvent::voiceStarted());
    ASSERT_EQ(f.model().currentStep(), Step::adjustVoiceSlider);
    f.turn();
    EXPECT_TRUE(f.column->isDemoInputFocused());
    f.bindings.isDemoInputFocused.write(false); // clicked elsewhere
    EXPECT_FALSE(f.column->isDemoInputFocused());
    f.turn();
    EXPECT_TRUE(f.column->isDemoInputFocused()) << "back on the next turn";
}

// Another of our windows coming to the front during a voice step hands the focus back to the
// practice text; a floating panel (a tool window) does not.
TEST(TutorialStageColumn, AnActivatedWindowRefocusesDuringVoiceStepsOnly) {
    StageColumnFixture f;
    f.window->show();
    f.model().goToNextTask();
    f.send(OnboardingTutorialEvent::voiceStarted());
    ASSERT_EQ(f.model().currentStep(), Step::adjustVoiceSlider);
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.column->isDemoInputFocused(); }));

    // Qt::Tool makes this a top-level window of its own type, which is how it differs from the
    // plain QWidget further down.
    QWidget panel(nullptr, Qt::Tool);
    panel.resize(120, 80);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    int before = f.refreshes;
    f.turn();
    EXPECT_EQ(f.refreshes, before) << "a floating panel takes nothing";

    QWidget other;
    other.resize(120, 80);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_GT(f.refreshes, before) << "another window refocuses the practice text";
    // Waits and does not check at once, because the focus returns through the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.column->isDemoInputFocused(); }));

    f.model().goBack(); // rewriteEmail: no focus step
    // Lets focus work left from the voice step finish before the activations that follow.
    f.turn();
    f.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
    // Counted again here, because the steps since the first reading may have added refreshes of
    // their own.
    before = f.refreshes;
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    f.turn();
    EXPECT_EQ(f.refreshes, before);
}

TEST(TutorialStageColumn, TextsAndResetGoThroughTheSession) {
    StageColumnFixture f;
    f.window->show();
    // Written through the binding, as the practice editor would do it. The text must arrive in the
    // session, and the modified flag must come back through the inputs.
    f.bindings.emailSource.write(QStringLiteral("changed"));
    EXPECT_EQ(f.session->emailSource(), QStringLiteral("changed"));
    EXPECT_TRUE(f.inputs.isDemoTextModified);
    std::vector<OnboardingTutorialEvent> events;
    // The subscription is kept in a variable so that it lasts to the end of the test, and `events`
    // is declared before it so that it lives longer.
    Subscription watching =
        f.center.subscribe([&](const OnboardingTutorialEvent& e) { events.push_back(e); });
    f.bindings.onSelectionChange(
        TextEditorSelection{QStringLiteral("changed"), QStringLiteral("changed"), {}});
    // Restores the text, clears the modified flag, reports the selection as gone and asks once for
    // the focus. That is why a `false` event follows the `true` one.
    f.bindings.onResetText();
    EXPECT_FALSE(f.inputs.isDemoTextModified);
    EXPECT_EQ(events,
              (std::vector<OnboardingTutorialEvent>{OnboardingTutorialEvent::selectionChanged(true),
                                                    OnboardingTutorialEvent::selectionChanged(false)}));
    EXPECT_EQ(f.session->focusRequest(), 1);
}

TEST(TutorialStageColumn, SkipConfirmationFinishesOnlyWhenConfirmed) {
    StageColumnFixture f(Mode::onboarding);
    f.window->show();
    f.session->requestSkip();
    ASSERT_NE(f.column->skipConfirmation(), nullptr);
    // The buttons are found by object name, so translated labels do not matter.
    f.column->skipConfirmation()->findChild<QPushButton*>(QStringLiteral("cancelSkip"))->click();
    f.turn();
    EXPECT_FALSE(f.session->isConfirmingSkip());
    EXPECT_EQ(f.completions, 0);
    // Asked a second time on purpose: a cancelled question must not keep a new one from opening.
    f.session->requestSkip();
    ASSERT_NE(f.column->skipConfirmation(), nullptr);
    f.column->skipConfirmation()->findChild<QPushButton*>(QStringLiteral("confirmSkip"))->click();
    f.turn();
    EXPECT_EQ(f.completions, 1);
    EXPECT_TRUE(f.session->didComplete());
}

} // namespace
} // namespace quorvane
