// A new user's first run of the real `quorvane` program on a desktop where no microphone works:
// no sound server at all, a sound server with no input device, or a microphone that hears
// nothing (muted, or broken). The microphone check can never
// hear the user, so it offers "Continue without voice input", and that leads on into the
// tutorial, where the rest of the onboarding goes as usual (the rewrite panel needs no
// microphone). Driven with XTest clicks on controls found over AT-SPI; screenshots:
// onboarding-no-microphone-*.png beside the binary.
#include "program/ProgramUnderTest.h"

#include "core/Localization.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

const QString onboardingTitle = QStringLiteral("Quorvane");

QString onboardingText(const char* key) {
    return LT(QStringLiteral("MacOnboarding"), QString::fromLatin1(key));
}

// A sound server of the test's own with an output and no input at all (only the output's
// monitor, which is no microphone), on a socket in `folder`. Stopped with the program.
QString startServerWithoutSources(test::ProgramUnderTest& program, const QString& folder) {
    const QString socket = folder + QStringLiteral("/native");
    QFile script(folder + QStringLiteral("/no-sources.pa"));
    if (!script.open(QIODevice::WriteOnly)) {
        return {};
    }
    script.write("load-module module-native-protocol-unix auth-anonymous=1 auth-cookie-enabled=0 socket=" +
                 socket.toUtf8() +
                 "\nload-module module-null-sink sink_name=quorvane_lonely_speaker\n"
                 "set-default-sink quorvane_lonely_speaker\n");
    script.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Its own runtime and config folders, so it never meets the session's daemon.
    for (const char* name : {"XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME"}) {
        environment.insert(QString::fromLatin1(name), folder);
    }
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), folder + QStringLiteral("/pulse"));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    // Off the session bus, where the session's daemon holds the sound server's name.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    QProcess* daemon =
        program.launch(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(),
                        QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr")},
                       environment);
    const bool listening = test::waitUntil(
        [&] { return QFile::exists(socket) || daemon->state() == QProcess::NotRunning; }, 15s);
    if (!listening || daemon->state() != QProcess::Running) {
        std::cerr << "pulseaudio without sources did not start: " << daemon->readAll().toStdString();
        return {};
    }
    // It answers, and lists no source but the output's monitor.
    QByteArray listed;
    QByteArray complaint;
    const bool answered = test::waitUntil(
        [&] {
            QProcess sources;
            sources.start(QStringLiteral("pactl"),
                          {QStringLiteral("--server=unix:") + socket, QStringLiteral("list"),
                           QStringLiteral("short"), QStringLiteral("sources")});
            if (!sources.waitForFinished(5000) || sources.exitCode() != 0) {
                complaint = sources.readAllStandardError();
                test::spin(200ms);
                return false;
            }
            listed = sources.readAllStandardOutput();
            return true;
        },
        15s);
    if (!answered) {
        std::cerr << "pactl could not list the sources: " << complaint.toStdString()
                  << "; the daemon said: " << daemon->readAll().toStdString();
        return {};
    }
    for (const QByteArray& line : listed.split('\n')) {
        if (!line.trimmed().isEmpty() && !line.contains(".monitor")) {
            std::cerr << "a source that should not be there: " << line.toStdString();
            return {};
        }
    }
    return QStringLiteral("unix:") + socket;
}

class OnboardingWithoutMicrophoneDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { QUORVANE_SKIP_WITHOUT(.services = true); }

    // The screen's `rect` once its picture has settled (two grabs alike, or after a few seconds).
    static QImage settledPicture(const QRect& rect) {
        QScreen* screen = QGuiApplication::primaryScreen();
        QImage previous;
        QImage current;
        test::waitUntil(
            [&] {
                previous = current;
                test::spin(150ms);
                current = screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
                return !previous.isNull() && previous == current;
            },
            4s);
        return current;
    }

    // From the welcome through the permissions to the microphone check, which never hears
    // anyone: It works stays disabled, and the way on shows (at once for a microphone that
    // cannot start, after the quiet patience for one that records nothing) and leads on into the
    // tutorial, as after a check that heard the user.
    void walkOnWithoutVoice(test::ProgramUnderTest& program, const QString& name) {
        program.start();
        const QString getStarted = onboardingText("mac.onboarding.welcome.cta");
        ASSERT_TRUE(program.waitFor(getStarted, 30s)) << "the onboarding did not open at its welcome";
        ASSERT_TRUE(program.click(getStarted, 20s, 0ms));
        const QString continueName = onboardingText("mac.onboarding.flow.continue");
        ASSERT_TRUE(program.waitFor(onboardingText("mac.onboarding.permissions.ready"), 15s));
        ASSERT_TRUE(test::waitUntil(
            [&] { return program.finder().isEnabled(program.pid(), continueName).value_or(false); }, 10s));
        // The stage's entrance has ended (a click during it may miss the moving button).
        settledWindow(program);
        ASSERT_TRUE(program.click(continueName, 20s, 0ms));

        const QString itWorks = onboardingText("mac.onboarding.microphone.confirm");
        ASSERT_TRUE(program.waitFor(itWorks, 15s)) << "Continue did not open the microphone check";
        const QString withoutVoice = onboardingText("mac.onboarding.microphone.continue_without_voice");
        ASSERT_TRUE(program.waitFor(withoutVoice, 30s)) << "no way on without a microphone";
        EXPECT_EQ(program.finder().isEnabled(program.pid(), itWorks), std::optional<bool>(false));
        screenshot(program, name);
        ASSERT_TRUE(program.click(withoutVoice, 10s, 0ms));
        EXPECT_TRUE(program.waitFor(onboardingText("mac.onboarding.tutorial.skip_all"), 15s))
            << "Continue without voice input did not lead on";
    }

    // The onboarding window's picture once it has settled.
    static QImage settledWindow(test::ProgramUnderTest& program) {
        for (const auto& window : test::clientWindowsOf(program.pid())) {
            if (window.title == onboardingTitle) {
                return settledPicture(window.rect);
            }
        }
        ADD_FAILURE() << "no onboarding window";
        return {};
    }

    static void screenshot(test::ProgramUnderTest& program, const QString& name) {
        EXPECT_TRUE(settledWindow(program).save(
            QStringLiteral(QUORVANE_SCREENSHOT_DIR "/onboarding-no-microphone-%1.png").arg(name)));
    }
};

