/*
 * Runs one recording at a time on the main thread: start() asks for permission, opens the capture
 * and starts the meter and limit timers, and stop() or cancel() ends it. The capture's handlers
 * run on other threads and only post to this one, where frames update the latest levels and are
 * passed on as signals. The meter timer samples those levels into the statistics by which stop()
 * classifies the recording. m_generation goes up with each stopCapture, so posted calls and
 * pending starts from before it recognise themselves as outdated.
 */
#include "voice/VoiceInputRecorder.h"

#include "core/Clock.h"
#include "core/Error.h"
#include "platform/MicrophonePermission.h"
#include "shared/AnalyticsService.h"
#include "voice/VoiceInputRecordingError.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace quorvane {

// The two values are judged separately: an average of minus infinity with a peak of -30 counts as
// a sample and can raise the maximum, but is not active. Silence at -160 is finite and so counts
// as a sample, which lowers the share of speech.
void VoiceInputRecordingMeterStats::record(float averagePower, float peakPower) {
    const bool averageFinite = std::isfinite(averagePower);
    const bool peakFinite = std::isfinite(peakPower);
    if (!averageFinite && !peakFinite) {
        return;
    }
    sampleCount += 1;
    if (averageFinite && averagePower >= VoiceInputRecorder::activeSpeechThreshold) {
        activeSampleCount += 1;
    }
    if (peakFinite) {
        maxPeakPower = std::max(maxPeakPower, peakPower);
    }
}

// The first matching rule wins, so a silent recording of one second is "too_short", not
// "no_input_signal".
QString VoiceInputRecorder::classifyRecording(int sampleCount, int activeSampleCount, double duration,
                                              float maxPeakPower) {
    if (std::isnan(duration) || duration < 1.2) {
        return QStringLiteral("too_short");
    }
    // Minus infinity falls below -100 and is no signal. NaN and plus infinity pass this test and
    // are caught by the next one.
    if (maxPeakPower < -100) {
        return QStringLiteral("no_input_signal");
    }
    if (!std::isfinite(maxPeakPower) || maxPeakPower < -48) {
        return QStringLiteral("too_quiet");
    }
    // In whole ticks of 0.1 s: at least 0.35 s of speech, and speech in at least 1/20 of the ticks.
    if (sampleCount > 0 && activeSampleCount * 10 >= 35 && activeSampleCount * 20 >= sampleCount) {
        // Three active ticks give 30 and fail, so four is the least. Four are enough for up to 80
        // samples (4 * 20 = 80); with 100 samples it takes five.
        return QStringLiteral("upload");
    }
    return QStringLiteral("not_enough_active_speech");
}

// Maps -55 dB to 0 and -14 dB to 1 along an S-curve that is flat at both ends: -34.5 dB gives f =
// 0.5 and a level of 0.5, while -44.75 dB gives f = 0.25 and only about 0.16. NaN is sorted out
// first because clamping would let it through.
double VoiceInputRecorder::displayLevel(float averagePower) {
    if (!std::isfinite(averagePower)) {
        return 0;
    }
    const double f = std::clamp((double(averagePower) + 55.0) / 41.0, 0.0, 1.0);
    return f * f * (3 - 2 * f);
}

VoiceInputRecorder::VoiceInputRecorder(QString analyticsSource,
                                       std::unique_ptr<VoiceInputAudioCapturing> capture,
                                       MicrophonePermission& permission, AnalyticsService* analytics,
                                       const Clock& clock, QObject* parent)
    : QObject(parent), m_analyticsSource(std::move(analyticsSource)), m_capture(std::move(capture)),
      m_permission(permission), m_analytics(analytics), m_clock(clock) {
    // The classification takes a number of ticks for a length of time, and Qt's default coarse
    // timer may be off by about five percent.
    m_meterTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_meterTimer, &QTimer::timeout, this, &VoiceInputRecorder::sampleMeter);
    m_maximumDurationTimer.setSingleShot(true);
    connect(&m_maximumDurationTimer, &QTimer::timeout, this, &VoiceInputRecorder::maximumDurationReached);
}

VoiceInputRecorder::~VoiceInputRecorder() {
    m_meterTimer.stop();
    m_maximumDurationTimer.stop();
    if (m_capture) {
        m_capture->stop();
    }
    // The capture goes before this object: its queue drains, so no handler posts to us later.
    m_capture.reset();
}

