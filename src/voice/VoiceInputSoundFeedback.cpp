#include "voice/VoiceInputSoundFeedback.h"

#include <QFile>
#include <QSoundEffect>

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

VoiceInputSoundFeedbackPlayer::VoiceInputSoundFeedbackPlayer() {
    for (VoiceInputCue cue : {VoiceInputCue::start, VoiceInputCue::end, VoiceInputCue::cancel}) {
        const QUrl url = resourceURL(cue);
        if (!QFile::exists(QLatin1Char(':') + url.path())) {
            continue;
        }
        auto effect = std::make_unique<QSoundEffect>();
        // Loading now keeps the first cue from arriving late.
        effect->setSource(url);
        effect->setVolume(0.6f);
        m_effects[std::size_t(cue)] = std::move(effect);
    }
}

VoiceInputSoundFeedbackPlayer::~VoiceInputSoundFeedbackPlayer() = default;

bool VoiceInputSoundFeedbackPlayer::hasCue(VoiceInputCue cue) const {
    const auto& effect = m_effects[std::size_t(cue)];
    return effect && effect->status() != QSoundEffect::Error;
}

void VoiceInputSoundFeedbackPlayer::play(VoiceInputCue cue) {
    QSoundEffect* effect = m_effects[std::size_t(cue)].get();
    if (!effect || effect->status() == QSoundEffect::Error) {
        return;
    }
    effect->stop();
    effect->play();
}

} // namespace quorvane
