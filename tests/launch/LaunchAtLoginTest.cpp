// The login-item service's move away from the legacy agent, the launch-at-login model behind
// the section's switch, and the task-bar model, over scripted login items; what the model does
// at launch with the real autostart entries of an installed program and of a build folder.

#include "core/Localization.h"
#include "launch/DockVisibilityModel.h"
#include "launch/LaunchAtLoginModel.h"
#include "launch/LoginItemService.h"
#include "platform/linux/DesktopEntryExec.h"
#include "platform/linux/XdgAutostartLoginItems.h"
#include "support/FakeLoginItems.h"
#include "support/TestSupport.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quorvane::test {
namespace {

using Status = LoginItemStatus;
using MigrationKind = LaunchAtLoginMigrationError::Kind;

// Turns a status into its enumerator's name for traces and failure messages. The switch has no
// default, so a compiler can warn when a new status lacks a case; "?" covers a value outside the
// enumeration.
const char* name(Status status) {
    switch (status) {
    case Status::notRegistered:
        return "notRegistered";
    case Status::enabled:
        return "enabled";
    case Status::requiresApproval:
        return "requiresApproval";
    case Status::notFound:
        return "notFound";
    case Status::unknown:
        return "unknown";
    }
    return "?";
}

// What migrateLegacyLaunchAgent() does for every pair of statuses, with and without failing
// steps: which calls it makes, what it throws, and what is left registered.
TEST(LoginItemServiceTest, LegacyMigrationTable) {
    // One row: the two starting statuses and the scripted failures, then what must come out. Rows
    // are filled by position and four fields share the type Status, so swapping two of those would
    // still compile and quietly change what every row means.
    struct Case {
        Status legacy;
        Status main;
        bool registerFails = false;
        bool unregisterLegacyFails = false;
        QStringList journal;
        // What escapes: none, a migration error of this kind, or the login items' own failure.
        enum class Thrown { nothing, migration, itemsFailure } thrown = Thrown::nothing;
        // Compared only when thrown is migration; the other rows pass {} here and the value is not
        // looked at.
        MigrationKind kind = MigrationKind::mainAppNotFound;
        // Both end statuses are checked in the failing rows too, since a failed step must leave a
        // known state behind.
        Status mainAfter;
        Status legacyAfter;
    };
    using T = Case::Thrown;
    const QString reg = QStringLiteral("register main");
    const QString unreg = QStringLiteral("unregister legacy");
    // A legacy status of notRegistered, notFound or unknown means there is nothing to move, so no
    // call is made whatever the main status is. With legacy enabled and main notRegistered, main
    // is registered first and legacy removed second, ending at enabled and notRegistered. If main
    // already is enabled or requiresApproval, only the removal remains. A main status of notFound
    // or unknown stops the move before any call.
    const Case cases[] = {
        {Status::notRegistered,
         Status::notRegistered,
         false,
         false,
         {},
         T::nothing,
         {},
         Status::notRegistered,
         Status::notRegistered},
        {Status::notRegistered,
         Status::notFound,
         false,
         false,
         {},
         T::nothing,
         {},
         Status::notFound,
         Status::notRegistered},
        {Status::notFound,
         Status::notRegistered,
         false,
         false,
         {},
         T::nothing,
         {},
         Status::notRegistered,
         Status::notFound},
        {Status::unknown,
         Status::notRegistered,
         false,
         false,
         {},
         T::nothing,
         {},
         Status::notRegistered,
         Status::unknown},
        {Status::enabled,
         Status::notRegistered,
         false,
         false,
         {reg, unreg},
         T::nothing,
         {},
         Status::enabled,
         Status::notRegistered},
        {Status::requiresApproval,
         Status::notRegistered,
         false,
         false,
         {reg, unreg},
         T::nothing,
         {},
         Status::enabled,
         Status::notRegistered},
        {Status::enabled,
         Status::enabled,
         false,
         false,
         {unreg},
         T::nothing,
         {},
         Status::enabled,
         Status::notRegistered},
        {Status::enabled,
         Status::requiresApproval,
         false,
         false,
         {unreg},
         T::nothing,
         {},
         Status::requiresApproval,
         Status::notRegistered},
        {Status::enabled,
         Status::notFound,
         false,
         false,
         {},
         T::migration,
         MigrationKind::mainAppNotFound,
         Status::notFound,
         Status::enabled},
        {Status::enabled,
         Status::unknown,
         false,
         false,
         {},
         T::migration,
         MigrationKind::unknownMainAppStatus,
         Status::unknown,
         Status::enabled},
        {Status::requiresApproval,
         Status::notRegistered,
         true,
         false,
         {reg},
         T::itemsFailure,
         {},
         Status::notRegistered,
         Status::requiresApproval},
        {Status::enabled,
         Status::enabled,
         false,
         true,
         {unreg},
         T::itemsFailure,
         {},
         Status::enabled,
         Status::enabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("legacy ") + name(c.legacy) + ", main " + name(c.main) +
                     (c.registerFails ? ", register fails" : "") +
                     (c.unregisterLegacyFails ? ", unregister fails" : ""));
        // A fresh fake for each row, so that no journal entry or status carries over from the row
        // before.
        FakeLoginItems items;
        items.legacyStatus = c.legacy;
        items.mainStatus = c.main;
        // An unset failure lets the scripted call succeed. The text does not matter in this table,
        // because only the type of the exception is checked.
        if (c.registerFails) {
            items.registerFailure = QStringLiteral("disk full");
        }
        if (c.unregisterLegacyFails) {
            items.unregisterLegacyFailure = QStringLiteral("read-only");
        }
        LoginItemService service(items);
        // Catches whatever escapes, so the journal and statuses can still be checked after a
        // throw; a null pointer means nothing was thrown.
        const std::exception_ptr error = thrownBy([&] { service.migrateLegacyLaunchAgent(); });
        switch (c.thrown) {
        case T::nothing:
            EXPECT_FALSE(error);
            break;
        case T::migration: {
            const auto* migration = errorAs<LaunchAtLoginMigrationError>(error);
            // ASSERT rather than EXPECT, because the next line dereferences the pointer. A failure
            // here ends the whole test, including the rows still to come.
            ASSERT_NE(migration, nullptr);
            EXPECT_EQ(migration->kind(), c.kind);
            break;
        }
        case T::itemsFailure:
            // The login items' own exception has to come through with its type intact, not turned
            // into a migration error.
            EXPECT_NE(errorAs<FakeLoginItemsFailure>(error), nullptr);
            break;
        }
        // Checked after a throw as well. When registering fails, the journal stops at "register
        // main" and the legacy agent keeps requiresApproval, which shows that removal is not
        // attempted before the new registration has succeeded.
        EXPECT_EQ(items.journal, c.journal);
        EXPECT_EQ(items.mainStatus, c.mainAfter);
        EXPECT_EQ(items.legacyStatus, c.legacyAfter);
    }
}

// Each temporary service stands for one launch. Nothing is carried between them but the statuses
// in items, so the retry has to follow from those alone.
TEST(LoginItemServiceTest, AFailedLaunchMigrationIsTriedAgainOnTheNextLaunch) {
    FakeLoginItems items;
    items.legacyStatus = Status::enabled;
    items.registerFailure = QStringLiteral("disk full");
    // Registering throws before the legacy agent is touched, so main stays notRegistered and
    // legacy stays enabled, the same starting point the next launch needs.
    EXPECT_TRUE(thrownBy([&] { LoginItemService(items).migrateLegacyLaunchAgent(); }));
    EXPECT_EQ(items.legacyStatus, Status::enabled) << "the legacy agent keeps starting the program meanwhile";

    items.registerFailure.reset();
    EXPECT_FALSE(thrownBy([&] { LoginItemService(items).migrateLegacyLaunchAgent(); }));
    EXPECT_EQ(items.mainStatus, Status::enabled);
    EXPECT_EQ(items.legacyStatus, Status::notRegistered);

    // By now the journal holds the calls of both earlier launches. Clearing it makes the emptiness
    // check below speak for the third launch only.
    items.journal.clear();
    LoginItemService(items).migrateLegacyLaunchAgent();
    EXPECT_TRUE(items.journal.isEmpty()) << "once moved, later launches do nothing";
}

// Registering directly, outside the migration, reports a missing program with the same error type,
// and its text is the one the settings row shows for notFound.
TEST(LoginItemServiceTest, NotFoundIsDescribedByTheNotFoundDetail) {
    FakeLoginItems items;
    items.mainStatus = Status::notFound;
    const std::exception_ptr error =
        thrownBy([&] { LoginItemService(items).ensureMainAppServiceRegistered(); });
    const auto* migration = errorAs<LaunchAtLoginMigrationError>(error);
    ASSERT_NE(migration, nullptr);
    EXPECT_EQ(migration->kind(), MigrationKind::mainAppNotFound);
    const QString key = QStringLiteral("mac.settings.launch_at_login.not_found_detail");
    // Checked on its own because the comparison below could also hold if both sides fell back in
    // the same way for a missing key.
    EXPECT_TRUE(Localization::contains(key));
    EXPECT_EQ(migration->localizedDescription(), L(key));
    EXPECT_TRUE(items.journal.isEmpty()) << "nothing is registered for a program that is gone";
}

// The call is made without thrownBy, so an escaping exception would itself fail the test. A failed
// removal shows only in what is left: the attempt is in the journal, and the status stays enabled.
TEST(LoginItemServiceTest, UnregisteringTheLegacyAgentNeverThrows) {
    struct Case {
        Status legacy;
        bool fails;
        QStringList journal;
        Status after;
    };
    // Only enabled and requiresApproval lead to a call; notRegistered and notFound leave the
    // journal empty and the status as it was.
    const Case cases[] = {
        {Status::enabled, false, {QStringLiteral("unregister legacy")}, Status::notRegistered},
        {Status::requiresApproval, false, {QStringLiteral("unregister legacy")}, Status::notRegistered},
        {Status::enabled, true, {QStringLiteral("unregister legacy")}, Status::enabled},
        {Status::notRegistered, false, {}, Status::notRegistered},
        {Status::notFound, false, {}, Status::notFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.legacy)) + (c.fails ? ", fails" : ""));
        FakeLoginItems items;
        items.legacyStatus = c.legacy;
        if (c.fails) {
            items.unregisterLegacyFailure = QStringLiteral("read-only");
        }
        LoginItemService(items).unregisterLegacyLaunchAgent();
        EXPECT_EQ(items.journal, c.journal);
        EXPECT_EQ(items.legacyStatus, c.after);
    }
}

