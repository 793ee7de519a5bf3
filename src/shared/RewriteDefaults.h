#pragma once

#include "shared/RewriteConfig.h"

#include <QString>

namespace quorvane {

class AppSettings;
class DefaultsDatabase;

// The slider positions the rewrite panel, voice input and the settings window start from while
// "rewrite_rememberLastConfig" is on: one integer per dimension under
// "mac.rewriteDefault.<dimension>Index" in the settings' defaults database. Main thread (the
// settings store is main-thread only); nothing here throws.

// "mac.rewriteDefault." + the dimension's raw value + "Index".
QString rewriteDefaultKey(RewriteSliderDimension dimension);

// Stores the dimension's position of `configuration` (clamped to its steps) in `defaults`, or
// in the database of `settings` when none is given; writes nothing while
// `settings.rememberLastRewriteConfig` is off. In the unit-test mode the standard database must
// not be the target: that stops the program.
void saveRewriteDefault(RewriteSliderDimension dimension, const RewriteConfig& configuration,
                        AppSettings& settings, DefaultsDatabase* defaults = nullptr);

// The stored positions, each clamped to its steps; an absent or non-integral value leaves the
// dimension at the default configuration's position. Does not look at the remember setting:
// callers do.
RewriteConfig loadRewriteDefaults(const DefaultsDatabase& defaults);

// Removes the six keys and nothing else (the settings window, when remembering is turned off).
// `isUnitTestMode`: the standard database must not be the target.
void clearRewriteDefaults(DefaultsDatabase& defaults, bool isUnitTestMode);

} // namespace quorvane
