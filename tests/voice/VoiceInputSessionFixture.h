#pragma once

// A whole voice session without windows: the real recorder over a capture the test drives, the
// real voice processor over the AI service of the AI tests (with a real history store), the
// scripted realtime client, the real paced paste over a recording paste that follows the window
// in front, and cues counted.

#include "../ai/AIServiceFixture.h"
#include "ScriptedAudioCapture.h"
#include "ScriptedMicrophonePermission.h"
#include "ScriptedVoiceRealtimeClient.h"
#include "textio/TextReplacementService.h"
#include "voice/VoiceInputAIProcessor.h"
#include "voice/VoiceInputRecorder.h"
#include "voice/VoiceInputSessionModel.h"
#include "voice/VoiceInputSoundFeedback.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

namespace quorvane::test {

struct RecordedCues final : VoiceInputSoundFeedback {
    std::vector<VoiceInputCue> played;
    void play(VoiceInputCue cue) override { played.push_back(cue); }
};

struct VoiceInputSessionFixture {
    VoiceInputSessionFixture() {
        ai.service->setRealtimeClientBuilder([this](const SpeechRealtimeClientConfiguration& configuration) {
            auto client = std::make_shared<ScriptedVoiceRealtimeClient>(configuration);
            client->inner.script.pieces = pieces;
            client->inner.script.failure = realtimeFailure;
            client->holdsConnection = holdsConnection;
            clients.push_back(client);
            return client;
        });
        // Ticks often enough that a spoken second has many of them; durations come from the clock.
        recorder.meterInterval = std::chrono::milliseconds(5);
        QObject::connect(&model, &VoiceInputSessionModel::requestClose,
                         [this] { journal << QStringLiteral("close"); });
        QObject::connect(&model, &VoiceInputSessionModel::requestError, [this](std::exception_ptr error) {
            errors.push_back(error);
            journal << QStringLiteral("error");
        });
        QObject::connect(&model, &VoiceInputSessionModel::streamingPreview,
                         [this](const QString& text) { previews << text; });
        QObject::connect(&model, &VoiceInputSessionModel::retainUnconsumedResult,
                         [this](const QString& text, qsizetype insertedLength) {
                             unconsumed << text;
                             insertedLengths.push_back(insertedLength);
                             journal << QStringLiteral("unconsumed");
                         });
        QObject::connect(&model, &VoiceInputSessionModel::voiceSucceeded,
                         [this](const OnboardingVoiceSnapshot&) { successes += 1; });
        QObject::connect(&model, &VoiceInputSessionModel::voiceEnded, [this] { endings += 1; });
    }

    QCoro::Task<PasteOutcome> paste(QString text) {
        co_await sleepFor(std::chrono::milliseconds(1));
        pastes << text;
        if (windowAfterFirstPaste) {
            frontWindow = *windowAfterFirstPaste;
        }
        co_return pasteOutcome;
    }
    QCoro::Task<void> appendPaste(QString text) {
        co_await sleepFor(std::chrono::milliseconds(1));
        if (appendFailure) {
            std::rethrow_exception(appendFailure);
        }
        pastes << text;
    }
    QCoro::Task<FocusedElementSnapshot> captureContext() {
        contextCaptures += 1;
        co_await sleepFor(std::chrono::milliseconds(1));
        if (contextFailure) {
            std::rethrow_exception(contextFailure);
        }
        co_return focused;
    }

    // Starts a session and its recording, as the controller does once the capsule is shown.
    void startRecording() {
        model.start();
        test::run(model.beginRecording());
    }
    // `seconds` of loud speech (or of digital silence), metered over many ticks.
    void speak(double seconds, bool silent = false) {
        const int before = recorder.meterStats().sampleCount;
        const QByteArray pcm(3200, silent ? '\0' : '\x40');
        capture->frame(pcm, silent ? -140.0f : -20.0f, silent ? -140.0f : -6.0f);
        test::waitUntil([&] { return recorder.meterStats().sampleCount >= before + 8; });
        spokenBytes += pcm.size();
        ai.clock.advance(qint64(seconds * 1000));
    }
    void stopAndWait() {
        auto task = model.stop();
        ASSERT_TRUE(task.has_value());
        test::run(task->result());
    }
    QString pasted() const { return pastes.join(QString()); }
    std::shared_ptr<ScriptedVoiceRealtimeClient> client() const {
        return clients.empty() ? nullptr : clients.back();
    }
    std::vector<GenerationHistoryRecord> records() { return ai.history.records(ai.clock.now()); }

    AIServiceFixture ai;
    std::shared_ptr<ScriptedAudioCapture::Script> capture = std::make_shared<ScriptedAudioCapture::Script>();
    ScriptedMicrophonePermission permission;
    VoiceInputRecorder recorder{QStringLiteral("voice_input"),
                                std::make_unique<ScriptedAudioCapture>(capture), permission, &ai.analytics,
                                ai.clock};
    VoiceInputAIProcessor processor{*ai.service, [] {
                                        AIServiceGenerationOptions options;
                                        options.analyticsEntryPoint = AnalyticsGenerationEntryPoint::macPanel;
                                        options.analyticsSurface = AnalyticsSurface::macPanel;
                                        return options;
                                    }};
    RecordedCues cues;
    PasteOutcome pasteOutcome = PasteOutcome::consumed;
    // What every paste after the first throws; none: it goes in.
    std::exception_ptr appendFailure;
    // The window in front, as the paste stream follows it; the user may turn to another one
    // as soon as the first paste is in.
    std::uint64_t frontWindow = 1;
    std::optional<std::uint64_t> windowAfterFirstPaste;
    TextReplacementService replacement{
        TextReplacementService::Operations{[this](QString text, std::optional<std::uint64_t>,
                                                  CancellationToken) { return paste(std::move(text)); },
                                           [this](QString text, std::optional<std::uint64_t>,
                                                  CancellationToken) { return appendPaste(std::move(text)); },
                                           [this] { return std::optional<std::uint64_t>(frontWindow); }},
        std::chrono::milliseconds(0)};
    FocusedElementSnapshot focused;
    std::exception_ptr contextFailure;
    int contextCaptures = 0;
    QStringList pieces{QStringLiteral("Hello "), QStringLiteral("world")};
    std::exception_ptr realtimeFailure;
    bool holdsConnection = false;
    std::vector<std::shared_ptr<ScriptedVoiceRealtimeClient>> clients;

    VoiceInputSessionModel model{VoiceInputSessionModel::Dependencies{
        .recorder = recorder,
        .processor = processor,
        .sounds = cues,
        .replacementService = replacement,
        .settings = ai.settings,
        .retryHistory = VoiceInputSessionModel::retryThrough(*ai.service),
        .contextCapture = [this] { return captureContext(); },
        .clock = ai.clock,
    }};

    QStringList pastes;
    QStringList previews;
    QStringList unconsumed;
    // With each kept text: the length of its start the target holds.
    std::vector<qsizetype> insertedLengths;
    QStringList journal;
    std::vector<std::exception_ptr> errors;
    int successes = 0;
    int endings = 0;
    qint64 spokenBytes = 0;
};

} // namespace quorvane::test
