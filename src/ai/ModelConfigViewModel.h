#pragma once

#include "ai/AvailableModel.h"
#include "core/CancellationToken.h"
#include "core/Published.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

class AppSettings;

// The model behind the settings window's model section: the backend's list split into basic and
// advanced models, the two selections and the two reasoning switches, kept in step with the
// settings both ways (an edit here is written to the settings; a settings change made elsewhere
// arrives on the next turn of the main loop). Main thread only.
class ModelConfigViewModel : public QObject {
    Q_OBJECT
public:
    using FetchModels = std::function<QCoro::Task<std::vector<AvailableModel>>(CancellationToken token)>;

    // Starts the first load.
    ModelConfigViewModel(FetchModels fetchModels, AppSettings& appSettings, QObject* parent = nullptr);
    ~ModelConfigViewModel() override;

    Published<bool> isLoading;
    Published<std::optional<QString>> errorMessage;
    Published<std::vector<AvailableModel>> basicModels;
    Published<std::vector<AvailableModel>> advancedModels;
    Published<QString> selectedBasicModelId;
    Published<QString> selectedAdvancedModelId;
    Published<bool> basicModelReasoningEnabled;
    Published<bool> advancedModelReasoningEnabled;

    // Without force: nothing when both lists hold models. The fetch runs on a later turn.
    void loadModels(bool force = false);

    // Bindings of the section.
    void setSelectedBasicModelId(const QString& id);
    void setSelectedAdvancedModelId(const QString& id);
    void setBasicModelReasoningEnabled(bool enabled);
    void setAdvancedModelReasoningEnabled(bool enabled);
    // The toggle's value: on for an always-on model, else the stored switch. Setting it takes
    // effect only for a configurable model.
    bool effectiveBasicModelReasoningEnabled() const;
    bool effectiveAdvancedModelReasoningEnabled() const;
    void setEffectiveBasicModelReasoningEnabled(bool enabled);
    void setEffectiveAdvancedModelReasoningEnabled(bool enabled);

    ModelReasoningMode basicReasoningMode() const;
    ModelReasoningMode advancedReasoningMode() const;
    static ModelReasoningMode modelReasoningMode(const std::vector<AvailableModel>& models,
                                                 const QString& selectedID);

    // The steps, public for the section and tests.
    void reconcileSelections();
    void enforceAlwaysOnReasoning();
    void applySettingsValues(const QString& basicID, const QString& advancedID, bool basicReasoning,
                             bool advancedReasoning);

Q_SIGNALS:
    // After any published value changed.
    void changed();

private:
    QCoro::Task<void> fetch();
    void bindSettings();
    void scheduleSettingsDelivery();
    void syncSelectionToSettings(bool advanced);
    void syncBasicReasoningToSettings();
    void syncAdvancedReasoningToSettings();

    FetchModels m_fetchModels;
    AppSettings& m_appSettings;
    std::vector<Subscription> m_cancellables;
    bool m_isApplyingExternalSync = false;
    bool m_deliveryScheduled = false;
};

} // namespace quorvane
