#pragma once

// What the onboarding permission stage and its microphone check need from the rest of the
// program, handed in by whoever builds the flow (the program passes the composition root's
// parts, tests pass fakes). The stage asks for permissions only through these.
//
//     OnboardingPermissionServices services{
//         [&interaction] { interaction.refreshPermissionState(); },
//         [&root] { return root.isAccessibilityTrusted(); },
//         [] { return true; },                       // no microphone permission outside a sandbox
//         root.permissionService(), &root.analytics(), root.settingsPaneLauncher(),
//         [&] { return std::make_unique<VoiceInputRecorder>(
//                   OnboardingMicrophoneCheckModel::analyticsSource, <capture>, <permission>,
//                   &root.analytics(), Clock::system()); },
//         OnboardingInputAccess::accessibilityBus}; // what this desktop asks of the user
//
// Thread: main thread only. Ownership: the referenced services outlive every stage made with
// them; each call of makeMicrophoneCheckRecorder hands over a new recorder.

#include "onboarding/OnboardingInputAccess.h"

#include <QtGlobal>
#include <functional>
#include <memory>

namespace quorvane {

class AnalyticsService;
class PermissionService;
class SettingsPaneLauncher;
class VoiceInputRecorder;

struct OnboardingPermissionServices {
    // The application model's permission refresh: re-reads the trust, refreshes the hot-key
    // service and reports a change of the trust.
    std::function<void()> refreshPermissionState;
    // Whether the desktop lets the program watch keys, post keystrokes and read selections,
    // asked afresh (no prompt).
    std::function<bool()> isAccessibilityTrusted;
    // Whether the program may record the microphone now (no prompt).
    std::function<bool()> isMicrophoneAuthorized;
    PermissionService& permissionService;
    // Null: nothing is reported.
    AnalyticsService* analytics;
    // Opens the desktop's sound settings for "change input".
    SettingsPaneLauncher& settingsPanes;
    // A recorder with the analytics source OnboardingMicrophoneCheckModel::analyticsSource.
    std::function<std::unique_ptr<VoiceInputRecorder>()> makeMicrophoneCheckRecorder;
    // What the desktop asks before the program sees its hot keys and pastes: the first row's
    // texts, and whether Continue waits for it.
    OnboardingInputAccess inputAccess = OnboardingInputAccess::assistiveTechnologies;
};

} // namespace quorvane
