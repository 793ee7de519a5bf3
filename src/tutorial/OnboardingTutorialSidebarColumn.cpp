/*
 * Draws the tutorial's sidebar and keeps it in step with the model and the hot keys. Any change to
 * either runs one refresh, which shows the working sections or the finished summary and then lets
 * each section compare a stored key with the current state, rebuilding only where they differ.
 * Rows and illustrations can also be updated in place, so a recorder or a running demonstration is
 * not interrupted. Clicks go back to the model or, for skipping and finishing, to the session, and
 * the model's change signal brings the result round again.
 */
#include "tutorial/OnboardingTutorialSidebarColumn.h"

#include "core/Localization.h"
#include "hotkeys/GlobalHotKeyService.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingMinimumHeight.h"
#include "onboarding/OnboardingPalette.h"
#include "onboarding/OnboardingReveal.h"
#include "onboarding/OnboardingStageHeader.h"
#include "shell/InteractionModel.h"
#include "tutorial/OnboardingTutorialMotion.h"
#include "tutorial/OnboardingTutorialSession.h"
#include "ui/LookAndFeel.h"
#include "ui/PaintedWidget.h"
#include "ui/PanelFont.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvane {

namespace {

const QString onboardingTable = QStringLiteral("MacOnboarding");

QString completedText() {
    return L(QStringLiteral("mac.onboarding.tutorial.status.completed"));
}

// The row's status mark in a 16-point square: a dot in the accent colour, or a green check.
class TaskMark final : public PaintedWidget {
public:
    TaskMark(LookAndFeel& look, OnboardingTaskState state, QWidget* parent)
        : PaintedWidget(look, parent), m_state(state) {
        setFixedSize(16, 16);
    }
    void setState(OnboardingTaskState state) {
        if (m_state != state) {
            m_state = state;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const OnboardingPalette& palette = OnboardingPalette::of(look());
        // The dot is drawn for the current state alone; every other state falls through to the
        // check below.
        if (m_state == OnboardingTaskState::current) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette.accent);
            painter.drawEllipse(QRectF(4, 4, 8, 8));
            return;
        }
        // The checkmark circle: a filled green disc with a white tick, 13 points across.
        const QRectF disc(1.5, 1.5, 13, 13);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.success);
        painter.drawEllipse(disc);
        QPen tick(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        painter.setBrush(Qt::NoBrush);
        QPainterPath path;
        // With the disc spanning 1.5 to 14.5 and its centre at 8, the tick runs from (5.1, 8.2)
        // down to (7.3, 10.7) and up to (11.3, 5.5), in the square's own coordinates.
        path.moveTo(disc.left() + 3.6, disc.center().y() + 0.2);
        path.lineTo(disc.left() + 5.8, disc.bottom() - 3.8);
        path.lineTo(disc.right() - 3.2, disc.top() + 4.0);
        painter.drawPath(path);
    }

private:
    OnboardingTaskState m_state;
};

// A part that comes in after the sidebar first showed fades in on the tutorial's spring; once
// settled it draws directly again. It ends with its widget.
class TutorialFadeIn final : public QObject {
public:
    static void apply(QWidget* widget, LookAndFeel& look) { new TutorialFadeIn(widget, look); }

private:
    // Being a child of the widget, the fade is destroyed along with it when the widget goes in
    // mid-fade, and the callback's raw pointers are not used past that point.
    TutorialFadeIn(QWidget* widget, LookAndFeel& look) : QObject(widget), m_widget(widget) {
        m_effect = new QGraphicsOpacityEffect(widget);
        m_effect->setOpacity(0.0);
        widget->setGraphicsEffect(m_effect);
        m_opacity.animateTo(1.0, OnboardingTutorialMotion::tutorialSpring().reduced(look.reduceMotion()),
                            look.now());
        m_frames = look.ticker().requestFrames([this](double now) {
            // The spring overshoots its target slightly, so the value can pass 1 on the way;
            // opacity is held between 0 and 1.
            const double value = std::clamp(m_opacity.value(now), 0.0, 1.0);
            if (m_opacity.isAnimating(now)) {
                m_effect->setOpacity(value);
                return true;
            }
            // The widget owns its effect and deletes it here, so m_effect must not be used
            // afterwards. The fade object goes by deleteLater because its own callback is still
            // running.
            m_widget->setGraphicsEffect(nullptr);
            m_frames = Subscription();
            deleteLater();
            return false;
        });
    }

