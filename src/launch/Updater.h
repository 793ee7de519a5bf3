#pragma once

// The software updater behind the update controller: it knows whether a check may start now,
// runs checks (asked for by the user, or daily on its own while automatic checks are on) and
// keeps its own two settings. On this system the distribution's package manager installs
// updates, so an updater only finds out whether a newer release exists; it never downloads or
// runs code.
//
// Thread: main thread only. Errors: none escape; a failed check is a result. Ownership: owned
// by the update controller.

#include "core/Published.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace quorvane {

struct UpdateCheckResult {
    enum class Kind { none, checking, upToDate, updateAvailable, failed };
    Kind kind = Kind::none;
    // upToDate: the feed's version; updateAvailable: the newer version.
    QString version;
    // updateAvailable: the release page (always https).
    QUrl releasePage;
    // Whether the user asked for this check (only then is its outcome shown to the user).
    bool userInitiated = false;

    bool operator==(const UpdateCheckResult&) const = default;

    // What the user is told about this check ("Quorvane 1.5 is available…"); none before the
    // first check.
    std::optional<QString> message() const;
};

class Updater {
public:
    virtual ~Updater() = default;

    // True when a user-initiated check may start now: false until started and while a check
    // runs.
    virtual Published<bool>& canCheckForUpdates() = 0;
    // The outcome of the latest check (none before the first).
    virtual Published<UpdateCheckResult>& lastCheck() = 0;

    // Starts the automatic checks (when on). Called once.
    virtual void startUpdater() = 0;
    // A check the user asked for; nothing while canCheckForUpdates() is false.
    virtual void checkForUpdates() = 0;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    // Stored for the user's choice; installing is the package manager's.
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
};

} // namespace quorvane
