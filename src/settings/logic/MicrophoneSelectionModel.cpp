/*
 * Keeps the microphone row's state and derives its labels from it. refresh copies the device list
 * and the system default into the model, either on request or through the change listener, while
 * select changes the choice and its stored value together. The labels and currentDevice read only
 * this copied state, so before the first refresh a stored choice counts as missing. An empty id
 * means the system default throughout.
 */
#include "settings/logic/MicrophoneSelectionModel.h"

#include "core/Localization.h"

namespace quorvane {
namespace {
const QString table = QStringLiteral("MacSettings");
}

MicrophoneSelectionModel::MicrophoneSelectionModel(MicrophoneDevices& inputDevices,
                                                   DefaultsDatabase& defaults)
    : m_list(inputDevices), m_defaults(defaults) {
    // An absent key becomes the empty id, the same value select uses for the system default.
    selectedUID.set(m_defaults.string(storedDeviceKey).value_or(QString()));
}

void MicrophoneSelectionModel::refresh() {
    // The default first: whoever follows the devices reads it.
    m_systemDefault = m_list.defaultInputDevice();
    devices.setIfChanged(m_list.inputDevices());
    systemDefaultName.setIfChanged(m_systemDefault ? std::optional<QString>(m_systemDefault->name)
                                                   : std::nullopt);
}

void MicrophoneSelectionModel::startObserving() {
    // Runs before the check for an active subscription, so a repeated call still brings the list
    // up to date.
    refresh();
    if (m_changes.isActive()) {
        return;
    }
    // The subscription ends with the model, so the handler never outlives it.
    m_changes = m_list.addChangeListener([this] { refresh(); });
}

void MicrophoneSelectionModel::stopObserving() {
    // Only the subscription ends; the devices and the default listed last stay in place and may
    // grow stale until the next refresh.
    m_changes.reset();
}

// The id is not checked against the current devices, so an unplugged one can be chosen too.
void MicrophoneSelectionModel::select(const QString& uid) {
    selectedUID.setIfChanged(uid);
    if (uid.isEmpty()) {
        // Removing the key, rather than storing an empty text, keeps "absent" as the one stored
        // form of the system default.
        m_defaults.removeObject(storedDeviceKey);
    } else {
        m_defaults.setObject(uid, storedDeviceKey);
    }
}

QString MicrophoneSelectionModel::systemDefaultLabel() const {
    if (const auto& name = systemDefaultName.get()) {
        return Localization::format(QStringLiteral("mac.settings.microphone.system_default_format"), {*name},
                                    table);
    }
    return LT(table, QStringLiteral("mac.settings.microphone.system_default"));
}

bool MicrophoneSelectionModel::isSelectionMissing() const {
    const QString& uid = selectedUID.get();
    // The system default is never missing, even when the system has no default input.
    if (uid.isEmpty()) {
        return false;
    }
    for (const auto& device : devices.get()) {
        if (device.uid == uid) {
            return false;
        }
    }
    return true;
}

QString MicrophoneSelectionModel::currentLabel() const {
    const QString& uid = selectedUID.get();
    if (uid.isEmpty()) {
        return systemDefaultLabel();
    }
    // Ids are compared, not names, so two microphones with the same name stay distinct.
    for (const auto& device : devices.get()) {
        if (device.uid == uid) {
            return device.name;
        }
    }
    return disconnectedLabel();
}

QString MicrophoneSelectionModel::disconnectedLabel() {
    return LT(table, QStringLiteral("mac.settings.microphone.disconnected"));
}

std::optional<MicrophoneDevice> MicrophoneSelectionModel::currentDevice() const {
    const QString& uid = selectedUID.get();
    if (uid.isEmpty()) {
        // May itself be empty, when the system reports no default input.
        return m_systemDefault;
    }
    for (const auto& device : devices.get()) {
        if (device.uid == uid) {
            return device;
        }
    }
    // There is no fallback to the system default here: a chosen but absent device yields none,
    // which matches the disconnected label.
    return std::nullopt;
}

QString MicrophoneSelectionModel::notWorkingLabel(const QString& name) {
    return Localization::format(QStringLiteral("mac.settings.microphone.not_working_format"), {name}, table);
}

QString MicrophoneSelectionModel::conditionDetail(MicrophoneCondition condition) {
    // Without a default case the compiler can warn when a new condition is not handled; the return
    // after the switch covers values outside the enum.
    switch (condition) {
    case MicrophoneCondition::working:
        return {};
    case MicrophoneCondition::muted:
        return LT(table, QStringLiteral("mac.settings.microphone.muted_detail"));
    case MicrophoneCondition::unplugged:
        return LT(table, QStringLiteral("mac.settings.microphone.unplugged_detail"));
    case MicrophoneCondition::failed:
        return LT(table, QStringLiteral("mac.settings.microphone.failed_detail"));
    }
    return {};
}

} // namespace quorvane
