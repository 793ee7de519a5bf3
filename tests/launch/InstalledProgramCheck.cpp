// The installed program on the test desktop, as the package puts it on a user's machine: run by
// scripts/test's package stage (under scripts/with-test-services, with the package installed),
// never by ctest. The program is the one named by $QUORVANE_INSTALLED_PROGRAM. A fresh profile
// starts it beside a tray host, with the command line of its installed desktop entry, as the
// desktop's menu does: its icon docks, its hot keys hold their passive grabs (another
// client's grab of the same chord is refused), the entries it keeps at launch name it, and Quit
// in the tray menu ends it.

#include "platform/linux/DesktopEntryExec.h"
#include "program/ProgramUnderTest.h"
#include "support/TestSupport.h"
#include "x11/XTestKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <chrono>

namespace quorvane::test {
namespace {

using namespace std::chrono_literals;
namespace kc = x11::keycode;

constexpr unsigned controlMask = 1u << 2;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeText(const QString& path, const QByteArray& text) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
}

// Whether the chord is held by someone else's passive grab now; a grab we get is let go at once.
bool heldByAnotherClient(std::uint32_t keycode, unsigned modifiers) {
    x11::KeyGrabber probe;
    const bool granted = probe.grab(keycode, modifiers);
    probe.releaseAll();
    return !granted;
}

// The command the desktop's menu runs for the installed entry beside the program
// (<prefix>/share/applications/quorvane.desktop for <prefix>/bin/quorvane), its program found on
// the PATH as the launcher finds it; none when the entry has no usable Exec=.
std::optional<QStringList> menuCommand(const QString& installed) {
    const QString entry = QFileInfo(installed).absoluteDir().absoluteFilePath(
        QStringLiteral("../share/applications/quorvane.desktop"));
    for (const QByteArray& line : readAll(entry).split('\n')) {
        if (line.startsWith("Exec=")) {
            auto command = DesktopEntryExec::split(QString::fromUtf8(line.mid(5)));
            if (command && !command->first().contains(QLatin1Char('/'))) {
                (*command)[0] = QStandardPaths::findExecutable(command->first());
            }
            return command;
        }
    }
    return std::nullopt;
}

TEST(InstalledProgramCheck, DocksInTheTrayArmsItsHotKeysKeepsItsEntriesAndQuits) {
    const QString installed = QString::fromLocal8Bit(qgetenv("QUORVANE_INSTALLED_PROGRAM"));
    ASSERT_FALSE(installed.isEmpty()) << "set QUORVANE_INSTALLED_PROGRAM to the installed program";
    ASSERT_TRUE(QFileInfo(installed).isExecutable()) << installed.toStdString();
    ProgramUnderTest profile;
    ASSERT_TRUE(profile.isReady());
    ASSERT_FALSE(heldByAnotherClient(kc::k, controlMask)) << "Ctrl+K is grabbed before the program runs";

    // What a build folder that has since been deleted left in this user's desktop: a login entry
    // and a URL handler that name it, the handler being the default.
    const QString gone = profile.path(QStringLiteral("deleted-build/src/quorvane"));
    const QString loginEntry = profile.path(QStringLiteral("config/autostart/quorvane.desktop"));
    const QString handlerEntry = profile.path(QStringLiteral("data/applications/quorvane-dev.desktop"));
    const QString mimeApps = profile.path(QStringLiteral("config/mimeapps.list"));
    writeText(loginEntry, "[Desktop Entry]\nType=Application\nName=Quorvane\nExec=\"" + gone.toUtf8() +
                              "\"\nTryExec=" + gone.toUtf8() + "\n");
    writeText(handlerEntry, "[Desktop Entry]\nType=Application\nName=Quorvane (development build)\nExec=\"" +
                                gone.toUtf8() + "\" -- %u\nMimeType=x-scheme-handler/quorvane;\n");
    writeText(mimeApps, "[Default Applications]\nx-scheme-handler/quorvane=quorvane-dev.desktop;\n");

    QProcess* tray =
        profile.launch(QStringLiteral("trayer"),
                       {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                        QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                        QStringLiteral("28"), QStringLiteral("--SetDockType"), QStringLiteral("true")});
    spin(800ms);
    ASSERT_EQ(tray->state(), QProcess::Running) << "trayer did not start";

    const auto command = menuCommand(installed);
    ASSERT_TRUE(command.has_value()) << "the installed desktop entry has no Exec=";
    EXPECT_EQ(QFileInfo(command->first()).canonicalFilePath(), QFileInfo(installed).canonicalFilePath())
        << "the menu starts another program: " << command->join(QLatin1Char(' ')).toStdString();
    QProcess* program = profile.launch(installed, command->mid(1), profile.environment());
    program->setProcessChannelMode(QProcess::MergedChannels);
    ASSERT_TRUE(program->waitForStarted(10000));
    std::optional<QRect> icon;
    ASSERT_TRUE(waitUntil(
        [&] {
            icon = embeddedWindowRect(QStringLiteral("trayer"), QStringLiteral("Quorvane"));
            return icon.has_value();
        },
        30s))
        << "the tray icon never docked; the program said: " << program->readAll().toStdString();

    // The default hot keys: Right Ctrl + K is grabbed (the lone Right Ctrl is watched, never
    // grabbed). Probing takes the grab for a moment when it is free, so it waits between tries.
    bool armed = false;
    for (int attempt = 0; attempt < 40 && !armed; ++attempt) {
        armed = heldByAnotherClient(kc::k, controlMask);
        if (!armed) {
            spin(500ms);
        }
    }
    EXPECT_TRUE(armed) << "the program holds no grab of Ctrl+K";

    // The entries it keeps at launch now name the installed program.
    EXPECT_TRUE(readAll(loginEntry).contains("Exec=\"" + installed.toUtf8() + "\""))
        << readAll(loginEntry).toStdString();
    EXPECT_FALSE(QFileInfo::exists(handlerEntry)) << "the deleted build's URL handler is still there";
    EXPECT_EQ(readAll(mimeApps).toStdString(),
              "[Default Applications]\nx-scheme-handler/quorvane=quorvane.desktop;\n");

    const QString screenshot = QStringLiteral(QUORVANE_SCREENSHOT_DIR "/installed-program-tray.png");
    ASSERT_TRUE(clickAt(*icon));
    spin(700ms);
    EXPECT_TRUE(ProgramUnderTest::saveScreen(screenshot)) << screenshot.toStdString();
    // The open menu has the keyboard: Up wraps to its last entry, Quit.
    constexpr std::uint32_t up = 111, enter = 36;
    x11::XTestKeys keys;
    ASSERT_TRUE(keys.tap(up));
    ASSERT_TRUE(keys.tap(enter));
    ASSERT_TRUE(waitUntil([&] { return program->state() == QProcess::NotRunning; }, 15s))
        << "Quit did not end the program";
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0) << program->readAll().toStdString();
    EXPECT_FALSE(heldByAnotherClient(kc::k, controlMask)) << "the grab outlived the program";
}

} // namespace
} // namespace quorvane::test
