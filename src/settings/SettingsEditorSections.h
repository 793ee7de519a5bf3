#pragma once

// Builds the settings window's editor sections for the configuration page: the panel size,
// remembering the last configuration, the slider order, the speech input language and the
// favourite translation languages. Main thread only; everything named in the inputs must
// outlive every settings window made with the factories.
//
// The shell fills these five members of SettingsViewDependencies::sections and leaves the
// others (launch at login, Dock, updates) as they are:
//
//   addSettingsEditorSections(deps.sections, {&appSettings, &panelScaleSettings, &lookAndFeel});

#include "settings/ConfigurationPage.h"

namespace quorvane {

class AppSettings;
class LookAndFeel;
class RewritePanelScaleSettings;

struct SettingsEditorInputs {
    AppSettings* appSettings = nullptr;
    RewritePanelScaleSettings* panelScale = nullptr;
    LookAndFeel* look = nullptr;
};

// Sets panelSize, rememberConfiguration, sliderOrder, speechInputLanguage and
// favoriteLanguages; a section whose input is missing is left unset (the page leaves it out).
void addSettingsEditorSections(SettingsSectionFactories& sections, SettingsEditorInputs inputs);
// The same five in an otherwise empty set.
SettingsSectionFactories settingsEditorSections(SettingsEditorInputs inputs);

} // namespace quorvane