// Builds the expected error text from the same localized format the model uses, so the checks do
// not depend on the wording of a language. The reason goes in as the format's single argument.
QString failedText(const QString& reason) {
    return Localization::format(QStringLiteral("mac.settings.launch_at_login.update_failed_format"),
                                {reason});
}

// The constructor alone runs the migration, and the status is read after it: main starts as
// notRegistered, yet the model already shows enabled without a refresh.
TEST(LaunchAtLoginModelTest, MakingTheModelFinishesTheMigration) {
    FakeLoginItems items;
    items.legacyStatus = Status::requiresApproval;
    LoginItemService service(items);
    LaunchAtLoginModel model(service);
    EXPECT_EQ(items.journal,
              (QStringList{QStringLiteral("register main"), QStringLiteral("unregister legacy")}));
    EXPECT_EQ(model.status.get(), Status::enabled);
    EXPECT_TRUE(model.isOn());
    EXPECT_EQ(model.errorMessage.get(), std::nullopt);
}

// The constructor must not let the failure escape, or the model could not be made at all. It keeps
// the text as the error and still reads the status, which is notRegistered because the
// registration did not happen.
TEST(LaunchAtLoginModelTest, AFailedMigrationShowsAsTheError) {
    FakeLoginItems items;
    items.legacyStatus = Status::enabled;
    items.registerFailure = QStringLiteral("disk full");
    LoginItemService service(items);
    LaunchAtLoginModel model(service);
    EXPECT_EQ(model.errorMessage.get(), failedText(QStringLiteral("disk full")));
    EXPECT_EQ(model.statusMessage(), failedText(QStringLiteral("disk full")));
    EXPECT_EQ(model.status.get(), Status::notRegistered);
    EXPECT_FALSE(model.isOn());
}

