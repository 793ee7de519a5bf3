#pragma once

// The sound player over the PulseAudio server (or PipeWire's pulse server): each play is a
// playback stream of its own on the default sink, named after the program.
//
// No connection and no loop thread until the first play; once the last sound has ended and
// `linger` passed without another, both go again, so an idle program keeps no audio thread.
// Threads, errors and ownership as SoundPlayer says; made by the composition root.

#include "platform/SoundPlayer.h"

#include <QObject>
#include <chrono>
#include <memory>

class QTimer;

namespace quorvane {

class PulseSoundPlayer final : public SoundPlayer {
public:
    explicit PulseSoundPlayer(std::chrono::milliseconds linger = std::chrono::seconds(10));
    ~PulseSoundPlayer() override;

    void play(const std::shared_ptr<const SoundClip>& clip, double volume) override;

    // Whether the server connection (and its thread) exists now.
    bool isConnected() const;

private:
    struct State;
    void disconnectIfIdle();

    std::shared_ptr<State> m_state;
    std::unique_ptr<QTimer> m_linger;
};

} // namespace quorvane
