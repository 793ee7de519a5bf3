// The real `quorvane` program's first steps on the test desktop (scripts/with-test-services), as
// the desktop and the user start it: with a sign-in callback URL, which must not stay readable
// in its command line; with Qt's own options, which Qt takes; and what it does for the user's
// privacy before anything else: no core file of its memory, no upload file left by a crash.
#include "program/ProgramUnderTest.h"

#include "core/Localization.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

QString onboardingStart() {
    return LT(QStringLiteral("MacOnboarding"), QStringLiteral("mac.onboarding.welcome.cta"));
}

class ProgramStartDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true);
        ASSERT_TRUE(program.isReady());
    }

    void TearDown() override {
        if (HasFailure()) {
            program.report(std::cerr);
        }
    }

    test::ProgramUnderTest program;
};

// The desktop's URL handler starts `quorvane -- <URL>`; when no copy runs, that start becomes
// the program, and /proc/<pid>/cmdline is readable by every local user.
TEST_F(ProgramStartDesktopTest, TheCallbackUrlLeavesTheCommandLineOfTheStartItOpened) {
    const QString url = QStringLiteral("quorvane://auth/apple/callback?code=secret-code&state=secret-state");
    program.start({QStringLiteral("--"), url});
    // The program reads the URL before it shows anything.
    ASSERT_TRUE(program.waitFor(onboardingStart(), 20s));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(program.pid()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QByteArray line = cmdline.readAll();
    EXPECT_TRUE(line.contains(QByteArrayLiteral("quorvane"))) << "not the program's command line";
    EXPECT_TRUE(line.contains(QByteArrayLiteral("--")));
    for (const char* part : {"quorvane://", "secret-code", "secret-state"}) {
        EXPECT_FALSE(line.contains(part)) << part << " in " << line.toStdString();
    }
}

// A session manager restores the program with `-session <id>`; a user may pick Qt's style, the
// display or the platform. Qt takes them and the program starts as usual.
TEST_F(ProgramStartDesktopTest, QtsOwnOptionsStartTheProgram) {
    const QString display = qEnvironmentVariable("DISPLAY");
    const std::vector<QStringList> cases{
        {QStringLiteral("-session"), QStringLiteral("10d2f3a4b5c6000123456789"), QStringLiteral("-style"),
         QStringLiteral("Fusion")},
        {QStringLiteral("-display"), display, QStringLiteral("-platform"), QStringLiteral("xcb"),
         QStringLiteral("-name"), QStringLiteral("quorvane"), QStringLiteral("--style=Fusion")},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        program.start(arguments);
        EXPECT_TRUE(program.waitFor(onboardingStart(), 20s));
        EXPECT_EQ(program.process()->state(), QProcess::Running);
        program.stopAll();
        EXPECT_EQ(program.process()->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.process()->exitCode(), 0) << program.output().toStdString();
    }
    // An option neither the program nor Qt knows is still the usage error.
    EXPECT_EQ(program.startAgain({QStringLiteral("-stylish"), QStringLiteral("Fusion")}), 2);
}

// A crash (SIGSEGV; SIGQUIT may be ignored by a test runner's background jobs) ends in a core
// file. A process the kernel may dump writes one into its folder here (the machine's core pattern
// is a plain file name); the program, which holds the token and the user's texts, writes none.
TEST_F(ProgramStartDesktopTest, TheProgramLeavesNoCoreFile) {
    const auto coresAfterCrash = [this](const QString& command, const QString& folderName,
                                        const QString& waitForName) -> std::optional<QStringList> {
        const QString folder = program.path(folderName);
        EXPECT_TRUE(QDir().mkpath(folder));
        QProcess* process =
            program.launch(QStringLiteral("/bin/sh"),
                           {QStringLiteral("-c"),
                            QStringLiteral("cd \"$1\" && ulimit -c unlimited && exec $0"), command, folder},
                           program.environment());
        const auto pid = process->processId();
        if (!waitForName.isEmpty() && !program.finder().waitFor(pid, waitForName, 20s)) {
            ADD_FAILURE() << "it did not start: " << process->readAll().toStdString();
            return std::nullopt;
        }
        test::spin(200ms);
        ::kill(static_cast<pid_t>(pid), SIGSEGV);
        EXPECT_TRUE(test::waitUntil([&] { return process->state() == QProcess::NotRunning; }, 20s));
        EXPECT_EQ(process->exitStatus(), QProcess::CrashExit);
        return QDir(folder).entryList({QStringLiteral("core*")}, QDir::Files);
    };
    const auto control = coresAfterCrash(QStringLiteral("sleep 60"), QStringLiteral("control"), {});
    ASSERT_TRUE(control);
    if (control->isEmpty()) {
        GTEST_SKIP() << "this machine writes no core files into the process's folder";
    }
    const auto cores =
        coresAfterCrash(QStringLiteral(QUORVANE_PROGRAM_PATH), QStringLiteral("program"), onboardingStart());
    ASSERT_TRUE(cores);
    EXPECT_TRUE(cores->isEmpty()) << cores->join(QLatin1Char(' ')).toStdString();
}

// An upload file holds the user's voice; one left by a crash or a kill is gone once the program
// has started, and nothing else in the folder is touched.
TEST_F(ProgramStartDesktopTest, AnUploadFileLeftByACrashIsSweptAtStart) {
    const QString folder = program.path(QStringLiteral("cache/Quorvane/tmp"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(
        QFile::setPermissions(program.path(QStringLiteral("cache/Quorvane")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner));
    const QString leftover = folder + QStringLiteral("/speech-0B6E7C1A-2D3F-4A5B-9C8D-7E6F5A4B3C2D.m4a");
    const QString other = folder + QStringLiteral("/other.m4a");
    for (const QString& file : {leftover, other}) {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("the user's voice");
    }
    program.start();
    ASSERT_TRUE(program.waitFor(onboardingStart(), 20s));
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_TRUE(QFile::exists(other));
}

} // namespace
} // namespace quorvane
