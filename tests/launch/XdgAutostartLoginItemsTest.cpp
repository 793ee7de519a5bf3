// The XDG autostart login items against a real folder: the entry a real validator accepts and a
// real launcher runs, for paths that need every kind of quoting; the statuses read back from
// entries the desktop or the user may leave; and writes that fail without touching the entry.

#include "platform/linux/XdgAutostartLoginItems.h"
#include "core/Files.h"
#include "launch/LaunchAtLoginModel.h"
#include "launch/LoginItemService.h"
#include "platform/linux/DesktopEntryExec.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace quorvane::test {
namespace {

// An unopenable file and an empty one both come back as an empty array, so the tests that care
// whether an entry is there ask QFileInfo::exists instead.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT here returns from this helper only: the failure is recorded, but the calling
// test goes on. Truncating matters because some tests write one entry over a longer one, and a
// left-over tail would change what is parsed. The QFile closes as the helper returns, so the text
// is on disk before the caller's next step.
void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
}

// A shell script at `path` that records that it ran (and as which $0) in `marker`.
void makeProgram(const QString& path, const QString& marker) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    // For a script the shell's $0 is the path it was started by, so the marker holds the program's
    // own path. printf '%s' adds no newline and reads no format characters from the path, which
    // lets the test compare the marker byte for byte. The marker path stands in single quotes in
    // the script and so must hold none itself.
    writeText(path, "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker.toUtf8() + "'\n");
    // Without the owner's execute bit the kernel would refuse to start the script.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner));
}

// The Exec= value as it stands in the entry.
QString execLine(const QByteArray& entry) {
    // Takes the first line that starts with "Exec=", whatever group it stands in, which is enough
    // for entries with one such line. The escapes are left as they are, because
    // DesktopEntryExec::split expects the value as it stands in the file.
    for (const QByteArray& line : entry.split('\n')) {
        if (line.startsWith("Exec=")) {
            return QString::fromUtf8(line.mid(5));
        }
    }
    // An entry without the key gives an empty string, which split refuses, so a caller sees
    // std::nullopt and not an empty command.
    return {};
}

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type: a
// regular file's 0100600 becomes 0600. A path that stat cannot read gives -1, which equals no real
// mode.
int modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777)
                                                                   : -1;
}

// The defaults describe a validator that never ran: -1 is not the 0 the tests ask for.
struct ValidatorResult {
    int exitCode = -1;
    QString output;
};

// A missing validator is reported as exit code -1 with an install hint as the output, so the tests
// that use it fail with that hint and are not silently skipped. Otherwise both output streams are
// joined, for the test to print when the code is not 0.
ValidatorResult validate(const QString& entryPath) {
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) {
        return {-1, QStringLiteral(
                        "desktop-file-validate is missing: install desktop-file-utils (scripts/bootstrap)")};
    }
    QProcess process;
    process.start(validator, {entryPath});
    process.waitForFinished(20000);
    return {process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

// The fixture gives each test its own scratch folder, with the autostart folder, the programs and
// their markers below it. SetUp only works out the autostart path and does not create it, so a
// test that writes an entry by hand must call mkpath first, while registering has to make the
// folder itself.
class XdgAutostartLoginItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works with paths
        // built from an invalid scratch folder.
        ASSERT_TRUE(scratch.isValid());
        folder = scratch.path() + QStringLiteral("/config/autostart");
    }
    // Only builds the path. The program exists once makeProgram has been called on it, and several
    // tests rely on a path that was never made.
    QString program(const QString& relative) { return scratch.path() + QStringLiteral("/bin/") + relative; }

    // Created with the fixture object, before SetUp runs, and removed with all its contents when
    // the fixture is destroyed. The X's are replaced to make the name unique, so tests running
    // side by side do not meet.
    QTemporaryDir scratch{testHome() + QStringLiteral("/scratch-XXXXXX")};
    QString folder;
};

