#pragma once

// The state behind the launch-at-login switch: the login item's last known status, whether a
// register or unregister call is running, and the text of the last failure. Making it (once at
// launch) points stale entries at this program and finishes the move away from the legacy
// agent (a failure there shows as the error text).
//
// Thread: main thread only. Errors: none escape; failures become `errorMessage`, and the status
// is re-read after every call, so the switch shows what the desktop really has (a failed write
// never shows as enabled). Ownership: references the service, which must outlive it.

#include "core/Published.h"
#include "launch/LoginItemService.h"

#include <QString>
#include <optional>

namespace quorvane {

class LaunchAtLoginModel {
public:
    explicit LaunchAtLoginModel(LoginItemService& service);

    Published<LoginItemStatus> status{LoginItemStatus::notRegistered};
    Published<bool> isBusy{false};
    Published<std::optional<QString>> errorMessage{std::nullopt};

    // Registers (true) or unregisters (false) the program; ignored while a call runs.
    void setEnabled(bool enabled);
    void refreshStatus();

    bool isOn() const { return LoginItemService::isOn(status.get()); }
    // The error text when there is one; else the requires-approval or unknown-status text, or
    // for an entry that starts a development build, the note that says so; none for not
    // registered, enabled (the installed program) and not found.
    std::optional<QString> statusMessage() const;
    // The explanation of the current status (the switch's tooltip when there is no message).
    QString statusDetail() const;

    // "Could not change launch at login: <reason>".
    static QString updateFailedMessage(const std::exception_ptr& error);

private:
    LoginItemService& m_service;
};

} // namespace quorvane
