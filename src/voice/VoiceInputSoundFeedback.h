#pragma once

// The three cues of a voice session: recording started, recording ended, session cancelled.
// VoiceInputSoundFeedbackPlayer plays our own "voice_start.wav", "voice_end.wav" and
// "voice_cancel.wav" (compiled-in resources) with QSoundEffect; a cue whose file is missing or
// unreadable stays silent. Main thread; never fails. Owned by whoever builds the session model.

#include <QObject>
#include <QString>
#include <QUrl>
#include <array>
#include <cstdint>
#include <memory>

class QSoundEffect;

namespace quorvane {

enum class VoiceInputCue : std::uint8_t { start, end, cancel };

class VoiceInputSoundFeedback {
public:
    virtual ~VoiceInputSoundFeedback() = default;
    virtual void play(VoiceInputCue cue) = 0;
};

class VoiceInputSoundFeedbackPlayer final : public VoiceInputSoundFeedback {
public:
    // The cue's resource: "qrc:/quorvane/sounds/voice_start.wav" and so on.
    static QUrl resourceURL(VoiceInputCue cue);

    VoiceInputSoundFeedbackPlayer();
    ~VoiceInputSoundFeedbackPlayer() override;

    // Plays from the beginning, cutting off the same cue still playing.
    void play(VoiceInputCue cue) override;
    bool hasCue(VoiceInputCue cue) const;

private:
    std::array<std::unique_ptr<QSoundEffect>, 3> m_effects;
};

} // namespace quorvane
