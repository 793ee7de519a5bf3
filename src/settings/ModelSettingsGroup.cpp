/*
 * Edits the basic and advanced model choice, with a reasoning control beside each picker, and
 * shows the load error beneath. Data runs in a circle: a user action writes to the view model or
 * the settings, their change notice calls render(), and render() sets every widget from the stored
 * values. The handlers listen to signals that only the user's actions send, so setting a widget
 * from code writes nothing back. Most helpers take an "advanced" flag that selects one of two
 * parallel sets of widgets and model properties.
 */
#include "settings/ModelSettingsGroup.h"

#include "core/Localization.h"
#include "settings/ModelThinkingControl.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsPlainRow.h"
#include "settings/SettingsSectionGroup.h"
#include "settings/SettingsSeparator.h"
#include "settings/SettingsSwitch.h"
#include "settings/logic/ModelSectionRules.h"
#include "ui/BusyIndicator.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvane {

ModelConfigurationSection::ModelConfigurationSection(ModelConfigViewModel& model, AppSettings& appSettings,
                                                     LookAndFeel& look, QWidget* parent)
    : QWidget(parent), m_model(model), m_appSettings(appSettings), m_look(look) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The loading row and the real rows are both built once; render() shows one and hides the
    // other.
    m_loadingRow = new SettingsPlainRow(
        L(QStringLiteral("mac.settings.model.configuration")), std::nullopt,
        new BusyIndicator(look, 16,
                          [](const QWidget& indicator) { return SettingsLook::of(&indicator).secondary; }),
        this);
    layout->addWidget(m_loadingRow);

    m_rows = new QWidget(this);
    auto* rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    m_advancedSwitch = new SettingsSwitch;
    m_advancedSwitch->setAccessibleName(L(QStringLiteral("mac.settings.model.use_advanced_model")));
    // Listens to clicked, not toggled: setChecked() in render() sends toggled but never clicked,
    // so rendering does not write the setting.
    connect(m_advancedSwitch, &QAbstractButton::clicked, this,
            [this](bool checked) { m_appSettings.isAdvancedModelEnabled.setIfChanged(checked); });
    rows->addWidget(new SettingsPlainRow(L(QStringLiteral("mac.settings.model.use_advanced_model")),
                                         QStringLiteral("sparkles"), m_advancedSwitch, m_rows));
    rows->addWidget(new SettingsSeparator(m_rows));
    // Each makePickerAccessory() call also stores its picker and reasoning control in the members,
    // so both calls must come before the first render().
    rows->addWidget(
        new SettingsPlainRow(L(QStringLiteral("pro_settings.model_config.basic_mode_model_picker")),
                             std::nullopt, makePickerAccessory(false), m_rows));
    rows->addWidget(new SettingsSeparator(m_rows));
    rows->addWidget(
        new SettingsPlainRow(L(QStringLiteral("pro_settings.model_config.advanced_mode_model_picker")),
                             std::nullopt, makePickerAccessory(true), m_rows));
    m_footnote = new QLabel(L(QStringLiteral("pro_settings.model_config.reasoning_footnote")), m_rows);
    m_footnote->setTextFormat(Qt::PlainText);
    m_footnote->setWordWrap(true);
    m_footnote->setFont(SettingsLook::font(SettingsLook::Text::caption));
    m_footnote->setContentsMargins(12, 2, 12, 10);
    setTextRole(m_footnote, textRole::secondary);
    rows->addWidget(m_footnote);
    layout->addWidget(m_rows);

    connect(&m_model, &ModelConfigViewModel::changed, this, &ModelConfigurationSection::render);
    // This setting lives outside the view model, whose changed signal does not stand in for it, so
    // it has a subscription of its own.
    m_subscriptions.push_back(m_appSettings.isAdvancedModelEnabled.subscribe(
        [this](bool) { render(); }, Published<bool>::Delivery::ChangesOnly));
    render();
}

// The subscriptions are members and so are destroyed before the QWidget base deletes the child
// widgets that their handlers write to.
ModelConfigurationSection::~ModelConfigurationSection() = default;

// Builds the right-hand side of one picker row and records its two controls as the basic or the
// advanced pair. The returned widget has no parent yet; the row it is handed to takes it in.
QWidget* ModelConfigurationSection::makePickerAccessory(bool advanced) {
    auto* accessory = new QWidget;
    auto* layout = new QHBoxLayout(accessory);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto* thinking = new ModelThinkingControl(m_look, accessory);
    // The reasoning control keeps its room while hidden, so the picker does not move sideways when
    // the selected model changes and both rows stay aligned.
    QSizePolicy keepPlace = thinking->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    thinking->setSizePolicy(keepPlace);
    auto* picker = new QComboBox(accessory);
    picker->setFixedWidth(pickerWidth);
    markSettingsControl(picker);
    picker->setAccessibleName(L(advanced
                                    ? QStringLiteral("pro_settings.model_config.advanced_mode_model_picker")
                                    : QStringLiteral("pro_settings.model_config.basic_mode_model_picker")));
    layout->addWidget(picker);
    layout->addWidget(thinking);
    // activated is sent for a user's choice only, even of the entry already current;
    // setCurrentIndex() in renderPicker() does not send it. The id comes from the item's data,
    // since display names need not be unique.
    connect(picker, &QComboBox::activated, this, [this, picker, advanced](int index) {
        const QString id = picker->itemData(index).toString();
        if (advanced) {
            m_model.setSelectedAdvancedModelId(id);
        } else {
            m_model.setSelectedBasicModelId(id);
        }
    });
    (advanced ? m_advancedPicker : m_basicPicker) = picker;
    (advanced ? m_advancedThinking : m_basicThinking) = thinking;
    return accessory;
}

