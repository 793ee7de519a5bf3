#pragma once

// The onboarding stage in which the user grants the program's two permissions: trust for the
// accessibility interface (on X11: XTest and XInput2 present and the desktop's assistive
// technologies on) and the microphone. One row per permission with the button that asks for
// it; both kept current every second and whenever the program becomes active while the rows
// show (the status line under Continue cross-fades its text). Continue (also Return) is possible exactly
// while both are granted (only the microphone where the desktop offers no input access: the
// first row then only says why hot keys and pasting cannot work); it does not leave the stage but replaces
// the rows for good with the microphone check, whose confirmation calls `onContinue`.
//
//     QWidget* stage = OnboardingPermissionStage::create(look, services, onPermissionsGranted,
//                                                        [this] { advanceStage(); });
//
// `onGranted` is called when the accessibility trust arrives while the rows show (the flow
// brings its window forward). Thread: main thread. Ownership: a widget owned by its parent; the
// look and the services outlive it. Nothing throws.

#include "core/Published.h"
#include "onboarding/OnboardingPermissionRow.h"
#include "onboarding/OnboardingPermissionServices.h"

#include <QWidget>
#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;

namespace quorvane {

class LookAndFeel;
class OnboardingMicrophoneCheck;
class OnboardingPermissionFade;
class OnboardingPermissionRow;
class OnboardingPermissionStageModel;

class OnboardingPermissionStage final : public QWidget {
    Q_OBJECT
public:
    OnboardingPermissionStage(LookAndFeel& look, OnboardingPermissionServices services,
                              bool accessibilityGrantedAtStart, bool microphoneGrantedAtStart,
                              std::function<void()> onGranted, std::function<void()> onContinue,
                              QWidget* parent = nullptr);
    ~OnboardingPermissionStage() override;

    // A stage whose rows start from both permissions as the services read them now.
    static OnboardingPermissionStage* create(LookAndFeel& look, OnboardingPermissionServices services,
                                             std::function<void()> onGranted,
                                             std::function<void()> onContinue, QWidget* parent = nullptr);

    OnboardingPermissionStageModel& model() const { return *m_model; }
    bool showsMicrophoneCheck() const { return m_check != nullptr; }

    // The parts while the rows show (null afterwards), and the check once it shows.
    OnboardingPermissionRow* accessibilityRow() const { return m_accessibilityRow; }
    OnboardingPermissionRow* microphoneRow() const { return m_microphoneRow; }
    QAbstractButton* continueButton() const { return m_continue; }
    QLabel* statusLine() const { return m_status; }
    OnboardingPermissionFade* statusFade() const { return m_statusFade; }
    OnboardingMicrophoneCheck* microphoneCheck() const { return m_check; }

    // Continue: the microphone check replaces the rows (nothing while a permission is missing).
    void continueToMicrophoneCheck();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeList();
    void showState();

    LookAndFeel& m_look;
    OnboardingPermissionServices m_services;
    std::function<void()> m_onContinue;
    OnboardingPermissionStageModel* m_model = nullptr;
    QWidget* m_list = nullptr;
    OnboardingPermissionRow* m_accessibilityRow = nullptr;
    OnboardingPermissionRow* m_microphoneRow = nullptr;
    QAbstractButton* m_continue = nullptr;
    QLabel* m_status = nullptr;
    OnboardingPermissionFade* m_statusFade = nullptr;
    OnboardingMicrophoneCheck* m_check = nullptr;
    std::vector<Subscription> m_subscriptions;
};

// The accessibility row's symbol and texts for what the desktop asks (no action title where
// nothing can be asked), and the status line under Continue once Continue is possible.
OnboardingPermissionRow::Content inputAccessRowContent(OnboardingInputAccess access);
QString inputAccessReadyStatus(OnboardingInputAccess access);

} // namespace quorvane
