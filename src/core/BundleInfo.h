#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace quorvane {

// The information dictionary: values fixed when the program was built (CMake cache variables
// compiled in as a resource). Never read from the environment or a user file. An empty build
// value reads as absent.
class BundleInfo {
public:
    static std::optional<QString> value(const QString& key);
    static QString identifier();   // "CFBundleIdentifier"
    static QString shortVersion(); // "CFBundleShortVersionString"
    static QString buildNumber();  // "CFBundleVersion"

    // Tests replace single keys; an empty string makes a key absent.
    static void setOverrideForTesting(const QString& key, const QString& value);
    static void clearOverridesForTesting();
};

} // namespace quorvane
