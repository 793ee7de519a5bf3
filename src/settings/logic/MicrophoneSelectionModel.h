#pragma once

// The microphone row's model: the current input devices, the name of the system's default
// input, and the user's choice, stored by the device's unique id under
// "mac.settings.microphoneDeviceUID" (absent = the system default). Main thread only. The model
// lists devices only while it observes (the row is on screen) and never rewrites the choice
// because a device came or went: an unplugged microphone stays chosen and is used again when
// it returns. It owns its device-change subscription; the device list and the database must
// outlive it.

#include "core/Published.h"
#include "platform/DefaultsDatabase.h"
#include "platform/MicrophoneDevices.h"

#include <QString>
#include <optional>
#include <vector>

namespace quorvane {

class MicrophoneSelectionModel {
public:
    static inline const QString storedDeviceKey = QStringLiteral("mac.settings.microphoneDeviceUID");

    // Reads the stored choice; lists nothing yet.
    MicrophoneSelectionModel(MicrophoneDevices& devices, DefaultsDatabase& defaults);

    Published<std::vector<MicrophoneDevice>> devices;
    Published<std::optional<QString>> systemDefaultName;
    // The chosen device's id; empty for the system default.
    Published<QString> selectedUID;

    void refresh();
    // Refreshes, and follows device changes until stopObserving (a second call adds no second
    // listener).
    void startObserving();
    void stopObserving();
    bool isObserving() const { return m_changes.isActive(); }

    // Stores the choice; the empty id removes the key.
    void select(const QString& uid);

    QString systemDefaultLabel() const;
    // A stored choice that no current device has.
    bool isSelectionMissing() const;
    QString currentLabel() const;
    static QString disconnectedLabel();
    // The device voice input records from: the chosen one while it is there, else the system
    // default; none when the chosen one is missing or there is no default.
    std::optional<MicrophoneDevice> currentDevice() const;
    // "Not working: Name", and why, for a device that is not working.
    static QString notWorkingLabel(const QString& name);
    static QString conditionDetail(MicrophoneCondition condition);

private:
    MicrophoneDevices& m_list;
    DefaultsDatabase& m_defaults;
    Subscription m_changes;
    std::optional<MicrophoneDevice> m_systemDefault;
};

} // namespace quorvane
