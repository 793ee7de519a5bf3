// The real `quorvane` binary in the unit-test mode: it starts, runs and ends on SIGTERM without
// ever reaching the X server named in DISPLAY, the user's settings or the instance channel.
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    return files;
}

TEST(ShellProgramTest, TheUnitTestModeTouchesNoDisplayNoSettingsAndNoInstanceChannel) {
    // A display that records every client: an X client would connect to TCP port 6000 + N.
    QTcpServer fakeDisplay;
    int display = 0;
    for (int n = 90; n < 140 && !fakeDisplay.isListening(); ++n) {
        if (fakeDisplay.listen(QHostAddress::LocalHost, static_cast<quint16>(6000 + n))) {
            display = n;
        }
    }
    ASSERT_TRUE(fakeDisplay.isListening());
    int connections = 0;
    QObject::connect(&fakeDisplay, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = fakeDisplay.nextPendingConnection()) {
            ++connections;
            socket->close();
        }
    });

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const char* folder : {"home", "config", "data", "cache", "run"}) {
        ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromLatin1(folder)));
    }
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVANE_MAC_UNIT_TEST_MODE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XCTestBundlePath"), QStringLiteral("/quorvane/tests"));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral("127.0.0.1:%1").arg(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(QUORVANE_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    // Long enough for every start-up step, the 0.25 s and 0.6 s launch guidance included.
    test::spin(2500ms);
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(test::waitUntil([&] { return program.state() == QProcess::NotRunning; }, 10s));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();

    test::spin(100ms);
    EXPECT_EQ(connections, 0);
    // Only the isolated suites of the unit-test mode were touched (their lock files may stay);
    // the user's standard suite never existed.
    for (const QString& file : filesUnder(root.filePath(QStringLiteral("config")))) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(file.contains(QStringLiteral(".unit-tests")));
        EXPECT_FALSE(file.endsWith(QStringLiteral(".json"))) << "a settings suite outlived the process";
    }
    // No instance channel: a unit-test process never answers for the user's program.
    EXPECT_EQ(filesUnder(root.filePath(QStringLiteral("run"))).join(QLatin1Char('\n')).toStdString(), "");
}

} // namespace
} // namespace quorvane
