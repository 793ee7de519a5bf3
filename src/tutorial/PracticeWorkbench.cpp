/*
 * Shows the practice window that belongs to the current task, with a reset button on top, and
 * cross-fades to another window when the task needs one. New inputs either swap the window or
 * leave it in place, and the shown editor then takes its state from the bindings again. Opacities
 * are animated values read at the look's current time; one shared frame subscription applies them
 * to the graphics effects and ends when nothing moves. A window that is leaving is cut off from
 * the bindings and the registry before its fade starts, and is deleted when the fade is over.
 */
#include "tutorial/PracticeWorkbench.h"

#include "core/Localization.h"
#include "onboarding/OnboardingButton.h"
#include "tutorial/MockDesktopWindows.h"
#include "tutorial/OnboardingTutorialMotion.h"
#include "tutorial/PracticeTextViewRegistry.h"
#include "ui/GlassPainter.h"
#include "ui/LookAndFeel.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace quorvane {

PracticeWindowKind practiceWindowFor(OnboardingTutorialTask task) {
    switch (task) {
    case OnboardingTutorialTask::rewriteEmail:
        return PracticeWindowKind::mailComposer;
    case OnboardingTutorialTask::voiceNote:
        return PracticeWindowKind::notes;
    case OnboardingTutorialTask::translateChat:
        return PracticeWindowKind::chat;
    case OnboardingTutorialTask::voiceTranslateChat:
        return PracticeWindowKind::voiceChat;
    }
    // Reached only by a value outside the four tasks; it gets the mail window.
    return PracticeWindowKind::mailComposer;
}

