// The built `quorvane` answers --help, --version and a wrong argument itself, on a machine with
// no display and with a display that records every client: it never opens a connection to it.
// A hot key a desktop binding reports goes to the running program and ends there.
#include "shell/SingleInstanceChannel.h"
#include "support/TestSupport.h"

#include <QDir>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// The status stays -1 with both texts empty when the program does not start or runs past its time
// limit. A crash also gives -1, but keeps what was printed. The tables expect 0, 1 or 2, so none
// of these can pass as an expected answer.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Blocks in QProcess's own waits and runs no event loop, so signals meant for objects of the
// calling test are not delivered while the program runs. A test whose own objects must answer the
// program cannot use this helper.
Outcome runProgram(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUORVANE_PROGRAM), arguments);
    Outcome run;
    // Starting may take 5 seconds and finishing 20. A program that hangs is killed and waited for
    // again, so it has ended before the caller's temporary home is removed.
    if (!program.waitForStarted(5000) || !program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished(5000);
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is turned into -1
    // here instead of passing on whatever exitCode() holds.
    run.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

TEST(CommandLineProgramTest, AnswersWithoutOpeningTheDisplay) {
    // A display that records every client: an X client would connect to TCP port 6000 + N.
    QTcpServer recordingDisplay;
    int display = 0;
    // Takes the first free port between 6141 and 6189 and remembers its display number. If 6141 is
    // in use, for instance, listening on 6142 gives display 142. With no port free the server is
    // not listening, and the assertion below ends the test before display 0 could be used.
    for (int n = 141; n < 190 && !recordingDisplay.isListening(); ++n) {
        if (recordingDisplay.listen(QHostAddress::LocalHost, static_cast<quint16>(6000 + n))) {
            display = n;
        }
    }
    ASSERT_TRUE(recordingDisplay.isListening());
    int connections = 0;
    // One newConnection signal can stand for several waiting clients, so the loop takes sockets
    // until nextPendingConnection() returns null. Counting signals instead could give too low a
    // number.
    QObject::connect(&recordingDisplay, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = recordingDisplay.nextPendingConnection()) {
            ++connections;
            socket->close();
        }
    });
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Both environments start from the test process's own, so the program still finds its
    // libraries. The two variables removed next would otherwise be inherited, and the home and XDG
    // folders point into the temporary home to keep the user's files out of the runs.
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.remove(QStringLiteral("QUORVANE_MAC_UNIT_TEST_MODE"));
    base.remove(QStringLiteral("XCTestBundlePath"));
    base.insert(QStringLiteral("HOME"), home.path());
    base.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    base.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    base.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    // QT_QPA_PLATFORM goes too: an inherited value such as "offscreen" would let Qt start without
    // a display and hide that the program had reached it.
    QProcessEnvironment noDisplay = base;
    noDisplay.remove(QStringLiteral("DISPLAY"));
    noDisplay.remove(QStringLiteral("WAYLAND_DISPLAY"));
    noDisplay.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The address in DISPLAY makes an X client use TCP instead of a local socket, so display 141
    // leads to port 6141 where the server listens. Naming xcb keeps Qt from choosing Wayland,
    // since WAYLAND_DISPLAY may still be set here.
    QProcessEnvironment recorded = base;
    recorded.insert(QStringLiteral("DISPLAY"), QStringLiteral("127.0.0.1:%1").arg(display));
    recorded.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    // Each row sets one of the two texts and leaves the other null. The text that is set names the
    // stream that must carry the answer, and the other stream must then be empty.
    struct Case {
        QStringList arguments;
        int status;
        const char* outContains;
        const char* errContains;
    };
    const std::vector<Case> cases{
        {{QStringLiteral("--help")}, 0, "--version", nullptr},
        {{QStringLiteral("-h")}, 0, "Usage: quorvane", nullptr},
        {{QStringLiteral("--version")}, 0, "backend environment: staging", nullptr},
        {{QStringLiteral("--frobnicate")}, 2, nullptr, "unknown argument '--frobnicate'"},
        {{QStringLiteral("-stylish"), QStringLiteral("Fusion")}, 2, nullptr, "unknown argument '-stylish'"},
        // Qt's own option without its value is refused before Qt is reached.
        {{QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("-session")},
         2,
         nullptr,
         "'-session' needs a value"},
        {{QStringLiteral("quorvane://auth/apple/callback"), QStringLiteral("more")},
         2,
         nullptr,
         "unexpected argument 'more'"},
    };
    for (const auto& [name, environment] :
         {std::pair{"no display", noDisplay}, std::pair{"a recording display", recorded}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.arguments.join(QLatin1Char(' ')).toStdString());
            const Outcome run = runProgram(c.arguments, environment);
            EXPECT_EQ(run.status, c.status) << run.err.toStdString();
            if (c.outContains) {
                EXPECT_TRUE(run.out.contains(QLatin1String(c.outContains))) << run.out.toStdString();
                EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
            }
            if (c.errContains) {
                EXPECT_TRUE(run.err.contains(QLatin1String(c.errContains))) << run.err.toStdString();
                EXPECT_TRUE(run.err.contains(QLatin1String("quorvane --help"))) << run.err.toStdString();
                EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
            }
        }
    }
    // Connections made during the runs are still queued, because runProgram turned no event loop.
    // Without this wait the count would be 0 whatever the program had done.
    test::spin(100ms);
    EXPECT_EQ(connections, 0);
}