void ModelConfigurationSection::render() {
    // Guards against a change notice that arrives while the widgets are being set. The nested call
    // is dropped, not queued.
    if (m_rendering) {
        return;
    }
    m_rendering = true;
    const bool loading = m_model.isLoading.get();
    m_loadingRow->setVisible(loading);
    m_rows->setVisible(!loading);
    m_advancedSwitch->setChecked(m_appSettings.isAdvancedModelEnabled.get());
    renderPicker(false);
    renderPicker(true);
    // Depends on the basic list alone; the advanced list has no say here.
    m_footnote->setVisible(!m_model.basicModels.get().empty());
    m_rendering = false;
}

// Brings one picker and its reasoning control in line with the model. The wanted ids and names are
// compared with the items now in the picker, and the items are replaced only when something
// differs, so a change of selection or reasoning leaves them in place.
void ModelConfigurationSection::renderPicker(bool advanced) {
    const auto& models = advanced ? m_model.advancedModels.get() : m_model.basicModels.get();
    const QString& selected =
        advanced ? m_model.selectedAdvancedModelId.get() : m_model.selectedBasicModelId.get();
    QComboBox* picker = advanced ? m_advancedPicker : m_basicPicker;

    QStringList ids;
    QStringList names;
    for (const auto& model : models) {
        ids << model.id();
        names << modelDisplayName(model);
    }
    QStringList shownIds;
    QStringList shownNames;
    for (int i = 0; i < picker->count(); ++i) {
        shownIds << picker->itemData(i).toString();
        shownNames << picker->itemText(i);
    }
    // With no models the picker gets one disabled entry with an empty id that says so. Putting it
    // in the same lists lets the comparison below treat it like any other content, so it is not
    // added again on each render.
    if (models.empty()) {
        ids = {QString()};
        names = {L(QStringLiteral("pro_settings.model_config.empty_state"))};
    }
    if (ids != shownIds || names != shownNames) {
        picker->clear();
        for (int i = 0; i < ids.size(); ++i) {
            // Item texts are never markup; the backend's names are shown as they are.
            picker->addItem(names[i], ids[i]);
        }
    }
    picker->setEnabled(!models.empty());
    // A selected id that is not in the list gives -1, which leaves the picker with no current item
    // instead of showing a wrong model. With ids "a" and "b", selecting "b" gives 1 and selecting
    // "c" gives -1.
    const int index = models.empty() ? 0 : static_cast<int>(ids.indexOf(selected));
    picker->setCurrentIndex(index);

    ModelThinkingControl* thinking = advanced ? m_advancedThinking : m_basicThinking;
    const ModelReasoningMode mode = advanced ? m_model.advancedReasoningMode() : m_model.basicReasoningMode();
    const bool flag = advanced ? m_model.effectiveAdvancedModelReasoningEnabled()
                               : m_model.effectiveBasicModelReasoningEnabled();
    thinking->setState(mode, flag, [this, advanced](bool on) {
        if (advanced) {
            m_model.setEffectiveAdvancedModelReasoningEnabled(on);
        } else {
            m_model.setEffectiveBasicModelReasoningEnabled(on);
        }
        render();
    });
    // Hiding leaves a gap of the same size, as set up in makePickerAccessory().
    thinking->setVisible(showsReasoningControl(models, selected));
}

ModelSettingsGroup::ModelSettingsGroup(ModelConfigViewModel& model, AppSettings& appSettings,
                                       LookAndFeel& look, QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    m_section = new ModelConfigurationSection(model, appSettings, look);
    layout->addWidget(
        new SettingsSectionGroup(L(QStringLiteral("mac.settings.model.section_title")), m_section, this));
    m_error = new QLabel(this);
    // The backend's failure text, as it came.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(SettingsLook::font(SettingsLook::Text::caption));
    m_error->setContentsMargins(12, 0, 12, 0);
    setTextRole(m_error, textRole::warning);
    layout->addWidget(m_error);
    // Subscribed last because the handler writes to the error label, which has to exist by then.
    m_errorSubscription = m_model.errorMessage.subscribe([this](const std::optional<QString>&) { render(); });
}

ModelSettingsGroup::~ModelSettingsGroup() = default;

// Visibility follows whether an error is present, not its text, so an error with an empty text
// still shows the label.
void ModelSettingsGroup::render() {
    const auto& error = m_model.errorMessage.get();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

} // namespace quorvane
