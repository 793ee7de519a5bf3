#pragma once

// Whether the program's windows show in the desktop's task bar. The program normally lives in
// the tray only ("accessory"); the user may choose to see its windows in the task bar too
// ("regular"), stored as "mac.settings.showInDock". The onboarding window switches to regular
// while it is open and back afterwards (ActivationPolicyLifecycle).
//
// Thread: main thread only. Ownership: one per program, owned by the shell; it references the
// settings database and the platform's task-bar interface, which outlive it. Windows register
// themselves and are forgotten when they are destroyed. Nothing throws.

#include "platform/TaskbarPresence.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace quorvane {

class DefaultsDatabase;

enum class ActivationPolicy { regular, accessory };

class ApplicationPresence final : public QObject {
    Q_OBJECT
public:
    static inline const QString showInTaskbarKey = QStringLiteral("mac.settings.showInDock");

    ApplicationPresence(DefaultsDatabase& defaults, TaskbarPresence& taskbar, QObject* parent = nullptr);
    ~ApplicationPresence() override;

    ActivationPolicy policy() const { return m_policy; }
    // Applies `policy` to every registered window.
    void setPolicy(ActivationPolicy policy);

    // Stores the user's choice and applies it at once.
    void setShowInTaskbar(bool shown);
    bool storedShowInTaskbar() const;
    // Re-applies the stored choice.
    void applyStoredVisibility();

    // A top-level window of ours: it follows the policy from now on, each time it is shown.
    void registerWindow(QWidget* window);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void apply(QWidget* window);

    DefaultsDatabase& m_defaults;
    TaskbarPresence& m_taskbar;
    ActivationPolicy m_policy = ActivationPolicy::accessory;
    std::vector<QPointer<QWidget>> m_windows;
};

// A window that needs the regular policy while it is open: remembers the policy it found and
// puts it back shortly after the window closed. Main thread.
class ActivationPolicyLifecycle {
public:
    struct Operations {
        std::function<ActivationPolicy()> currentPolicy;
        std::function<void(ActivationPolicy)> setPolicy;
        std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule;
    };
    explicit ActivationPolicyLifecycle(Operations operations);
    static Operations operationsOf(ApplicationPresence& presence);

    void activateRegularPolicy();
    void restoreOriginalPolicy();
    void discardOriginalPolicy();
    std::optional<ActivationPolicy> originalPolicy() const { return m_originalPolicy; }

    static constexpr std::chrono::milliseconds restoreDelay{200};

private:
    Operations m_operations;
    std::optional<ActivationPolicy> m_originalPolicy;
};

} // namespace quorvane
