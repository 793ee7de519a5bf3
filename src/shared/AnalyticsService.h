#pragma once

#include "shared/AnalyticsClient.h"
#include "shared/AnalyticsEvent.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvane {

class DefaultsDatabase;

// The one door through which the program reports product analytics. Nothing is reported before
// configure() (events are dropped, not queued) or when the reporting override is false. Every
// event gets the common properties ("platform", "surface", "authState", "appEnvironment",
// "backendEnvironment", "appVersion", "buildNumber", "locale"), and only allow-listed keys with
// plain values leave the machine. No operation fails towards its caller. Any thread may call.
class AnalyticsService {
public:
    using CaptureOperation = std::function<void(const QString& event, const AnalyticsProperties& properties)>;
    using IdentifyOperation =
        std::function<void(const QString& distinctId, const AnalyticsProperties& properties)>;

    struct Dependencies {
        // Holds the identified flag "analytics_has_identified_identity_v1".
        std::shared_ptr<DefaultsDatabase> userDefaults;
        // Absent or true: reporting allowed; false: nothing is ever reported.
        std::optional<bool> reportingOverride;
        // The client; a null client when absent.
        std::shared_ptr<AnalyticsClient> client;
        // When present, these replace the client's capture, identify and reset (and then the
        // client is not set up); tests use them to watch what would be sent.
        CaptureOperation captureSDK;
        IdentifyOperation identifySDK;
        std::function<void()> resetSDK;
        std::function<bool()> hasIdentifiedSDKIdentity;
    };

    static inline const QString identifiedFlagKey = QStringLiteral("analytics_has_identified_identity_v1");

    explicit AnalyticsService(Dependencies dependencies);

    // Called once at launch with (mac, macMenuBar); a repeated call only replaces platform and
    // surface.
    void configure(AnalyticsPlatform platform, AnalyticsSurface surface);
    // A given surface replaces the configured one; a caller's property replaces a common one.
    void capture(AnalyticsEvent event, std::optional<AnalyticsSurface> surface = std::nullopt,
                 const AnalyticsProperties& properties = {});
    void captureGeneration(AnalyticsEvent event, const AnalyticsGenerationProperties& properties,
                           std::optional<AnalyticsSurface> surface = std::nullopt);
    // Ties the analytics identity to the account; a blank id is ignored.
    void identify(const QString& userID);
    // True when an identified identity was reset.
    bool resetSession(AnalyticsSessionResetReason reason);
    void flush();
    AnalyticsGenerationEntryPoint defaultGenerationEntryPoint() const;

    // Internal steps, public for tests.
    AnalyticsProperties commonProperties() const;
    static AnalyticsProperties sanitizeProperties(const AnalyticsProperties& properties);
    static std::optional<QVariant> sanitizeValue(const QVariant& value);
    void refreshIdentityState();
    bool clientHasIdentifiedIdentity() const;
    static QString infoPlistString(const QString& key);

    bool isConfiguredForReporting() const;
    QString authState() const;

private:
    bool reportingAllowed() const { return m_reportingOverride.value_or(true); }
    bool identifiedFlag() const;
    void setIdentifiedFlag();
    void removeIdentifiedFlag();
    void send(const QString& event, const AnalyticsProperties& properties);

    // Fixed at construction.
    const std::shared_ptr<DefaultsDatabase> m_userDefaults;
    const std::optional<bool> m_reportingOverride;
    const std::shared_ptr<AnalyticsClient> m_client;
    const CaptureOperation m_captureSDK;
    const IdentifyOperation m_identifySDK;
    const std::function<void()> m_resetSDK;
    const std::function<bool()> m_hasIdentifiedSDKIdentity;

    // The reporting state: every read and write holds the lock for one short step, and nothing
    // calls out of the facade while holding it.
    mutable std::mutex m_state;
    bool m_configured = false;
    AnalyticsPlatform m_platform = AnalyticsPlatform::ios;
    AnalyticsSurface m_surface = AnalyticsSurface::containerApp;
    QString m_authState;
};

} // namespace quorvane
