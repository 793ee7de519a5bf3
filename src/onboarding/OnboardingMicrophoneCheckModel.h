#pragma once

// The state of the onboarding microphone check: it drives one voice recorder (made with the
// analytics source "onboarding_check", so every recording event it reports names the check),
// follows the recorder's input level while a test runs, and notes once the level reached
// speech. A test starts, runs until stopped, or fails with the recorder's own error text.
//
// Stale results: every start and every stop raises `generation()`; a start that fails after a
// later start or stop has happened is dropped, so a slow permission answer or capture start
// never overwrites the state of the test that replaced it.
//
// Thread: main thread only (the recorder delivers its level and maximum-duration signals there).
// Ownership: owns its recorder. A start still running when the model is destroyed ends without
// touching anything. Errors: startMicrophoneTest() never throws; its failure becomes
// `errorMessage` (a cancellation leaves no message).

#include "core/CancellationToken.h"
#include "core/Published.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace quorvane {

class VoiceInputRecorder;

class OnboardingMicrophoneCheckModel final : public QObject {
    Q_OBJECT
public:
    static inline const QString analyticsSource = QStringLiteral("onboarding_check");
    // A level at or above this counts as the user being heard.
    static constexpr double detectionThreshold = 0.12;
    static constexpr int meterBarCount = 18;

    // The meter's rule: bar i (0 to 17, from the left) is lit when i < level × 18, so 0 lights
    // none, 0.12 lights 3, 0.5 lights 9 and 1 all 18. Levels outside 0…1 (or not a number)
    // light none or all.
    static int litBarCount(double level);
    static bool detectsInput(double level) { return level >= detectionThreshold; }

    explicit OnboardingMicrophoneCheckModel(std::unique_ptr<VoiceInputRecorder> recorder,
                                            QObject* parent = nullptr);
    ~OnboardingMicrophoneCheckModel() override;

    // 0 to 1, the recorder's latest level while a test runs; 0 whenever none runs.
    Published<double> level{0.0};
    Published<bool> isTesting{false};
    // Set when the level reached the threshold since the last start; cleared only by a start.
    Published<bool> hasDetectedInput{false};
    // The user-facing description of the last start failure; cleared by the next start.
    Published<std::optional<QString>> errorMessage{std::nullopt};

    // Clears detection and error, starts the recorder and returns once it records (or failed).
    QCoro::Task<void> startMicrophoneTest(CancellationToken token = {});
    // Ends the running test (if any) without touching detection or error.
    void stopMicrophoneTest();
    // A level from the recorder; ignored while no test runs.
    void handleInputLevel(double value);

    std::int64_t generation() const { return m_generation; }
    VoiceInputRecorder& recorder() const { return *m_recorder; }

private:
    static QCoro::Task<void> runStart(QPointer<OnboardingMicrophoneCheckModel> self, CancellationToken token);

    std::unique_ptr<VoiceInputRecorder> m_recorder;
    std::int64_t m_generation = 0;
};

} // namespace quorvane
