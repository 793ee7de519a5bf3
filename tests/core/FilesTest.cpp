/*
 * Checks where the program's own folders lie, which permissions folders and files end up with, and
 * how the two ways of writing a file treat a path already in use. The permission bits are read
 * back from disk through modeOf, so the tests judge what the file system holds.
 */
#include "core/Files.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quorvane;

namespace {
// Uses lstat, so a symlink would report its own mode and not its target's. If lstat fails, the
// zeroed struct gives 0, which matches neither 0700 nor 0600.
int modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return static_cast<int>(info.st_mode & 07777);
}
} // namespace

TEST(FilesTest, ProgramFoldersAreUnderTheUsersXdgFoldersAndPrivate) {
    const auto home = test::testHome();
    const auto temp = AppPaths::privateTemporaryDirectory();
    EXPECT_TRUE(temp.startsWith(home + QStringLiteral("/.cache/Quorvane"))) << temp.toStdString();
    EXPECT_FALSE(temp.startsWith(QStringLiteral("/tmp/Quorvane")));
    EXPECT_EQ(modeOf(temp), 0700);
    EXPECT_EQ(AppPaths::applicationSupportDirectory(), home + QStringLiteral("/.local/share/Quorvane"));
    EXPECT_EQ(modeOf(AppPaths::configDirectory()), 0700);
}

TEST(FilesTest, LooseFolderIsTightenedAndSymlinkIsRefused) {
    const auto base = test::testHome() + QStringLiteral("/f");
    // The mode mkpath gives depends on the umask, so the chmod after it makes the folder exactly
    // 0777.
    QDir().mkpath(base + QStringLiteral("/loose"));
    ::chmod(QFile::encodeName(base + QStringLiteral("/loose")).constData(), 0777);
    ensurePrivateDirectory(base + QStringLiteral("/loose"));
    EXPECT_EQ(modeOf(base + QStringLiteral("/loose")), 0700);

    // The target is 0700 by now, so only the link itself can be the reason for the refusal.
    QFile::link(base + QStringLiteral("/loose"), base + QStringLiteral("/link"));
    EXPECT_TRUE(
        errorAs<FileError>(test::thrownBy([&] { ensurePrivateDirectory(base + QStringLiteral("/link")); })));
}

TEST(FilesTest, AtomicWriteReplacesWholeAndExclusiveCreateRefusesExisting) {
    const auto dir = AppPaths::privateTemporaryDirectory();
    const auto path = dir + QStringLiteral("/a.json");
    writeFileAtomically(path, "first");
    writeFileAtomically(path, "second");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("second"));
    EXPECT_EQ(modeOf(path), 0600);
    // Must come before b.bin is created in the same folder, or the count would be 2.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 1); // no temporary left behind

    const auto fresh = dir + QStringLiteral("/b.bin");
    createFileExclusively(fresh, "x");
    EXPECT_EQ(modeOf(fresh), 0600);
    EXPECT_TRUE(errorAs<FileError>(test::thrownBy([&] { createFileExclusively(fresh, "y"); })));

    EXPECT_TRUE(errorAs<FileError>(
        test::thrownBy([&] { writeFileAtomically(dir + QStringLiteral("/no/such/dir/c"), "z"); })));
}
