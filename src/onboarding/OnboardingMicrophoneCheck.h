#pragma once

// The last step of the permission stage: the user speaks and sees the microphone's level on an
// 18-bar meter; once the level reached speech (OnboardingMicrophoneCheckModel) "It works"
// confirms and leaves the stage through `onContinue`. "Change input" stops the test and opens
// the desktop's sound settings; "Try again" shows while no test runs and nothing was heard.
//
// A test starts when the view is shown, on Try again and whenever the program becomes active
// again; each start replaces the one before (its late results are dropped). The test stops when
// the program goes inactive, when the view is hidden or destroyed, on Change input and on
// confirming. A start failure shows one line ("the microphone could not be started") whose tool
// tip holds the failure's own description, escaped so it shows as typed.
//
// Without a working microphone (no sound server, no input device, a muted or broken one) the
// user is never heard, and the rest of the program (the rewrite panel) needs no microphone: once
// a start failed, or a test has heard nothing for the quiet patience, "Continue without voice
// input" leaves the stage through `onContinue` as well. Voice input then tells, when used, that
// the microphone does not work.
//
// Thread: main thread. Ownership: a widget owned by its parent; it owns its model and through it
// the recorder made by `services.makeMicrophoneCheckRecorder`. The look and the services outlive
// it. Nothing throws.

#include "core/CancellationToken.h"
#include "core/Published.h"
#include "onboarding/OnboardingPermissionServices.h"

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;

namespace quorvane {

class LookAndFeel;
class OnboardingMicrophoneCheckMeter;
class OnboardingMicrophoneCheckModel;

class OnboardingMicrophoneCheck final : public QWidget {
    Q_OBJECT
public:
    OnboardingMicrophoneCheck(LookAndFeel& look, OnboardingPermissionServices services,
                              std::function<void()> onContinue, QWidget* parent = nullptr);
    ~OnboardingMicrophoneCheck() override;

    OnboardingMicrophoneCheckModel& model() const { return *m_model; }
    // How many tests this view started.
    int attempt() const { return m_attempt; }
    bool settingsUnavailable() const { return m_settingsUnavailable; }

    OnboardingMicrophoneCheckMeter* meter() const { return m_meter; }
    QLabel* statusText() const { return m_statusText; }
    QWidget* statusIcon() const { return m_statusIcon; }
    QAbstractButton* confirmButton() const { return m_confirm; }
    QAbstractButton* changeButton() const { return m_change; }
    QAbstractButton* retryButton() const { return m_retry; }
    QAbstractButton* continueWithoutVoiceButton() const { return m_withoutVoice; }

    // How long a test may hear nothing before the way on without voice input is offered.
    static constexpr std::chrono::milliseconds defaultQuietPatience{8000};
    void setQuietPatience(std::chrono::milliseconds patience) { m_quietTimer.setInterval(patience); }

    // The three actions of the buttons (Return is confirm while it is enabled).
    void openSoundInputSettings();
    void retry();
    void confirm();
    void continueWithoutVoice();

    // The program's activity, as the desktop reports it (connected to the application).
    void applicationBecameActive();
    void applicationWillResignActive();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startTest();
    void showState();

    LookAndFeel& m_look;
    OnboardingPermissionServices m_services;
    std::function<void()> m_onContinue;
    OnboardingMicrophoneCheckModel* m_model = nullptr;
    int m_attempt = 0;
    CancellationToken m_testToken;
    bool m_settingsUnavailable = false;

    OnboardingMicrophoneCheckMeter* m_meter = nullptr;
    QWidget* m_statusIcon = nullptr;
    QLabel* m_statusText = nullptr;
    QAbstractButton* m_confirm = nullptr;
    QAbstractButton* m_change = nullptr;
    QAbstractButton* m_retry = nullptr;
    QAbstractButton* m_withoutVoice = nullptr;
    // Runs while a test listens and nothing was heard yet.
    QTimer m_quietTimer;
    bool m_heardNothingForLong = false;
    std::vector<Subscription> m_subscriptions;
};

} // namespace quorvane
