/*
 * Puts the configuration page together once, in its constructor, from whatever parts the inputs
 * provide. Rows are gathered into one list per group, the missing ones are dropped, and a group is
 * made only if rows remain. The finished blocks collect in m_blocks and go into the column at the
 * end, so the order of the code is the order on the page.
 */
#include "settings/ConfigurationPage.h"

#include "ai/ProSettingsViewModel.h"
#include "core/Localization.h"
#include "settings/CustomPromptsSection.h"
#include "settings/HotKeySection.h"
#include "settings/MicrophoneSection.h"
#include "settings/ModelSettingsGroup.h"
#include "settings/SettingsScrollArea.h"
#include "settings/SettingsSectionGroup.h"
#include "shared/AppSettings.h"

#include <QVBoxLayout>

namespace quorvane {
namespace {

// An absent factory yields null instead of a call on an empty std::function, which would throw.
QWidget* build(const std::function<QWidget*()>& factory) {
    return factory ? factory() : nullptr;
}

} // namespace

ConfigurationPage::ConfigurationPage(Inputs inputs, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new SettingsPageColumn(18, this);
    outer->addWidget(column);
    const auto& sections = inputs.sections;

    QList<QWidget*> general;
    general << build(sections.launchAtLogin) << build(sections.dockVisibility);
    if (inputs.hotKeys) {
        m_hotKeys = new HotKeySection(*inputs.hotKeys, inputs.refreshPermissionState);
        general << m_hotKeys;
    }
    if (inputs.microphones && inputs.appSettings) {
        m_microphone = new MicrophoneSection(*inputs.microphones, inputs.appSettings->userDefaults());
        general << m_microphone;
    }
    general << build(sections.panelSize);
    // build() leaves a null for each missing section; the nulls have to go before isEmpty() can
    // tell whether the group has rows.
    general.removeAll(nullptr);
    if (!general.isEmpty()) {
        m_blocks << new SettingsSectionGroup(L(QStringLiteral("mac.settings.group.general")),
                                             settingsRowColumn(general));
    }

    QList<QWidget*> rewrite;
    rewrite << build(sections.rememberConfiguration) << build(sections.sliderOrder)
            << build(sections.speechInputLanguage);
    if (sections.favoriteLanguages && inputs.favoriteLanguagesExpanded) {
        m_favorites = sections.favoriteLanguages(*inputs.favoriteLanguagesExpanded);
        if (m_favorites) {
            m_favorites->setObjectName(favoriteLanguagesIdentifier);
        }
        // This adds a null when the factory returned none; the removal below takes it out.
        rewrite << m_favorites;
    }
    rewrite.removeAll(nullptr);
    if (!rewrite.isEmpty()) {
        m_blocks << new SettingsSectionGroup(L(QStringLiteral("mac.settings.group.rewrite_translate")),
                                             settingsRowColumn(rewrite));
    }

    // All three are needed here. The model group also depends on there being a model
    // configuration, but the custom prompt is shown without one.
    if (inputs.proSettings && inputs.appSettings && inputs.look) {
        if (auto* models = inputs.proSettings->modelConfigViewModel()) {
            m_model = new ModelSettingsGroup(*models, *inputs.appSettings, *inputs.look);
            m_blocks << m_model;
        }
        m_customPrompts = new CustomPromptsSection(*inputs.proSettings, *inputs.look);
        m_blocks << m_customPrompts;
    }
    for (auto* block : m_blocks) {
        column->addBlock(block);
    }
}

ConfigurationPage::~ConfigurationPage() = default;

} // namespace quorvane
