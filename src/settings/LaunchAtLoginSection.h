#pragma once

// The two switches at the top of the general group: launch at login (with an orange note when
// the login item needs attention and a tooltip explaining its status) and whether the
// program's windows show in the task bar. Each re-reads the system's state when it is shown
// and after every change, so the switch always shows what the desktop really has.
// Main thread only; the models belong to the settings view's owner and must outlive the
// sections.

#include <QWidget>

#include "core/Published.h"

#include <vector>

class QLabel;

namespace quorvane {

class DockVisibilityModel;
class LaunchAtLoginModel;
class SettingsSwitch;

class LaunchAtLoginSection final : public QWidget {
    Q_OBJECT
public:
    explicit LaunchAtLoginSection(LaunchAtLoginModel& model, QWidget* parent = nullptr);
    ~LaunchAtLoginSection() override;

    SettingsSwitch* toggle() const { return m_switch; }
    // The orange note under the row (hidden while there is nothing to say).
    QWidget* noteRow() const { return m_noteRow; }
    QLabel* noteLabel() const { return m_note; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshFromModel();

    LaunchAtLoginModel& m_model;
    SettingsSwitch* m_switch = nullptr;
    QWidget* m_noteRow = nullptr;
    QLabel* m_note = nullptr;
    std::vector<Subscription> m_subscriptions;
};

class DockVisibilitySection final : public QWidget {
    Q_OBJECT
public:
    explicit DockVisibilitySection(DockVisibilityModel& model, QWidget* parent = nullptr);
    ~DockVisibilitySection() override;

    SettingsSwitch* toggle() const { return m_switch; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    DockVisibilityModel& m_model;
    SettingsSwitch* m_switch = nullptr;
    Subscription m_subscription;
};

} // namespace quorvane
