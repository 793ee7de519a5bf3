#pragma once

// The record stream of one PulseAudio source, as AudioInput describes it: the source's own
// rate and channel count, float samples (16-bit when the source already delivers 16 kHz mono
// 16-bit), cut into blocks of exactly the asked frame count. The stream is opened with
// PA_STREAM_DONT_MOVE, so a removed source ends it at once (reported as an interruption)
// instead of moving the recording to another microphone behind the user's back.
//
// Threads and errors as AudioInput says; blocks arrive on this object's own loop thread.
// Owned by the audio capture that uses it; plain constructor, no server contact until start().

#include "platform/AudioInput.h"

#include <memory>

namespace quorvane {

class PulseAudioInput final : public AudioInput {
public:
    PulseAudioInput();
    ~PulseAudioInput() override;

    AudioInputFormat start(const QString& uid, int framesPerBlock, BlockHandler onBlock,
                           InterruptionHandler onInterrupted) override;
    void stop() override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace quorvane