TEST_F(XdgAutostartLoginItemsTest, UserFolderIsUnderTheConfigHome) {
    // The expected path comes from the environment of the test process, so XDG_CONFIG_HOME must be
    // set before this runs.
    EXPECT_EQ(XdgAutostartLoginItems::userAutostartFolder(),
              QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/autostart"));
}

TEST_F(XdgAutostartLoginItemsTest, EnableAndDisableWriteAndRemoveOnePrivateEntry) {
    const QString exe = program(QStringLiteral("quorvane"));
    makeProgram(exe, scratch.path() + QStringLiteral("/ran"));
    XdgAutostartLoginItems items(exe, folder);
    const QString entry = folder + QStringLiteral("/quorvane.desktop");
    EXPECT_EQ(items.entryPath(LoginItem::mainApplication), entry);

    // Neither the entry nor its folder exists yet, and that must read as a plain "not registered"
    // and not as an error.
    EXPECT_EQ(items.status(LoginItem::mainApplication), LoginItemStatus::notRegistered);
    items.registerMainApplication();
    EXPECT_EQ(items.status(LoginItem::mainApplication), LoginItemStatus::enabled);
    EXPECT_EQ(modeOf(entry), 0600);
    EXPECT_EQ(modeOf(folder), 0700) << "a folder made by us is private";
    // Hidden files are listed too, since a temporary file may have a name that starts with a dot.
    // Comparing the whole list makes one extra file of whatever name fail the test.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("quorvane.desktop")})
        << "no temporary file is left beside the entry";
    const ValidatorResult check = validate(entry);
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();

    // Registering again replaces the entry with the same one.
    const QByteArray first = readAll(entry);
    items.registerMainApplication();
    EXPECT_EQ(readAll(entry), first);

    items.unregisterItem(LoginItem::mainApplication);
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_EQ(items.status(LoginItem::mainApplication), LoginItemStatus::notRegistered);
    EXPECT_NO_THROW(items.unregisterItem(LoginItem::mainApplication)) << "nothing to remove is no error";
}

TEST_F(XdgAutostartLoginItemsTest, AnExistingFolderKeepsItsMode) {
    ASSERT_TRUE(QDir().mkpath(folder));
    // The mode is set by chmod because the one mkpath gives depends on the umask. 0755 differs
    // from the 0700 of a folder that registering creates, so a mode forced on an existing folder
    // would show.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const QString exe = program(QStringLiteral("quorvane"));
    makeProgram(exe, scratch.path() + QStringLiteral("/ran"));
    XdgAutostartLoginItems(exe, folder).registerMainApplication();
    EXPECT_EQ(modeOf(folder), 0755) << "the autostart folder is shared with other programs";
}

// Paths that need the quoting and escaping rules of Exec=, each as a real program in a folder
// of that name: the entry must validate, read back to the path, and (where GLib's launcher can
// follow it) start that very program.
TEST_F(XdgAutostartLoginItemsTest, AwkwardPathsRunAsThemselves) {
    struct Case {
        const char* folderName;
        bool launcherFollows; // GLib does not read "%%" in the program's own name back as "%"
    };
    // The awkward part is a folder in the middle of the path, and the program itself is always
    // called "quorvane". A percent sign has to be doubled in the entry: "percent %u and 100%" is
    // written as "percent %%u and 100%%", or %u would be taken for a field code.
    const Case cases[] = {
        {"with spaces", true},
        {"double \"quoted\"", true},
        {"dollar $HOME and ${PATH}", true},
        {"percent %u and 100%", false},
        {"%%f", false},
        {"back\\slash and \\\\two", true},
        {"back`tick`", true},
        {"single 'quote' and ; & | < > ~ * ? # ( )", true},
        {"ünïcödé ✓", true},
        {"all \" ` $ \\ % together", false},
    };
    // Empty when gio is not installed. The launch step is then left out, while validating and
    // reading back still run for all the cases.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderName);
        const QString exe = program(QString::fromUtf8(c.folderName) + QStringLiteral("/quorvane"));
        const QString marker = scratch.path() + QStringLiteral("/marker");
        // The cases share one marker path. A marker left by the case before would satisfy the
        // waits below even if this case's program never started.
        QFile::remove(marker);
        makeProgram(exe, marker);
        XdgAutostartLoginItems items(exe, folder);
        // The cases share the autostart folder too, so from the second one on this replaces the
        // entry of the case before.
        items.registerMainApplication();
        const QString entry = items.entryPath(LoginItem::mainApplication);

        const ValidatorResult check = validate(entry);
        EXPECT_EQ(check.exitCode, 0) << check.output.toStdString() << "\n" << readAll(entry).toStdString();
        // Reads the value back through both layers, escapes and quoting. Exactly one argument must
        // come out: a path with a blank that lost its quotes would come back as several.
        const auto arguments = DesktopEntryExec::split(execLine(readAll(entry)));
        ASSERT_TRUE(arguments.has_value()) << readAll(entry).toStdString();
        EXPECT_EQ(*arguments, QStringList{exe});
        EXPECT_EQ(items.status(LoginItem::mainApplication), LoginItemStatus::enabled);

        if (c.launcherFollows && !gio.isEmpty()) {
            QProcess launch;
            launch.start(gio, {QStringLiteral("launch"), entry});
            ASSERT_TRUE(launch.waitForFinished(20000));
            EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
            // gio may exit before the program it started has done its work, so its exit code does
            // not show that the script ran and the marker has to be polled for.
            ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(marker); }));
            // The shell creates the marker when it opens the redirection and printf fills it
            // afterwards. Waiting for the file alone could read it while it is still empty.
            ASSERT_TRUE(waitUntil([&] { return QFileInfo(marker).size() > 0; }));
            EXPECT_EQ(QString::fromUtf8(readAll(marker)), exe) << "the launcher started another program";
        }
    }
}

