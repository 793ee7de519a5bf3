#pragma once

// The update block of the about page: "Check for Updates" (disabled while the updater cannot
// check) with the outcome of the latest check under it, and two switches that read and write
// the updater's own settings, automatic checks and automatic installation; a note under the
// latter says that the system's package manager installs updates. The section keeps no state:
// it redraws from the updater whenever the controller announces a change, and announces one
// itself after writing a setting. Texts of the outcome are the program's own, shown as plain
// text. Main thread only; the controller and the opener must outlive the section.

#include "launch/Updater.h"

#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace quorvane {

class SettingsSwitch;
class UpdateController;
class UrlOpener;

class UpdateSettingsSection final : public QWidget {
    Q_OBJECT
public:
    // `opener` opens the release page of an available update; none: no release-notes button.
    UpdateSettingsSection(UpdateController& controller, UrlOpener* opener, QWidget* parent = nullptr);

    QPushButton* checkButton() const { return m_check; }
    SettingsSwitch* automaticChecksSwitch() const { return m_automaticChecks; }
    SettingsSwitch* automaticInstallSwitch() const { return m_automaticInstall; }
    // The outcome of the latest check (hidden before the first).
    QLabel* resultLabel() const { return m_result; }
    QPushButton* releaseNotesButton() const { return m_releaseNotes; }
    QLabel* packageManagerNote() const { return m_packageManagerNote; }

private:
    void redraw();

    UpdateController& m_controller;
    UrlOpener* m_opener = nullptr;
    QPushButton* m_check = nullptr;
    SettingsSwitch* m_automaticChecks = nullptr;
    SettingsSwitch* m_automaticInstall = nullptr;
    QWidget* m_resultRow = nullptr;
    QLabel* m_result = nullptr;
    QPushButton* m_releaseNotes = nullptr;
    QLabel* m_packageManagerNote = nullptr;
};

} // namespace quorvane
