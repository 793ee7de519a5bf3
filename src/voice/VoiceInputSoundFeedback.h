#pragma once

// The three cues of a voice session: recording started, recording ended, session cancelled.
// VoiceInputSoundFeedbackPlayer plays our own "voice_start.wav", "voice_end.wav" and
// "voice_cancel.wav" (compiled-in resources, decoded once when it is made) through the
// platform's SoundPlayer; a cue whose file is missing or unreadable stays silent. Main thread;
// never fails. Owned by whoever builds the session model; the sound player outlives it.

#include "platform/SoundPlayer.h"

#include <QString>
#include <QUrl>
#include <array>
#include <cstdint>
#include <memory>

namespace quorvane {

enum class VoiceInputCue : std::uint8_t { start, end, cancel };

class VoiceInputSoundFeedback {
public:
    virtual ~VoiceInputSoundFeedback() = default;
    virtual void play(VoiceInputCue cue) = 0;
};

class VoiceInputSoundFeedbackPlayer final : public VoiceInputSoundFeedback {
public:
    // The level the cues play at: heard over speech, below it.
    static constexpr double volume = 0.6;

    // The cue's resource: "qrc:/quorvane/sounds/voice_start.wav" and so on.
    static QUrl resourceURL(VoiceInputCue cue);

    explicit VoiceInputSoundFeedbackPlayer(SoundPlayer& player);
    ~VoiceInputSoundFeedbackPlayer() override;

    // Plays from the beginning, cutting off the same cue still playing.
    void play(VoiceInputCue cue) override;
    bool hasCue(VoiceInputCue cue) const;
    // The decoded cue, or null when it has none.
    std::shared_ptr<const SoundClip> clip(VoiceInputCue cue) const { return m_clips[std::size_t(cue)]; }

private:
    SoundPlayer& m_player;
    std::array<std::shared_ptr<const SoundClip>, 3> m_clips;
};

} // namespace quorvane