    QWidget* m_widget;
    QGraphicsOpacityEffect* m_effect;
    AnimatedValue m_opacity{0.0};
    Subscription m_frames;
};

QWidget* section(QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setAttribute(Qt::WA_TranslucentBackground);
    return widget;
}

// A section of one fixed height, whatever it holds: the demonstrations differ in their own size.
class FixedHeightSection final : public QWidget {
public:
    FixedHeightSection(int height, QWidget* parent) : QWidget(parent), m_height(height) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedHeight(height);
    }
    // The width still comes from the content, but the height reported is the fixed one, so a
    // taller or shorter demonstration does not move its neighbours.
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), m_height}; }
    // Keeps wrapping text inside from making the section's height depend on its width.
    bool hasHeightForWidth() const override { return false; }

private:
    int m_height;
};

} // namespace

OnboardingTutorialHotKeys OnboardingTutorialHotKeys::of(InteractionModel& model) {
    // The closures below hold the service and the model by reference, so both must outlive the
    // returned value and every copy of it.
    GlobalHotKeyService& service = model.hotKeyService();
    return {
        model.hotKeyConfiguration,
        model.voiceInputHotKeyConfiguration,
        model.hotKeyRegistrationError,
        [&service](const HotKeyConfiguration& captured) {
            // A combination that fails the check is dropped without a message and the present hot
            // key stays in force. The voice hot key below follows the same rule.
            if (GlobalHotKeyService::isAcceptableHotKey(captured)) {
                service.updateConfiguration(captured);
            }
        },
        [&service](const HotKeyConfiguration& captured) {
            if (GlobalHotKeyService::isAcceptableHotKey(captured)) {
                service.updateVoiceInputConfiguration(captured);
            }
        },
        [&service](const HotKeyRecordingSessionID& id, bool recording) {
            // The same id must be given at the start and at the end, as it is what ties the two
            // calls to one recording.
            if (recording) {
                service.beginRecordingSession(id);
            } else {
                service.endRecordingSession(id);
            }
        },
        [&model] { model.refreshPermissionState(); },
    };
}

// ---- OnboardingTaskRow ----

QString OnboardingTaskRow::accessibleText(const Inputs& inputs) {
    // Title and detail are joined by commas, with the completed text as a third part for a
    // finished step, so that a screen reader hears the state the mark shows only as a picture.
    QStringList parts{title(inputs.step),
                      detail(inputs.step, inputs.hotKeyText, inputs.voiceHotKeyText, inputs.languageName)};
    if (inputs.state == OnboardingTaskState::completed) {
        parts << completedText();
    }
    return parts.join(QStringLiteral(", "));
}

OnboardingTaskRow::OnboardingTaskRow(LookAndFeel& look, Inputs inputs,
                                     const OnboardingTutorialSidebarParts& parts,
                                     const OnboardingTutorialHotKeys& hotKeys, QWidget* parent)
    : QWidget(parent), m_look(look), m_inputs(std::move(inputs)) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);

    m_titleLine = new QHBoxLayout();
    m_titleLine->setSpacing(10);
    m_mark = new TaskMark(look, m_inputs.state, this);
    m_mark->setAccessibleName(QString());
    m_titleLine->addWidget(m_mark, 0, Qt::AlignVCenter);
    m_column->addLayout(m_titleLine);

    m_detailLine = new QHBoxLayout();
    // 26 is the 16-point mark plus the 10-point gap after it, so the detail lines up with the
    // title. The setup line uses the same indent.
    m_detailLine->setContentsMargins(26, 0, 0, 0);
    m_column->addLayout(m_detailLine);

    m_setupLine = new QHBoxLayout();
    m_setupLine->setContentsMargins(26, 0, 0, 0);
    m_column->addLayout(m_setupLine);

    // The three lines must exist before this call and the next, which put their widgets into them.
    makeTexts();
    updateSetupRow(parts, hotKeys);
    setAccessibleName(accessibleText(m_inputs));
}

