#pragma once

// What a voice session needs of its realtime speech client besides what the AI service uses:
// the recorder's chunks go in, the connection can be awaited, failures that nobody awaits are
// told, and whether one of them made the recording unusable. The realtime client implements it
// next to SpeechRealtimeClientInterface; the voice processor finds it on the client the AI
// service built (a client without it takes no audio and is never watched).
//
// Main thread only; the same errors as the client.

#include <QByteArray>
#include <QCoroTask>
#include <exception>
#include <functional>

namespace quorvane {

class VoiceInputRealtimeAudio {
public:
    virtual ~VoiceInputRealtimeAudio() = default;

    // One chunk of 16 kHz mono 16-bit little-endian samples, in recording order.
    virtual void appendAudio(const QByteArray& chunk) = 0;
    // Returns once the service is ready; throws the connection's failure.
    virtual QCoro::Task<void> waitUntilConnected() = 0;
    // Told of a failure nobody awaits (a failed ping, a failed history write, audio overflowing
    // before the service was ready), on the main thread.
    virtual void setOnConnectionFailure(std::function<void(std::exception_ptr)> handler) = 0;
    // The failure that made the recording unusable (the history audio could not be written,
    // the audio held before the service was ready overflowed), else null. A failed ping is not
    // one.
    virtual std::exception_ptr recordingError() const = 0;
};

} // namespace quorvane
