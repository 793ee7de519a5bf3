/*
 * Hosts the practice area that a factory makes and ties it to the tutorial session. Texts, focus,
 * selection and reset travel from the area through bindings; task, step and the modified flag
 * travel back through `setInputs`, while `refresh` follows a change of the focus flag. A step
 * change tells the session about a new task first, then asks for focus, then updates the area.
 * Showing the column begins the session's practice, and hiding or destroying it ends it. Callbacks
 * reach the column and the session through guarded pointers, as either may go first.
 */
#include "tutorial/OnboardingTutorialStageColumn.h"

#include "core/Localization.h"
#include "tutorial/OnboardingTutorialSession.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace quorvane {

// The steps in which the demo input should hold the focus: on entering one, on losing the focus
// during one, and when an ordinary window is activated, the column asks for it again.
bool isDemoInputFocusStep(OnboardingTutorialStep step) {
    using Step = OnboardingTutorialStep;
    return step == Step::adjustVoiceSlider || step == Step::dictateVoice ||
           step == Step::selectVoiceTranslateLanguage || step == Step::dictateVoiceTranslate;
}

namespace {

// Reads and writes the session's own text for `task`, so no copy is kept here. Once the session is
// gone, reading gives an empty string and writing does nothing. `changed` runs only if
// `setIfChanged` returns true, and may be empty.
Binding<QString> textBinding(QPointer<OnboardingTutorialSession> session, OnboardingTutorialTask task,
                             std::function<void()> changed) {
    return {[session, task] { return session ? session->textOf(task).get() : QString(); },
            [session, task, changed](QString text) {
                if (session && session->textOf(task).setIfChanged(std::move(text)) && changed) {
                    changed();
                }
            }};
}

} // namespace

// `m_task` starts as the current task, so the first step change within that task is not reported
// to the session as a task change.
OnboardingTutorialStageColumn::OnboardingTutorialStageColumn(
    LookAndFeel& look, OnboardingTutorialSession& session, OnboardingTutorialPracticeAreaFactory practiceArea,
    std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent), m_look(look), m_session(&session), m_onComplete(std::move(onComplete)),
      m_task(session.tutorialModel().currentTask()) {
    setObjectName(QStringLiteral("OnboardingTutorialStageColumn"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    QPointer<OnboardingTutorialStageColumn> self(this);
    auto changed = [self] {
        if (self) {
            self->updateArea();
        }
    };
    OnboardingTutorialPracticeArea::Bindings bindings{
        textBinding(m_session, OnboardingTutorialTask::rewriteEmail, changed),
        textBinding(m_session, OnboardingTutorialTask::voiceNote, changed),
        textBinding(m_session, OnboardingTutorialTask::translateChat, changed),
        textBinding(m_session, OnboardingTutorialTask::voiceTranslateChat, changed),
        {[self] { return self && self->m_isDemoInputFocused; },
         [self](bool focused) {
             if (self) {
                 self->setDemoInputFocused(focused);
             }
         }},
        [guarded = m_session](const TextEditorSelection& selection) {
            if (guarded) {
                guarded->handleSelectionChange(selection.selectedText);
            }
        },
        [guarded = m_session] {
            if (guarded) {
                guarded->resetDemoText();
            }
        },
    };
    const OnboardingTutorialModel& model = session.tutorialModel();
    // Without a factory `m_area` stays empty, which is why its widget and functions are tested
    // before every use. A factory gets the starting inputs at once, so no `updateArea` call is
    // needed here.
    if (practiceArea) {
        m_area = practiceArea(std::move(bindings),
                              {model.currentTask(), model.currentStep(), session.isDemoTextModified()}, this);
    }
    if (m_area.widget) {
        layout->addWidget(m_area.widget);
    }

    OnboardingTutorialModel& observed = session.tutorialModel();
    m_subscriptions.push_back(observed.currentStep.subscribe(
        [self](const OnboardingTutorialStep& step) {
            if (self) {
                self->stepChanged(step);
            }
        },
        Published<OnboardingTutorialStep>::Delivery::ChangesOnly));
    // The number itself is ignored; a change of it is the request.
    m_subscriptions.push_back(session.focusRequest.subscribe(
        [self](const int&) {
            if (self) {
                self->refocusDemoInput();
            }
        },
        Published<int>::Delivery::ChangesOnly));
    // Only a change to true opens the question. The false written when the box closes passes
    // through here without effect.
    m_subscriptions.push_back(session.isConfirmingSkip.subscribe(
        [self](const bool& confirming) {
            if (self && confirming) {
                self->showSkipConfirmation();
            }
        },
        Published<bool>::Delivery::ChangesOnly));
    connect(&observed, &OnboardingTutorialModel::changed, this, &OnboardingTutorialStageColumn::updateArea);
    // An edit through a binding reports itself; these subscriptions also catch texts set
    // elsewhere, since `isDemoTextModified` has to be read again after those too.
    for (Published<QString>* text :
         {&session.emailSource, &session.noteSource, &session.chatSource, &session.voiceChatSource}) {
        m_subscriptions.push_back(text->subscribe([changed](const QString&) { changed(); },
                                                  Published<QString>::Delivery::ChangesOnly));
    }
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::focusWindowChanged, this, [self](QWindow* window) {
            // The floating panels are tool windows: activating one leaves the focus to the user.
            if (!self || !self->m_session || (window && window->type() == Qt::Tool)) {
                return;
            }
            // `window` is null when none of the application's windows has the focus; there is
            // nothing to refocus then.
            if (window && isDemoInputFocusStep(self->m_session->tutorialModel().currentStep())) {
                self->refocusDemoInput();
            }
        });
    }
}

