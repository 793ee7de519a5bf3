#pragma once

// The programs the desktop starts when the user logs in, as far as this program is concerned:
// its own entry (the main application) and the entry an older version registered for a separate
// helper (the legacy agent), which this version moves to its own entry.
//
// Thread: main thread only; every call is a small synchronous file operation.
// Errors: registerMainApplication(), unregisterItem() and adoptStaleEntries() throw
// LoginItemError, or FileError (core/Files.h) when an entry cannot be written or removed;
// status() and isDevelopmentBuild() never throw.
// Ownership: made by the composition root, which keeps it for the life of the program.

#include "core/Error.h"

#include <QString>

namespace quorvane {

// The status of one entry. The numbers are the ones the settings keep meaning for the status
// (0 not registered, 1 enabled, 2 requires approval, 3 not found); anything else is unknown.
enum class LoginItemStatus : int {
    notRegistered = 0,
    enabled = 1,
    // The user must still approve the entry in the desktop's settings (a desktop may never ask).
    requiresApproval = 2,
    // The entry names a program that is no longer there.
    notFound = 3,
    unknown = -1,
};

enum class LoginItem { mainApplication, legacyAgent };

// An entry cannot be made for this program.
class LoginItemError final : public Error {
public:
    enum class Kind {
        // The program's own path is gone or is not an executable file.
        executableMissing,
        // The program's path holds characters a start-up entry cannot carry (control characters).
        unrepresentablePath,
        // The item cannot be registered by this program (the legacy agent).
        unsupported,
    };
    LoginItemError(Kind kind, QString path) : m_kind(kind), m_path(std::move(path)) {}
    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    QString localizedDescription() const override;

private:
    Kind m_kind;
    QString m_path;
};

class LoginItems {
public:
    virtual ~LoginItems() = default;

    // Read afresh from the desktop on every call.
    virtual LoginItemStatus status(LoginItem item) const = 0;
    // Makes the desktop start this program at login (replacing an entry of ours that names
    // another path). Throws LoginItemError or FileError; a failure leaves the previous entry.
    virtual void registerMainApplication() = 0;
    // Removes the entry; nothing to remove is no error. Throws FileError.
    virtual void unregisterItem(LoginItem item) = 0;

    // This program runs from a build folder, not from the place the package installs it, so an
    // entry it writes starts a development build.
    virtual bool isDevelopmentBuild() const { return false; }
    // Once at launch: an entry of this program that is on but names a program that is gone is
    // rewritten to start this one, and the installed program takes back entries that start
    // another copy of it (a build folder's). The user's choice of on or off is kept. Throws as
    // registerMainApplication(); what was done before a failure stays done.
    virtual void adoptStaleEntries() {}
};

// Login items kept in memory only: the unit-test mode, which must never change what the user's
// desktop starts. Registering makes the main item enabled; removing makes an item not registered.
class InMemoryLoginItems final : public LoginItems {
public:
    LoginItemStatus status(LoginItem item) const override {
        return item == LoginItem::mainApplication ? m_main : m_legacy;
    }
    void registerMainApplication() override { m_main = LoginItemStatus::enabled; }
    void unregisterItem(LoginItem item) override {
        (item == LoginItem::mainApplication ? m_main : m_legacy) = LoginItemStatus::notRegistered;
    }

private:
    LoginItemStatus m_main = LoginItemStatus::notRegistered;
    LoginItemStatus m_legacy = LoginItemStatus::notRegistered;
};

} // namespace quorvane
