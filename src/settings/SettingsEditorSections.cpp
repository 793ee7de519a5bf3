/*
 * Fills a set of section factories from whichever inputs are present. Each factory is a lambda
 * holding plain pointers, and it creates a new section widget every time it is called.
 */
#include "settings/SettingsEditorSections.h"

#include "settings/FavoriteTranslateLanguagesSection.h"
#include "settings/RewriteSections.h"
#include "settings/SpeechInputLanguageSection.h"

namespace quorvane {

void addSettingsEditorSections(SettingsSectionFactories& sections, SettingsEditorInputs inputs) {
    // Needs no app settings, so it comes before the early return: with only panelScale given,
    // panelSize is the one factory set.
    if (inputs.panelScale) {
        sections.panelSize = [scale = inputs.panelScale] { return new RewritePanelSizeSection(*scale); };
    }
    AppSettings* settings = inputs.appSettings;
    if (!settings) {
        return;
    }
    sections.rememberConfiguration = [settings] {
        return new RememberRewriteConfigurationSection(*settings);
    };
    sections.speechInputLanguage = [settings] { return new SpeechInputLanguageSection(*settings); };
    // These two sections need the look as well as the settings; without it they keep whatever the
    // caller had there.
    if (LookAndFeel* look = inputs.look) {
        sections.sliderOrder = [settings, look] { return new RewriteOrderSection(*settings, *look); };
        sections.favoriteLanguages = [settings, look](Published<bool>& expanded) -> QWidget* {
            return new FavoriteTranslateLanguagesSection(*settings, *look, expanded);
        };
    }
}

SettingsSectionFactories settingsEditorSections(SettingsEditorInputs inputs) {
    SettingsSectionFactories sections;
    addSettingsEditorSections(sections, inputs);
    return sections;
}

} // namespace quorvane
