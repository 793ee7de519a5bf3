#pragma once

// A capture that a test drives by hand: it records starts and stops, can fail its start, and
// hands the test the handlers the recorder gave it (kept after stop, to play a late block).

#include "voice/VoiceInputAudioCapturing.h"

#include <memory>

namespace quorvane::test {

class ScriptedAudioCapture final : public VoiceInputAudioCapturing {
public:
    struct Script {
        MicrophoneCaptureInfo info{QStringLiteral("built_in"), 48000, 1, QStringLiteral("system")};
        std::exception_ptr startFailure;
        int starts = 0;
        int stops = 0;
        bool isRunning = false;
        FrameHandler onFrame;
        RestartHandler onRestart;

        // As the delivery thread would (the recorder posts it to the main thread).
        void frame(QByteArray samples, float averagePower, float peakPower) {
            if (onFrame) {
                onFrame(std::move(samples), averagePower, peakPower);
            }
        }
        void restart(std::variant<MicrophoneCaptureInfo, std::exception_ptr> result) {
            if (onRestart) {
                onRestart(std::move(result));
            }
        }
    };

    explicit ScriptedAudioCapture(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    QCoro::Task<MicrophoneCaptureInfo> start(FrameHandler onFrame, RestartHandler onRestart) override {
        m_script->starts += 1;
        if (m_script->startFailure) {
            std::rethrow_exception(m_script->startFailure);
        }
        m_script->onFrame = std::move(onFrame);
        m_script->onRestart = std::move(onRestart);
        m_script->isRunning = true;
        co_return m_script->info;
    }
    void stop() override {
        m_script->stops += 1;
        m_script->isRunning = false;
    }

private:
    std::shared_ptr<Script> m_script;
};

} // namespace quorvane::test
