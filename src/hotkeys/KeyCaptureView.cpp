/*
 * Turns the key events of one window into a captured hot key. While recording, an application-wide
 * filter takes each key, translates it to a virtual key code with modifier flags and passes it to
 * the capture state, which remembers the best candidate until the keys are released. A commit or
 * cancel goes through finish, which stops recording before it calls the owner. A second filter on
 * the window itself follows deactivation and minimizing, and has to be moved when the view changes
 * windows.
 */
#include "KeyCaptureView.h"

#include "platform/NativeKeyCodes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <algorithm>

namespace quorvane {

namespace {
constexpr std::uint32_t escapeKeyCode = 53;

// The ordered set gives std::includes the sorted ranges it requires.
std::set<HotKeyModifierIdentity> asSet(const std::vector<HotKeyModifierIdentity>& list) {
    return {list.begin(), list.end()};
}
} // namespace

// ---- HotKeyCaptureState ----

HotKeyCaptureState::Result HotKeyCaptureState::keyDown(const HotKeyKeyEvent& event) {
    // Checked before the modifiers, so Escape cancels even when some are held and can never be
    // recorded as a key.
    if (event.keyCode == escapeKeyCode) {
        clear();
        return {Outcome::cancel, std::nullopt};
    }
    // A later combination replaces the earlier one. When the event yields none, the pending
    // candidate and the held key stay as they were.
    if (auto combination = keyDownConfiguration(event)) {
        m_heldKeyCode = event.keyCode;
        m_pressedModifiers = asSet(combination->modifierIdentities);
        m_pending = std::move(combination);
    }
    return {};
}

HotKeyCaptureState::Result HotKeyCaptureState::keyUp(const HotKeyKeyEvent& event) {
    if (m_heldKeyCode) {
        // With K pending, the release of a key pressed before it must not commit.
        if (*m_heldKeyCode != event.keyCode) {
            return {}; // another key went up
        }
        m_heldKeyCode.reset();
    }
    if (!m_pending) {
        return {};
    }
    // The key is up but modifiers are still down, so the commit is left to flagsChanged, and
    // another key pressed meanwhile can still replace the candidate.
    if (modifierOnlyConfiguration(event)) {
        return {}; // waits for the modifiers to be released
    }
    return commit();
}

HotKeyCaptureState::Result HotKeyCaptureState::flagsChanged(const HotKeyKeyEvent& event) {
    if (auto gesture = modifierOnlyConfiguration(event)) {
        auto held = asSet(gesture->modifierIdentities);
        // Only a newly added modifier updates the candidate. Pressing control and then option
        // makes both pending; releasing option leaves control, which is no growth, so the final
        // release still commits both.
        const bool grew =
            !std::includes(m_pressedModifiers.begin(), m_pressedModifiers.end(), held.begin(), held.end());
        // A pending combination with a key code is not replaced by a gesture, whatever modifiers
        // are added before its release.
        if (m_acceptsModifierGestures && (!m_pending || !m_pending->keyCode) && grew) {
            m_pending = std::move(gesture);
        }
        m_pressedModifiers = std::move(held);
        return {};
    }
    m_pressedModifiers.clear();
    // If the key is still down after the last modifier went up, its own release commits instead.
    if (!m_heldKeyCode && m_pending) {
        return commit();
    }
    return {};
}

HotKeyCaptureState::Result HotKeyCaptureState::commit() {
    // The candidate is copied into the result before clear empties it.
    Result result{Outcome::commit, m_pending};
    clear();
    return result;
}

// Whether modifier gestures are accepted is a setting, not progress, so it survives the reset.
void HotKeyCaptureState::clear() {
    m_pending.reset();
    m_heldKeyCode.reset();
    m_pressedModifiers.clear();
}

// ---- KeyCaptureView ----

KeyCaptureView::KeyCaptureView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // With input methods off, keys arrive here as plain key events instead of being composed into
    // text.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

KeyCaptureView::~KeyCaptureView() {
    if (m_monitorInstalled) {
        qApp->removeEventFilter(this);
    }
}

void KeyCaptureView::setRecording(bool recording) {
    if (m_isRecording == recording) {
        return;
    }
    m_isRecording = recording;
    updateEventMonitor();
    if (recording) {
        QPointer<KeyCaptureView> self(this);
        // The focus moves on the next turn of the event loop, once the click that started
        // recording has been handled. Recording may have ended by then, so it is checked again.
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_isRecording) {
                self->setFocus(Qt::OtherFocusReason);
            }
        });
    }
}

void KeyCaptureView::updateEventMonitor() {
    if (m_isRecording && !m_monitorInstalled) {
        qApp->installEventFilter(this);
        m_monitorInstalled = true;
        trackWindow();
    } else if (!m_isRecording) {
        if (m_monitorInstalled) {
            qApp->removeEventFilter(this);
            m_monitorInstalled = false;
        }
        // Progress is dropped on each stop, so keys held at the end of one recording do not count
        // in the next.
        m_state.clear();
        m_heldModifierKeys.clear();
    }
}

