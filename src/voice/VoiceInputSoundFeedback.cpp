/*
 * Decodes the cue sounds from built-in resources in the constructor, so play() only looks one up
 * and hands it to the sound player. A cue's enum value is its index in m_clips, so a new cue needs
 * a larger array and a place in the constructor's loop. hasCue() tells whether that loading
 * worked.
 */
#include "voice/VoiceInputSoundFeedback.h"

#include <QFile>

namespace quorvane {

namespace {

QString resourceName(VoiceInputCue cue) {
    switch (cue) {
    case VoiceInputCue::start:
        return QStringLiteral("voice_start");
    case VoiceInputCue::end:
        return QStringLiteral("voice_end");
    case VoiceInputCue::cancel:
        return QStringLiteral("voice_cancel");
    }
    return QStringLiteral("voice_cancel");
}

} // namespace

QUrl VoiceInputSoundFeedbackPlayer::resourceURL(VoiceInputCue cue) {
    return QUrl(QStringLiteral("qrc:/quorvane/sounds/") + resourceName(cue) + QStringLiteral(".wav"));
}

VoiceInputSoundFeedbackPlayer::VoiceInputSoundFeedbackPlayer(SoundPlayer& player) : m_player(player) {
    for (VoiceInputCue cue : {VoiceInputCue::start, VoiceInputCue::end, VoiceInputCue::cancel}) {
        // QFile takes no qrc: URL, so the resource prefix replaces the scheme:
        // qrc:/quorvane/sounds/voice_end.wav is opened as :/quorvane/sounds/voice_end.wav.
        QFile file(QLatin1Char(':') + resourceURL(cue).path());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        // Decoded now, so the first cue costs no file work when it is due.
        if (auto decoded = decodeWave(file.readAll())) {
            m_clips[std::size_t(cue)] = std::make_shared<const SoundClip>(std::move(*decoded));
        }
    }
}

VoiceInputSoundFeedbackPlayer::~VoiceInputSoundFeedbackPlayer() = default;

bool VoiceInputSoundFeedbackPlayer::hasCue(VoiceInputCue cue) const {
    return m_clips[std::size_t(cue)] != nullptr;
}

void VoiceInputSoundFeedbackPlayer::play(VoiceInputCue cue) {
    if (const auto& clip = m_clips[std::size_t(cue)]) {
        m_player.play(clip, volume);
    }
}

} // namespace quorvane
