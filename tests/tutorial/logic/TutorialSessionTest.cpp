/*
 * Runs a tutorial session against an in-memory settings store and recorded callbacks, and checks
 * what it does around the model: the practice texts, the events it sends, the remembered target
 * language and the switching of the practice environment. A text change or task change goes into
 * the session, which updates its own state, sends events through the shared centre and calls out
 * to the panels. The fixture listens on that same centre and writes the callbacks to one journal,
 * so a test can compare both the events and the order of the calls.
 */
#include "TutorialLogicSupport.h"
#include "shared/AppSettings.h"
#include "shared/UserNotices.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"
#include "tutorial/OnboardingTutorialSession.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Task = OnboardingTutorialTask;
using Mode = OnboardingTutorialPresentationMode;
using Kind = OnboardingTutorialEvent::Kind;

// The same key seeds the store and is looked up later, so it has to match the one under which the
// settings keep the target.
const QString rememberedTarget = QStringLiteral("composer_lastConfig_targetLanguageID");

// The order of the members matters, because they are destroyed in reverse. The session comes last
// and so goes first, while the journal its callbacks write to and the centre and settings it uses
// still exist. The subscription likewise ends before the list of events it fills.
struct SessionFixture {
    explicit SessionFixture(bool remembers = true, Mode mode = Mode::practice)
        : db(std::make_shared<test::InMemoryDefaultsDatabase>(
              QStringLiteral("test.suite"),
              QJsonObject{{QStringLiteral("rewrite_rememberLastConfig"), remembers},
                          {rememberedTarget, QStringLiteral("de-DE")},
                          {QStringLiteral("translate_favoriteLanguageIDs"),
                           QJsonArray{QStringLiteral("de-DE"), QStringLiteral("es-ES")}}})),
          settings(db, notices, false, QStringLiteral("com.quorvane.mac")) {
        // The fixture subscribes before the session exists, so an event sent during construction
        // would be recorded too. Several tests compare the list without emptying it first and
        // thereby rely on construction sending none.
        receiving = center.subscribe([this](const OnboardingTutorialEvent& e) { events.push_back(e); });
        session = std::make_unique<OnboardingTutorialSession>(
            mode,
            OnboardingTutorialSession::Dependencies{
                .events = center,
                .settings = settings,
                .capture = analytics.capture(),
                .setPracticeSessionEnabled =
                    [this](bool on) {
                        // All three callbacks write to the same journal, which is what lets a test
                        // check their order against each other.
                        journal.push_back(on ? QStringLiteral("practice on")
                                             : QStringLiteral("practice off"));
                    },
                .hideRewritePanelIfVisible = [this] { journal.push_back(QStringLiteral("hide panel")); },
                .dismissVoicePanel = [this] { journal.push_back(QStringLiteral("dismiss voice")); },
                .locale = test::englishLocale(),
            });
    }
    // Returns the events so far and leaves the list empty, so the next call sees only newer ones.
    std::vector<OnboardingTutorialEvent> take() { return std::exchange(events, {}); }
    // The store was seeded with de-DE, so anything but a string under this key means the session
    // removed it.
    bool remembersTarget() const { return db->object(rememberedTarget).isString(); }

    OnboardingTutorialEventCenter center;
    std::shared_ptr<test::InMemoryDefaultsDatabase> db;
    UserNotices notices;
    AppSettings settings;
    test::RecordedAnalytics analytics;
    std::vector<OnboardingTutorialEvent> events;
    std::vector<QString> journal;
    Subscription receiving;
    std::unique_ptr<OnboardingTutorialSession> session;
};

TEST(TutorialSession, StartsWithTheSampleTextsAndForgetsTheRememberedTarget) {
    SessionFixture f;
    EXPECT_EQ(f.session->emailSource(), OnboardingTutorialSession::initialText(Task::rewriteEmail));
    EXPECT_FALSE(f.session->emailSource().isEmpty());
    EXPECT_TRUE(f.session->noteSource().isEmpty());
    EXPECT_FALSE(f.session->chatSource().isEmpty());
    EXPECT_TRUE(f.session->voiceChatSource().isEmpty());
    // Creating the session is enough to remove the stored de-DE, before any task change takes
    // place.
    EXPECT_FALSE(f.remembersTarget());
    // At least one synchronize is required, with the exact number left open.
    EXPECT_GE(f.db->counts().synchronize, 1);
    // The model took the favourites of that moment: German first, holding es-ES, so es-ES.
    EXPECT_EQ(f.session->tutorialModel().targetLanguageID(), QStringLiteral("es-ES"));
    EXPECT_EQ(f.analytics.take(),
              std::vector<QString>{QStringLiteral("onboarding_step_viewed mac_tutorial_select_text")});
}

