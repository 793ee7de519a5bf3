/*
 * Runs a microphone test on one recorder and publishes its state. A start clears the old results,
 * marks the test as running and awaits the recorder; levels then arrive by signal and count only
 * while that mark is set. Starts, stops and failures each raise the generation, by which a
 * suspended start learns that it has been replaced.
 */
#include "onboarding/OnboardingMicrophoneCheckModel.h"

#include "core/Error.h"
#include "voice/VoiceInputRecorder.h"

#include <exception>

namespace quorvane {

int OnboardingMicrophoneCheckModel::litBarCount(double level) {
    const double reach = level * meterBarCount;
    int lit = 0;
    for (int bar = 0; bar < meterBarCount; ++bar) {
        // Comparing instead of converting reach to int keeps NaN and infinity harmless. A level of
        // 0.06 reaches 1.08, so bars 0 and 1 are lit.
        if (double(bar) < reach) {
            lit += 1;
        }
    }
    return lit;
}

OnboardingMicrophoneCheckModel::OnboardingMicrophoneCheckModel(std::unique_ptr<VoiceInputRecorder> recorder,
                                                               QObject* parent)
    : QObject(parent), m_recorder(std::move(recorder)) {
    // Connected with this model as the context: a signal after the model is gone reaches nobody.
    connect(m_recorder.get(), &VoiceInputRecorder::audioLevelChanged, this,
            [this](double value) { handleInputLevel(value); });
    connect(m_recorder.get(), &VoiceInputRecorder::maximumDurationReached, this,
            [this] { stopMicrophoneTest(); });
}

OnboardingMicrophoneCheckModel::~OnboardingMicrophoneCheckModel() {
    // The recorder's own signals would arrive at a half-destroyed model.
    disconnect(m_recorder.get(), nullptr, this, nullptr);
}

QCoro::Task<void> OnboardingMicrophoneCheckModel::startMicrophoneTest(CancellationToken token) {
    // The coroutine is static and holds a QPointer, so resuming after the model's destruction
    // finds null instead of a dangling this.
    return runStart(QPointer<OnboardingMicrophoneCheckModel>(this), std::move(token));
}

QCoro::Task<void> OnboardingMicrophoneCheckModel::runStart(QPointer<OnboardingMicrophoneCheckModel> self,
                                                           CancellationToken token) {
    if (!self) {
        co_return;
    }
    self->m_generation += 1;
    const std::int64_t generation = self->m_generation;
    self->errorMessage.set(std::nullopt);
    self->hasDetectedInput.set(false);
    self->isTesting.set(true);

    std::exception_ptr failure;
    auto starting = self->m_recorder->start(token);
    try {
        co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    // If start 1 is still waiting when a retry makes the generation 2, its late failure stops
    // here. A success also leaves here, with isTesting still true.
    if (!self || !failure || self->m_generation != generation) {
        co_return; // gone, recording, or a later start or stop has taken over
    }
    self->m_generation += 1;
    self->isTesting.set(false);
    self->m_recorder->cancel();
    self->level.set(0.0);
    if (!isCancellation(failure)) {
        self->errorMessage.set(describeError(failure));
    }
}

void OnboardingMicrophoneCheckModel::stopMicrophoneTest() {
    m_generation += 1;
    // Cleared before the cancel, so a level signalled while the recorder winds down is ignored and
    // cannot replace the final 0.
    isTesting.set(false);
    m_recorder->cancel();
    level.set(0.0);
}

void OnboardingMicrophoneCheckModel::handleInputLevel(double value) {
    if (!isTesting()) {
        return;
    }
    level.set(value);
    if (detectsInput(value)) {
        hasDetectedInput.setIfChanged(true);
    }
}

} // namespace quorvane