void OnboardingTaskRow::makeTexts() {
    // The current step's texts are larger: a new state gets texts of its own size.
    const bool current = m_inputs.state == OnboardingTaskState::current;
    m_column->setSpacing(current ? 8 : 3);
    // Deleting a widget also takes it out of its layout, so the new title and detail take the
    // places of the old ones.
    delete m_title;
    delete m_detail;
    m_title =
        new OnboardingText(m_look, title(m_inputs.step), panelFont(current ? 13.5 : 12.5, QFont::DemiBold),
                           OnboardingColor::ink, 0.0, this);
    m_title->setColor(OnboardingColor::ink, current ? 1.0 : 0.58);
    m_titleLine->addWidget(m_title, 1);
    // At once, not on the next turn (as a layout shows what joins a shown widget): the texts
    // of a row that completes are exchanged without a frame between.
    m_title->show();
    m_detail = new OnboardingText(
        m_look, detail(m_inputs.step, m_inputs.hotKeyText, m_inputs.voiceHotKeyText, m_inputs.languageName),
        panelFont(current ? 12.5 : 11.0), OnboardingColor::secondaryText, 1.0, this);
    m_detailLine->addWidget(m_detail);
    m_detail->show();
}

void OnboardingTaskRow::updateSetupRow(const OnboardingTutorialSidebarParts& parts,
                                       const OnboardingTutorialHotKeys& hotKeys) {
    const bool panel = isPanelInvocation(m_inputs.step);
    const bool voice = isVoiceInvocation(m_inputs.step);
    // Only the steps that open the panel or start voice input carry a recorder, and only if the
    // parts can make one; other rows leave the line empty.
    if (!(panel || voice) || !parts.hotKeySetupRow) {
        return;
    }
    OnboardingTutorialSidebarParts::HotKeySetup setup{
        panel ? QStringLiteral("mac.onboarding.tutorial.hotkey.title")
              : QStringLiteral("mac.onboarding.tutorial.voice_hotkey.title"),
        panel ? hotKeys.rewrite.get() : hotKeys.voice.get(),
        hotKeys.registrationError.get(),
        panel ? hotKeys.onHotKeyCapture : hotKeys.onVoiceInputHotKeyCapture,
        hotKeys.onHotKeyRecordingChanged,
        hotKeys.onRefreshHotKey,
    };
    const std::pair<HotKeyConfiguration, std::optional<QString>> state{setup.configuration,
                                                                       setup.registrationError};
    // Refreshes come for many reasons, so an unchanged configuration and error leave the recorder
    // alone. The callbacks are not part of this comparison.
    if (m_setupState == state) {
        return;
    }
    m_setupState = state;
    // Updating in place keeps a recording in progress alive. Without an update function the row is
    // replaced, which would end it.
    if (m_setupRow && parts.updateHotKeySetupRow) {
        parts.updateHotKeySetupRow(m_setupRow, setup);
        return;
    }
    delete m_setupRow;
    m_setupRow = parts.hotKeySetupRow(setup);
    // The part may return null; the line then stays empty until the configuration or the error
    // changes again.
    if (m_setupRow) {
        m_setupLine->addWidget(m_setupRow);
        m_setupRow->show();
    }
}

void OnboardingTaskRow::showInputs(const Inputs& inputs, const OnboardingTutorialSidebarParts& parts,
                                   const OnboardingTutorialHotKeys& hotKeys) {
    if (!(inputs == m_inputs)) {
        // A change of state or step alters the font sizes, so both texts are made anew. Otherwise
        // only the detail can differ, since the title depends on the step alone, and its text is
        // swapped in place.
        const bool stateChanged = inputs.state != m_inputs.state || inputs.step != m_inputs.step;
        m_inputs = inputs;
        if (stateChanged) {
            static_cast<TaskMark*>(m_mark)->setState(m_inputs.state);
            makeTexts();
        } else {
            m_detail->setText(
                detail(m_inputs.step, m_inputs.hotKeyText, m_inputs.voiceHotKeyText, m_inputs.languageName));
        }
        setAccessibleName(accessibleText(m_inputs));
    }
    // Called even when the inputs are equal, because a registration error is not among them and
    // can appear on its own.
    updateSetupRow(parts, hotKeys);
}

// ---- OnboardingTutorialSidebar ----

