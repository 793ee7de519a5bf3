/*
 * Gives a recording error its two faces: a localized text for the user and a code for analytics.
 * Both member functions switch on the same code, so a new enumerator needs a case in each. The
 * static overload accepts any exception and falls back step by step to "unknown:0".
 */
#include "voice/VoiceInputRecordingError.h"

#include "core/Localization.h"
#include "platform/AudioInput.h"

namespace quorvane {

QString VoiceInputRecordingError::localizedDescription() const {
    switch (m_code) {
    case Code::permissionDenied:
        return L(QStringLiteral("voice_input.guidance.permission.message"));
    case Code::microphoneUnavailable:
        return L(QStringLiteral("voice_input.error.microphone_unavailable"));
    case Code::noInputSignal:
        return LT(QStringLiteral("MacVoiceInput"), QStringLiteral("mac.voice_input.error.no_input_signal"));
    case Code::notRecording:
        return L(QStringLiteral("voice_input.error.generic"));
    }
    // Reached only by a value outside the enum; the switch has no default label, so a compiler can
    // warn about an unhandled enumerator.
    return L(QStringLiteral("voice_input.error.generic"));
}

QString VoiceInputRecordingError::analyticsCode() const {
    switch (m_code) {
    case Code::permissionDenied:
        return QStringLiteral("permission_denied");
    case Code::microphoneUnavailable:
        return QStringLiteral("microphone_unavailable");
    case Code::noInputSignal:
        return QStringLiteral("no_input_signal");
    case Code::notRecording:
        return QStringLiteral("not_recording");
    }
    return QStringLiteral("not_recording");
}

QString VoiceInputRecordingError::analyticsCode(const std::exception_ptr& error) {
    if (const auto* recording = errorAs<VoiceInputRecordingError>(error)) {
        return recording->analyticsCode();
    }
    if (const auto* input = errorAs<AudioInputError>(error)) {
        // The number is the enumerator's integer value, so reordering the AudioInputError codes
        // would change what analytics receives.
        return QStringLiteral("audio_input:") + QString::number(int(input->code()));
    }
    return QStringLiteral("unknown:0");
}

} // namespace quorvane