TEST_F(XdgAutostartLoginItemsTest, StatusOfEntriesFoundInTheFolder) {
    const QString exe = program(QStringLiteral("quorvane"));
    makeProgram(exe, scratch.path() + QStringLiteral("/ran"));
    const QString other = program(QStringLiteral("other"));
    makeProgram(other, scratch.path() + QStringLiteral("/ran"));
    // valueFor returns an optional that is empty for a path an entry cannot hold. This path has to
    // be representable for the dereference to be valid.
    const QString quotedExe = *DesktopEntryExec::valueFor({exe});
    struct Case {
        const char* name;
        QByteArray contents;
        LoginItemStatus main;
    };
    const QByteArray head = "[Desktop Entry]\nType=Application\nName=Quorvane\n";
    // The main entry counts as enabled only when it is switched on and its command is this very
    // program. A switch-off key wins over a good Exec=. A command that cannot be found is
    // notFound, one that exists but is another program is unknown, and so is an entry that cannot
    // be parsed. A bare name is looked up on the path: "sh" is there and gives unknown,
    // "no-such-quorvane-program" is not and gives notFound.
    const Case cases[] = {
        {"ours", head + "Exec=" + quotedExe.toUtf8() + "\n", LoginItemStatus::enabled},
        {"ours, unquoted, with a field code", head + "Exec=" + exe.toUtf8() + " %U\n",
         LoginItemStatus::enabled},
        {"switched off by the desktop", head + "Exec=" + quotedExe.toUtf8() + "\nHidden=true\n",
         LoginItemStatus::notRegistered},
        {"switched off by GNOME", head + "Exec=" + quotedExe.toUtf8() + "\nX-GNOME-Autostart-enabled=false\n",
         LoginItemStatus::notRegistered},
        {"names a program that is gone", head + "Exec=\"" + scratch.path().toUtf8() + "/old/quorvane\"\n",
         LoginItemStatus::notFound},
        {"names a command that is on no path", head + "Exec=no-such-quorvane-program\n",
         LoginItemStatus::notFound},
        {"names another program", head + "Exec=\"" + other.toUtf8() + "\"\n", LoginItemStatus::unknown},
        {"names a command on the path", head + "Exec=sh -c true\n", LoginItemStatus::unknown},
        {"unterminated quote", head + "Exec=\"" + exe.toUtf8() + "\n", LoginItemStatus::unknown},
        {"no Exec", head, LoginItemStatus::unknown},
        {"no entry group", "[Something Else]\nExec=" + quotedExe.toUtf8() + "\n", LoginItemStatus::unknown},
        {"the Exec of another group only", head + "[Desktop Action x]\nExec=" + quotedExe.toUtf8() + "\n",
         LoginItemStatus::unknown},
    };
    XdgAutostartLoginItems items(exe, folder);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One object serves all the cases while the file changes under it, so status must read the
        // entry anew at each call and may not remember an earlier answer.
        writeText(items.entryPath(LoginItem::mainApplication), c.contents);
        EXPECT_EQ(items.status(LoginItem::mainApplication), c.main);
    }
}

TEST_F(XdgAutostartLoginItemsTest, LegacyEntryIsOnWhileItIsThere) {
    // The program is deliberately not created. The checks on the legacy entry do not need it, and
    // the last check of the test depends on its absence.
    XdgAutostartLoginItems items(program(QStringLiteral("quorvane")), folder);
    const QString legacy = folder + QStringLiteral("/com.velquist.quorvane.mac.launchagent.desktop");
    EXPECT_EQ(items.entryPath(LoginItem::legacyAgent), legacy);
    EXPECT_EQ(items.status(LoginItem::legacyAgent), LoginItemStatus::notRegistered);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Nothing is put at the path in Exec=. For the main application a missing program would read
    // as notFound, but the legacy entry is judged without looking for its program.
    writeText(legacy, "[Desktop Entry]\nType=Application\nName=Quorvane Helper\nExec=/opt/old/helper\n");
    EXPECT_EQ(items.status(LoginItem::legacyAgent), LoginItemStatus::enabled)
        << "the helper it starts may be anywhere";
    writeText(legacy,
              "[Desktop Entry]\nType=Application\nName=Quorvane Helper\nExec=/opt/old/helper\nHidden=true\n");
    EXPECT_EQ(items.status(LoginItem::legacyAgent), LoginItemStatus::notRegistered);
    // Unregistering deletes the file even though Hidden=true already made it read as not
    // registered. The status alone does not tell whether a file is left.
    items.unregisterItem(LoginItem::legacyAgent);
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_THROW(items.registerMainApplication(), LoginItemError) << "the program itself does not exist";
}