OnboardingTutorialSidebar::OnboardingTutorialSidebar(LookAndFeel& look, OnboardingTutorialModel& model,
                                                     OnboardingTutorialHotKeys hotKeys,
                                                     OnboardingTutorialSidebarParts parts,
                                                     std::function<void()> onSkip,
                                                     std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent), m_look(look), m_model(model), m_hotKeys(std::move(hotKeys)), m_parts(std::move(parts)),
      m_onSkip(std::move(onSkip)), m_onFinish(std::move(onFinish)) {
    setObjectName(QStringLiteral("OnboardingTutorialSidebar"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_summaryHost = section(this);
    auto* summaryLayout = new QVBoxLayout(m_summaryHost);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    // The summary and the header below report under the same name. They never count together,
    // since refresh() shows one and hides the other.
    OnboardingHeightReader::attach(m_summaryHost, QStringLiteral("header"));
    m_layout->addWidget(m_summaryHost);

    m_header = section(this);
    auto* headerLayout = new QVBoxLayout(m_header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(10);
    OnboardingHeightReader::attach(m_header, QStringLiteral("header"));
    m_layout->addWidget(m_header);

    m_steps = section(this);
    m_stepsLayout = new QVBoxLayout(m_steps);
    m_stepsLayout->setContentsMargins(0, 26, 0, 18);
    m_stepsLayout->setSpacing(12);
    OnboardingHeightReader::attach(m_steps, QStringLiteral("steps"));
    m_layout->addWidget(m_steps);

    // Takes up the spare height, so the illustration and the footer stay at the bottom while the
    // list of steps grows.
    m_layout->addStretch(1);

    // The padding is part of the fixed height and is taken off again by the layout's top margin,
    // which leaves exactly illustrationHeight for the content.
    m_illustration = new FixedHeightSection(illustrationHeight + illustrationTopPadding, this);
    auto* illustrationLayout = new QVBoxLayout(m_illustration);
    illustrationLayout->setContentsMargins(0, illustrationTopPadding, 0, 0);
    OnboardingHeightReader::attach(m_illustration, QStringLiteral("illustration"));
    m_layout->addWidget(m_illustration);

    m_footer = section(this);
    m_footerLayout = new QHBoxLayout(m_footer);
    m_footerLayout->setContentsMargins(0, 16, 0, 0);
    m_footerLayout->setSpacing(10);
    OnboardingHeightReader::attach(m_footer, QStringLiteral("footer"));
    m_layout->addWidget(m_footer);

    QPointer<OnboardingTutorialSidebar> self(this);
    // The parameter is generic because the three subscriptions deliver different types. The value
    // itself is ignored, as refresh() reads everything again from its source.
    auto again = [self](const auto&) {
        if (self) {
            self->refresh();
        }
    };
    connect(&m_model, &OnboardingTutorialModel::changed, this, &OnboardingTutorialSidebar::refresh);
    m_subscriptions.push_back(
        m_hotKeys.rewrite.subscribe(again, Published<HotKeyConfiguration>::Delivery::ChangesOnly));
    m_subscriptions.push_back(
        m_hotKeys.voice.subscribe(again, Published<HotKeyConfiguration>::Delivery::ChangesOnly));
    m_subscriptions.push_back(m_hotKeys.registrationError.subscribe(
        again, Published<std::optional<QString>>::Delivery::ChangesOnly));
    // The first fill needs every section and layout made above. The sidebar is not visible yet, so
    // nothing built here fades in.
    refresh();
}

OnboardingTutorialSidebar::~OnboardingTutorialSidebar() = default;

QString OnboardingTutorialSidebar::hotKeyText() const {
    return m_hotKeys.rewrite.get().displayText();
}

QString OnboardingTutorialSidebar::voiceHotKeyText() const {
    return m_hotKeys.voice.get().displayText();
}

QString OnboardingTutorialSidebar::counterText() const {
    // Positions count from 0: with four tasks, position 2 gives "3 / 4".
    return QStringLiteral("%1 / %2")
        .arg(positionOf(m_model.currentTask()) + 1)
        .arg(static_cast<int>(allTutorialTasks().size()));
}

std::vector<OnboardingTaskRow*> OnboardingTutorialSidebar::rows() const {
    // The layout is the only record of the rows, so the result is in the order shown. Items
    // without a row are skipped by the cast.
    std::vector<OnboardingTaskRow*> result;
    for (int i = 0; i < m_stepsLayout->count(); ++i) {
        if (auto* row = qobject_cast<OnboardingTaskRow*>(m_stepsLayout->itemAt(i)->widget())) {
            result.push_back(row);
        }
    }
    return result;
}

std::vector<OnboardingButton*> OnboardingTutorialSidebar::footerButtons() const {
    std::vector<OnboardingButton*> result;
    for (int i = 0; i < m_footerLayout->count(); ++i) {
        if (auto* button = qobject_cast<OnboardingButton*>(m_footerLayout->itemAt(i)->widget())) {
            // isHidden() asks whether the button itself was hidden, so buttons are also listed
            // while the window has not been shown yet.
            if (!button->isHidden()) {
                result.push_back(button);
            }
        }
    }
    return result;
}

// May be called at any time and as often as wanted: each section remembers what it was built from
// and returns early when that has not changed. The footer comes last and is handled in both
// states.
void OnboardingTutorialSidebar::refresh() {
    const bool finished = m_model.isFinished();
    m_header->setVisible(!finished);
    m_steps->setVisible(!finished);
    m_summaryHost->setVisible(finished);
    m_illustration->setVisible(!finished);
    if (finished) {
        const std::pair<QString, QString> key{hotKeyText(), voiceHotKeyText()};
        // The summary shows nothing but the two hot keys, so it is made again only when one of
        // their texts changes.
        if (m_summaryKey != key) {
            m_summaryKey = key;
            delete m_summary;
            m_summary = m_parts.finishedSummary ? m_parts.finishedSummary(key.first, key.second) : nullptr;
            if (m_summary) {
                m_summaryHost->layout()->addWidget(m_summary);
            }
        }
        // Forgetting both keys makes the header and the illustration build afresh if the model
        // leaves the finished state, even for the same task as before.
        m_headerTask.reset();
        m_illustrationKey.reset();
    } else {
        rebuildHeader();
        rebuildRows();
        rebuildIllustration();
    }
    rebuildFooter();
}

void OnboardingTutorialSidebar::rebuildHeader() {
    const OnboardingTutorialTask task = m_model.currentTask();
    // The counter and the title depend on the task alone, so steps completed within it do not
    // replay the reveal.
    if (m_headerTask == task) {
        return;
    }
    m_headerTask = task;
    auto* layout = static_cast<QVBoxLayout*>(m_header->layout());
    // takeAt() hands over the layout item but not the widget in it, so both are deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QFont counterFont = panelFont(12.5, QFont::DemiBold);
    counterFont.setStyleHint(QFont::Monospace);
    m_counter =
        new OnboardingText(m_look, counterText(), counterFont, OnboardingColor::accent, 0.0, m_header);
    auto* taskTitle = new OnboardingText(m_look, title(task), panelFont(28, QFont::Bold),
                                         OnboardingColor::ink, 2.0, m_header);
    layout->addWidget(m_counter);
    layout->addWidget(taskTitle);
    OnboardingReveal::apply(m_counter, m_look, 0, 0.12);
    OnboardingReveal::apply(taskTitle, m_look, 1, 0.12);
}

void OnboardingTutorialSidebar::rebuildRows() {
    const OnboardingTutorialStepSet& completed = m_model.completedSteps();
    const QString languageName = m_parts.languageName ? m_parts.languageName() : QString();
    std::vector<OnboardingTaskRow::Inputs> inputs;
    for (const OnboardingTutorialStep step : m_model.displayedSteps()) {
        // A displayed step is either completed or current; steps still to come have no row.
        inputs.push_back(
            {step, completed.contains(step) ? OnboardingTaskState::completed : OnboardingTaskState::current,
             hotKeyText(), voiceHotKeyText(), languageName});
    }
    const std::pair<HotKeyConfiguration, std::optional<QString>> hotKeyState{
        m_hotKeys.rewrite.get(), m_hotKeys.registrationError.get()};
    // The error is compared separately because it is not part of the row inputs. The voice hot key
    // needs no entry of its own, as its text is in every input.
    if (inputs == m_rowInputs && m_hotKeyState == hotKeyState) {
        return;
    }
    m_rowInputs = inputs;
    m_hotKeyState = hotKeyState;
    // A row stays while its step is displayed: a finished step keeps its row (it does not go and
    // fade in again), a hot-key recorder in it keeps recording, a new hot key is only new text.
    std::vector<OnboardingTaskRow*> kept = rows();
    for (OnboardingTaskRow* row : kept) {
        // This only takes the rows out of the layout and keeps the widgets alive, so they can be
        // added again in the new order.
        m_stepsLayout->removeWidget(row);
    }
    bool followsCompleted = false;
    for (const auto& input : inputs) {
        auto found = std::find_if(kept.begin(), kept.end(), [&](OnboardingTaskRow* row) {
            return row && row->inputs().step == input.step;
        });
        OnboardingTaskRow* row = nullptr;
        if (found != kept.end()) {
            // The taken row's entry becomes null, so no later input can claim it and the clean-up
            // at the end does not delete it. This is also why the search above tests for null.
            row = std::exchange(*found, nullptr);
            row->showInputs(input, m_parts, m_hotKeys);
        } else {
            row = new OnboardingTaskRow(m_look, input, m_parts, m_hotKeys, m_steps);
            // Rows made during the first fill appear at once; only those joining a visible sidebar
            // fade in.
            if (isVisible()) {
                TutorialFadeIn::apply(row, m_look);
            }
        }
        // The current row stands further off when a completed one precedes it: completed,
        // completed, current get top margins of 0, 0 and 10, so with the layout's spacing of 12
        // the last gap is 22.
        row->setContentsMargins(0, input.state == OnboardingTaskState::current && followsCompleted ? 10 : 0,
                                0, 0);
        followsCompleted = followsCompleted || input.state == OnboardingTaskState::completed;
        m_stepsLayout->addWidget(row);
    }
    // What is left are the rows of steps no longer displayed. Entries already taken are null, and
    // deleting null does nothing.
    for (OnboardingTaskRow* row : kept) {
        delete row;
    }
}

void OnboardingTutorialSidebar::rebuildIllustration() {
    const bool pending = m_model.pendingNextTaskStep().has_value();
    const bool awaiting = m_model.isAwaitingVoiceResult();
    // With a way to tell it, a shown illustration follows the awaited result itself (the
    // dictation card gives way to the processing capsule) instead of starting afresh.
    const bool followsAwaiting = static_cast<bool>(m_parts.setAwaitingVoiceResult);
    // When the illustration can be told about the awaited result, the last part is fixed at false,
    // so a change from not awaiting to awaiting leaves the key equal and takes the in-place path.
    // Without that function the key differs and the illustration is rebuilt.
    const auto key = std::make_tuple(pending ? 1 : 0, m_model.currentStep(), hotKeyText(), voiceHotKeyText(),
                                     followsAwaiting ? false : awaiting);
    if (m_illustrationKey == key) {
        // A celebration is left out, because it knows nothing of voice results. The remembered
        // flag limits the call to real changes.
        if (followsAwaiting && !pending && m_illustrationContent && m_illustrationAwaiting != awaiting) {
            m_illustrationAwaiting = awaiting;
            m_parts.setAwaitingVoiceResult(m_illustrationContent, awaiting);
        }
        return;
    }
    m_illustrationKey = key;
    // A new illustration receives the flag as it is made, so it is recorded here and not sent a
    // second time by the next refresh.
    m_illustrationAwaiting = awaiting;
    delete m_illustrationContent;
    // Cleared at once because the matching part may be missing or return null, and the section
    // then stays empty at its fixed height.
    m_illustrationContent = nullptr;
    if (pending) {
        if (m_parts.celebration) {
            m_illustrationContent = m_parts.celebration(completedText());
        }
    } else if (m_parts.illustration) {
        m_illustrationContent =
            m_parts.illustration({m_model.currentStep(), hotKeyText(), voiceHotKeyText(), awaiting});
    }
    if (m_illustrationContent) {
        m_illustration->layout()->addWidget(m_illustrationContent);
        if (isVisible()) {
            TutorialFadeIn::apply(m_illustrationContent, m_look);
        }
    }
}

void OnboardingTutorialSidebar::rebuildFooter() {
    const bool practice = m_model.mode() == OnboardingTutorialPresentationMode::practice;
    const bool finished = m_model.isFinished();
    const bool lastTask =
        positionOf(m_model.currentTask()) + 1 == static_cast<int>(allTutorialTasks().size());
    const bool pending = m_model.pendingNextTaskStep().has_value();
    // Pending is left out of the key on purpose, so that completing a task changes the Continue
    // button in place. Going back counts only in practice mode, the one mode with a Back button.
    const auto key = std::make_tuple(practice, finished, lastTask, practice && m_model.canGoBack());
    if (m_footerKey == key) {
        if (m_continue) {
            // In place: a Continue that becomes enabled as the task completes swells.
            m_continue->setEnabled(finished || pending);
        }
        return;
    }
    m_footerKey = key;
    // Cleared because the button it points to is about to be removed. Practice mode leaves it
    // null, which tells the early return above that there is no Continue to enable.
    m_continue = nullptr;
    while (QLayoutItem* item = m_footerLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto add = [this](OnboardingButton::Kind kind, const QString& label, auto action) {
        auto* button = new OnboardingButton(m_look, kind, false, label, m_footer);
        connect(button, &QAbstractButton::clicked, this, action);
        m_footerLayout->addWidget(button);
        return button;
    };
    QPointer<OnboardingTutorialSidebar> self(this);
    auto finish = [self] {
        if (self && self->m_onFinish) {
            self->m_onFinish();
        }
    };
    if (practice) {
        // In practice mode skipping asks for no confirmation: it runs the same action as the
        // Finish button.
        add(OnboardingButton::Kind::plain, L(QStringLiteral("mac.onboarding.tutorial.skip")), finish);
        m_footerLayout->addSpacing(8);
        m_footerLayout->addStretch(1);
        OnboardingButton* back = add(OnboardingButton::Kind::secondary,
                                     L(QStringLiteral("onboarding.tutorial.v2.footnote.previous")), [self] {
                                         if (self) {
                                             self->m_model.goBack();
                                         }
                                     });
        back->setEnabled(m_model.canGoBack());
        // With four tasks, position 2 still offers Next, while position 3 is the last and offers
        // Finish, as does a finished model.
        if (!finished && !lastTask) {
            add(OnboardingButton::Kind::primary, L(QStringLiteral("onboarding.tutorial.v2.footnote.next")),
                [self] {
                    if (self) {
                        self->m_model.goToNextTask();
                    }
                });
        } else {
            add(OnboardingButton::Kind::primary, L(QStringLiteral("mac.onboarding.tutorial.finish")), finish);
        }
        return;
    }
    // Once the tutorial is finished there is nothing left to skip, so Continue stands alone at the
    // trailing edge.
    if (!finished) {
        add(OnboardingButton::Kind::plain,
            LT(onboardingTable, QStringLiteral("mac.onboarding.tutorial.skip_all")), [self] {
                if (self && self->m_onSkip) {
                    self->m_onSkip();
                }
            });
    }
    m_footerLayout->addSpacing(8);
    m_footerLayout->addStretch(1);
    OnboardingButton* next = add(OnboardingButton::Kind::primary,
                                 LT(onboardingTable, QStringLiteral("mac.onboarding.flow.continue")), [self] {
                                     if (self) {
                                         self->continueAction();
                                     }
                                 });
    // Set here for the new button and again in the early return for an existing one; both places
    // must use the same condition.
    next->setEnabled(finished || pending);
    m_continue = next;
}

void OnboardingTutorialSidebar::continueAction() {
    // One button serves two ends: after the last task it completes the run, before that it moves
    // on to the waiting task. The button is enabled only in these two situations.
    if (m_model.isFinished()) {
        if (m_onFinish) {
            m_onFinish();
        }
        return;
    }
    m_model.continueToPendingTask();
}

// ---- OnboardingTutorialSidebarColumn ----

OnboardingTutorialSidebarColumn::OnboardingTutorialSidebarColumn(
    LookAndFeel& look, OnboardingTutorialSession& session, OnboardingTutorialHotKeys hotKeys,
    OnboardingTutorialSidebarParts parts, std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("OnboardingTutorialSidebarColumn"));
    // The actions given to the sidebar may be called after the session has gone; the guard then
    // makes them do nothing.
    QPointer<OnboardingTutorialSession> guarded(&session);
    auto finish = [guarded, onComplete] {
        if (guarded) {
            // Goes through the session instead of calling onComplete directly, so a finish from
            // the sidebar and one from elsewhere on the same session complete the flow once
            // between them.
            guarded->finishTutorial(onComplete);
        }
    };
    auto skip = [guarded] {
        if (guarded) {
            // Only raises the session's confirmation flag; the run goes on until the question is
            // answered.
            guarded->requestSkip();
        }
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_sidebar = new OnboardingTutorialSidebar(look, session.tutorialModel(), std::move(hotKeys),
                                              std::move(parts), skip, finish, this);
    layout->addWidget(m_sidebar);
}

} // namespace quorvane
