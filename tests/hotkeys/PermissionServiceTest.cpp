/*
 * Checks how permission requests turn into prompts, opened settings panes and analytics events,
 * without touching the real system. A Recorder supplies each dependency of the PermissionService
 * as a lambda that answers from its fields and counts or stores the calls, so a test sets the
 * fields, calls the service and reads the fields back. The accessibility request asks for trust at
 * once and looks again after a short delay, so those tests must run the event loop before they
 * check the panes. The last test covers the table that maps a desktop name and a pane to a
 * command.
 */
#include "hotkeys/PermissionService.h"
#include "platform/SettingsPaneLauncher.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Auth = PermissionService::MicrophoneAuthorization;

struct Recorder {
    bool trusted = false;
    bool grantOnRequest = false;
    int trustRequests = 0;
    int microphonePrompts = 0;
    Auth microphone = Auth::authorized;
    QStringList openedPanes;
    std::vector<std::pair<AnalyticsEvent, AnalyticsProperties>> reports;

    // The lambdas hold a pointer to this Recorder, so it must outlive the service and stay where
    // it is. Each test declares it before the service for that reason. Changes to its fields are
    // seen by the service at its next call.
    PermissionService::Dependencies dependencies() {
        PermissionService::Dependencies d;
        d.isTrusted = [this] { return trusted; };
        d.requestTrust = [this] {
            ++trustRequests;
            // Trust once given is never taken back by a request; grantOnRequest only decides
            // whether an untrusted state changes.
            trusted = trusted || grantOnRequest;
            return trusted;
        };
        d.openPane = [this](const QString& pane) {
            openedPanes.append(pane);
            return true;
        };
        d.microphoneAuthorization = [this] { return microphone; };
        // The coroutine never suspends, so the prompt is counted and the task finished without an
        // event loop.
        d.requestMicrophone = [this]() -> QCoro::Task<void> {
            ++microphonePrompts;
            co_return;
        };
        d.report = [this](AnalyticsEvent event, const AnalyticsProperties& properties) {
            reports.emplace_back(event, properties);
        };
        // Short enough for the tests to wait out: they spin for 120 ms, four times this delay.
        d.recheckDelay = std::chrono::milliseconds(30);
        return d;
    }
};