TEST(LaunchAtLoginModelTest, TheSwitchFollowsWhatTheDesktopHasAfterEachCall) {
    FakeLoginItems items;
    items.legacyStatus = Status::enabled;
    items.mainStatus = Status::enabled;
    LoginItemService service(items);
    LaunchAtLoginModel model(service); // moves the legacy agent: only it is unregistered
    // Drops the removal made during construction, so the journal below holds just the calls of
    // setEnabled(false).
    items.journal.clear();
    items.legacyStatus = Status::enabled; // an older copy put it back meanwhile

    // Turning the switch off removes both items, since a legacy agent left behind would go on
    // starting the program at login.
    model.setEnabled(false);
    EXPECT_EQ(items.journal,
              (QStringList{QStringLiteral("unregister main"), QStringLiteral("unregister legacy")}));
    EXPECT_EQ(model.status.get(), Status::notRegistered);
    EXPECT_FALSE(model.isOn());

    // Makes a successful registration end in requiresApproval. A model that assumed enabled after
    // the call, instead of reading the status back, would fail here.
    items.statusAfterRegister = Status::requiresApproval;
    model.setEnabled(true);
    EXPECT_EQ(model.status.get(), Status::requiresApproval);
    EXPECT_TRUE(model.isOn()) << "waiting for approval counts as on";
    EXPECT_EQ(model.statusMessage(), L(QStringLiteral("mac.settings.launch_at_login.requires_approval")));
    EXPECT_FALSE(model.isBusy.get());
}

