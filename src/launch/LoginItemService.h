#pragma once

// The program as its own login item, and the move away from the legacy agent that an older
// version registered instead. The application runs adoptStaleEntries() and
// migrateLegacyLaunchAgent() once at launch (the launch-at-login model does) and ignores their
// errors (the legacy entry then stays until a later launch succeeds); the
// launch-at-login section registers and unregisters through it.
//
// Thread: main thread only. Errors: ensureMainAppServiceRegistered(), adoptStaleEntries() and
// migrateLegacyLaunchAgent() throw LaunchAtLoginMigrationError, LoginItemError or FileError;
// unregisterLegacyLaunchAgent() never throws. Ownership: references the login items, which must
// outlive it.

#include "core/Error.h"
#include "platform/LoginItems.h"

namespace quorvane {

class LaunchAtLoginMigrationError final : public Error {
public:
    enum class Kind { mainAppNotFound, unknownMainAppStatus };
    explicit LaunchAtLoginMigrationError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString localizedDescription() const override;

private:
    Kind m_kind;
};

class LoginItemService {
public:
    explicit LoginItemService(LoginItems& items) : m_items(items) {}

    LoginItemStatus mainApplicationStatus() const { return m_items.status(LoginItem::mainApplication); }
    LoginItemStatus legacyAgentStatus() const { return m_items.status(LoginItem::legacyAgent); }

    // The switch of the section. Errors as they come from the login items.
    void registerMainApplication() { m_items.registerMainApplication(); }
    void unregisterMainApplication() { m_items.unregisterItem(LoginItem::mainApplication); }

    // Enabled or waiting for approval: nothing to do; not registered: registers (its error is
    // thrown); not found: mainAppNotFound; anything else: unknownMainAppStatus.
    void ensureMainAppServiceRegistered();
    // Only when the legacy agent is on: makes sure the program is its own login item, then
    // removes the legacy entry. The first error stops it and is thrown.
    void migrateLegacyLaunchAgent();
    // Removes the legacy entry when it is on; an error is dropped.
    void unregisterLegacyLaunchAgent() noexcept;
    // At launch: entries that start a program that is gone, or (for the installed program)
    // another copy of it, are pointed at this program. Errors as from the login items.
    void adoptStaleEntries() { m_items.adoptStaleEntries(); }
    // An entry this program writes starts a build folder's program, not the installed one.
    bool isDevelopmentBuild() const { return m_items.isDevelopmentBuild(); }

    static bool isOn(LoginItemStatus status) {
        return status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval;
    }

private:
    LoginItems& m_items;
};

} // namespace quorvane