TEST_F(XdgAutostartLoginItemsTest, AProgramThatIsGoneIsNotRegisteredAndItsEntryIsNotFound) {
    const QString exe = program(QStringLiteral("quorvane"));
    makeProgram(exe, scratch.path() + QStringLiteral("/ran"));
    XdgAutostartLoginItems items(exe, folder);
    items.registerMainApplication();
    ASSERT_TRUE(QFile::remove(exe)); // the package moved it away
    // The entry still names the right path, so notFound here comes from the missing file and not
    // from a different command.
    EXPECT_EQ(items.status(LoginItem::mainApplication), LoginItemStatus::notFound);

    const QByteArray before = readAll(items.entryPath(LoginItem::mainApplication));
    // Written as try and catch, since EXPECT_THROW would check the type but not let the test look
    // at the kind and the message. ADD_FAILURE is not fatal, so the entry is still compared below
    // if nothing is thrown.
    try {
        items.registerMainApplication();
        ADD_FAILURE() << "registered a program that is gone";
    } catch (const LoginItemError& error) {
        EXPECT_EQ(error.kind(), LoginItemError::Kind::executableMissing);
        EXPECT_TRUE(error.localizedDescription().contains(exe)) << error.localizedDescription().toStdString();
    }
    // A refused registration must leave the earlier entry byte for byte as it was, even though
    // that entry names a missing program.
    EXPECT_EQ(readAll(items.entryPath(LoginItem::mainApplication)), before);
}

TEST_F(XdgAutostartLoginItemsTest, APathWithAControlCharacterIsRefused) {
    // A newline is a legal character in a Linux file name, so this program exists and can run. The
    // refusal comes from the entry format, which holds one key per line.
    const QString exe = program(QStringLiteral("line\nbreak/quorvane"));
    makeProgram(exe, scratch.path() + QStringLiteral("/ran"));
    XdgAutostartLoginItems items(exe, folder);
    try {
        items.registerMainApplication();
        ADD_FAILURE() << "wrote an entry that cannot hold the path";
    } catch (const LoginItemError& error) {
        EXPECT_EQ(error.kind(), LoginItemError::Kind::unrepresentablePath);
    }
    // The path is refused before anything is written, so not even a partial entry appears.
    EXPECT_FALSE(QFileInfo::exists(items.entryPath(LoginItem::mainApplication)));
}

// The entry is written whole or not at all: a write that fails half-way (here the file size
// limit, which stops the temporary file after 64 bytes) leaves the old entry as it was.
TEST_F(XdgAutostartLoginItemsTest, AFailedWriteLeavesTheOldEntry) {
    const QString first = program(QStringLiteral("first/quorvane"));
    const QString second = program(QStringLiteral("second/quorvane"));
    makeProgram(first, scratch.path() + QStringLiteral("/ran"));
    makeProgram(second, scratch.path() + QStringLiteral("/ran"));
    // Registered while writing still works, so that there is an old entry for the failing write to
    // spare.
    XdgAutostartLoginItems(first, folder).registerMainApplication();
    const QString entry = folder + QStringLiteral("/quorvane.desktop");
    const QByteArray before = readAll(entry);

    struct rlimit saved {};
    // The limit belongs to the whole process and would also cut off the test's other file writes.
    // It is therefore saved here, lowered for one registration and put back straight after.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error, which registration turns into a FileError.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so a process without
    // privileges may raise the soft one again afterwards.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    XdgAutostartLoginItems replacement(second, folder);
    // EXPECT and not ASSERT: a failed check must not leave the test before the limit and the
    // signal handler are restored.
    EXPECT_THROW(replacement.registerMainApplication(), FileError);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The handler goes back after the limit does, so there is no moment when the small limit
    // applies and the signal would end the process.
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(readAll(entry), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("quorvane.desktop")});
    // The entry names the first program, which still exists, while this object stands for the
    // second. That is "another program", hence unknown and neither enabled nor notFound.
    EXPECT_EQ(replacement.status(LoginItem::mainApplication), LoginItemStatus::unknown)
        << "the entry still starts the other copy";
}

TEST_F(XdgAutostartLoginItemsTest, AFolderThatCannotBeMadeFailsTheWrite) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    // Only the parent is a folder. With a plain file at the autostart path itself, creating the
    // folder must fail, and so must the write that needs it.
    writeText(folder, "a file where the folder should be");
    const QString exe = program(QStringLiteral("quorvane"));
    makeProgram(exe, scratch.path() + QStringLiteral("/ran"));
    XdgAutostartLoginItems items(exe, folder);
    EXPECT_THROW(items.registerMainApplication(), FileError);
    // A path below a plain file cannot exist, so the status reads as no entry and does not throw.
    EXPECT_EQ(items.status(LoginItem::mainApplication), LoginItemStatus::notRegistered);
}

