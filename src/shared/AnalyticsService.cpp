/*
 * An event passes from capture() through the reporting checks, the common properties and the
 * sanitiser to either an injected operation or the client. configure() opens that path; identify()
 * and resetSession() move the identity between anonymous and authenticated. That identity is held
 * in three places, which these methods keep in step: the SDK, a flag in the defaults database, and
 * m_authState, the copy that events report. m_state is not a recursive mutex, so a method must
 * leave its locked block before it calls another one that locks.
 */
#include "shared/AnalyticsService.h"

#include "core/BundleInfo.h"
#include "platform/DefaultsDatabase.h"
#include "shared/BackendEnvironment.h"

#include <QLocale>

namespace quorvane {

// m_client ends up non-null whatever is passed, so the other methods call it unchecked.
// m_userDefaults may be null: the flag helpers test for it, the flag then reads false, and
// resetSession() finds nothing to reset.
AnalyticsService::AnalyticsService(Dependencies dependencies)
    : m_userDefaults(std::move(dependencies.userDefaults)),
      m_reportingOverride(dependencies.reportingOverride),
      m_client(dependencies.client ? std::move(dependencies.client)
                                   : std::make_shared<NullAnalyticsClient>()),
      m_captureSDK(std::move(dependencies.captureSDK)), m_identifySDK(std::move(dependencies.identifySDK)),
      m_resetSDK(std::move(dependencies.resetSDK)),
      m_hasIdentifiedSDKIdentity(std::move(dependencies.hasIdentifiedSDKIdentity)) {
    // A first answer from the stored flag; configure() replaces it with what the SDK itself
    // reports.
    m_authState = identifiedFlag() ? QStringLiteral("authenticated") : QStringLiteral("anonymous");
}

bool AnalyticsService::identifiedFlag() const {
    return m_userDefaults && m_userDefaults->boolValue(identifiedFlagKey);
}

void AnalyticsService::setIdentifiedFlag() {
    if (m_userDefaults) {
        m_userDefaults->setBool(true, identifiedFlagKey);
    }
}

void AnalyticsService::removeIdentifiedFlag() {
    if (m_userDefaults) {
        m_userDefaults->removeObject(identifiedFlagKey);
    }
}

bool AnalyticsService::isConfiguredForReporting() const {
    std::lock_guard lock(m_state);
    return m_configured;
}

QString AnalyticsService::authState() const {
    std::lock_guard lock(m_state);
    return m_authState;
}

void AnalyticsService::configure(AnalyticsPlatform platform, AnalyticsSurface surface) {
    {
        std::lock_guard lock(m_state);
        m_platform = platform;
        m_surface = surface;
        // Platform and surface are stored before this test because defaultGenerationEntryPoint()
        // uses the surface even when reporting is off.
        if (!reportingAllowed()) {
            m_configured = false;
            return;
        }
        // Tested and set under one lock, so of two concurrent calls just one goes on to the setup.
        if (m_configured) {
            return;
        }
        m_configured = true;
    }
    // hasIdentifiedSDKIdentity is not part of this test: given alone, it still leaves the client
    // to be set up.
    if (!m_captureSDK && !m_identifySDK && !m_resetSDK) {
        AnalyticsClientConfiguration configuration;
        configuration.projectToken =
            BundleInfo::value(QStringLiteral("QuorvaneAnalyticsToken")).value_or(QString());
        configuration.host = BundleInfo::value(QStringLiteral("QuorvaneAnalyticsHost")).value_or(QString());
        configuration.beforeSend = [](const QString&, const AnalyticsProperties& properties) {
            return sanitizeProperties(properties);
        };
        m_client->setup(configuration);
    }
    // Has to follow setup(), since the answer may come from the ids the client holds.
    refreshIdentityState();
}

// The SDK's answer overrides the stored flag. If the flag is set but the SDK has no identified
// identity, the flag is removed, and a later resetSession() returns false.
void AnalyticsService::refreshIdentityState() {
    const bool identified = clientHasIdentifiedIdentity();
    if (identified) {
        setIdentifiedFlag();
        std::lock_guard lock(m_state);
        m_authState = QStringLiteral("authenticated");
    } else {
        removeIdentifiedFlag();
        std::lock_guard lock(m_state);
        m_authState = QStringLiteral("anonymous");
    }
}

// Without an injected answer, the two ids are compared: distinct "a1" with anonymous "a1" is not
// identified, "u7" with "a1" is, and an empty id on either side gives false.
bool AnalyticsService::clientHasIdentifiedIdentity() const {
    if (m_hasIdentifiedSDKIdentity) {
        return m_hasIdentifiedSDKIdentity();
    }
    const QString distinct = m_client->distinctId();
    const QString anonymous = m_client->anonymousId();
    return !distinct.isEmpty() && !anonymous.isEmpty() && distinct != anonymous;
}

void AnalyticsService::send(const QString& event, const AnalyticsProperties& properties) {
    if (m_captureSDK) {
        m_captureSDK(event, properties);
    } else {
        m_client->capture(event, properties);
    }
}

void AnalyticsService::capture(AnalyticsEvent event, std::optional<AnalyticsSurface> surface,
                               const AnalyticsProperties& properties) {
    if (!reportingAllowed() || !isConfiguredForReporting()) {
        return;
    }
    // Three layers with rising precedence: configured surface macMenuBar, argument macPanel and no
    // "surface" among the caller's properties gives macPanel.
    AnalyticsProperties all = commonProperties();
    if (surface) {
        all.insert(QStringLiteral("surface"), rawValue(*surface));
    }
    // Sanitised before the merge, so that a rejected value cannot displace a common one: a list
    // passed as "locale" is dropped and the system's locale stays.
    const AnalyticsProperties own = sanitizeProperties(properties);
    for (auto it = own.begin(); it != own.end(); ++it) {
        all.insert(it.key(), it.value());
    }
    send(rawValue(event), all);
}

void AnalyticsService::captureGeneration(AnalyticsEvent event,
                                         const AnalyticsGenerationProperties& properties,
                                         std::optional<AnalyticsSurface> surface) {
    capture(event, surface, properties.eventProperties());
}

AnalyticsProperties AnalyticsService::commonProperties() const {
    AnalyticsProperties properties;
    {
        std::lock_guard lock(m_state);
        properties.insert(QStringLiteral("platform"), rawValue(m_platform));
        properties.insert(QStringLiteral("surface"), rawValue(m_surface));
        properties.insert(QStringLiteral("authState"), m_authState);
    }
    properties.insert(QStringLiteral("appEnvironment"),
                      currentAppEnvironmentName(isDebugBuild(), backendEnvironmentBuildSetting()));
    properties.insert(QStringLiteral("backendEnvironment"), BackendEnvironment::current().rawValue());
    properties.insert(QStringLiteral("appVersion"),
                      infoPlistString(QStringLiteral("CFBundleShortVersionString")));
    properties.insert(QStringLiteral("buildNumber"), infoPlistString(QStringLiteral("CFBundleVersion")));
    const QStringList languages = QLocale::system().uiLanguages();
    properties.insert(QStringLiteral("locale"),
                      languages.isEmpty() ? QLocale::system().name() : languages.first());
    return sanitizeProperties(properties);
}

QString AnalyticsService::infoPlistString(const QString& key) {
    return BundleInfo::value(key).value_or(QStringLiteral("unknown"));
}

AnalyticsProperties AnalyticsService::sanitizeProperties(const AnalyticsProperties& properties) {
    const auto& allowed = analyticsAllowedPropertyKeys();
    const auto& blocked = analyticsBlockedPropertyKeys();
    AnalyticsProperties result;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const QString& key = it.key();
        if (!allowed.contains(key)) {
            continue;
        }
        // Entries of the blocked set match only if they are written in lower case without
        // underscores, as "Full_Text" is looked up as "fulltext".
        QString normalized = key;
        normalized.remove(QLatin1Char('_'));
        if (blocked.contains(normalized.toLower())) {
            continue;
        }
        // Nested keys must pass the same two lists, and a map left empty is omitted. A map under
        // another key reaches sanitizeValue() and is dropped.
        if (key == QLatin1String("$set") && it.value().metaType().id() == QMetaType::QVariantMap) {
            const AnalyticsProperties nested = sanitizeProperties(it.value().toMap());
            if (!nested.isEmpty()) {
                result.insert(key, nested);
            }
            continue;
        }
        if (auto value = sanitizeValue(it.value())) {
            result.insert(key, *value);
        }
    }
    return result;
}

