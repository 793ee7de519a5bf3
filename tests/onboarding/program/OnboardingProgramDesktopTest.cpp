// A new user's first run of the real `quorvane` program (scripts/with-test-services: Xvfb with
// openbox, the accessibility bus, a keyring, the sound server with its virtual microphone),
// started as a separate process with a fresh home and the local backend on 8787. The user's side
// only: pointer clicks through XTest on controls found by their accessible names, espeak-ng
// speech played into the virtual microphone, a browser that follows the sign-in redirect. The
// onboarding goes welcome → permissions (granted on this desktop) → microphone check → tutorial
// (skipped) → sign-in, then hands over to the main window with the tutorial flag stored; the
// next start opens no onboarding. Screenshots: onboarding-program-*.png beside the binary.
#include "../../app/ShellDesktopSupport.h"
#include "../../voice/PulseTestPeer.h"

#include "core/Localization.h"
#include "platform/DefaultsDatabase.h"
#include "platform/linux/SecretServiceCredentialBackend.h"
#include "shared/KeychainHelper.h"
#include "shared/SecurityCredentialStore.h"
#include "shared/StoredKeys.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::PulseTestPeer;

const QString onboardingTable = QStringLiteral("MacOnboarding");
// The onboarding window's title; the main window's is the settings title.
const QString onboardingTitle = QStringLiteral("Quorvane");

QString onboardingText(const char* key) {
    return LT(onboardingTable, QString::fromLatin1(key));
}

// What the local backend on 8787 received so far (its control interface), as one text.
QByteArray receivedRequests() {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), 8787);
    if (!socket.waitForConnected(3000)) {
        return {};
    }
    socket.write("GET /__localbackend/requests HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(3000)) {
        answer += socket.readAll();
    }
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

class OnboardingProgramDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PulseTestPeer::available() || qgetenv("QUORVANE_TEST_SERVICES") != "1" ||
            qgetenv("DISPLAY").isEmpty()) {
            GTEST_SKIP() << "needs scripts/with-test-services";
        }
        ASSERT_TRUE(root.isValid());
        for (const char* folder : {"home", "config", "data", "cache", "run"}) {
            ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromLatin1(folder)));
        }
        QFile::setPermissions(root.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        // The keyring is the session's: a token left by an earlier test would make this no first run.
        credentials =
            std::make_unique<SecurityCredentialStore>(std::make_shared<SecretServiceCredentialBackend>());
        credentials->remove(KeychainHelper::identifier(StoredKeys::backendTokenAccount));
        ASSERT_TRUE(finder.isConnected());

        ASSERT_TRUE(startBackend()) << "port 8787 stayed taken";
        writeBrowser();
    }

    void TearDown() override {
        if (HasFailure() && QGuiApplication::primaryScreen() != nullptr) {
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QStringLiteral(QUORVANE_SCREENSHOT_DIR "/onboarding-program-failure.png"));
        }
        if (HasFailure()) {
            QFile log(browserLog());
            log.open(QIODevice::ReadOnly);
            std::cerr << "the browser said:\n"
                      << log.readAll().toStdString() << "\nthe backend saw:\n"
                      << receivedRequests().left(4000).toStdString() << std::endl;
        }
        for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
            stop(**it);
        }
        if (HasFailure()) {
            std::cerr << "quorvane said:\n" << programOutput.toStdString() << std::endl;
        }
        if (credentials) {
            credentials->remove(KeychainHelper::identifier(StoredKeys::backendTokenAccount));
        }
    }

    static void stop(QProcess& process) {
        if (process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(3000);
            }
        }
    }

    // The local backend on 8787. Another desktop run (outside this ctest's resource locks) may
    // hold the port for a while: a backend that cannot listen ends at once, and is tried again.
    bool startBackend() {
        return test::waitUntil(
            [&] {
                QProcess* backend = launch(QStringLiteral(QUORVANE_LOCAL_BACKEND),
                                           {QStringLiteral("--port"), QStringLiteral("8787")},
                                           QProcessEnvironment::systemEnvironment());
                test::waitUntil(
                    [&] { return backend->canReadLine() || backend->state() != QProcess::Running; }, 10s);
                if (backend->readLine().contains("listening on http://127.0.0.1:8787")) {
                    return true;
                }
                stop(*backend);
                test::spin(1s);
                return false;
            },
            120s);
    }

    // The /user/status requests the backend received with `token`.
    static qsizetype statusChecksWith(const QByteArray& token) {
        const QJsonObject answer = QJsonDocument::fromJson(receivedRequests()).object();
        qsizetype count = 0;
        for (const QJsonValue& request : answer.value(QStringLiteral("requests")).toArray()) {
            const QJsonObject object = request.toObject();
            if (object.value(QStringLiteral("target")).toString() != QStringLiteral("/user/status")) {
                continue;
            }
            for (const QJsonValue& header : object.value(QStringLiteral("headers")).toArray()) {
                if (header.toArray().at(1).toString() ==
                    QStringLiteral("Bearer ") + QString::fromUtf8(token)) {
                    ++count;
                }
            }
        }
        return count;
    }

    QString browserLog() const { return root.filePath(QStringLiteral("browser.log")); }

    // The browser the program opens for the sign-in: it fetches the authorisation page and
    // follows its redirect into a second start of the program, as the desktop's URL handler does.
    void writeBrowser() {
        const QString browser = root.filePath(QStringLiteral("browser"));
        QFile script(browser);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(R"SH(#!/bin/sh
echo "opened $1" >>"$QUORVANE_BROWSER_LOG"
location="$(curl -s -o /dev/null -w '%{redirect_url}' "$1")"
echo "redirect $location" >>"$QUORVANE_BROWSER_LOG"
"$QUORVANE_PROGRAM" -- "$location"
echo "callback $?" >>"$QUORVANE_BROWSER_LOG"
)SH");
        script.close();
        QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(test::makeDefaultWebBrowser(root.filePath(QStringLiteral("config")),
                                                root.filePath(QStringLiteral("data")), browser));
        environment.insert(QStringLiteral("BROWSER"), browser);
        environment.insert(QStringLiteral("QUORVANE_BROWSER_LOG"), browserLog());
        environment.insert(QStringLiteral("QUORVANE_PROGRAM"), QStringLiteral(QUORVANE_PROGRAM));
    }

    QProcess* launch(const QString& path, const QStringList& arguments, const QProcessEnvironment& env) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(path, arguments);
        EXPECT_TRUE(process->waitForStarted(5000)) << path.toStdString();
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    QProcess* startProgram() {
        program = launch(QStringLiteral(QUORVANE_PROGRAM), {}, environment);
        QProcess* started = program;
        QObject::connect(started, &QProcess::readyRead,
                         [this, started] { programOutput += started->readAll(); });
        return program;
    }

    std::int64_t pid() const { return program->processId(); }

    // The program's mapped top-level windows titled `title`.
    std::vector<test::ClientWindow> windowsTitled(const QString& title) const {
        std::vector<test::ClientWindow> found;
        for (const auto& window : test::clientWindowsOf(pid())) {
            if (window.title == title) {
                found.push_back(window);
            }
        }
        return found;
    }

    // The screen's `rect` once its picture has settled (two grabs alike; an animation that
    // never rests is taken as it is after a few seconds).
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

    static void save(const QImage& picture, const QString& name) {
        EXPECT_TRUE(
            picture.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/onboarding-program-%1.png").arg(name)))
            << name.toStdString();
    }

    // The program's window titled `title` as the user sees it.
    void screenshot(const QString& name, const QString& title = onboardingTitle) {
        const auto windows = windowsTitled(title);
        ASSERT_EQ(windows.size(), 1u)
            << "no single window titled " << title.toStdString() << " for " << name.toStdString();
        save(settledPicture(windows.front().rect), name);
    }

    void clickNamed(const QString& name) {
        const auto rect = finder.waitFor(pid(), name, 20s);
        ASSERT_TRUE(rect) << "no control named " << name.toStdString();
        ASSERT_TRUE(test::clickAt(*rect));
    }

    // Waits until the control named `name` shows and takes input.
    bool waitEnabled(const QString& name, std::chrono::milliseconds timeout) {
        return test::waitUntil([&] { return finder.isEnabled(pid(), name).value_or(false); }, timeout);
    }

    std::optional<QJsonObject> storedSettings() const {
        QFile file(root.filePath(
            QStringLiteral("config/Quorvane/%1.json").arg(DefaultsDatabase::standardSuiteName())));
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        return document.isObject() ? std::optional<QJsonObject>(document.object()) : std::nullopt;
    }

    bool tutorialCompletedStored() const {
        const auto settings = storedSettings();
        return settings &&
               settings->value(QStringLiteral("mac.onboarding.tutorial.completed")) == QJsonValue(true);
    }

    QTemporaryDir root;
    QProcessEnvironment environment;
    std::unique_ptr<SecurityCredentialStore> credentials;
    std::vector<std::unique_ptr<QProcess>> processes;
    QProcess* program = nullptr;
    QByteArray programOutput;
    test::AtSpiFinder finder;
};