OnboardingTutorialStageColumn::~OnboardingTutorialStageColumn() {
    // Covers destruction without a preceding hide. After a hide this is a second end in a row, so
    // the session's `endPracticeSession` must tolerate repetition.
    endPracticeSession();
}

void OnboardingTutorialStageColumn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example on minimising and restoring.
    // They neither begin nor end practice; only showing and hiding by the program does.
    if (m_session && !event->spontaneous()) {
        m_session->beginPracticeSession();
    }
}

void OnboardingTutorialStageColumn::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        endPracticeSession();
    }
}

void OnboardingTutorialStageColumn::endPracticeSession() {
    if (m_session) {
        m_session->endPracticeSession();
    }
}

void OnboardingTutorialStageColumn::stepChanged(OnboardingTutorialStep step) {
    if (!m_session) {
        return;
    }
    const OnboardingTutorialTask task = taskOf(step);
    // Steps of one task follow each other without a report. `m_task` is set before the call, so a
    // nested step change within the new task would not report it again.
    if (task != m_task) {
        m_task = task;
        m_session->handleTaskChange(task);
    }
    if (isDemoInputFocusStep(step)) {
        refocusDemoInput();
    }
    updateArea();
}

void OnboardingTutorialStageColumn::setDemoInputFocused(bool focused) {
    if (m_isDemoInputFocused == focused) {
        return;
    }
    m_isDemoInputFocused = focused;
    // A lost focus is taken back only in the focus steps. It waits for the next turn of the event
    // loop, so the current focus change can finish, and is dropped if the flag has become true
    // meanwhile.
    if (!focused && m_session && isDemoInputFocusStep(m_session->tutorialModel().currentStep())) {
        QPointer<OnboardingTutorialStageColumn> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && !self->m_isDemoInputFocused) {
                self->m_isDemoInputFocused = true;
                if (self->m_area.refresh) {
                    self->m_area.refresh();
                }
            }
        });
    }
}

// Asks for the focus even if the flag is already true: true becomes false with a refresh, then
// true with another on the next turn of the event loop. Setting true directly would leave the area
// no change to see. After a step change, `updateArea` has passed on the new step before the second
// refresh.
void OnboardingTutorialStageColumn::refocusDemoInput() {
    m_isDemoInputFocused = false;
    if (m_area.refresh) {
        m_area.refresh();
    }
    QPointer<OnboardingTutorialStageColumn> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->m_isDemoInputFocused = true;
            if (self->m_area.refresh) {
                self->m_area.refresh();
            }
        }
    });
}

void OnboardingTutorialStageColumn::updateArea() {
    if (!m_session || !m_area.setInputs) {
        return;
    }
    const OnboardingTutorialModel& model = m_session->tutorialModel();
    m_area.setInputs({model.currentTask(), model.currentStep(), m_session->isDemoTextModified()});
}

void OnboardingTutorialStageColumn::showSkipConfirmation() {
    // One question at a time: a request while a box is up is ignored.
    if (m_confirmation || !m_session) {
        return;
    }
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::NoIcon);
    // The question is the box's own text; the window manager's title bar names the program, so
    // the question is not read twice.
    box->setWindowTitle(QStringLiteral("Quorvane"));
    box->setText(L(QStringLiteral("onboarding.tutorial.v2.skip.alert.title")));
    box->setInformativeText(
        LT(QStringLiteral("MacOnboarding"), QStringLiteral("mac.onboarding.tutorial.skip.message")));
    QPushButton* confirm = box->addButton(L(QStringLiteral("onboarding.tutorial.v2.skip.alert.confirm")),
                                          QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(L(QStringLiteral("onboarding.tutorial.v2.skip.alert.cancel")),
                                         QMessageBox::RejectRole);
    // Both Enter and Escape choose cancel, so skipping takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    confirm->setObjectName(QStringLiteral("confirmSkip"));
    cancel->setObjectName(QStringLiteral("cancelSkip"));
    QPointer<OnboardingTutorialStageColumn> self(this);
    // The flag is reset whatever the answer, and before finishing. Left at true, it would not
    // change on the next request and no box would open.
    connect(box, &QMessageBox::finished, this, [self, box, confirm] {
        if (!self || !self->m_session) {
            return;
        }
        const bool confirmed = box->clickedButton() == confirm;
        self->m_session->isConfirmingSkip.setIfChanged(false);
        if (confirmed) {
            self->m_session->finishTutorial(self->m_onComplete);
        }
    });
    m_confirmation = box;
    // `open` returns at once, so the answer arrives only through `finished`, which must be
    // connected beforehand.
    box->open();
}

} // namespace quorvane
