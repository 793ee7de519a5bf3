/*
 * Keeps registered windows in or out of the task bar. The policy comes from the stored setting or
 * from a lifecycle object that borrows regular for a while; setPolicy() pushes it to the live
 * windows, and the event filter pushes it again after a window is shown. The lifecycle remembers
 * one earlier policy and puts it back through a delayed call.
 */
#include "ApplicationPresence.h"

#include "platform/DefaultsDatabase.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace quorvane {

ApplicationPresence::ApplicationPresence(DefaultsDatabase& defaults, TaskbarPresence& taskbar,
                                         QObject* parent)
    : QObject(parent), m_defaults(defaults), m_taskbar(taskbar) {}

ApplicationPresence::~ApplicationPresence() = default;

void ApplicationPresence::setPolicy(ActivationPolicy policy) {
    m_policy = policy;
    // Destroyed windows leave empty pointers behind; they are dropped here, so the list does not
    // keep windows long gone.
    m_windows.erase(
        std::remove_if(m_windows.begin(), m_windows.end(), [](const QPointer<QWidget>& w) { return !w; }),
        m_windows.end());
    for (const auto& window : m_windows) {
        apply(window);
    }
}

bool ApplicationPresence::storedShowInTaskbar() const {
    return m_defaults.boolValue(showInTaskbarKey);
}

void ApplicationPresence::setShowInTaskbar(bool shown) {
    m_defaults.setBool(shown, showInTaskbarKey);
    const ActivationPolicy desired = shown ? ActivationPolicy::regular : ActivationPolicy::accessory;
    // The choice is stored even when the policy already matches; only a real change touches the
    // windows.
    if (desired != m_policy) {
        setPolicy(desired);
    }
}

void ApplicationPresence::applyStoredVisibility() {
    const ActivationPolicy desired =
        storedShowInTaskbar() ? ActivationPolicy::regular : ActivationPolicy::accessory;
    if (desired != m_policy) {
        setPolicy(desired);
    }
}

void ApplicationPresence::registerWindow(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    m_windows.emplace_back(window);
    window->installEventFilter(this);
    apply(window);
}

bool ApplicationPresence::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        // The window manager reads the state when it maps the window, and Qt writes its own
        // state on map: set ours once the window is up.
        QPointer<QWidget> window(qobject_cast<QWidget*>(watched));
        QTimer::singleShot(0, this, [this, window] {
            if (window) {
                apply(window);
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

void ApplicationPresence::apply(QWidget* window) {
    // winId() would create a native window, so one not created yet is left alone; its first Show
    // event brings it back here. A child widget has no task-bar entry of its own.
    if (window == nullptr || !window->isWindow() || !window->testAttribute(Qt::WA_WState_Created)) {
        return;
    }
    m_taskbar.setSkipsTaskbar(static_cast<std::uint64_t>(window->winId()),
                              m_policy == ActivationPolicy::accessory);
}

ActivationPolicyLifecycle::ActivationPolicyLifecycle(Operations operations)
    : m_operations(std::move(operations)) {}

ActivationPolicyLifecycle::Operations ActivationPolicyLifecycle::operationsOf(ApplicationPresence& presence) {
    // The presence may go before the lifecycle: the policy then reads as accessory, and setting or
    // scheduling does nothing.
    QPointer<ApplicationPresence> guarded(&presence);
    return {[guarded] { return guarded ? guarded->policy() : ActivationPolicy::accessory; },
            [guarded](ActivationPolicy policy) {
                if (guarded) {
                    guarded->setPolicy(policy);
                }
            },
            [guarded](std::chrono::milliseconds delay, std::function<void()> work) {
                if (guarded) {
                    QTimer::singleShot(delay, guarded.data(), std::move(work));
                }
            }};
}

void ActivationPolicyLifecycle::activateRegularPolicy() {
    // A second call keeps the policy remembered first; overwriting it would record regular and
    // lose the one to go back to.
    if (m_originalPolicy) {
        return;
    }
    m_originalPolicy = m_operations.currentPolicy();
    if (*m_originalPolicy != ActivationPolicy::regular) {
        m_operations.setPolicy(ActivationPolicy::regular);
    }
}

void ActivationPolicyLifecycle::restoreOriginalPolicy() {
    if (!m_originalPolicy) {
        return;
    }
    const ActivationPolicy original = *m_originalPolicy;
    m_originalPolicy.reset();
    if (original != m_operations.currentPolicy()) {
        // The closure copies the function instead of holding this, so it does not depend on the
        // lifecycle still being there after the 200 ms.
        auto setPolicy = m_operations.setPolicy;
        m_operations.schedule(restoreDelay, [setPolicy, original] { setPolicy(original); });
    }
}

void ActivationPolicyLifecycle::discardOriginalPolicy() {
    m_originalPolicy.reset();
}

} // namespace quorvane