TEST_F(OnboardingProgramDesktopTest, ANewUserGoesThroughTheOnboardingIntoTheMainWindow) {
    const QString speech = PulseTestPeer::makeSpeech(
        QStringLiteral("onboarding-program-speech"),
        QStringLiteral(
            "Hello, this is my voice for the microphone check. I am speaking clearly and slowly."));
    ASSERT_FALSE(speech.isEmpty());
    startProgram();

    // Welcome: the animated logo and Get Started.
    const QString getStarted = onboardingText("mac.onboarding.welcome.cta");
    ASSERT_TRUE(finder.waitFor(pid(), getStarted, 30s)) << "the onboarding did not open at its welcome";
    EXPECT_FALSE(tutorialCompletedStored());
    screenshot(QStringLiteral("welcome"));
    clickNamed(getStarted);

    // Permissions: this desktop has XTest, XInput2 and AT-SPI, and nobody is asked for the
    // microphone on Linux, so both rows are granted and Continue takes input.
    const QString continueName = onboardingText("mac.onboarding.flow.continue");
    ASSERT_TRUE(finder.waitFor(pid(), onboardingText("mac.onboarding.permissions.title"), 15s))
        << "Get Started did not open the permission stage";
    ASSERT_TRUE(finder.waitFor(pid(), onboardingText("mac.onboarding.permissions.ready"), 10s))
        << "the permission stage does not see both permissions granted";
    ASSERT_TRUE(waitEnabled(continueName, 10s));
    screenshot(QStringLiteral("permissions"));
    clickNamed(continueName);

    // The microphone check: silent, its confirmation waits; speech is heard and confirms it.
    const QString itWorks = onboardingText("mac.onboarding.microphone.confirm");
    ASSERT_TRUE(finder.waitFor(pid(), itWorks, 15s)) << "Continue did not open the microphone check";
    ASSERT_TRUE(finder.waitFor(pid(), onboardingText("mac.onboarding.microphone.listening"), 10s))
        << "the check does not listen";
    EXPECT_EQ(finder.isEnabled(pid(), itWorks), std::optional<bool>(false));
    screenshot(QStringLiteral("microphone-listening"));
    std::unique_ptr<QProcess> player;
    const bool heard = test::waitUntil(
        [&] {
            if (!player || player->state() == QProcess::NotRunning) {
                player = PulseTestPeer::play(speech);
            }
            return finder.isEnabled(pid(), itWorks).value_or(false);
        },
        30s);
    ASSERT_TRUE(heard) << "the check never heard the speech";
    EXPECT_TRUE(finder.find(pid(), onboardingText("mac.onboarding.microphone.detected")));
    screenshot(QStringLiteral("microphone-heard"));
    player->kill();
    player->waitForFinished(2000);
    clickNamed(itWorks);

    // The tutorial: skipped, and the skip confirmed.
    const QString skipTutorial = onboardingText("mac.onboarding.tutorial.skip_all");
    ASSERT_TRUE(finder.waitFor(pid(), skipTutorial, 15s))
        << "the check's confirmation did not open the tutorial";
    screenshot(QStringLiteral("tutorial"));
    EXPECT_FALSE(tutorialCompletedStored());
    clickNamed(skipTutorial);
    const QString confirmSkip = L(QStringLiteral("onboarding.tutorial.v2.skip.alert.confirm"));
    ASSERT_TRUE(finder.waitFor(pid(), confirmSkip, 10s)) << "skipping asked nothing";
    save(settledPicture(QGuiApplication::primaryScreen()->geometry()),
         QStringLiteral("tutorial-skip-question"));
    clickNamed(confirmSkip);

    // Sign-in, through the browser and the program's URL handler.
    const QString signIn = L(QStringLiteral("mac.sign_in.button"));
    ASSERT_TRUE(finder.waitFor(pid(), signIn, 15s)) << "skipping the tutorial did not lead to the sign-in";
    EXPECT_TRUE(test::waitUntil([&] { return tutorialCompletedStored(); }, 5s))
        << "the tutorial flag is not in the settings store";
    // The session's first refresh holds the button until the backend has answered.
    ASSERT_TRUE(waitEnabled(signIn, 15s));
    screenshot(QStringLiteral("sign-in"));
    clickNamed(signIn);

    // Signed in, the onboarding window closes and the main window opens.
    const QString settingsTitle = L(QStringLiteral("mac.window.settings.title"));
    ASSERT_TRUE(test::waitUntil([&] { return !windowsTitled(settingsTitle).empty(); }, 30s))
        << "the main window did not open";
    EXPECT_TRUE(test::waitUntil([&] { return windowsTitled(onboardingTitle).empty(); }, 10s))
        << "the onboarding window stays open";
    EXPECT_FALSE(finder.find(pid(), signIn));
    {
        QFile log(browserLog());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString browserSaid = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(browserSaid.contains(QStringLiteral("redirect quorvane://auth/apple/callback?code=")))
            << browserSaid.toStdString();
        EXPECT_TRUE(browserSaid.contains(QStringLiteral("callback 0"))) << browserSaid.toStdString();
    }
    EXPECT_TRUE(receivedRequests().contains("/auth/apple/web/exchange"));
    const auto token = credentials->data(KeychainHelper::identifier(StoredKeys::backendTokenAccount));
    ASSERT_TRUE(token && !token->isEmpty()) << "no backend token in the keyring";
    screenshot(QStringLiteral("main-window"), settingsTitle);
    EXPECT_TRUE(tutorialCompletedStored());

    // The program ends; the next start, signed in with the tutorial done, opens no onboarding:
    // it settles once it has confirmed the session with the backend, and shows nothing.
    stop(*program);
    ASSERT_EQ(program->exitStatus(), QProcess::NormalExit);
    const qsizetype statusChecks = statusChecksWith(*token);
    startProgram();
    ASSERT_TRUE(test::waitUntil([&] { return statusChecksWith(*token) > statusChecks; }, 30s))
        << "the second start never asked for the user's status";
    test::spin(1500ms);
    ASSERT_EQ(program->state(), QProcess::Running);
    EXPECT_TRUE(windowsTitled(onboardingTitle).empty());
    EXPECT_FALSE(finder.find(pid(), getStarted));
    EXPECT_FALSE(finder.find(pid(), signIn));
}

} // namespace
} // namespace quorvane