void KeyCaptureView::trackWindow() {
    QWidget* current = window();
    // Within the same window the filter stays in place. The tracked pointer becomes null by itself
    // when that window is destroyed.
    if (m_trackedWindow == current) {
        return;
    }
    if (m_trackedWindow) {
        m_trackedWindow->removeEventFilter(this);
    }
    m_trackedWindow = current;
    if (m_trackedWindow) {
        m_trackedWindow->installEventFilter(this);
    }
}

std::uint64_t KeyCaptureView::currentFlags(Qt::KeyboardModifiers modifiers) const {
    namespace F = HotKeyEventFlags;
    std::uint64_t flags = 0;
    for (std::uint32_t key : m_heldModifierKeys) {
        flags |= eventFlagsForModifierKeyCode(key);
    }
    // Modifiers held before recording began were never seen going down: count them without a
    // side (roles: Ctrl is command, Super is control, Alt is option).
    const std::pair<Qt::KeyboardModifier, std::uint64_t> roles[] = {
        {Qt::ControlModifier, F::command},
        {Qt::MetaModifier, F::control},
        {Qt::AltModifier, F::option},
        {Qt::ShiftModifier, F::shift},
    };
    for (const auto& [qt, family] : roles) {
        // The family is added only when no tracked key supplied it. A right command key seen going
        // down gives 0x100010, and Qt's Ctrl flag adds nothing; held since before recording, it
        // gives just 0x100000.
        if ((modifiers & qt) && !(flags & family)) {
            flags |= family;
        }
    }
    return flags;
}

bool KeyCaptureView::handleKeyEvent(QKeyEvent* event) {
    if (!m_isRecording) {
        return false;
    }
    // Repeats are swallowed without reaching the capture state, since they say nothing new about
    // which keys are held.
    if (event->isAutoRepeat()) {
        return true;
    }
    const bool press = event->type() == QEvent::KeyPress;
    const auto virtualCode = virtualKeyCodeForNativeKeycode(event->nativeScanCode());
    if (!virtualCode) {
        return true; // a key without a virtual key code cannot be a hot key
    }
    HotKeyCaptureState::Result result;
    // Modifier keys are recognised by their non-zero flags and go to flagsChanged for both press
    // and release; the held set is updated first because currentFlags reads it.
    if (eventFlagsForModifierKeyCode(*virtualCode) != 0) {
        if (press) {
            m_heldModifierKeys.insert(*virtualCode);
        } else {
            m_heldModifierKeys.erase(*virtualCode);
        }
        // The modifier that just went up no longer counts, whatever Qt still reports.
        const Qt::KeyboardModifiers others = press ? event->modifiers() : Qt::KeyboardModifiers{};
        result =
            m_state.flagsChanged({HotKeyKeyEvent::Type::flagsChanged, *virtualCode, currentFlags(others)});
    } else if (press) {
        result =
            m_state.keyDown({HotKeyKeyEvent::Type::keyDown, *virtualCode, currentFlags(event->modifiers())});
    } else {
        result = m_state.keyUp({HotKeyKeyEvent::Type::keyUp, *virtualCode, currentFlags(event->modifiers())});
    }
    // The handler called by finish may delete this view, so no member is touched after the switch.
    switch (result.outcome) {
    case HotKeyCaptureState::Outcome::none:
        break;
    case HotKeyCaptureState::Outcome::commit:
        finish(result.configuration);
        break;
    case HotKeyCaptureState::Outcome::cancel:
        finish(std::nullopt);
        break;
    }
    return true;
}

void KeyCaptureView::finish(std::optional<HotKeyConfiguration> value) {
    // Recording is off and the filter removed before the handler runs, so a setRecording(false)
    // from the owner finds nothing left to do.
    m_isRecording = false;
    updateEventMonitor();
    if (m_onCapture) {
        auto handler = m_onCapture; // the handler may replace itself
        handler(std::move(value));
    }
}

bool KeyCaptureView::eventFilter(QObject* watched, QEvent* event) {
    // The application filter and the window's own filter can both deliver the same event; after
    // finish the flag is off, so the second delivery does nothing.
    if (watched == m_trackedWindow && m_isRecording) {
        if (event->type() == QEvent::WindowDeactivate) {
            finish(std::nullopt);
            return false;
        }
        if (event->type() == QEvent::WindowStateChange && m_trackedWindow->isMinimized()) {
            finish(std::nullopt);
            return false;
        }
    }
    if (!m_isRecording) {
        return false;
    }
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // Qt also passes keys through the native window object, which is not a QWidget. Letting those
    // by means each key is handled once, at the widget that receives it.
    if (widget == nullptr || widget->window() != window()) {
        return false; // another window of the program keeps its keys
    }
    if (type == QEvent::ShortcutOverride) {
        event->accept(); // no shortcut fires while recording
        return true;
    }
    return handleKeyEvent(static_cast<QKeyEvent*>(event));
}

bool KeyCaptureView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // Moving to another parent inside the same window keeps the recording going; only a change
        // of window cancels it.
        if (m_isRecording && window() != m_trackedWindow) {
            finish(std::nullopt);
        }
        trackWindow();
    }
    return QWidget::event(event);
}

} // namespace quorvane
