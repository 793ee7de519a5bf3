#pragma once

// The sound player over the PulseAudio server (or PipeWire's pulse server): each play is a
// playback stream of its own on the default sink, named after the program.
//
// No connection and no loop thread until the first play; once the last sound has ended and
// `linger` passed without another, both go again, so an idle program keeps no audio thread.
// The connection is made on the loop thread, never waited for on the caller's: a cue asked for
// while it is being made plays once it is ready, or is skipped when that takes longer than
// `cueDeadline` (a server that accepts the connection and does not answer), so a cue is never
// heard late. Threads, errors and ownership as SoundPlayer says; made by the composition root.

#include "platform/SoundPlayer.h"

#include <QObject>
#include <chrono>
#include <memory>

class QTimer;

namespace quorvane {

class PulseSoundPlayer final : public SoundPlayer {
public:
    static constexpr std::chrono::milliseconds defaultLinger{10000};
    static constexpr std::chrono::milliseconds defaultCueDeadline{500};

    explicit PulseSoundPlayer(std::chrono::milliseconds linger = defaultLinger,
                              std::chrono::milliseconds cueDeadline = defaultCueDeadline);
    ~PulseSoundPlayer() override;

    void play(const std::shared_ptr<const SoundClip>& clip, double volume) override;

    // Whether the server connection (and its thread) exists now.
    bool isConnected() const;

private:
    struct State;
    void disconnectIfIdle();
    void skipLateCues();

    std::shared_ptr<State> m_state;
    std::unique_ptr<QTimer> m_linger;
    std::unique_ptr<QTimer> m_deadline;
    std::chrono::milliseconds m_cueDeadline;
};

} // namespace quorvane