TEST_F(OnboardingWithoutMicrophoneDesktopTest, TheMicrophoneCheckOffersAWayOnWithoutVoiceInput) {
    enum class Sound { none, withoutSources, silentMicrophone };
    struct Case {
        const char* name;
        Sound sound;
    };
    for (const Case& c :
         {Case{"no-sound-server", Sound::none}, Case{"no-input-device", Sound::withoutSources},
          Case{"silent-microphone", Sound::silentMicrophone}}) {
        SCOPED_TRACE(c.name);
        test::ProgramUnderTest program;
        ASSERT_TRUE(program.isReady());
        program.forgetBackendToken();
        QTemporaryDir soundFolder;
        ASSERT_TRUE(soundFolder.isValid());
        QFile::setPermissions(soundFolder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A silent microphone is the session's virtual one with nothing played into it: it
        // records, and hears nothing.
        if (c.sound == Sound::none) {
            program.environment().insert(QStringLiteral("PULSE_SERVER"),
                                         QStringLiteral("unix:") + soundFolder.path() +
                                             QStringLiteral("/nobody-listens"));
        } else if (c.sound == Sound::withoutSources) {
            const QString server = startServerWithoutSources(program, soundFolder.path());
            ASSERT_FALSE(server.isEmpty());
            program.environment().insert(QStringLiteral("PULSE_SERVER"), server);
        }
        walkOnWithoutVoice(program, QString::fromLatin1(c.name));
        if (HasFailure()) {
            test::ProgramUnderTest::saveScreen(
                QStringLiteral(QUORVANE_SCREENSHOT_DIR "/onboarding-no-microphone-failure.png"));
            program.report(std::cerr);
            return;
        }
    }
}

// Later, signed in, with no sound server: the voice hot key tells the user that the microphone
// does not work, instead of recording nothing.
TEST_F(OnboardingWithoutMicrophoneDesktopTest, VoiceInputSaysTheMicrophoneDoesNotWork) {
    test::ProgramUnderTest program;
    ASSERT_TRUE(program.isReady());
    ASSERT_TRUE(program.startBackend()) << "port 8787 stayed taken";
    ASSERT_TRUE(program.makeReturningUser(QStringLiteral("no-microphone-token")));
    QTemporaryDir soundFolder;
    ASSERT_TRUE(soundFolder.isValid());
    program.environment().insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") +
                                                                     soundFolder.path() +
                                                                     QStringLiteral("/nobody-listens"));
    program.start();
    ASSERT_TRUE(test::ProgramUnderTest::waitForSessionCheck(30s));
    test::spin(1500ms);
    test::x11::XTestKeys keys;
    ASSERT_TRUE(keys.tap(test::x11::keycode::rightCtrl));
    // The failure panel (its text, "Unable to start recording…", is its accessible description,
    // in the screenshot) with the way to choose another microphone.
    const bool shown =
        program.waitFor(L(QStringLiteral("voice_input.guidance.failed.title")), 15s).has_value();
    EXPECT_TRUE(shown) << "the voice hot key did not say that voice input failed";
    EXPECT_TRUE(program.waitFor(
        LT(QStringLiteral("MacVoiceInput"), QStringLiteral("mac.voice_input.action.choose_microphone")), 5s))
        << "no way to choose a microphone";
    test::spin(800ms);
    EXPECT_TRUE(test::ProgramUnderTest::saveScreen(
        QStringLiteral(QUORVANE_SCREENSHOT_DIR "/onboarding-no-microphone-voice-input.png")));
    if (HasFailure()) {
        program.report(std::cerr);
    }
    keys.tap(test::x11::keycode::escape);
}

} // namespace
} // namespace quorvane
