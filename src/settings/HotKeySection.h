#pragma once

// The two hot-key rows of the general group: one recorder for the rewrite panel's hot key, one
// for voice input, and, while the hot-key service reports a problem, a warning row with a
// Refresh button. The section keeps no hot keys itself: captures that pass the service's rule
// (GlobalHotKeyService::isAcceptableHotKey) go to the service, which validates, stores and
// activates them, and recordings open and close the service's recording sessions so the old
// hot keys stay quiet meanwhile. Every value shown follows the service, as the desktop answers
// it: where the desktop binds a chord on either side's modifier, a note under the row says so
// (HotKeyDesktopLimits.h), and a desktop that cannot bind lone modifiers is offered none. Main
// thread only; the service must outlive the section.

#include "hotkeys/GlobalHotKeyService.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace quorvane {

class HotKeyRecorderView;
class SettingsPlainRow;

class HotKeySection final : public QWidget {
    Q_OBJECT
public:
    static constexpr int recorderWidth = 240;

    // `refreshPermissionState`: re-reads the permission state and has the service refresh
    // (the Refresh button of the warning row).
    HotKeySection(GlobalHotKeyService& service, std::function<void()> refreshPermissionState,
                  QWidget* parent = nullptr);
    ~HotKeySection() override;

    // Passes an acceptable capture to the service's update of the rewrite or the voice hot key;
    // anything else is dropped without a word, as is a capture the service refuses.
    void applyCapturedConfiguration(const HotKeyConfiguration& configuration, bool voiceInput);

    HotKeyRecorderView* rewriteRecorder() const { return m_rewriteRecorder; }
    HotKeyRecorderView* voiceRecorder() const { return m_voiceRecorder; }
    // The notes under the two rows; hidden when the desktop answers the hot key as it reads.
    QLabel* rewriteNote() const { return m_rewriteNote; }
    QLabel* voiceNote() const { return m_voiceNote; }
    // Null unless a problem is shown.
    QWidget* warningRow() const { return m_warningVisible ? m_warningRow : nullptr; }
    QLabel* warningLabel() const { return m_warningLabel; }
    QPushButton* refreshButton() const { return m_refreshButton; }

private:
    void showRegistrationError(const std::optional<QString>& error);
    QLabel* makeNote();
    void showNote(QLabel* note, const HotKeyConfiguration& configuration);

    GlobalHotKeyService& m_service;
    std::function<void()> m_refreshPermissionState;
    HotKeyRecorderView* m_rewriteRecorder = nullptr;
    HotKeyRecorderView* m_voiceRecorder = nullptr;
    QLabel* m_rewriteNote = nullptr;
    QLabel* m_voiceNote = nullptr;
    QWidget* m_warningSeparator = nullptr;
    QWidget* m_warningRow = nullptr;
    QLabel* m_warningLabel = nullptr;
    QPushButton* m_refreshButton = nullptr;
    bool m_warningVisible = false;
    std::vector<Subscription> m_subscriptions;
};

} // namespace quorvane
