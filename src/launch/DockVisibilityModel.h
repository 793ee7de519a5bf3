#pragma once

// The state behind the "show in task bar" switch: whether the program's windows show in the
// desktop's task bar, as stored under "mac.settings.showInDock". Turning it goes through the
// shell's presence controller, which stores the choice and applies it to the windows.
//
// Thread: main thread only. Nothing throws. Ownership: references the settings database; the
// function is the shell's and must stay callable as long as the model.

#include "core/Published.h"

#include <QString>
#include <functional>

namespace quorvane {

class DefaultsDatabase;

class DockVisibilityModel {
public:
    static inline const QString showInDockKey = QStringLiteral("mac.settings.showInDock");

    // `setShowInDock` stores the choice under showInDockKey and applies it.
    DockVisibilityModel(DefaultsDatabase& defaults, std::function<void(bool shown)> setShowInDock);

    Published<bool> isEnabled{false};

    // Re-reads the stored choice (false when absent).
    void reload();
    // Nothing when `shown` is the current value; else applies it and re-reads what was stored.
    void setEnabled(bool shown);

private:
    DefaultsDatabase& m_defaults;
    std::function<void(bool)> m_setShowInDock;
};

} // namespace quorvane
