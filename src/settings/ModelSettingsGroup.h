#pragma once

// The model group of the configuration page: whether the advanced model is used, the basic and
// the advanced model (each picked from the backend's list, with its reasoning switch), a
// footnote, and the list's load error under the group. It shows and edits the model section's
// view model and the advanced-model setting; it starts no load itself. Model names and the
// error come from the backend and are shown as plain text. Main thread only; the models and the
// look must outlive the group.

#include "ai/ModelConfigViewModel.h"
#include "shared/AppSettings.h"

#include <QWidget>

class QComboBox;
class QLabel;

namespace quorvane {

class LookAndFeel;
class ModelThinkingControl;
class SettingsPlainRow;
class SettingsSwitch;

class ModelConfigurationSection final : public QWidget {
    Q_OBJECT
public:
    static constexpr int pickerWidth = 240;

    ModelConfigurationSection(ModelConfigViewModel& model, AppSettings& appSettings, LookAndFeel& look,
                              QWidget* parent = nullptr);
    ~ModelConfigurationSection() override;

    QWidget* loadingRow() const { return m_loadingRow; }
    QWidget* rows() const { return m_rows; }
    SettingsSwitch* advancedSwitch() const { return m_advancedSwitch; }
    QComboBox* picker(bool advanced) const { return advanced ? m_advancedPicker : m_basicPicker; }
    ModelThinkingControl* thinking(bool advanced) const {
        return advanced ? m_advancedThinking : m_basicThinking;
    }
    QLabel* footnote() const { return m_footnote; }

    void render();

private:
    QWidget* makePickerAccessory(bool advanced);
    void renderPicker(bool advanced);

    ModelConfigViewModel& m_model;
    AppSettings& m_appSettings;
    LookAndFeel& m_look;
    QWidget* m_loadingRow = nullptr;
    QWidget* m_rows = nullptr;
    SettingsSwitch* m_advancedSwitch = nullptr;
    QComboBox* m_basicPicker = nullptr;
    QComboBox* m_advancedPicker = nullptr;
    ModelThinkingControl* m_basicThinking = nullptr;
    ModelThinkingControl* m_advancedThinking = nullptr;
    QLabel* m_footnote = nullptr;
    bool m_rendering = false;
    std::vector<Subscription> m_subscriptions;
};

class ModelSettingsGroup final : public QWidget {
    Q_OBJECT
public:
    ModelSettingsGroup(ModelConfigViewModel& model, AppSettings& appSettings, LookAndFeel& look,
                       QWidget* parent = nullptr);
    ~ModelSettingsGroup() override;

    ModelConfigurationSection* section() const { return m_section; }
    // Shown only while the view model holds a load error.
    QLabel* errorLabel() const { return m_error; }

private:
    void render();

    ModelConfigViewModel& m_model;
    ModelConfigurationSection* m_section = nullptr;
    QLabel* m_error = nullptr;
    Subscription m_errorSubscription;
};

} // namespace quorvane