// The move away from the legacy entry on the real folder: the program's own entry is written,
// then the legacy one removed; when the program's entry cannot be written the legacy entry
// stays, so the program still starts at login, and the next launch tries again.
TEST_F(XdgAutostartLoginItemsTest, TheLegacyEntryMovesToTheProgramsOwnEntry) {
    const QString exe = program(QStringLiteral("quorvane"));
    makeProgram(exe, scratch.path() + QStringLiteral("/ran"));
    XdgAutostartLoginItems items(exe, folder);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString legacy = items.entryPath(LoginItem::legacyAgent);
    const QString main = items.entryPath(LoginItem::mainApplication);
    writeText(legacy, "[Desktop Entry]\nType=Application\nName=Quorvane Helper\nExec=/opt/old/helper\n");

    // The program's own entry cannot be written: a folder stands where it would go.
    ASSERT_TRUE(QDir().mkpath(main));
    // The same service is used for both attempts, so a failed migration must leave it able to run
    // again.
    LoginItemService service(items);
    EXPECT_THROW(service.migrateLegacyLaunchAgent(), LaunchAtLoginMigrationError) << "its status is unknown";
    {
        // A model built after the failed migration shows the error from the start and reports the
        // switch as off. The block ends its life before the second attempt, which gets a model of
        // its own.
        LaunchAtLoginModel model(service);
        ASSERT_TRUE(model.errorMessage.get().has_value());
        EXPECT_FALSE(model.isOn());
    }
    EXPECT_TRUE(QFileInfo::exists(legacy)) << "the legacy entry keeps starting the program";
    // The obstacle is a folder, so it takes a recursive removal, and only then is the path free
    // for the entry.
    ASSERT_TRUE(QDir(main).removeRecursively());

    // The next launch.
    service.migrateLegacyLaunchAgent();
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_EQ(items.status(LoginItem::mainApplication), LoginItemStatus::enabled);
    const ValidatorResult check = validate(main);
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    LaunchAtLoginModel model(service);
    EXPECT_TRUE(model.isOn());
    // A migration that succeeds must also clear the error of the first attempt, or the new model
    // would still show it.
    EXPECT_EQ(model.errorMessage.get(), std::nullopt);
}

