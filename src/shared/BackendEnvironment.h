#pragma once

#include <QString>
#include <functional>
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

    // The environment of the running program, worked out afresh at every call: the build's
    // "QuorvaneBackendEnvironment" when it names staging or production, else production for an
    // installation from the store ("receipt"), else staging. Never local.
    static BackendEnvironment current();

    // The value trimmed and lower-cased: "staging" or "production"; anything else (the empty
    // string, "local", an unexpanded build setting) gives none.
    static std::optional<BackendEnvironment> fromInfoPlistValue(const std::optional<QString>& value);

private:
    Value m_value;
};

// The build's "QuorvaneBackendEnvironment", when set.
std::optional<QString> backendEnvironmentInfoValue();

// The kind of store receipt the program was installed with ("receipt", "sandboxreceipt"), or
// none. On Linux there is no store receipt next to the program, so this is none unless the
// program runs inside an outer bundle that carries one.
std::optional<QString> currentAppStoreReceiptKind();

// The receipt rule itself, for given places: `receiptPath` is the receipt file the program was
// told about, `bundlePath` the program's own bundle folder.
std::optional<QString> appStoreReceiptKind(const std::optional<QString>& receiptPath,
                                           const QString& bundlePath,
                                           const std::function<bool(const QString&)>& fileExists);

// The environment name that analytics reports: "debug", "staging", "production", "testflight"
// or "release".
QString currentAppEnvironmentName(bool isDebugBuild, const std::optional<QString>& receiptKind,
                                  const std::optional<QString>& infoPlistValue);

// Whether this is a debug build (assertions on).
constexpr bool isDebugBuild() {
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

} // namespace quorvane
