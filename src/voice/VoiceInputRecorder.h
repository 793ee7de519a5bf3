#pragma once

// Turns the audio capture into a recording: asks for the microphone permission, starts and
// stops the capture, forwards its 16 kHz chunks, meters the level every 0.1 s for the level
// display and the speech gate, reports when the recording reaches its maximum length, and
// reports each recording to analytics with the speech gate's verdict.
//
// Threads: main thread only. The capture's handlers arrive on other threads and are moved to
// the main thread here; a chunk, level or restart of a capture that has since stopped is
// dropped (the generation counts every stop).
// Errors: start() throws VoiceInputRecordingError (permissionDenied, microphoneUnavailable)
// or CancellationError; stop() throws notRecording when no recording runs.
// Ownership: owns its capture; the permission, analytics and clock outlive it.

#include "core/CancellationToken.h"
#include "voice/MicrophoneCaptureInfo.h"
#include "voice/VoiceInputAudioCapturing.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace quorvane {

class AnalyticsService;
class Clock;
class MicrophonePermission;

// The meter ticks of one recording.
struct VoiceInputRecordingMeterStats {
    int sampleCount = 0;
    // Ticks whose average reached speech level (-55 dB).
    int activeSampleCount = 0;
    float maxPeakPower = -160;

    // Counts one tick; nothing when neither value is finite.
    void record(float averagePower, float peakPower);
    bool operator==(const VoiceInputRecordingMeterStats&) const = default;
};

struct VoiceInputRecordingResult {
    int sampleCount = 0;
    int activeSampleCount = 0;
    double duration = 0;
    float maxPeakPower = -160;
};

class VoiceInputRecorder final : public QObject {
    Q_OBJECT
public:
    static constexpr double activeSpeechThreshold = -55;

    VoiceInputRecorder(QString analyticsSource, std::unique_ptr<VoiceInputAudioCapturing> capture,
                       MicrophonePermission& permission, AnalyticsService* analytics, const Clock& clock,
                       QObject* parent = nullptr);
    ~VoiceInputRecorder() override;

    // Timing, named so tests can shorten it; set before start().
    std::chrono::milliseconds meterInterval{100};
    std::chrono::milliseconds maximumDuration{300'000};

    QCoro::Task<void> start(CancellationToken token = {});
    VoiceInputRecordingResult stop();
    // Ends a recording without a result; harmless when none runs.
    void cancel();

    bool isCapturing() const { return m_isCapturing; }
    int generation() const { return m_generation; }
    const std::optional<MicrophoneCaptureInfo>& captureInfo() const { return m_captureInfo; }
    const VoiceInputRecordingMeterStats& meterStats() const { return m_meterStats; }
    int restartCount() const { return m_restartCount; }

    // The speech gate: "too_short", "no_input_signal", "too_quiet", "upload" or
    // "not_enough_active_speech". Only "upload" lets speech be processed.
    static QString classifyRecording(int sampleCount, int activeSampleCount, double duration,
                                     float maxPeakPower);
    // The level display's value of an average power: 0 at -55 dB and below, 1 at -14 dB and
    // above, a smooth step between.
    static double displayLevel(float averagePower);

Q_SIGNALS:
    void audioLevelChanged(double level);
    void pcmFrame(const QByteArray& samples);
    void maximumDurationReached();

private:
    void sampleMeter();
    void stopCapture();
    void handleFrame(int generation, std::optional<QByteArray> samples, float averagePower, float peakPower);
    void handleRestart(int generation, std::variant<MicrophoneCaptureInfo, std::exception_ptr> result);
    void sendStarted();
    void sendFailed(const QString& stage, const QString& errorCode);
    void sendFinished(const QString& result, double duration);
    QVariantMap commonProperties() const;

    QString m_analyticsSource;
    std::unique_ptr<VoiceInputAudioCapturing> m_capture;
    MicrophonePermission& m_permission;
    AnalyticsService* m_analytics;
    const Clock& m_clock;

    int m_generation = 0;
    QTimer m_meterTimer;
    QTimer m_maximumDurationTimer;
    std::optional<QDateTime> m_startedAt;
    bool m_isCapturing = false;
    VoiceInputRecordingMeterStats m_meterStats;
    float m_lastAveragePower = -160;
    float m_lastPeakPower = -160;
    std::optional<MicrophoneCaptureInfo> m_captureInfo;
    int m_restartCount = 0;
};

} // namespace quorvane