// Which copy is the installed one: the compiled-in path, followed through links as the
// package's alternatives or a user's symlink would make it.
TEST_F(XdgAutostartLoginItemsTest, TheInstalledProgramIsTheOneAtTheInstalledPath) {
    const QString installed = program(QStringLiteral("usr/bin/quorvane"));
    const QString build = program(QStringLiteral("build/src/quorvane"));
    makeProgram(installed, scratch.path() + QStringLiteral("/ran"));
    makeProgram(build, scratch.path() + QStringLiteral("/ran"));
    const QString link = program(QStringLiteral("link/quorvane"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(link).absolutePath()));
    // QFile::link takes the target first and the new link second, and it does not create the
    // link's folder, which is why mkpath comes before it.
    ASSERT_TRUE(QFile::link(installed, link));
    struct Case {
        const char* name;
        QString running;
        QString installedPath;
        bool developmentBuild;
    };
    // The program is the installed one when both paths lead to the same existing file: the link
    // resolves to usr/bin/quorvane and matches. If the installed path is empty or names nothing
    // there is no file to match, so even the program at usr/bin/quorvane counts as a development
    // build.
    const Case cases[] = {
        {"the installed program", installed, installed, false},
        {"started through a link to it", link, installed, false},
        {"a build folder's", build, installed, true},
        {"the installed path names nothing", installed, program(QStringLiteral("nowhere/quorvane")), true},
        {"no installed place", installed, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order is the autostart folder, the installed program's path, the applications folder
        // and the list of default handlers. None of them but the program has to exist for this
        // question.
        XdgAutostartLoginItems::Places places{folder, c.installedPath,
                                              scratch.path() + QStringLiteral("/apps"),
                                              scratch.path() + QStringLiteral("/mimeapps.list")};
        EXPECT_EQ(XdgAutostartLoginItems(c.running, places).isDevelopmentBuild(), c.developmentBuild);
    }
    EXPECT_EQ(XdgAutostartLoginItems::installedExecutablePath(),
              QStringLiteral(QUORVANE_INSTALLED_EXECUTABLE))
        << "the path the build installs the program to";
}

// At launch, a login entry that is on and starts a program that is gone is rewritten to start
// this one, by any copy; the installed copy also takes back an entry that starts another copy
// of the program. Entries the user switched off, and entries that start something else, stay.
TEST_F(XdgAutostartLoginItemsTest, AStaleLoginEntryIsTakenOverAtLaunch) {
    const QString installed = program(QStringLiteral("usr/bin/quorvane"));
    const QString build = program(QStringLiteral("build/src/quorvane"));
    const QString otherBuild = program(QStringLiteral("other-build/src/quorvane"));
    const QString wrapper = program(QStringLiteral("my-wrapper"));
    for (const QString& exe : {installed, build, otherBuild, wrapper}) {
        makeProgram(exe, scratch.path() + QStringLiteral("/ran"));
    }
    // Never created, so an entry naming it starts a program that is gone.
    const QString gone = scratch.path() + QStringLiteral("/deleted-build/src/quorvane");
    const QByteArray head = "[Desktop Entry]\nType=Application\nName=Quorvane\n";
    // Extra lines follow Exec= inside the [Desktop Entry] group, so "Hidden=true" there switches
    // the entry off.
    auto naming = [&](const QString& exe, const QByteArray& extra = {}) {
        return head + "Exec=" + DesktopEntryExec::valueFor({exe})->toUtf8() + "\n" + extra;
    };
    // No entry means that no file is written before the launch. When rewritten is false, the file
    // must be unchanged to the byte, or still absent.
    struct Case {
        const char* name;
        QString running;
        std::optional<QByteArray> entry;
        bool rewritten;
    };
    // The outcome depends on who runs, whether the named program exists, and what it is. A build
    // leaves the entry of an existing program alone, while the installed program takes over from a
    // build that still exists. The wrapper exists as well, but its file name is not "quorvane",
    // and its entry stays. In the row with the unclosed quote the named program is gone too, yet
    // an entry that cannot be parsed is not replaced.
    const Case cases[] = {
        {"a build finds the entry of a deleted build", build, naming(gone), true},
        {"the installed program finds it", installed, naming(gone), true},
        {"the installed program finds a build's entry", installed, naming(build), true},
        {"a build finds the installed program's entry", build, naming(installed), false},
        {"a build finds another build's entry", build, naming(otherBuild), false},
        {"the installed program finds its own entry", installed, naming(installed), false},
        {"the installed program finds the user's wrapper", installed, naming(wrapper), false},
        {"a deleted build's entry the user switched off", installed, naming(gone, "Hidden=true\n"), false},
        {"an entry that cannot be read", installed, head + "Exec=\"" + gone.toUtf8() + "\n", false},
        {"no entry", installed, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the folder, so the case with no entry cannot find one left by
        // an earlier case. Either the removal works or there was nothing to remove.
        ASSERT_TRUE(QDir(folder).removeRecursively() || !QFileInfo::exists(folder));
        XdgAutostartLoginItems::Places places{folder, installed, scratch.path() + QStringLiteral("/apps"),
                                              scratch.path() + QStringLiteral("/mimeapps.list")};
        XdgAutostartLoginItems items(c.running, places);
        const QString entry = items.entryPath(LoginItem::mainApplication);
        if (c.entry) {
            ASSERT_TRUE(QDir().mkpath(folder));
            writeText(entry, *c.entry);
        }
        items.adoptStaleEntries();
        if (c.rewritten) {
            // The result is compared with a freshly made entry, so the whole file is replaced and
            // not just its Exec= line. The bytes are turned into std::string so that a mismatch
            // prints as readable text.
            EXPECT_EQ(readAll(entry).toStdString(),
                      XdgAutostartLoginItems::entryFor(c.running)->toStdString());
            EXPECT_EQ(items.status(LoginItem::mainApplication), LoginItemStatus::enabled);
            const ValidatorResult check = validate(entry);
            EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
        } else if (c.entry) {
            EXPECT_EQ(readAll(entry).toStdString(), c.entry->toStdString());
        } else {
            EXPECT_FALSE(QFileInfo::exists(entry)) << "adopting never switches launch at login on";
        }
    }
}

// The URL-scheme handler of a build folder ("quorvane-dev.desktop", as scripts/run writes it)
// and the user's default handler, at the launch of a build or of the installed program. GLib's
// own reading of the default (gio mime) checks the file we leave.
TEST_F(XdgAutostartLoginItemsTest, AStaleSchemeHandlerIsTakenOverAtLaunch) {
    const QString installed = program(QStringLiteral("usr/bin/quorvane"));
    const QString build = program(QStringLiteral("build/src/quorvane"));
    const QString otherBuild = program(QStringLiteral("other build/src/quorvane"));
    for (const QString& exe : {installed, build, otherBuild}) {
        makeProgram(exe, scratch.path() + QStringLiteral("/ran"));
    }
    const QString gone = scratch.path() + QStringLiteral("/deleted-build/src/quorvane");
    const QString apps = scratch.path() + QStringLiteral("/data/applications");
    const QString systemApps = scratch.path() + QStringLiteral("/usr/share/applications");
    const QString mimeApps = scratch.path() + QStringLiteral("/config/mimeapps.list");
    // "%u" is added after the quoted arguments because valueFor would take it literally and write
    // "%%u". The line becomes Exec="/path/quorvane" "--" %u, where the launcher still puts in the
    // URL.
    auto developmentEntry = [](const QString& exe) {
        return "[Desktop Entry]\nType=Application\nName=Quorvane (development build)\n"
               "Exec=" +
               DesktopEntryExec::valueFor({exe, QStringLiteral("--")})->toUtf8() +
               " %u\nIcon=quorvane\nTerminal=false\nMimeType=x-scheme-handler/quorvane;\n";
    };
    // The handler's line stands between lines of other programs, and another group comes first, so
    // a rewrite that drops, reorders or reformats the rest would show. The only difference
    // afterwards is the value, "quorvane-dev.desktop;" becoming "quorvane.desktop;" with its
    // semicolon kept.
    const QByteArray mimeAppsBefore =
        "[Added Associations]\ntext/plain=mousepad.desktop;\n\n"
        "[Default Applications]\nx-scheme-handler/https=firefox-esr.desktop\n"
        "x-scheme-handler/quorvane=quorvane-dev.desktop;\ntext/html=firefox-esr.desktop\n";
    const QByteArray mimeAppsAfter =
        "[Added Associations]\ntext/plain=mousepad.desktop;\n\n"
        "[Default Applications]\nx-scheme-handler/https=firefox-esr.desktop\n"
        "x-scheme-handler/quorvane=quorvane.desktop;\ntext/html=firefox-esr.desktop\n";
    // pointsHere means the same entry with Exec= naming the running program.
    enum class Entry { kept, pointsHere, removed };
    struct Case {
        const char* name;
        QString running;
        QString entryNames;
        QByteArray mimeApps;
        Entry entry;
        QByteArray mimeAppsAfter;
        // A null pointer leaves out the question to GLib for that case.
        const char* defaultHandler; // as GLib reads it afterwards
    };
    const QByteArray otherDefault = "[Default Applications]\nx-scheme-handler/quorvane=my-handler.desktop\n";
    // The entry and the default are decided apart. An entry whose program is gone is repointed by
    // a build and removed by the installed program, and one whose program exists is kept. The
    // default changes only when the installed program runs and the default was
    // quorvane-dev.desktop, so in the third row the entry stays while the default moves. A default
    // the user gave to another handler is kept, and a file without a group of defaults does not
    // get one.
    const Case cases[] = {
        {"a build finds the handler of a deleted build", build, gone, mimeAppsBefore, Entry::pointsHere,
         mimeAppsBefore, "quorvane-dev.desktop"},
        {"the installed program finds it", installed, gone, mimeAppsBefore, Entry::removed, mimeAppsAfter,
         "quorvane.desktop"},
        {"the installed program finds a build's handler", installed, otherBuild, mimeAppsBefore, Entry::kept,
         mimeAppsAfter, "quorvane.desktop"},
        {"a build finds another build's handler", build, otherBuild, mimeAppsBefore, Entry::kept,
         mimeAppsBefore, "quorvane-dev.desktop"},
        {"the user's own choice of handler", installed, otherBuild, otherDefault, Entry::kept, otherDefault,
         nullptr},
        {"a default with no group of defaults yet", installed, gone, "[Added Associations]\nx=y.desktop;\n",
         Entry::removed, "[Added Associations]\nx=y.desktop;\n", nullptr},
    };
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(apps));
        ASSERT_TRUE(QDir().mkpath(systemApps));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(mimeApps).absolutePath()));
        // The installed entry, as the package puts it in the system's applications.
        writeText(systemApps + QStringLiteral("/quorvane.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Quorvane\nExec=" + installed.toUtf8() +
                      " -- %u\nMimeType=x-scheme-handler/quorvane;\n");
        const QString entry = apps + QStringLiteral("/quorvane-dev.desktop");
        writeText(entry, developmentEntry(c.entryNames));
        writeText(mimeApps, c.mimeApps);
        // Set outright so that the umask plays no part. The mode differs from the 0600 given to
        // new login entries, so a replacement file that did not take over the old mode would be
        // noticed.
        ASSERT_EQ(::chmod(QFile::encodeName(mimeApps).constData(), 0644), 0);

        // The autostart folder is never made in this test, so adopting must also cope with there
        // being no login entry to look at.
        XdgAutostartLoginItems items(c.running, {folder, installed, apps, mimeApps});
        items.adoptStaleEntries();

        switch (c.entry) {
        case Entry::kept:
            EXPECT_EQ(readAll(entry).toStdString(), developmentEntry(c.entryNames).toStdString());
            break;
        case Entry::pointsHere: {
            // Built by the same helper as the file before the launch, with only the program
            // exchanged, so an altered Name=, Icon= or MimeType= line would fail here.
            EXPECT_EQ(readAll(entry).toStdString(), developmentEntry(c.running).toStdString())
                << "only Exec= changes";
            const ValidatorResult check = validate(entry);
            EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
            break;
        }
        case Entry::removed:
            EXPECT_FALSE(QFileInfo::exists(entry));
            break;
        }
        EXPECT_EQ(readAll(mimeApps).toStdString(), c.mimeAppsAfter.toStdString());
        EXPECT_EQ(modeOf(mimeApps), 0644) << "the user's file keeps its mode";
        // GLib looks for the list of defaults in the config home and for entries in an
        // "applications" folder below each data folder, so the variables name the parents:
        // ".../data/applications" gives ".../data". The user's entry is then found through
        // XDG_DATA_HOME and the installed one through XDG_DATA_DIRS.
        if (c.defaultHandler && !gio.isEmpty()) {
            QProcess query;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QFileInfo(mimeApps).absolutePath());
            environment.insert(QStringLiteral("XDG_DATA_HOME"), QFileInfo(apps).absolutePath());
            environment.insert(QStringLiteral("XDG_DATA_DIRS"), QFileInfo(systemApps).absolutePath());
            // A desktop can have a list of defaults of its own that is read before the general
            // one. A made-up desktop name keeps the tester's real desktop from having a say.
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
            query.setProcessEnvironment(environment);
            query.start(gio, {QStringLiteral("mime"), QStringLiteral("x-scheme-handler/quorvane")});
            ASSERT_TRUE(query.waitForFinished(20000));
            const QString said = QString::fromUtf8(query.readAllStandardOutput());
            EXPECT_TRUE(
                said.contains(QStringLiteral("Default application for “x-scheme-handler/quorvane”: ") +
                              QString::fromLatin1(c.defaultHandler)))
                << said.toStdString();
        }
        // The applications folder is shared by the cases, so the entry is cleared here if this
        // case kept it.
        QFile::remove(entry);
    }
}