QCoro::Task<void> VoiceInputRecorder::start(CancellationToken token) {
    // Ends a running recording, with its "cancelled" event, and also outdates an earlier start()
    // that is still waiting.
    cancel();
    // Cleared so that a failure reported below does not carry the previous recording's microphone.
    m_captureInfo.reset();
    // Must be read after cancel(), which raises it; an earlier value would never match again.
    const int generation = m_generation;
    QPointer<VoiceInputRecorder> self(this);

    auto asking = m_permission.requestAccess();
    const bool granted = co_await std::move(asking);
    // The object may be gone after any wait, so this test comes before a member is touched.
    if (!self) {
        throw CancellationError();
    }
    if (!granted) {
        sendFailed(QStringLiteral("start"), QStringLiteral("permission_denied"));
        throw VoiceInputRecordingError::permissionDenied();
    }
    // A cancel() or another start() during the permission request has raised the generation, say
    // from 5 to 6, and this attempt gives up before it opens the microphone.
    if (token.isCancelled() || generation != m_generation) {
        throw CancellationError();
    }

    // Off the main thread: only post, never wait. This object outlives every handler call (its
    // capture drains before it goes).
    auto onFrame = [this, generation](std::optional<QByteArray> samples, float average, float peak) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, samples = std::move(samples), average, peak]() mutable {
                handleFrame(generation, std::move(samples), average, peak);
            },
            Qt::QueuedConnection);
    };
    auto onRestart = [this, generation](std::variant<MicrophoneCaptureInfo, std::exception_ptr> result) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, result = std::move(result)]() mutable {
                handleRestart(generation, std::move(result));
            },
            Qt::QueuedConnection);
    };
    auto starting = m_capture->start(std::move(onFrame), std::move(onRestart));
    std::optional<MicrophoneCaptureInfo> info;
    std::exception_ptr failure;
    try {
        info = co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        throw CancellationError();
    }
    // The event gets the code of the original error; the caller sees only recording errors, with
    // any other kind turned into microphoneUnavailable.
    if (failure) {
        sendFailed(QStringLiteral("start"), VoiceInputRecordingError::analyticsCode(failure));
        if (errorAs<VoiceInputRecordingError>(failure)) {
            std::rethrow_exception(failure);
        }
        throw VoiceInputRecordingError::microphoneUnavailable();
    }
    if (token.isCancelled() || generation != m_generation) {
        throw CancellationError();
    }

    m_isCapturing = true;
    m_startedAt = m_clock.now();
    m_captureInfo = info;
    m_restartCount = 0;
    m_meterStats = {};
    m_meterTimer.start(meterInterval);
    m_maximumDurationTimer.start(maximumDuration);
    // Takes the first sample now instead of one interval later. It needs m_isCapturing set and
    // must follow the reset of the statistics, or the sample would be lost.
    sampleMeter();
    sendStarted();
}

VoiceInputRecordingResult VoiceInputRecorder::stop() {
    if (!m_isCapturing || !m_startedAt) {
        throw VoiceInputRecordingError::notRecording();
    }
    // Counts the level reached since the last tick. The event and the duration must also come
    // before stopCapture, which clears the start time.
    sampleMeter();
    const double duration = double(m_startedAt->msecsTo(m_clock.now())) / 1000.0;
    const VoiceInputRecordingMeterStats stats = m_meterStats;
    sendFinished(classifyRecording(stats.sampleCount, stats.activeSampleCount, duration, stats.maxPeakPower),
                 duration);
    stopCapture();
    Q_EMIT audioLevelChanged(0);
    return {stats.sampleCount, stats.activeSampleCount, duration, stats.maxPeakPower};
}

// Does its work with no recording running too: no event is sent, but the generation still goes up,
// and that is what stops a start() in progress.
void VoiceInputRecorder::cancel() {
    if (m_isCapturing && m_startedAt) {
        sendFinished(QStringLiteral("cancelled"), double(m_startedAt->msecsTo(m_clock.now())) / 1000.0);
    }
    stopCapture();
    m_meterStats = {};
    Q_EMIT audioLevelChanged(0);
}

