/*
 * Maps a build setting to a backend environment and to the name that analytics reports. Both uses
 * share one parser but differ when it finds nothing: current() falls back to staging, while the
 * reported name falls back to "release".
 */
#include "shared/BackendEnvironment.h"

#include "core/BundleInfo.h"

namespace quorvane {

QString BackendEnvironment::rawValue() const {
    switch (m_value) {
    case local:
        return QStringLiteral("local");
    case staging:
        return QStringLiteral("staging");
    case production:
        return QStringLiteral("production");
    }
    return {};
}

std::optional<BackendEnvironment> BackendEnvironment::fromBuildSetting(const std::optional<QString>& value) {
    if (!value) {
        return std::nullopt;
    }
    // " Staging " is therefore accepted as staging. The accepted names are the rawValue() texts of
    // staging and production, so those two survive a round trip and local does not.
    const QString normalized = value->trimmed().toLower();
    if (normalized == QLatin1String("staging")) {
        return BackendEnvironment(staging);
    }
    if (normalized == QLatin1String("production")) {
        return BackendEnvironment(production);
    }
    return std::nullopt;
}

BackendEnvironment BackendEnvironment::current() {
    return fromBuildSetting(backendEnvironmentBuildSetting()).value_or(staging);
}

std::optional<QString> backendEnvironmentBuildSetting() {
    return BundleInfo::value(QStringLiteral("QuorvaneBackendEnvironment"));
}

QString currentAppEnvironmentName(bool debugBuild, const std::optional<QString>& buildSetting) {
    if (debugBuild) {
        return QStringLiteral("debug");
    }
    if (auto named = BackendEnvironment::fromBuildSetting(buildSetting)) {
        return named->rawValue();
    }
    return QStringLiteral("release");
}

} // namespace quorvane
