#pragma once

// The program's own microphone chain over the test sound server's virtual microphone: the
// server's devices, a microphone choice kept in memory, the permission of a program outside a
// sandbox, and recorders built on them as the program builds its own. Only under
// scripts/with-test-services (tests skip themselves without it: support/TestServices.h); what plays into
// the feed sink (voice/PulseTestPeer.h) is what these recorders hear.

#include "core/Clock.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseMicrophoneDevices.h"
#include "platform/linux/UnsandboxedMicrophonePermission.h"
#include "voice/PulseTestPeer.h"
#include "voice/VoiceInputAudioCapture.h"
#include "voice/VoiceInputRecorder.h"

#include "support/defaults/InMemoryDefaultsDatabase.h"

#include <QString>
#include <memory>

namespace quorvane::test {

struct TestDesktopMicrophone {
    // A recorder reporting as `analyticsSource` on the system clock; this object outlives it.
    std::unique_ptr<VoiceInputRecorder> makeRecorder(const QString& analyticsSource,
                                                     AnalyticsService* analytics) {
        return std::make_unique<VoiceInputRecorder>(
            analyticsSource,
            std::make_unique<VoiceInputAudioCapture>(std::make_unique<PulseAudioInput>(), devices, *settings),
            permission, analytics, Clock::system());
    }

    PulseMicrophoneDevices devices;
    std::shared_ptr<InMemoryDefaultsDatabase> settings = std::make_shared<InMemoryDefaultsDatabase>();
    UnsandboxedMicrophonePermission permission;
};

} // namespace quorvane::test
