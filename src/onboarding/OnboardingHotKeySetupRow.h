#pragma once

// A titled hot-key recorder, as the tutorial's task rows show it under the steps that use the
// rewrite or the voice hot key, so the user can change the hot key on the spot: the title, the
// program's HotKeyRecorderView stretched to the full width, and, while a registration error is
// given, an error line with the text (verbatim) and a refresh button.
//
// The row keeps no state of its own: recording is the recorder's (a row that goes away while
// recording ends the recording session through `onRecordingChanged`), and a new hot key reaches
// the configuration through `onCapture` and the caller, who then calls `setConfiguration`. Only
// captures the hot-key service could accept are handed on (GlobalHotKeyService::
// isAcceptableHotKey: a modifier, and a key that is not itself a modifier); others are dropped.
// The row neither interprets nor clears the error; whether a refresh clears it is the caller's
// concern.
//
// Main thread. The LookAndFeel must outlive the row.

#include "hotkeys/HotKeyRecorderView.h"
#include "ui/LookAndFeel.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace quorvane {

class OnboardingHotKeySetupRow final : public QWidget {
    Q_OBJECT
public:
    // `titleKey`: text key of the title in the default table ("mac.onboarding.tutorial.hotkey.
    // title" for the rewrite hot key, "mac.onboarding.tutorial.voice_hotkey.title" for voice).
    OnboardingHotKeySetupRow(LookAndFeel& look, const QString& titleKey,
                             const HotKeyConfiguration& configuration,
                             const std::optional<QString>& registrationError,
                             HotKeyRecorderView::CaptureHandler onCapture,
                             HotKeyRecorderView::RecordingChangedHandler onRecordingChanged,
                             std::function<void()> onRefresh, QWidget* parent = nullptr);

    // What the caller's hot key and registration error became; shown at once.
    void setConfiguration(const HotKeyConfiguration& configuration);
    void setRegistrationError(const std::optional<QString>& registrationError);

    HotKeyRecorderView* recorder() const { return m_recorder; }
    QLabel* titleLabel() const { return m_title; }
    QWidget* errorLine() const { return m_errorLine; }
    QLabel* errorLabel() const { return m_errorText; }
    QPushButton* refreshButton() const { return m_refresh; }

private:
    void applyLook();

    LookAndFeel& m_look;
    HotKeyRecorderView::CaptureHandler m_onCapture;
    std::function<void()> m_onRefresh;
    QLabel* m_title = nullptr;
    HotKeyRecorderView* m_recorder = nullptr;
    QWidget* m_errorLine = nullptr;
    QLabel* m_errorSymbol = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_refresh = nullptr;
};

} // namespace quorvane