TEST(PermissionService, AccessibilityRequestOpensThePaneOnlyWhenStillNotTrusted) {
    struct Case {
        const char* name;
        bool trustedBefore;
        bool grantOnRequest;
        bool grantWithinDelay;
        bool paneOpens;
    };
    const Case cases[] = {
        {"already trusted", true, false, false, false},
        {"granted by the request", false, true, false, false},
        {"granted within the delay", false, false, true, false},
        {"ignored", false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        recorder.trusted = c.trustedBefore;
        recorder.grantOnRequest = c.grantOnRequest;
        PermissionService service(recorder.dependencies());
        service.requestAccessibilityPermission();
        EXPECT_EQ(recorder.trustRequests, 1);
        EXPECT_TRUE(recorder.openedPanes.isEmpty()); // never at once
        if (c.grantWithinDelay) {
            // No event loop has run since the request, so the delayed check is still to come and
            // will find the trust granted.
            recorder.trusted = true;
        }
        test::spin(std::chrono::milliseconds(120));
        EXPECT_EQ(recorder.openedPanes,
                  c.paneOpens ? QStringList{PermissionService::accessibilityPane} : QStringList{});
    }
}

// Trust stays false here, so a check that outlived the service would open the pane during the wait
// and fail the test.
TEST(PermissionService, TheDelayedCheckDiesWithTheService) {
    Recorder recorder;
    {
        PermissionService service(recorder.dependencies());
        service.requestAccessibilityPermission();
    }
    test::spin(std::chrono::milliseconds(120));
    EXPECT_TRUE(recorder.openedPanes.isEmpty());
}

TEST(PermissionService, ReportSendsBothEventsWithTheTrustState) {
    for (bool trusted : {true, false}) {
        Recorder recorder;
        recorder.trusted = trusted;
        PermissionService service(recorder.dependencies());
        service.requestAccessibilityPermissionAndReport();
        // Both events are there as soon as the call returns, without waiting for the delayed
        // check. The first carries the trust state found by the request; the second is sent even
        // when trust was not granted.
        ASSERT_EQ(recorder.reports.size(), 2u);
        EXPECT_EQ(recorder.reports[0].first, AnalyticsEvent::macPermissionRequested);
        EXPECT_EQ(recorder.reports[0].second.value(QStringLiteral("permission")).toString(),
                  QStringLiteral("accessibility"));
        EXPECT_EQ(recorder.reports[0].second.value(QStringLiteral("permissionGranted")).toBool(), trusted);
        EXPECT_EQ(recorder.reports[1].first, AnalyticsEvent::onboardingStepCompleted);
        EXPECT_EQ(recorder.reports[1].second.value(QStringLiteral("step")).toString(),
                  QStringLiteral("mac_permissions_accessibility"));
    }
}

TEST(PermissionService, MicrophoneRequestPromptsOnlyWhenUndetermined) {
    struct Case {
        Auth status;
        int prompts;
        QStringList panes;
    };
    // Once the user has decided, in either direction, a request opens the microphone pane and does
    // not prompt. An undetermined state prompts and opens no pane.
    const Case cases[] = {
        {Auth::notDetermined, 1, {}},
        {Auth::authorized, 0, {PermissionService::microphonePane}},
        {Auth::denied, 0, {PermissionService::microphonePane}},
        {Auth::restricted, 0, {PermissionService::microphonePane}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        recorder.microphone = c.status;
        PermissionService service(recorder.dependencies());
        test::run(service.requestMicrophoneAccess());
        EXPECT_EQ(recorder.microphonePrompts, c.prompts);
        EXPECT_EQ(recorder.openedPanes, c.panes);
    }
}

TEST(PermissionService, OnlyTheTwoKnownPanesOpen) {
    Recorder recorder;
    PermissionService service(recorder.dependencies());
    service.openPrivacySettings(QStringLiteral("Privacy_Camera"));
    // Starts with an accepted-looking name but is not equal to one, so matching by prefix would
    // not be enough.
    service.openPrivacySettings(QStringLiteral("Privacy_Accessibility; rm -rf ~"));
    service.openPrivacySettings(PermissionService::microphonePane);
    EXPECT_EQ(recorder.openedPanes, QStringList{PermissionService::microphonePane});
}

TEST(SettingsPaneLauncher, FixedCommandsPerDesktop) {
    struct Case {
        const char* desktop;
        SettingsPane pane;
        std::optional<SettingsPaneCommand> command;
    };
    // The desktop name may be a colon-separated list, as in "ubuntu:GNOME", which is treated as
    // GNOME. A known desktop can lack a command for one pane: XFCE has one for accessibility and
    // none for the microphone. An empty or unknown name gives std::nullopt, not a default command.
    const Case cases[] = {
        {"GNOME", SettingsPane::accessibility,
         SettingsPaneCommand{QStringLiteral("gnome-control-center"), {QStringLiteral("universal-access")}}},
        {"ubuntu:GNOME", SettingsPane::microphone,
         SettingsPaneCommand{QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}}},
        {"KDE", SettingsPane::accessibility,
         SettingsPaneCommand{QStringLiteral("systemsettings"), {QStringLiteral("kcm_access")}}},
        {"XFCE", SettingsPane::accessibility,
         SettingsPaneCommand{QStringLiteral("xfce4-accessibility-settings"), {}}},
        {"XFCE", SettingsPane::microphone, std::nullopt},
        {"", SettingsPane::accessibility, std::nullopt},
        {"openbox", SettingsPane::accessibility, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsPaneLauncher::commandFor(c.pane, QString::fromLatin1(c.desktop)), c.command)
            << c.desktop;
    }
}

} // namespace
} // namespace quorvane