// The two layers of Exec=: the string escapes and the quoting, each read back as written.
TEST(DesktopEntryExecTest, SplitReadsEveryQuotedForm) {
    // The value is the text as it stands in the file, and std::nullopt means that split refuses
    // it. C++ escaping comes on top: "\\\\$x" in the source is \\$x in the file, the string
    // escapes make it \$x, and the quoting makes it $x.
    struct Case {
        const char* value;
        std::optional<QStringList> arguments;
    };
    // Field codes are dropped from the result, so "quorvane -- %u" gives two arguments. "%f" alone
    // therefore leaves no program and is refused like an empty value. An unknown code such as %z
    // and a lone % at the end are refused too, and are not passed on as text.
    const Case cases[] = {
        {"quorvane", QStringList{"quorvane"}},
        {"quorvane -- %u", QStringList{"quorvane", "--"}},
        {"\"/opt/my apps/quorvane\" %U", QStringList{"/opt/my apps/quorvane"}},
        {"\"/a/\\\\\"q\\\\\"\"", QStringList{"/a/\"q\""}}, // \\" in the file is \" in the command
        {"\"/a/\\\\$x \\\\`y\\\\`\"", QStringList{"/a/$x `y`"}},
        {"\"/a/\\\\\\\\b\"", QStringList{"/a/\\b"}}, // four backslashes: one
        {"\"/a/100%%\"", QStringList{"/a/100%"}},
        {"/a/100%% x", QStringList{"/a/100%", "x"}},
        {"/a\\sb", QStringList{"/a", "b"}}, // \s is a blank before quoting
        {"  spaced   out  ", QStringList{"spaced", "out"}},
        {"\"\" x", std::nullopt}, // an empty program
        {"\"/a/unterminated", std::nullopt},
        {"\"/a/%u\"", std::nullopt}, // no field codes inside quotes
        {"/a %z", std::nullopt},
        {"/a %", std::nullopt},
        {"", std::nullopt},
        {"%f", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DesktopEntryExec::split(QString::fromUtf8(c.value)), c.arguments);
    }
}

