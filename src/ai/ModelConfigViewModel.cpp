/*
 * Keeps the user's basic and advanced model choice, with a reasoning switch for each, in step with
 * both the fetched model list and the stored settings. Setters update the local property, announce
 * the change and then write to the settings; changes made in the settings come back through one
 * delayed delivery that applies all four values together. A flag marks that delivery, so incoming
 * values are not written straight back. After a fetch, and after each selection or delivery,
 * models that always reason have their switch forced on.
 */
#include "ai/ModelConfigViewModel.h"

#include "core/Localization.h"
#include "shared/AppSettings.h"

#include <QPointer>
#include <QTimer>

namespace quorvane {

ModelConfigViewModel::ModelConfigViewModel(FetchModels fetchModels, AppSettings& appSettings, QObject* parent)
    : QObject(parent), isLoading(false), selectedBasicModelId(appSettings.selectedBasicModelId.get()),
      selectedAdvancedModelId(appSettings.selectedAdvancedModelId.get()),
      basicModelReasoningEnabled(appSettings.basicModelReasoningEnabled.get()),
      advancedModelReasoningEnabled(appSettings.advancedModelReasoningEnabled.get()),
      m_fetchModels(std::move(fetchModels)), m_appSettings(appSettings) {
    // Both calls merely schedule work for a later turn of the event loop, so no fetch starts
    // inside the constructor. The local values were already copied from the settings above.
    bindSettings();
    loadModels(false);
}

ModelConfigViewModel::~ModelConfigViewModel() = default;

void ModelConfigViewModel::bindSettings() {
    // The four values travel together: any change delivers the latest of all four, one turn of
    // the main loop later; the current values are delivered once right after subscribing.
    auto onChange = [this](const auto&) { scheduleSettingsDelivery(); };
    using D = Published<QString>::Delivery;
    m_cancellables.push_back(m_appSettings.selectedBasicModelId.subscribe(onChange, D::ChangesOnly));
    m_cancellables.push_back(m_appSettings.selectedAdvancedModelId.subscribe(onChange, D::ChangesOnly));
    m_cancellables.push_back(
        m_appSettings.basicModelReasoningEnabled.subscribe(onChange, Published<bool>::Delivery::ChangesOnly));
    m_cancellables.push_back(m_appSettings.advancedModelReasoningEnabled.subscribe(
        onChange, Published<bool>::Delivery::ChangesOnly));
    scheduleSettingsDelivery();
}

// Merges several changes into one delivery: if the model and its switch change in the same turn,
// the second call finds the flag set and returns, and the timer later reads both new values.
void ModelConfigViewModel::scheduleSettingsDelivery() {
    if (m_deliveryScheduled) {
        return;
    }
    m_deliveryScheduled = true;
    // With `this` as the context object, Qt drops the timer call if the view model is destroyed
    // first. The flag is cleared before the values are applied, so a change caused by applying
    // them can schedule another delivery.
    QTimer::singleShot(0, this, [this] {
        m_deliveryScheduled = false;
        applySettingsValues(m_appSettings.selectedBasicModelId.get(),
                            m_appSettings.selectedAdvancedModelId.get(),
                            m_appSettings.basicModelReasoningEnabled.get(),
                            m_appSettings.advancedModelReasoningEnabled.get());
    });
}

void ModelConfigViewModel::loadModels(bool force) {
    // An unforced load is skipped only when both lists have entries. With five basic models and no
    // advanced ones, it fetches again.
    if (!force && !basicModels.get().empty() && !advancedModels.get().empty()) {
        return;
    }
    // The loading state is announced at once and the old error cleared, while the request itself
    // starts one turn later.
    isLoading.set(true);
    errorMessage.set(std::nullopt);
    Q_EMIT changed();
    QTimer::singleShot(0, this, [this] { fetch(); });
}

// Started without anyone awaiting it, so errors must not leave it: they end as an empty optional,
// which becomes the error message.
QCoro::Task<void> ModelConfigViewModel::fetch() {
    QPointer<ModelConfigViewModel> self(this);
    std::optional<std::vector<AvailableModel>> models;
    try {
        // A missing fetch function and a failed fetch look the same below, as no list at all. An
        // empty list is different: it counts as success and clears both model lists.
        if (m_fetchModels) {
            models = co_await m_fetchModels({});
        }
    } catch (...) {
    }
    // The view model may be destroyed during the await, so no member may be touched before this
    // test.
    if (!self) {
        co_return;
    }
    // The lists from an earlier load stay in place when a later one fails; just the message and
    // the loading state change.
    if (!models) {
        errorMessage.set(L(QStringLiteral("pro_settings.model_config.load_failed")));
        isLoading.set(false);
        Q_EMIT changed();
        co_return;
    }
    std::vector<AvailableModel> basic;
    std::vector<AvailableModel> advanced;
    for (const auto& model : *models) {
        (model.proOnly ? advanced : basic).push_back(model);
    }
    // Both lists must be in place before the two calls that follow, since these look up the
    // selected models in them.
    basicModels.set(std::move(basic));
    advancedModels.set(std::move(advanced));
    reconcileSelections();
    enforceAlwaysOnReasoning();
    isLoading.set(false);
    Q_EMIT changed();
}

// Keeps a selection that is still listed and otherwise picks the default, then the first entry,
// then an empty id. With models a and c, c being the default, "a" stays, while an unlisted "x"
// becomes "c"; without a default it would become "a".
void ModelConfigViewModel::reconcileSelections() {
    auto reconcile = [](const std::vector<AvailableModel>& models,
                        const QString& selected) -> std::optional<QString> {
        if (!selected.isEmpty()) {
            for (const auto& model : models) {
                if (model.id() == selected) {
                    return std::nullopt;
                }
            }
        }
        for (const auto& model : models) {
            if (model.isDefault()) {
                return model.id();
            }
        }
        return models.empty() ? QString() : models.front().id();
    };
    if (auto chosen = reconcile(basicModels.get(), selectedBasicModelId.get())) {
        // Goes through the setter, so a replaced selection is also stored in the settings and its
        // reasoning mode enforced.
        setSelectedBasicModelId(*chosen);
    }
    if (auto chosen = reconcile(advancedModels.get(), selectedAdvancedModelId.get())) {
        setSelectedAdvancedModelId(*chosen);
    }
}

ModelReasoningMode ModelConfigViewModel::modelReasoningMode(const std::vector<AvailableModel>& models,
                                                            const QString& selectedID) {
    for (const auto& model : models) {
        if (model.id() == selectedID) {
            return reasoningMode(model.reasoning());
        }
    }
    // An id that is not in the list counts as unsupported. This also holds before the first load,
    // when the lists are empty, so nothing is forced on at that time.
    return ModelReasoningMode::unsupported;
}

ModelReasoningMode ModelConfigViewModel::basicReasoningMode() const {
    return modelReasoningMode(basicModels.get(), selectedBasicModelId.get());
}

ModelReasoningMode ModelConfigViewModel::advancedReasoningMode() const {
    return modelReasoningMode(advancedModels.get(), selectedAdvancedModelId.get());
}

void ModelConfigViewModel::setSelectedBasicModelId(const QString& id) {
    selectedBasicModelId.set(id);
    Q_EMIT changed();
    syncSelectionToSettings(false);
}

void ModelConfigViewModel::setSelectedAdvancedModelId(const QString& id) {
    selectedAdvancedModelId.set(id);
    Q_EMIT changed();
    syncSelectionToSettings(true);
}

void ModelConfigViewModel::setBasicModelReasoningEnabled(bool enabled) {
    basicModelReasoningEnabled.set(enabled);
    Q_EMIT changed();
    syncBasicReasoningToSettings();
}

void ModelConfigViewModel::setAdvancedModelReasoningEnabled(bool enabled) {
    advancedModelReasoningEnabled.set(enabled);
    Q_EMIT changed();
    syncAdvancedReasoningToSettings();
}

// A model that always reasons reads as on, whatever the stored switch says; for the other modes
// the switch itself is returned.
bool ModelConfigViewModel::effectiveBasicModelReasoningEnabled() const {
    return basicReasoningMode() == ModelReasoningMode::alwaysOn || basicModelReasoningEnabled.get();
}

bool ModelConfigViewModel::effectiveAdvancedModelReasoningEnabled() const {
    return advancedReasoningMode() == ModelReasoningMode::alwaysOn || advancedModelReasoningEnabled.get();
}

// Accepts a change only where the user has a choice. For a model that always or never reasons the
// call does nothing.
void ModelConfigViewModel::setEffectiveBasicModelReasoningEnabled(bool enabled) {
    if (basicReasoningMode() == ModelReasoningMode::configurable) {
        setBasicModelReasoningEnabled(enabled);
    }
}

void ModelConfigViewModel::setEffectiveAdvancedModelReasoningEnabled(bool enabled) {
    if (advancedReasoningMode() == ModelReasoningMode::configurable) {
        setAdvancedModelReasoningEnabled(enabled);
    }
}

// Writes one selection to the settings, unless the value is just arriving from there. Equal values
// are not set again, and the reasoning rule runs afterwards because the newly chosen model may be
// one that always reasons.
void ModelConfigViewModel::syncSelectionToSettings(bool advanced) {
    if (m_isApplyingExternalSync) {
        return;
    }
    auto& stored = advanced ? m_appSettings.selectedAdvancedModelId : m_appSettings.selectedBasicModelId;
    const QString& value = advanced ? selectedAdvancedModelId.get() : selectedBasicModelId.get();
    if (stored.get() != value) {
        stored.set(value);
    }
    enforceAlwaysOnReasoning();
}

// Forces the switch on and stores it, so an earlier "off" is overwritten: after choosing a model
// that always reasons and then a configurable one, the switch remains on.
void ModelConfigViewModel::enforceAlwaysOnReasoning() {
    if (basicReasoningMode() == ModelReasoningMode::alwaysOn) {
        basicModelReasoningEnabled.set(true);
        Q_EMIT changed();
        syncBasicReasoningToSettings();
    }
    if (advancedReasoningMode() == ModelReasoningMode::alwaysOn) {
        advancedModelReasoningEnabled.set(true);
        Q_EMIT changed();
        syncAdvancedReasoningToSettings();
    }
}

void ModelConfigViewModel::syncBasicReasoningToSettings() {
    if (m_isApplyingExternalSync) {
        return;
    }
    // Corrects an "off" that came through the setter: for a model that always reasons the value
    // returns to true before it is compared with the settings.
    if (basicReasoningMode() == ModelReasoningMode::alwaysOn && !basicModelReasoningEnabled.get()) {
        basicModelReasoningEnabled.set(true);
        Q_EMIT changed();
    }
    if (m_appSettings.basicModelReasoningEnabled.get() != basicModelReasoningEnabled.get()) {
        m_appSettings.basicModelReasoningEnabled.set(basicModelReasoningEnabled.get());
    }
}

void ModelConfigViewModel::syncAdvancedReasoningToSettings() {
    if (m_isApplyingExternalSync) {
        return;
    }
    if (advancedReasoningMode() == ModelReasoningMode::alwaysOn && !advancedModelReasoningEnabled.get()) {
        advancedModelReasoningEnabled.set(true);
        Q_EMIT changed();
    }
    if (m_appSettings.advancedModelReasoningEnabled.get() != advancedModelReasoningEnabled.get()) {
        m_appSettings.advancedModelReasoningEnabled.set(advancedModelReasoningEnabled.get());
    }
}

// Applies values that changed in the settings. The flag makes the sync methods return early, so
// while one new value is applied, the others, still old locally, cannot overwrite what the
// settings hold.
void ModelConfigViewModel::applySettingsValues(const QString& basicID, const QString& advancedID,
                                               bool basicReasoning, bool advancedReasoning) {
    m_isApplyingExternalSync = true;
    if (selectedBasicModelId.get() != basicID) {
        setSelectedBasicModelId(basicID);
    }
    if (selectedAdvancedModelId.get() != advancedID) {
        setSelectedAdvancedModelId(advancedID);
    }
    if (basicModelReasoningEnabled.get() != basicReasoning) {
        setBasicModelReasoningEnabled(basicReasoning);
    }
    if (advancedModelReasoningEnabled.get() != advancedReasoning) {
        setAdvancedModelReasoningEnabled(advancedReasoning);
    }
    m_isApplyingExternalSync = false;
    // Runs after the flag is cleared so that a correction reaches the settings. If "off" arrives
    // for a model that always reasons, it is applied first, then set back to true here and stored;
    // the delivery this causes finds equal values and writes nothing more.
    enforceAlwaysOnReasoning();
}

} // namespace quorvane
