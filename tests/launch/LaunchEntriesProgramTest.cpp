// The real `quorvane` of a build folder, started as a user would on a desktop where a deleted
// build left its login entry and its URL handler: once it runs, both start it instead, and the
// user's choice of default handler is as it was.

#include "platform/linux/DesktopEntryExec.h"
#include "program/ProgramUnderTest.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <chrono>

namespace quorvane::test {
namespace {

using namespace std::chrono_literals;

// A file that is missing or cannot be opened reads as empty, so the waits below simply go on until
// the program has written it.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the missing folders first. ASSERT needs a function that returns void and leaves only this
// helper; the file is closed, and so written out, on return.
void writeText(const QString& path, const QByteArray& text) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
}

TEST(LaunchEntriesProgramTest, ABuildStartedAfterADeletedOneTakesOverItsEntries) {
    ProgramUnderTest program;
    ASSERT_TRUE(program.isReady());
    const QString gone = program.path(QStringLiteral("deleted-build/src/quorvane"));
    const QString loginEntry = program.path(QStringLiteral("config/autostart/quorvane.desktop"));
    const QString handlerEntry = program.path(QStringLiteral("data/applications/quorvane-dev.desktop"));
    const QString mimeApps = program.path(QStringLiteral("config/mimeapps.list"));
    const QByteArray defaults = "[Default Applications]\nx-scheme-handler/quorvane=quorvane-dev.desktop;\n";
    // All three files must be in place before start(), because the program takes over stale
    // entries as it launches.
    writeText(loginEntry, "[Desktop Entry]\nType=Application\nName=Quorvane\nExec=\"" + gone.toUtf8() +
                              "\"\nTryExec=" + gone.toUtf8() + "\n");
    writeText(handlerEntry, "[Desktop Entry]\nType=Application\nName=Quorvane (development build)\nExec=\"" +
                                gone.toUtf8() + "\" -- %u\nMimeType=x-scheme-handler/quorvane;\n");
    writeText(mimeApps, defaults);

    QProcess* process = program.start();
    ASSERT_TRUE(process->waitForStarted(10000));
    // The entries are expected to hold the resolved path, so a symbolic link in the build path
    // must not make the comparison fail.
    const QString self = QFileInfo(process->program()).canonicalFilePath();
    // The closing line break makes the match cover the whole value, so an entry with further
    // arguments does not pass.
    const QByteArray exec = "Exec=" + DesktopEntryExec::valueFor({self})->toUtf8() + "\n";
    EXPECT_TRUE(waitUntil([&] { return readAll(loginEntry).contains(exec); }, 30s))
        << readAll(loginEntry).toStdString();
    // The %u is added outside valueFor() because it has to stay a bare field code, which the
    // desktop replaces with the URL.
    const QByteArray handlerExec =
        "Exec=" + DesktopEntryExec::valueFor({self, QStringLiteral("--")})->toUtf8() + " %u\n";
    EXPECT_TRUE(waitUntil([&] { return readAll(handlerEntry).contains(handlerExec); }, 10s))
        << readAll(handlerEntry).toStdString();
    // The takeover changes the command but keeps the name that marks a development build.
    EXPECT_TRUE(readAll(handlerEntry).contains("Name=Quorvane (development build)\n"));
    EXPECT_EQ(readAll(mimeApps).toStdString(), defaults.toStdString())
        << "a build leaves the default as it is";
    // Checked last, so a program that wrote its entries and then ended does not pass.
    EXPECT_EQ(process->state(), QProcess::Running) << program.output().toStdString();
}

} // namespace
} // namespace quorvane::test
