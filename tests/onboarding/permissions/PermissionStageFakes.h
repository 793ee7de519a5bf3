#pragma once

// Fakes for the onboarding permission stage and microphone check: a desktop whose trust and
// microphone answer the test sets, a permission service over it whose microphone request can be
// held until the test answers, a settings-pane launcher that records what it was asked, recorded
// analytics, and recorders over a scripted capture.

#include "core/Async.h"
#include "hotkeys/PermissionService.h"
#include "onboarding/OnboardingMicrophoneCheckModel.h"
#include "onboarding/OnboardingPermissionServices.h"
#include "platform/SettingsPaneLauncher.h"
#include "shared/AnalyticsService.h"
#include "support/FakeClock.h"
#include "support/analytics/RecordingAnalyticsClient.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"
#include "voice/ScriptedAudioCapture.h"
#include "voice/ScriptedMicrophonePermission.h"
#include "voice/VoiceInputRecorder.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace quorvane::test {

class RecordingSettingsPaneLauncher final : public SettingsPaneLauncher {
public:
    bool succeeds = true;
    std::vector<SettingsPane> opened;
    bool open(SettingsPane pane) override {
        opened.push_back(pane);
        return succeeds;
    }
};

struct RecordedAnalytics {
    std::shared_ptr<InMemoryDefaultsDatabase> db = std::make_shared<InMemoryDefaultsDatabase>();
    std::shared_ptr<RecordingAnalyticsClient> client = std::make_shared<RecordingAnalyticsClient>();
    AnalyticsService service{{.userDefaults = db, .client = client}};

    RecordedAnalytics() { service.configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar); }

    std::vector<RecordingAnalyticsClient::Event> named(const QString& name) const {
        std::vector<RecordingAnalyticsClient::Event> matching;
        for (const auto& event : client->events()) {
            if (event.name == name) {
                matching.push_back(event);
            }
        }
        return matching;
    }
};

// The desktop as the permission stage sees it.
struct FakePermissionDesktop {
    bool trusted = false;
    bool microphoneAuthorized = false;
    int stateRefreshes = 0;
    int trustRequests = 0;
    // While true, a microphone request waits for answerMicrophoneRequest().
    bool holdsMicrophoneRequest = false;
    int microphoneRequests = 0;
    QStringList openedPanes;
    // What this desktop asks before the hot keys work (the stage reads it when it is made).
    OnboardingInputAccess inputAccess = OnboardingInputAccess::assistiveTechnologies;
    AsyncSignal microphoneAnswered;

    RecordedAnalytics analytics;
    RecordingSettingsPaneLauncher panes;
    PermissionService service{dependencies()};

    // Recorders the check made, over scripted captures.
    std::shared_ptr<ScriptedAudioCapture::Script> capture = std::make_shared<ScriptedAudioCapture::Script>();
    ScriptedMicrophonePermission recordingPermission;
    FakeClock recorderClock;
    int recordersMade = 0;

    void answerMicrophoneRequest() { microphoneAnswered.fire(); }

    OnboardingPermissionServices services() {
        return OnboardingPermissionServices{[this] { stateRefreshes += 1; },
                                            [this] { return trusted; },
                                            [this] { return microphoneAuthorized; },
                                            service,
                                            &analytics.service,
                                            panes,
                                            [this] {
                                                recordersMade += 1;
                                                return std::make_unique<VoiceInputRecorder>(
                                                    OnboardingMicrophoneCheckModel::analyticsSource,
                                                    std::make_unique<ScriptedAudioCapture>(capture),
                                                    recordingPermission, &analytics.service, recorderClock);
                                            },
                                            inputAccess};
    }

private:
    PermissionService::Dependencies dependencies() {
        PermissionService::Dependencies d;
        d.isTrusted = [this] { return trusted; };
        d.requestTrust = [this] {
            trustRequests += 1;
            return trusted;
        };
        d.openPane = [this](const QString& pane) {
            openedPanes << pane;
            return true;
        };
        d.microphoneAuthorization = [this] {
            return microphoneAuthorized ? PermissionService::MicrophoneAuthorization::authorized
                                        : PermissionService::MicrophoneAuthorization::notDetermined;
        };
        d.requestMicrophone = [this]() -> QCoro::Task<void> {
            microphoneRequests += 1;
            if (holdsMicrophoneRequest) {
                co_await qCoro(&microphoneAnswered, &AsyncSignal::fired);
            }
        };
        d.report = [this](AnalyticsEvent event, const AnalyticsProperties& properties) {
            analytics.service.capture(event, AnalyticsSurface::macMenuBar, properties);
        };
        d.recheckDelay = std::chrono::milliseconds(0);
        return d;
    }
};

} // namespace quorvane::test
