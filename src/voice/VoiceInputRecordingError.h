#pragma once

// Why a recording could not start or end, with the text the user sees and the analytics code.

#include "core/Error.h"

#include <QString>
#include <cstdint>
#include <exception>

namespace quorvane {

class VoiceInputRecordingError final : public Error {
public:
    enum class Code : std::uint8_t { permissionDenied, microphoneUnavailable, noInputSignal, notRecording };

    explicit VoiceInputRecordingError(Code code) : m_code(code) {}
    static VoiceInputRecordingError permissionDenied() {
        return VoiceInputRecordingError(Code::permissionDenied);
    }
    static VoiceInputRecordingError microphoneUnavailable() {
        return VoiceInputRecordingError(Code::microphoneUnavailable);
    }
    static VoiceInputRecordingError noInputSignal() { return VoiceInputRecordingError(Code::noInputSignal); }
    static VoiceInputRecordingError notRecording() { return VoiceInputRecordingError(Code::notRecording); }

    Code code() const { return m_code; }
    QString localizedDescription() const override;
    // "permission_denied", "microphone_unavailable", "no_input_signal", "not_recording".
    QString analyticsCode() const;
    bool operator==(const VoiceInputRecordingError& other) const { return m_code == other.m_code; }

    // The "errorCode" of a failed-recording event for any error: a recording error's own code,
    // else the error's kind and numeric code ("audio_input:3").
    static QString analyticsCode(const std::exception_ptr& error);

private:
    Code m_code;
};

} // namespace quorvane
