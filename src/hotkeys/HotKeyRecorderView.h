#pragma once

#include "GlobalHotKeyService.h"
#include "HotKeyConfiguration.h"
#include "KeyCaptureView.h"

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

namespace quorvane {

// The control with which the user picks a hot key: a button showing the current combination;
// clicking it records the next key combination or modifier-only gesture performed in its
// window, Escape cancels. It validates nothing: the owner passes captures to the hot-key
// service and forwards recording changes to its begin and end of a recording session, so the
// global hot keys neither fire nor swallow keys meanwhile. A recorder that goes away while
// recording (hidden, destroyed, also from inside its own capture handler) reports the end of
// its recording first, exactly once.
class HotKeyRecorderView final : public QWidget {
    Q_OBJECT
public:
    using CaptureHandler = std::function<void(const HotKeyConfiguration&)>;
    using RecordingChangedHandler = std::function<void(const HotKeyRecordingSessionID&, bool recording)>;

    // `width`: fixed width of the control (the settings window uses 240); none: natural width.
    HotKeyRecorderView(HotKeyConfiguration configuration, CaptureHandler onCapture,
                       RecordingChangedHandler onRecordingChanged, std::optional<int> width = std::nullopt,
                       QWidget* parent = nullptr);
    ~HotKeyRecorderView() override;

    // Shown while not recording.
    void setConfiguration(const HotKeyConfiguration& configuration);
    const HotKeyConfiguration& configuration() const { return m_configuration; }

    // What the desktop lets a hot key be: a chord whose side it does not honour shows without
    // the side, and lone modifiers are not recorded where it cannot bind them.
    void setDesktopTraits(const HotKeyEventSourceTraits& traits);

    // Draws the button's symbol in `color` instead of the symbol's own black (for a dark
    // background); an invalid colour restores the black.
    void setSymbolColor(const QColor& color);

    bool isRecording() const { return m_isRecording; }
    const HotKeyRecordingSessionID& recordingSessionID() const { return m_recordingSessionID; }
    QString labelText() const;
    QPushButton* button() const { return m_button; }
    KeyCaptureView* captureView() const { return m_capture; }

    // Wires captures and recording changes to `service` (updateConfiguration or
    // updateVoiceInputConfiguration, begin and end of the recording session), and takes the
    // desktop traits of its event source.
    static HotKeyRecorderView* forService(GlobalHotKeyService& service, bool voiceInput,
                                          std::optional<int> width = std::nullopt, QWidget* parent = nullptr);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void startRecording();
    void endRecording();
    void onCaptured(std::optional<HotKeyConfiguration> value);
    void updateLabel();

    HotKeyConfiguration m_configuration;
    CaptureHandler m_onCapture;
    RecordingChangedHandler m_onRecordingChanged;
    const HotKeyRecordingSessionID m_recordingSessionID;
    bool m_isRecording = false;
    QColor m_symbolColor;
    HotKeyEventSourceTraits m_traits;
    QPushButton* m_button = nullptr;
    KeyCaptureView* m_capture = nullptr;
};

} // namespace quorvane