TEST(LaunchAtLoginModelTest, AFailedWriteShowsTheErrorAndNeverEnabled) {
    FakeLoginItems items;
    LoginItemService service(items);
    LaunchAtLoginModel model(service);
    std::vector<bool> busyStates;
    // ChangesOnly leaves out the value held at subscription, so the list starts with the first
    // change. The subscription is declared after the list its callback writes to and is therefore
    // destroyed before it.
    Subscription busy = model.isBusy.subscribe([&](bool b) { busyStates.push_back(b); },
                                               Published<bool>::Delivery::ChangesOnly);
    items.registerFailure = QStringLiteral("No space left on device");
    model.setEnabled(true);
    EXPECT_EQ(model.status.get(), Status::notRegistered);
    EXPECT_FALSE(model.isOn());
    EXPECT_EQ(model.errorMessage.get(), failedText(QStringLiteral("No space left on device")));
    // Busy must fall back to false on the failing path too; if it stayed true, later toggles would
    // be ignored.
    EXPECT_EQ(busyStates, (std::vector<bool>{true, false}));

    // The next call clears the old error first.
    items.registerFailure.reset();
    model.setEnabled(true);
    EXPECT_EQ(model.errorMessage.get(), std::nullopt);
    EXPECT_TRUE(model.isOn());
}