TEST(CommandLineProgramTest, AHotKeyIsHandedToTheRunningProgram) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtime = home.filePath(QStringLiteral("run"));
    const QString folder = runtime + QStringLiteral("/quorvane");
    ASSERT_TRUE(QDir().mkpath(folder));
    // mkpath leaves the permissions to the process's umask, while a runtime folder is expected to
    // be open to its owner alone. Both levels are therefore set explicitly before a socket is made
    // inside.
    for (const QString& path : {runtime, folder}) {
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // The running program, as far as the channel goes.
    InstanceListener running;
    // The listener must be up before the first start. Its socket lies in the "quorvane" folder
    // under the same path the program gets as XDG_RUNTIME_DIR, which is how the two meet.
    ASSERT_TRUE(running.listen(InstanceChannel::socketPathIn(folder)));
    QStringList heard;
    QObject::connect(&running, &InstanceListener::hotKeyRequested, [&](const QString& id) { heard << id; });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QUORVANE_MAC_UNIT_TEST_MODE"));
    environment.remove(QStringLiteral("XCTestBundlePath"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    struct Case {
        const char* id;
        int status;
        QStringList heard;
    };
    const Case cases[] = {
        {"40-100", 0, {QStringLiteral("40-100")}},
        // Refused by the running program: this start ends too, and opens no second program.
        {"40 100", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        heard.clear();
        // The process is driven here and not through runProgram, whose blocking waits would stop
        // the listener from answering while the program waits for it.
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUORVANE_PROGRAM),
                      {QStringLiteral("--hot-key"), QString::fromUtf8(c.id)});
        ASSERT_TRUE(program.waitForStarted(5000));
        // The listener answers from this event loop.
        ASSERT_TRUE(test::waitUntil([&] { return program.state() == QProcess::NotRunning; }, 20s));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.status) << program.readAllStandardError().toStdString();
        // The whole list is compared, so an id delivered twice fails as well as one that is lost.
        EXPECT_EQ(heard, c.heard);
    }
}

TEST(CommandLineProgramTest, AWaylandSessionWithoutXWaylandIsToldWhatIsMissing) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QUORVANE_MAC_UNIT_TEST_MODE"));
    environment.remove(QStringLiteral("XCTestBundlePath"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    // The runtime folder above is never created, so this name leads to no compositor. With DISPLAY
    // removed too, the program is left with a Wayland session it cannot use through X.
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-absent"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    const Outcome run = runProgram({}, environment);
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    // The search is case-sensitive, so "needs XWayland" does not satisfy the second check: the
    // message must also contain the lower-case spelling.
    EXPECT_TRUE(run.err.contains(QLatin1String("needs XWayland"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("xwayland"))) << run.err.toStdString();
}

} // namespace
} // namespace quorvane