void VoiceInputRecorder::stopCapture() {
    m_meterTimer.stop();
    m_maximumDurationTimer.stop();
    // Frames and restarts already posted to this thread now carry an old number and are dropped on
    // arrival.
    m_generation += 1;
    m_capture->stop();
    m_isCapturing = false;
    m_startedAt.reset();
    // Back to silence, so that the next recording does not begin with the last loudness of this
    // one. The statistics and the capture information stay for the callers to use or clear.
    m_lastAveragePower = -160;
    m_lastPeakPower = -160;
}

void VoiceInputRecorder::sampleMeter() {
    if (!m_isCapturing) {
        Q_EMIT audioLevelChanged(0);
        return;
    }
    // Only the latest block's level is sampled: at 48 kHz a block of 1024 frames lasts about 21
    // ms, so of the four or five blocks in a tick of 0.1 s one counts. If no block came, the old
    // level counts again.
    m_meterStats.record(m_lastAveragePower, m_lastPeakPower);
    Q_EMIT audioLevelChanged(displayLevel(m_lastAveragePower));
}

void VoiceInputRecorder::handleFrame(int generation, std::optional<QByteArray> samples, float averagePower,
                                     float peakPower) {
    // Tests the generation and not m_isCapturing, because frames can arrive before start() has
    // resumed and set that flag; the first words would be lost otherwise.
    if (generation != m_generation) {
        return;
    }
    m_lastAveragePower = averagePower;
    m_lastPeakPower = peakPower;
    if (samples && !samples->isEmpty()) {
        Q_EMIT pcmFrame(*samples);
    }
}

void VoiceInputRecorder::handleRestart(int generation,
                                       std::variant<MicrophoneCaptureInfo, std::exception_ptr> result) {
    if (generation != m_generation) {
        return;
    }
    // A failed attempt counts as a restart too.
    m_restartCount += 1;
    if (auto* failure = std::get_if<std::exception_ptr>(&result)) {
        // The recording goes on without a stream and measures silence.
        m_lastAveragePower = -160;
        m_lastPeakPower = -160;
        sendFailed(QStringLiteral("restart"), VoiceInputRecordingError::analyticsCode(*failure));
    } else {
        // Later events, including the one at the end, describe the microphone now in use.
        m_captureInfo = std::get<MicrophoneCaptureInfo>(result);
    }
}

QVariantMap VoiceInputRecorder::commonProperties() const {
    QVariantMap properties{{QStringLiteral("source"), m_analyticsSource}};
    // Until the microphone has opened, an event carries the source alone.
    if (m_captureInfo) {
        properties.insert(QStringLiteral("inputTransport"), m_captureInfo->transport);
        properties.insert(QStringLiteral("sampleRate"), qint64(m_captureInfo->sampleRate));
        properties.insert(QStringLiteral("channelCount"), qint64(m_captureInfo->channelCount));
        properties.insert(QStringLiteral("deviceSelection"), m_captureInfo->deviceSelection);
    }
    return properties;
}

void VoiceInputRecorder::sendStarted() {
    if (m_analytics) {
        m_analytics->capture(AnalyticsEvent::macVoiceRecordingStarted, AnalyticsSurface::macPanel,
                             commonProperties());
    }
}

void VoiceInputRecorder::sendFailed(const QString& stage, const QString& errorCode) {
    if (!m_analytics) {
        return;
    }
    QVariantMap properties = commonProperties();
    properties.insert(QStringLiteral("stage"), stage);
    properties.insert(QStringLiteral("errorCode"), errorCode);
    m_analytics->capture(AnalyticsEvent::macVoiceRecordingFailed, AnalyticsSurface::macPanel, properties);
}

// Reads m_meterStats and m_captureInfo as they stand, so it has to be called before either is
// cleared. A peak that is not finite is reported as -160.
void VoiceInputRecorder::sendFinished(const QString& result, double duration) {
    if (!m_analytics) {
        return;
    }
    QVariantMap properties = commonProperties();
    properties.insert(QStringLiteral("result"), result);
    properties.insert(QStringLiteral("durationMs"), qint64(duration * 1000));
    const float peak = m_meterStats.maxPeakPower;
    // std::lround rounds halves away from zero: -47.5 dB reports -48.
    properties.insert(QStringLiteral("maxPeakDb"),
                      std::isfinite(peak) ? qint64(std::lround(peak)) : qint64(-160));
    properties.insert(QStringLiteral("restartCount"), qint64(m_restartCount));
    m_analytics->capture(AnalyticsEvent::macVoiceRecordingFinished, AnalyticsSurface::macPanel, properties);
}

} // namespace quorvane