// With remembering switched off the session must leave the stored value alone on creation, on task
// changes and on finishing. The tasks used are the two that would otherwise remove it.
TEST(TutorialSession, WithoutRememberingTheTargetIsNeverTouched) {
    SessionFixture f(false);
    f.session->handleTaskChange(Task::rewriteEmail);
    f.session->handleTaskChange(Task::voiceNote);
    f.session->finishTutorial([] {});
    EXPECT_TRUE(f.remembersTarget());
}

TEST(TutorialSession, SelectionsReportOnlyWhetherTextIsSelected) {
    SessionFixture f;
    const struct {
        // White space alone counts as no selection. The last case puts a no-break space and a
        // paragraph separator around an x, and the x is enough to make it count.
        QString selected;
        bool hasText;
    } cases[] = {{QStringLiteral("Hi"), true},
                 {QStringLiteral(" \t\n "), false},
                 {QString(), false},
                 {QStringLiteral("\u00a0x\u2029"), true}};
    for (const auto& c : cases) {
        f.session->handleSelectionChange(c.selected);
        EXPECT_EQ(f.take(),
                  std::vector<OnboardingTutorialEvent>{OnboardingTutorialEvent::selectionChanged(c.hasText)});
    }
    f.session->handleSelectionChange(QStringLiteral("Hi"));
    // The event is delivered during the call, so the model can be read straight afterwards without
    // waiting.
    EXPECT_TRUE(f.session->tutorialModel().hasSelectedText()) << "the model applied it inside the send";
}

TEST(TutorialSession, ResetRestoresTheCurrentTextOnce) {
    SessionFixture f;
    f.session->emailSource.set(QStringLiteral("edited"));
    EXPECT_TRUE(f.session->isDemoTextModified());
    f.session->resetDemoText();
    EXPECT_EQ(f.session->emailSource(), OnboardingTutorialSession::initialText(Task::rewriteEmail));
    EXPECT_EQ(f.take(),
              std::vector<OnboardingTutorialEvent>{OnboardingTutorialEvent::selectionChanged(false)});
    // The focus request is a counter and not a flag, so a second reset is seen as a new request
    // when it goes from 1 to 2.
    EXPECT_EQ(f.session->focusRequest(), 1);
    EXPECT_FALSE(f.session->isDemoTextModified());

    // The task is started on the model directly, which bypasses handleTaskChange. The single event
    // and the second focus request below therefore come from the reset alone.
    f.session->tutorialModel().startTutorialTask(Task::voiceNote);
    f.session->noteSource.set(QStringLiteral("dictated"));
    f.session->resetDemoText();
    EXPECT_TRUE(f.session->noteSource().isEmpty());
    EXPECT_EQ(f.take().size(), 1u);
    EXPECT_EQ(f.session->focusRequest(), 2);
}

TEST(TutorialSession, ModifiedFollowsTheCurrentTasksText) {
    SessionFixture f;
    f.session->tutorialModel().startTutorialTask(Task::translateChat);
    EXPECT_FALSE(f.session->isDemoTextModified());
    const QString sample = f.session->chatSource();
    f.session->chatSource.set(sample + QLatin1Char('!'));
    EXPECT_TRUE(f.session->isDemoTextModified());
    // The flag is found by comparing the text with the sample, not by remembering that an edit
    // took place, so restoring the text clears it.
    f.session->chatSource.set(sample); // typed back by hand
    EXPECT_FALSE(f.session->isDemoTextModified());
    f.session->tutorialModel().startTutorialTask(Task::voiceTranslateChat);
    // The voice chat starts empty and the comparison does not trim, so a single space already
    // counts as a change, unlike in a selection.
    f.session->voiceChatSource.set(QStringLiteral(" "));
    EXPECT_TRUE(f.session->isDemoTextModified());
}