namespace {

double clampedOpacity(double value) {
    // An animated value that runs past its ends, such as 1.03 or -0.02, is held at 1 or 0.
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

OnboardingTutorialWorkbench::OnboardingTutorialWorkbench(LookAndFeel& look, Bindings bindings, Inputs inputs,
                                                         PracticeTextViewRegistry* registry, QWidget* parent)
    : QWidget(parent), m_look(look), m_bindings(std::move(bindings)), m_inputs(inputs), m_registry(registry) {
    setAttribute(Qt::WA_NoSystemBackground);
    // The first window gets no opacity effect, so it is there at once; only replaceWindow fades a
    // window in.
    m_window = makeWindow(practiceWindowFor(m_inputs.task));

    m_resetButton =
        new OnboardingButton(look, OnboardingButton::Kind::secondary, true,
                             L(QStringLiteral("onboarding.tutorial.v2.footnote.reset_text")), this);
    m_resetButton->setTrailingSymbol(QStringLiteral("arrow.counterclockwise"));
    // Pressing the button must not take the keyboard focus away from the practice text.
    m_resetButton->setFocusPolicy(Qt::NoFocus);
    connect(m_resetButton, &QAbstractButton::clicked, this, [this] {
        if (m_bindings.onResetText) {
            m_bindings.onResetText();
        }
    });
    // The effect must exist before showResetButton runs, which writes its opacity directly and
    // again through startFrames and advance.
    m_resetEffect = new QGraphicsOpacityEffect(m_resetButton);
    m_resetButton->setGraphicsEffect(m_resetEffect);
    showResetButton(m_inputs.isDemoTextModified, false);
    connect(&look, &LookAndFeel::appearanceChanged, this, qOverload<>(&QWidget::update));
    layoutChildren();
}

// The child widgets are still alive here, as QWidget's destructor deletes them later, so the
// editor can still be passed to the registry. Editors of leaving windows were taken out in
// replaceWindow.
OnboardingTutorialWorkbench::~OnboardingTutorialWorkbench() {
    if (m_registry) {
        if (m_window.editor) {
            m_registry->remove(*m_window.editor);
        }
    }
}

PracticeTextBindings OnboardingTutorialWorkbench::practiceBindings(PracticeWindowKind kind) const {
    PracticeTextBindings bindings;
    switch (kind) {
    case PracticeWindowKind::mailComposer:
        bindings.text = m_bindings.emailSource;
        break;
    case PracticeWindowKind::notes:
        bindings.text = m_bindings.noteSource;
        break;
    case PracticeWindowKind::chat:
        bindings.text = m_bindings.chatSource;
        break;
    case PracticeWindowKind::voiceChat:
        bindings.text = m_bindings.voiceChatSource;
        break;
    }
    // The focus flag and the selection callback are the same for every kind; only the text
    // differs. A flag that is still true after a task change therefore makes the new editor ask
    // for the focus as soon as it is attached.
    bindings.isFocused = m_bindings.isDemoInputFocused;
    bindings.onSelectionChange = m_bindings.onSelectionChange;
    return bindings;
}

OnboardingTutorialWorkbench::ShownWindow OnboardingTutorialWorkbench::makeWindow(PracticeWindowKind kind) {
    MockDesktopWindow* window = nullptr;
    switch (kind) {
    case PracticeWindowKind::mailComposer:
        window = new MockMailComposer(m_look, this);
        break;
    case PracticeWindowKind::notes:
        window = new MockNotesApplication(m_look, this);
        break;
    case PracticeWindowKind::chat:
    case PracticeWindowKind::voiceChat:
        // Two separate instances: a change between the chat tasks replaces the composer instead
        // of rebinding it.
        window = new MockChatApplication(m_look, this);
        break;
    }
    ShownWindow shown;
    shown.kind = kind;
    shown.widget = window;
    shown.editor = window->practiceText();
    shown.link = PracticeTextLink::attach(*window->practiceText(), practiceBindings(kind));
    if (m_registry) {
        m_registry->add(*window->practiceText());
    }
    window->setGeometry(windowFrame(size()));
    // A child added to a parent that is already visible stays hidden until it is shown explicitly,
    // which is the case on a task change.
    window->show();
    return shown;
}

QRect OnboardingTutorialWorkbench::windowFrame(QSize size) {
    const QRect available = QRect(QPoint(0, 0), size).adjusted(margin, margin, -margin, -margin);
    // A workbench narrower than both margins leaves a negative width, which becomes 0; paintEvent
    // then finds an empty frame and draws nothing. Space beyond the maximum is shared by both
    // sides: a window held at 600 in a width of 1000 would start at 200.
    const int width = std::clamp(available.width(), 0, maximumWindowWidth);
    const int height = std::clamp(available.height(), 0, maximumWindowHeight);
    return {(size.width() - width) / 2, (size.height() - height) / 2, width, height};
}

void OnboardingTutorialWorkbench::setInputs(const Inputs& inputs) {
    // The new inputs are stored first and compared with the old ones, so repeated calls with equal
    // inputs start no fade and only refresh the editor.
    const Inputs previous = std::exchange(m_inputs, inputs);
    if (practiceWindowFor(inputs.task) != practiceWindowFor(previous.task)) {
        replaceWindow(practiceWindowFor(inputs.task));
    }
    if (inputs.isDemoTextModified != previous.isDemoTextModified) {
        showResetButton(inputs.isDemoTextModified, true);
    }
    // A step change within a task keeps the window and its text: nothing to rebuild.
    refresh();
}

void OnboardingTutorialWorkbench::refresh() {
    if (m_window.link) {
        m_window.link->update();
    }
}

void OnboardingTutorialWorkbench::replaceWindow(PracticeWindowKind kind) {
    ShownWindow leaving = std::move(m_window);
    if (leaving.widget) {
        // The old practice text writes nothing any more (its focus loss included) and capture no
        // longer sees it; it only fades.
        if (leaving.link) {
            // This has to come before clearFocus below. Otherwise the focus loss would write false
            // into the shared flag, and the new editor would find no request for the focus when it
            // is attached.
            leaving.link->detach();
        }
        if (m_registry && leaving.editor) {
            m_registry->remove(*leaving.editor);
        }
        leaving.widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (leaving.editor) {
            leaving.editor->setReadOnly(true);
            leaving.editor->setFocusPolicy(Qt::NoFocus);
            leaving.editor->clearFocus();
        }
        // A window replaced while still fading in has its effect already and keeps it. A settled
        // one lost its effect in advance and needs a new one.
        if (!leaving.effect) {
            leaving.effect = new QGraphicsOpacityEffect(leaving.widget);
            leaving.widget->setGraphicsEffect(leaving.effect);
        }
        leaving.opacity.animateTo(
            0.0, OnboardingTutorialMotion::tutorialSpring().reduced(m_look.reduceMotion()), m_look.now());
        // Quick task changes can put several windows here at once, each with its own fade.
        m_leaving.push_back(std::move(leaving));
    }

    m_window = makeWindow(kind);
    m_window.effect = new QGraphicsOpacityEffect(m_window.widget);
    m_window.widget->setGraphicsEffect(m_window.effect);
    m_window.opacity.set(0.0);
    m_window.opacity.animateTo(1.0, OnboardingTutorialMotion::tutorialSpring().reduced(m_look.reduceMotion()),
                               m_look.now());
    // A new QGraphicsOpacityEffect does not start at 0. If frames are already running, startFrames
    // returns without applying anything, so the window would show at the wrong opacity until the
    // next frame.
    m_window.effect->setOpacity(0.0);
    // The new window was created last and so lies above the button until the button is raised.
    m_resetButton->raise();
    startFrames();
}

void OnboardingTutorialWorkbench::showResetButton(bool shown, bool animated) {
    if (animated) {
        m_resetOpacity.animateTo(shown ? 1.0 : 0.0,
                                 OnboardingTutorialMotion::tutorialSpring().reduced(m_look.reduceMotion()),
                                 m_look.now());
    } else {
        m_resetOpacity.set(shown ? 1.0 : 0.0);
    }
    // A button on its way out takes no more presses.
    m_resetButton->setEnabled(shown);
    m_resetButton->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    // When the button is to go, it stays visible while its opacity is above 0, so the fade can be
    // seen; advance hides it at the end. Without animation the value is already 0 and it is hidden
    // here.
    m_resetButton->setVisible(shown || m_resetOpacity.value(m_look.now()) > 0.0);
    m_resetEffect->setOpacity(clampedOpacity(m_resetOpacity.value(m_look.now())));
    m_resetButton->raise();
    startFrames();
}

std::vector<QWidget*> OnboardingTutorialWorkbench::leavingWindows() const {
    std::vector<QWidget*> windows;
    for (const ShownWindow& window : m_leaving) {
        if (window.widget) {
            windows.push_back(window.widget);
        }
    }
    return windows;
}

double OnboardingTutorialWorkbench::windowOpacity(const QWidget* window) const {
    const double now = m_look.now();
    if (window == m_window.widget) {
        return clampedOpacity(m_window.opacity.value(now));
    }
    for (const ShownWindow& leaving : m_leaving) {
        if (leaving.widget == window) {
            return clampedOpacity(leaving.opacity.value(now));
        }
    }
    return 0.0;
}

double OnboardingTutorialWorkbench::resetButtonOpacity() const {
    // isVisible is also false while a parent is hidden, so the result is 0 then, whatever the
    // animated value says.
    return m_resetButton->isVisible() ? clampedOpacity(m_resetOpacity.value(m_look.now())) : 0.0;
}

bool OnboardingTutorialWorkbench::isAnimating() const {
    const double now = m_look.now();
    if (m_window.opacity.isAnimating(now) || m_resetOpacity.isAnimating(now)) {
        return true;
    }
    return std::any_of(m_leaving.begin(), m_leaving.end(),
                       [now](const ShownWindow& window) { return window.opacity.isAnimating(now); });
}

void OnboardingTutorialWorkbench::startFrames() {
    if (m_frames.isActive()) {
        return;
    }
    // The current state is applied at once. A change that is already settled, such as the
    // unanimated one in the constructor, then needs no frames.
    if (!advance(m_look.now())) {
        return;
    }
    m_frames = m_look.ticker().requestFrames([this](double now) {
        if (advance(now)) {
            return true;
        }
        // Giving up the subscription lets the next startFrames request frames again instead of
        // returning early.
        m_frames = Subscription();
        return false;
    });
}

// Applies the opacities of `now`, drops what has faded out; true while something still moves.
bool OnboardingTutorialWorkbench::advance(double now) {
    if (m_window.effect) {
        m_window.effect->setOpacity(clampedOpacity(m_window.opacity.value(now)));
        if (!m_window.opacity.isAnimating(now)) {
            // Settled: drawn directly again, without the effect's off-screen pass.
            m_window.widget->setGraphicsEffect(nullptr);
            // Removing the effect from the widget deleted it, so the pointer is cleared too. A
            // null effect also tells later frames that this window has no fade left to apply.
            m_window.effect = nullptr;
        }
    }
    for (auto it = m_leaving.begin(); it != m_leaving.end();) {
        // An entry whose widget is already gone is dropped as well. erase returns the next entry,
        // so the loop goes on without advancing the iterator.
        if (!it->widget || !it->opacity.isAnimating(now)) {
            if (it->widget) {
                // Deletion waits for the event loop, so code of the widget that is still running
                // can finish; hiding takes it off the screen meanwhile.
                it->widget->deleteLater();
                it->widget->hide();
            }
            it = m_leaving.erase(it);
            continue;
        }
        it->effect->setOpacity(clampedOpacity(it->opacity.value(now)));
        ++it;
    }
    const double reset = m_resetOpacity.value(now);
    m_resetEffect->setOpacity(clampedOpacity(reset));
    // Both conditions are needed: a button settled at 1 must stay, and one called back during its
    // fade-out has a target of 1 again.
    if (!m_resetOpacity.isAnimating(now) && m_resetOpacity.target() <= 0.0) {
        m_resetButton->hide();
    }
    return isAnimating();
}

void OnboardingTutorialWorkbench::layoutChildren() {
    const QRect frame = windowFrame(size());
    if (m_window.widget) {
        m_window.widget->setGeometry(frame);
    }
    // Leaving windows follow a resize too, so both windows keep the same frame during the
    // cross-fade.
    for (const ShownWindow& leaving : m_leaving) {
        if (leaving.widget) {
            leaving.widget->setGeometry(frame);
        }
    }
    // The button's frame sits 10 from the top-left corner; the widget is larger by its bleed.
    const QMargins bleed = m_resetButton->bleed();
    const QSize buttonSize = m_resetButton->sizeHint();
    // With a bleed of 6 on the left the widget starts at 4, which puts the visible frame at 4 + 6
    // = 10.
    m_resetButton->setGeometry(10 - bleed.left(), 10 - bleed.top(), buttonSize.width(), buttonSize.height());
    m_resetButton->raise();
}

void OnboardingTutorialWorkbench::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void OnboardingTutorialWorkbench::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show gets past this check; the flag is not cleared here when the workbench is
    // hidden, so showing it again does not ask for the focus.
    if (m_appeared) {
        return;
    }
    m_appeared = true;
    // Once per appearance of the workbench, one turn later: the practice text asks for the focus.
    QTimer::singleShot(0, this, [this] {
        // The flag is written before the refresh because the link asks for the focus only when it
        // reads true. The timer is bound to this widget, so nothing runs if the workbench is
        // destroyed first.
        m_bindings.isDemoInputFocused.write(true);
        refresh();
    });
}

void OnboardingTutorialWorkbench::paintEvent(QPaintEvent*) {
    // The window's shadow; the stage column's background shows through everywhere else.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(windowFrame(size()));
    if (!frame.isEmpty()) {
        // Painted by the workbench and not by the windows, so the backdrop stays steady while one
        // window fades into another.
        paintMockWindowBackdrop(painter, m_look, frame, false);
    }
}

QSize OnboardingTutorialWorkbench::sizeHint() const {
    // At this size windowFrame gives the window exactly its maximum size, with one margin on each
    // side.
    return {maximumWindowWidth + 2 * margin, maximumWindowHeight + 2 * margin};
}

QSize OnboardingTutorialWorkbench::minimumSizeHint() const {
    // Leaves 420 by 360 for the window inside the margins.
    return {420 + 2 * margin, 360 + 2 * margin};
}

} // namespace quorvane