TEST(DesktopEntryExecTest, ValueForQuotesEveryArgumentAndRoundTrips) {
    // These are the arguments most easily damaged on the way. The last backslash in "back\" must
    // not escape the closing quote, a literal "%u" must not turn into a field code, and the empty
    // string must survive as an argument of its own.
    const QStringList awkward{QStringLiteral("/p/a b"), QStringLiteral("\"q\""),  QStringLiteral("$HOME"),
                              QStringLiteral("`id`"),   QStringLiteral("back\\"), QStringLiteral("100%"),
                              QStringLiteral("%u"),     QStringLiteral("ü ✓"),    QStringLiteral("")};
    EXPECT_EQ(DesktopEntryExec::valueFor({QStringLiteral("/p/a b")}), QStringLiteral("\"/p/a b\""));
    // Both layers at work on /p/$x"%: quoting puts a backslash before $ and the double quote, the
    // string escapes double each of those backslashes, and the percent sign is doubled. In the
    // file this reads "/p/\\$x\\"%%".
    EXPECT_EQ(DesktopEntryExec::valueFor({QStringLiteral("/p/$x\"%")}),
              QStringLiteral("\"/p/\\\\$x\\\\\"%%\""));
    for (const QString& argument : awkward) {
        SCOPED_TRACE(argument.toStdString());
        // The awkward text goes second, after a plain program, because split refuses an empty
        // program name and the list ends with an empty string.
        const QStringList command{QStringLiteral("/bin/prog"), argument};
        const auto value = DesktopEntryExec::valueFor(command);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(DesktopEntryExec::split(*value), command);
    }
    // A command without a program has no value. The next two lines refuse control characters: a
    // tab, and DEL, which at 0x7f lies outside the block below the blank and is missed by a check
    // for small codes alone.
    EXPECT_EQ(DesktopEntryExec::valueFor({}), std::nullopt);
    EXPECT_EQ(DesktopEntryExec::valueFor({QStringLiteral("/p/tab\there")}), std::nullopt);
    EXPECT_EQ(DesktopEntryExec::valueFor({QStringLiteral("/p/del\x7f")}), std::nullopt);
}

} // namespace
} // namespace quorvane::test