std::optional<QVariant> AnalyticsService::sanitizeValue(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value;
    case QMetaType::Float:
        return QVariant(static_cast<double>(value.toFloat()));
    default:
        return std::nullopt;
    }
}

void AnalyticsService::identify(const QString& userID) {
    const QString trimmed = userID.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    {
        // Set even when reporting is off, so authState() follows the sign-in. The stored flag is
        // not touched in that case, because it records an identity given to the SDK.
        std::lock_guard lock(m_state);
        m_authState = QStringLiteral("authenticated");
    }
    if (!reportingAllowed() || !isConfiguredForReporting()) {
        return;
    }
    if (m_identifySDK) {
        m_identifySDK(trimmed, {});
    } else {
        m_client->identify(trimmed, {});
    }
    setIdentifiedFlag();
    capture(AnalyticsEvent::sessionIdentified);
}

bool AnalyticsService::resetSession(AnalyticsSessionResetReason reason) {
    // No identity was given to the SDK, so no event is sent; m_authState still returns to
    // anonymous, which undoes an identify() made while reporting was off.
    if (!identifiedFlag()) {
        std::lock_guard lock(m_state);
        m_authState = QStringLiteral("anonymous");
        return false;
    }
    // The flag stays set here, so a reset after configure() can still find the identity.
    if (!reportingAllowed() || !isConfiguredForReporting()) {
        return false;
    }
    // Sent before the reset, so that the event belongs to the identity being left and carries the
    // old authState.
    capture(AnalyticsEvent::sessionReset, std::nullopt, {{QStringLiteral("reason"), rawValue(reason)}});
    if (m_resetSDK) {
        m_resetSDK();
    } else {
        m_client->reset();
    }
    removeIdentifiedFlag();
    {
        std::lock_guard lock(m_state);
        m_authState = QStringLiteral("anonymous");
    }
    return true;
}

void AnalyticsService::flush() {
    if (reportingAllowed() && isConfiguredForReporting()) {
        m_client->flush();
    }
}

AnalyticsGenerationEntryPoint AnalyticsService::defaultGenerationEntryPoint() const {
    std::lock_guard lock(m_state);
    return analyticsEntryPoint(m_surface);
}

} // namespace quorvane