TEST(LaunchAtLoginModelTest, ASecondToggleWhileBusyIsIgnored) {
    FakeLoginItems items;
    LoginItemService service(items);
    LaunchAtLoginModel model(service);
    // Runs inside the registration, while the outer setEnabled(true) is still busy, which makes
    // the second toggle arrive in the middle of the first without threads. It is set after the
    // model is made because it refers to the model.
    items.duringRegister = [&] { model.setEnabled(false); };
    model.setEnabled(true);
    // The inner call is dropped, not queued: no "unregister main" follows, and the first toggle's
    // result stands.
    EXPECT_EQ(items.journal, QStringList{QStringLiteral("register main")});
    EXPECT_EQ(model.status.get(), Status::enabled);
}

TEST(LaunchAtLoginModelTest, TextsForEveryStatus) {
    struct Case {
        Status status;
        // Empty for a status that has no message; the detail text, in contrast, exists for every
        // status.
        std::optional<const char*> messageKey;
        const char* detailKey;
    };
    const Case cases[] = {
        {Status::notRegistered, std::nullopt, "mac.settings.launch_at_login.not_registered_detail"},
        {Status::enabled, std::nullopt, "mac.settings.launch_at_login.enabled_detail"},
        {Status::requiresApproval, "mac.settings.launch_at_login.requires_approval",
         "mac.settings.launch_at_login.requires_approval_detail"},
        {Status::notFound, std::nullopt, "mac.settings.launch_at_login.not_found_detail"},
        {Status::unknown, "mac.settings.launch_at_login.unknown_status",
         "mac.settings.launch_at_login.default_detail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c.status));
        FakeLoginItems items;
        // The legacy status keeps its default, so making the model migrates nothing and the status
        // under test survives. With a legacy agent enabled, notRegistered would already have
        // become enabled.
        items.mainStatus = c.status;
        LoginItemService service(items);
        LaunchAtLoginModel model(service);
        EXPECT_TRUE(Localization::contains(QString::fromLatin1(c.detailKey)));
        EXPECT_EQ(model.statusDetail(), L(QString::fromLatin1(c.detailKey)));
        if (c.messageKey) {
            EXPECT_TRUE(Localization::contains(QString::fromLatin1(*c.messageKey)));
            EXPECT_EQ(model.statusMessage(), L(QString::fromLatin1(*c.messageKey)));
        } else {
            EXPECT_EQ(model.statusMessage(), std::nullopt);
        }
        // An error wins over every status text.
        model.errorMessage.set(QStringLiteral("boom"));
        EXPECT_EQ(model.statusMessage(), QStringLiteral("boom"));
        // The status is read again on request (a change made in the desktop's own settings).
        items.mainStatus = Status::enabled;
        // The model holds the status it read when it was made, so the change to the login items
        // shows only after this call.
        model.refreshStatus();
        EXPECT_EQ(model.status.get(), Status::enabled);
    }
}

// Made at launch over the real entries: a login entry left by a copy that is gone starts this
// one afterwards, and the row says so when this one runs from a build folder.
TEST(LaunchAtLoginModelTest, AtLaunchAStaleEntryStartsThisCopyAndABuildFolderSaysSo) {
    // The folder and all that the rows write in it are deleted when scratch goes out of scope.
    QTemporaryDir scratch(testHome() + QStringLiteral("/launch-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    // Makes a small script with the owner's execute bit set, so it counts as a program that is
    // present and can be run. It uses EXPECT because ASSERT returns without a value, which does
    // not compile in a lambda that returns a path.
    auto makeProgram = [&](const QString& relative) {
        const QString path = scratch.path() + QLatin1Char('/') + relative;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    };
    const QString installed = makeProgram(QStringLiteral("usr/bin/quorvane"));
    const QString build = makeProgram(QStringLiteral("build/src/quorvane"));
    // Only a path; no file is made there. It is the target of the stale entry, and in the last row
    // also the running program.
    const QString gone = scratch.path() + QStringLiteral("/deleted/quorvane");
    const QString developmentNote = L(QStringLiteral("mac.settings.launch_at_login.development_build"));
    struct Case {
        const char* name;
        QString running;
        // Whether a login entry naming the deleted program is there before the model is made.
        bool entryBefore;
        Status status;
        std::optional<QString> message;
    };
    // With an entry present, the installed program and the build both end as enabled, and only the
    // build adds its note. With no entry, the build says nothing, as no login start is set up. A
    // running program that is gone cannot take the entry over: its status is notFound and the
    // message carries the reason.
    const Case cases[] = {
        {"the installed program", installed, true, Status::enabled, std::nullopt},
        {"a build folder's program", build, true, Status::enabled, developmentNote},
        {"a build folder's program with launch at login off", build, false, Status::notRegistered,
         std::nullopt},
        {"a program that is itself gone", gone, true, Status::notFound,
         failedText(LoginItemError(LoginItemError::Kind::executableMissing, gone).localizedDescription())},
    };
    EXPECT_TRUE(Localization::contains(QStringLiteral("mac.settings.launch_at_login.development_build")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = scratch.path() + QStringLiteral("/autostart");
        // The rows share one folder. Without this, the entry taken over in the second row would
        // still be there in the third, which has to start with none.
        QDir(folder).removeRecursively();
        // The running program and the installed one are passed separately, and the entry folders
        // and the default-handler list all lie under scratch, away from the desktop's own.
        XdgAutostartLoginItems items(c.running, {folder, installed, scratch.path() + QStringLiteral("/apps"),
                                                 scratch.path() + QStringLiteral("/mimeapps.list")});
        if (c.entryBefore) {
            ASSERT_TRUE(QDir().mkpath(folder));
            // The path is asked of the login items, so the stale entry is put exactly where they
            // look. The file closes at the end of this block, which writes it out before the model
            // reads it.
            QFile entry(items.entryPath(LoginItem::mainApplication));
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
            entry.write("[Desktop Entry]\nType=Application\nName=Quorvane\nExec=" +
                        DesktopEntryExec::valueFor({gone})->toUtf8() + "\n");
        }
        LoginItemService service(items);
        LaunchAtLoginModel model(service);
        EXPECT_EQ(model.status.get(), c.status) << name(model.status.get());
        EXPECT_EQ(model.statusMessage(), c.message);
        // The program that is gone counts as a development build too, since its path is not the
        // installed one, but its row shows the failure in place of the note.
        EXPECT_EQ(service.isDevelopmentBuild(), c.running != installed);
    }
}

TEST(DockVisibilityModelTest, FollowsTheStoredChoice) {
    InMemoryDefaultsDatabase defaults;
    QList<bool> applied;
    bool stores = true;
    // Stands in for the shell: it records each request and, while stores is true, writes the
    // default. The model is expected to read the stored value back after the call.
    DockVisibilityModel model(defaults, [&](bool shown) {
        applied.append(shown);
        if (stores) {
            defaults.setBool(shown, DockVisibilityModel::showInDockKey);
        }
    });
    EXPECT_FALSE(model.isEnabled.get()) << "absent means tray only";

    // The callback stores true and the model then reads true. Asking for true again matches the
    // current value, so the callback is not called a second time.
    model.setEnabled(true);
    EXPECT_EQ(applied, QList<bool>{true});
    EXPECT_TRUE(model.isEnabled.get());
    model.setEnabled(true);
    EXPECT_EQ(applied, QList<bool>{true}) << "no change, no call";

    // The text "NO" reads as false. The model does not follow the change until reload().
    defaults.setString(QStringLiteral("NO"), DockVisibilityModel::showInDockKey); // changed elsewhere
    model.reload();
    EXPECT_FALSE(model.isEnabled.get());

    // The model is at false, so this request does reach the callback and applied grows to two
    // entries. Nothing is written, the stored "NO" still counts, and the switch stays off.
    stores = false; // the shell did not store it: the switch shows what is stored
    model.setEnabled(true);
    EXPECT_EQ(applied, (QList<bool>{true, true}));
    EXPECT_FALSE(model.isEnabled.get());
}

} // namespace
} // namespace quorvane::test
