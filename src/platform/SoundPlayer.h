#pragma once

// Short sounds of the program's own (the voice cues), played through the sound server.
//
// Threads: main thread only. play() returns at once, without waiting for the server; the sound
// plays on the server's time, and a cue that cannot start in time (a server slow to answer) is
// skipped rather than heard late. Errors: none; without a sound server, or for a clip it cannot
// play, nothing is heard. Ownership: the composition root makes the player and it outlives
// whoever plays through it; a caller keeps its clips.

#include <QByteArray>
#include <memory>
#include <optional>

namespace quorvane {

// Interleaved signed 16-bit little-endian samples.
struct SoundClip {
    int sampleRate = 0;
    int channelCount = 0;
    QByteArray samples;

    double seconds() const {
        return sampleRate > 0 && channelCount > 0 ? double(samples.size()) / (2.0 * sampleRate * channelCount)
                                                  : 0.0;
    }
};

// The samples of a RIFF/WAVE file of 16-bit PCM (any rate, one to eight channels); none for any
// other file, a truncated one among them.
std::optional<SoundClip> decodeWave(const QByteArray& file);

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays `clip` from its beginning at `volume` (0 silent … 1 as recorded). The same clip still
    // playing from an earlier call is cut off; other clips play on over it.
    virtual void play(const std::shared_ptr<const SoundClip>& clip, double volume) = 0;
};

} // namespace quorvane
