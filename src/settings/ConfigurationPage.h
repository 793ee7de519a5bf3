#pragma once

// The configuration page: the general group (launch at login, Dock, the hot keys, the
// microphone, the panel size), the rewrite-and-translate group (remember the last
// configuration, slider order, speech input language, favourite translation languages), the
// model group and the custom prompt. The hot-key, microphone, model and custom-prompt blocks
// are this folder's; the others are handed in as factories by their own subsystems and left
// out when none is given (a group with nothing to show is left out too). Main thread only;
// everything handed in must outlive the page.

#include "core/Published.h"

#include <QWidget>
#include <functional>

namespace quorvane {

class AppSettings;
class DefaultsDatabase;
class GlobalHotKeyService;
class LookAndFeel;
class MicrophoneDevices;
class ModelConfigViewModel;
class ProSettingsViewModel;
class CustomPromptsSection;
class HotKeySection;
class MicrophoneSection;
class ModelSettingsGroup;

// Sections that other subsystems build for the settings window.
struct SettingsSectionFactories {
    std::function<QWidget*()> launchAtLogin;
    std::function<QWidget*()> dockVisibility;
    std::function<QWidget*()> panelSize;
    std::function<QWidget*()> rememberConfiguration;
    std::function<QWidget*()> sliderOrder;
    std::function<QWidget*()> speechInputLanguage;
    // Given the settings view's expansion flag, which the reveal request opens.
    std::function<QWidget*(Published<bool>& expanded)> favoriteLanguages;
    // The about page's update section.
    std::function<QWidget*()> updates;
};

class ConfigurationPage final : public QWidget {
    Q_OBJECT
public:
    static inline const QString favoriteLanguagesIdentifier = QStringLiteral("favoriteTranslateLanguages");

    struct Inputs {
        AppSettings* appSettings = nullptr;
        ProSettingsViewModel* proSettings = nullptr;
        GlobalHotKeyService* hotKeys = nullptr;
        std::function<void()> refreshPermissionState;
        MicrophoneDevices* microphones = nullptr;
        LookAndFeel* look = nullptr;
        Published<bool>* favoriteLanguagesExpanded = nullptr;
        SettingsSectionFactories sections;
    };

    explicit ConfigurationPage(Inputs inputs, QWidget* parent = nullptr);
    ~ConfigurationPage() override;

    HotKeySection* hotKeySection() const { return m_hotKeys; }
    MicrophoneSection* microphoneSection() const { return m_microphone; }
    ModelSettingsGroup* modelGroup() const { return m_model; }
    CustomPromptsSection* customPrompts() const { return m_customPrompts; }
    // The favourite languages' section (named favoriteLanguagesIdentifier), when there is one.
    QWidget* favoriteLanguagesSection() const { return m_favorites; }
    // The top-level blocks, top to bottom, and the rows each group holds (separators left out).
    QList<QWidget*> blocks() const { return m_blocks; }

private:
    HotKeySection* m_hotKeys = nullptr;
    MicrophoneSection* m_microphone = nullptr;
    ModelSettingsGroup* m_model = nullptr;
    CustomPromptsSection* m_customPrompts = nullptr;
    QWidget* m_favorites = nullptr;
    QList<QWidget*> m_blocks;
};

} // namespace quorvane