// Entering the note hides the rewrite panel, and entering the other tasks dismisses the voice
// panel. The remembered target is removed for the email and the note but kept for the two
// translate tasks.
TEST(TutorialSession, TaskChangesPrepareThePracticeEnvironment) {
    struct Case {
        Task task;
        std::vector<QString> journal;
        bool forgetsTarget;
    };
    const Case cases[] = {
        {Task::rewriteEmail, {QStringLiteral("dismiss voice")}, true},
        {Task::voiceNote, {QStringLiteral("hide panel")}, true},
        {Task::translateChat, {QStringLiteral("dismiss voice")}, false},
        {Task::voiceTranslateChat, {QStringLiteral("dismiss voice")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.task).toStdString());
        SessionFixture f;
        // Creating the session has already removed the seeded target. Without a new value here,
        // the check could not tell whether the task change removed anything.
        f.db->setObject(QStringLiteral("fr-FR"), rememberedTarget);
        f.session->noteSource.set(QStringLiteral("kept"));
        f.session->voiceChatSource.set(QStringLiteral("dictated earlier"));
        f.take();
        f.session->handleTaskChange(c.task);
        EXPECT_EQ(f.journal, c.journal);
        EXPECT_EQ(f.take(),
                  std::vector<OnboardingTutorialEvent>{OnboardingTutorialEvent::selectionChanged(false)});
        EXPECT_EQ(f.session->focusRequest(), 1);
        EXPECT_EQ(f.remembersTarget(), !c.forgetsTarget);
        EXPECT_EQ(f.session->noteSource(), QStringLiteral("kept"));
        // Only entering the voice chat clears its text. The note keeps its text in every case,
        // even when the note itself is entered.
        EXPECT_EQ(f.session->voiceChatSource().isEmpty(), c.task == Task::voiceTranslateChat);
    }
}

TEST(TutorialSession, FinishesOnceAndSkipOnlyAsks) {
    SessionFixture f(true, Mode::onboarding);
    int completions = 0;
    // Asking to skip only raises the question. The tutorial is complete once finishTutorial is
    // called.
    f.session->requestSkip();
    EXPECT_TRUE(f.session->isConfirmingSkip());
    EXPECT_FALSE(f.session->didComplete());
    // Put back because the creation of the session removed it, so that the last check really tests
    // the finish.
    f.db->setObject(QStringLiteral("fr-FR"), rememberedTarget);
    f.session->finishTutorial([&] { ++completions; });
    // The second call must not run its callback, or the caller would leave the tutorial twice.
    f.session->finishTutorial([&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(f.session->didComplete());
    EXPECT_FALSE(f.remembersTarget());
}

// Every way out of the tutorial ends the practice session: leaving the stage, and the session
// going away while the stage still shows it (the window closed mid-run, the program ending).
TEST(TutorialSession, PracticeSessionEndsOnEveryWayOut) {
    // The practice flag goes off first, then the panels are closed. The vector comparison fixes
    // this order as well as the calls.
    const std::vector<QString> ending{QStringLiteral("practice off"), QStringLiteral("hide panel"),
                                      QStringLiteral("dismiss voice")};
    {
        SessionFixture f;
        f.session->beginPracticeSession();
        EXPECT_EQ(f.journal, std::vector<QString>{QStringLiteral("practice on")});
        f.journal.clear();
        f.session->endPracticeSession();
        EXPECT_EQ(f.journal, ending);
        f.journal.clear();
        // The session remembers that it has ended, so a stage that leaves twice does not close the
        // panels a second time.
        f.session->endPracticeSession();
        EXPECT_TRUE(f.journal.empty()) << "ending twice asks nothing again";
    }
    {
        SessionFixture f;
        f.session->beginPracticeSession();
        f.journal.clear();
        // Destroying the session must make the same three calls as an explicit end. The journal is
        // an older member of the fixture and is still there to take them.
        f.session.reset();
        EXPECT_EQ(f.journal, ending);
    }
    {
        SessionFixture f;
        // Without a begin there is nothing to end, so the destructor must stay silent. Otherwise
        // an unused session could switch off the practice flag.
        f.session.reset();
        EXPECT_TRUE(f.journal.empty()) << "a session never shown leaves the flag alone";
    }
}

} // namespace
} // namespace quorvane
