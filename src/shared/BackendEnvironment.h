#pragma once

#include <QString>
#include <optional>

namespace quorvane {

// The backend a running copy of the program talks to. It lives beside the analytics facade,
// which reports it, so that the facade does not depend on the backend client; the base URLs
// belong to NetworkClient (backend/NetworkClient.h).
class BackendEnvironment {
public:
    enum Value { local, staging, production };

    constexpr BackendEnvironment(Value value) : m_value(value) {}
    constexpr Value value() const { return m_value; }
    QString rawValue() const;
    friend constexpr bool operator==(BackendEnvironment a, BackendEnvironment b) {
        return a.m_value == b.m_value;
    }

    // The environment of the running program: the build setting QUORVANE_BACKEND_ENVIRONMENT
    // (compiled in as "QuorvaneBackendEnvironment") when it names staging or production, else
    // staging. Never local: a development build reaches the local backend through its staging
    // base URL (QUORVANE_STAGING_URL). Nothing at run time (no file, no environment variable)
    // changes it.
    static BackendEnvironment current();

    // The value trimmed and lower-cased: "staging" or "production"; anything else (the empty
    // string, "local", an unexpanded build setting) gives none.
    static std::optional<BackendEnvironment> fromBuildSetting(const std::optional<QString>& value);

private:
    Value m_value;
};

// The build's "QuorvaneBackendEnvironment", when set.
std::optional<QString> backendEnvironmentBuildSetting();

// The environment name that analytics reports: "debug" for a debug build, else the build
// setting's environment ("staging", "production"), else "release".
QString currentAppEnvironmentName(bool isDebugBuild, const std::optional<QString>& buildSetting);

// Whether this is a debug build (assertions on).
constexpr bool isDebugBuild() {
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

} // namespace quorvane
