/*
 * Saves, loads and clears the remembered slider positions, one integer per dimension. All three
 * paths build their keys with rewriteDefaultKey, so what one writes the others find. Positions are
 * clamped both when written and when read, which also covers values changed outside this code.
 * Both writing paths first pass the unit-test guard; loading has no guard because it writes
 * nothing.
 */
#include "shared/RewriteDefaults.h"

#include "platform/DefaultsDatabase.h"
#include "shared/AppSettings.h"

#include <QStringList>

namespace quorvane {

namespace {

// Writing the program's own suite from a unit test would change the user's real panel.
void requireIsolatedDatabase(const DefaultsDatabase& defaults, bool isUnitTestMode, const char* where) {
    if (isUnitTestMode && defaults.suiteName() == DefaultsDatabase::standardSuiteName()) {
        // qFatal ends the process, so the write after this check is never reached.
        qFatal("%s: the unit-test mode must not write the standard defaults database", where);
    }
}

} // namespace

QString rewriteDefaultKey(RewriteSliderDimension dimension) {
    return QStringLiteral("mac.rewriteDefault.") + rawValue(dimension) + QStringLiteral("Index");
}

void saveRewriteDefault(RewriteSliderDimension dimension, const RewriteConfig& configuration,
                        AppSettings& settings, DefaultsDatabase* defaults) {
    // Checked before the target is chosen, so with remembering off even a unit test on the
    // standard database returns quietly.
    if (!settings.rememberLastRewriteConfig.get()) {
        return;
    }
    DefaultsDatabase& target = defaults ? *defaults : settings.userDefaults();
    requireIsolatedDatabase(target, settings.isUnitTestMode(), "saveRewriteDefault");
    target.setInteger(RewriteConfig::clampedIndex(configuration.index(dimension), dimension),
                      rewriteDefaultKey(dimension));
}

RewriteConfig loadRewriteDefaults(const DefaultsDatabase& defaults) {
    RewriteConfig configuration = RewriteConfig::defaults();
    for (RewriteSliderDimension dimension : allRewriteSliderDimensions()) {
        // Only an exact integer counts; a text or a fraction keeps the default.
        if (auto stored = DefaultsDatabase::asInteger(defaults.object(rewriteDefaultKey(dimension)))) {
            // Clamps a stored value: 9 for tone loads as 4.
            configuration.setIndex(*stored, dimension);
        }
    }
    return configuration;
}

void clearRewriteDefaults(DefaultsDatabase& defaults, bool isUnitTestMode) {
    requireIsolatedDatabase(defaults, isUnitTestMode, "clearRewriteDefaults");
    QStringList keys;
    for (RewriteSliderDimension dimension : allRewriteSliderDimensions()) {
        keys.append(rewriteDefaultKey(dimension));
    }
    defaults.removeObjects(keys);
}

} // namespace quorvane
