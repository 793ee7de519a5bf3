// A new user's first run of the real `quorvane` program (scripts/with-test-services: Xvfb with
// openbox, the accessibility bus, a keyring, the sound server with its virtual microphone),
// started as a separate process with a fresh home and the local backend on 8787. The user's side
// only: pointer clicks through XTest on controls found by their accessible names, espeak-ng
// speech played into the virtual microphone, a browser that follows the sign-in redirect. The
// onboarding goes welcome → permissions (granted on this desktop) → microphone check → tutorial
// (skipped) → sign-in, then hands over to the main window with the tutorial flag stored; the
// next start opens no onboarding. Screenshots: onboarding-program-*.png beside the binary.
#include "../../voice/PulseTestPeer.h"
#include "program/ProgramUnderTest.h"

#include "core/Localization.h"
#include "platform/DefaultsDatabase.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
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

class OnboardingProgramDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PulseTestPeer::available() || qgetenv("QUORVANE_TEST_SERVICES") != "1" ||
            qgetenv("DISPLAY").isEmpty()) {
            GTEST_SKIP() << "needs scripts/with-test-services";
        }
        ASSERT_TRUE(program.isReady());
        // The keyring is the session's: a token left by an earlier test would make this no first run.
        program.forgetBackendToken();
        ASSERT_TRUE(program.finder().isConnected());

        ASSERT_TRUE(program.startBackend()) << "port 8787 stayed taken";
        ASSERT_TRUE(program.installBrowser(test::ProgramUnderTest::followingBrowser));
    }

    void TearDown() override {
        if (HasFailure()) {
            test::ProgramUnderTest::saveScreen(
                QStringLiteral(QUORVANE_SCREENSHOT_DIR "/onboarding-program-failure.png"));
            program.report(std::cerr);
        }
    }

    // The /user/status requests the backend received with `token`.
    static qsizetype statusChecksWith(const QByteArray& token) {
        const QJsonObject answer =
            QJsonDocument::fromJson(test::ProgramUnderTest::backendRequests()).object();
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

    std::int64_t pid() const { return program.pid(); }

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
        ASSERT_TRUE(program.click(name, 20s, 0ms)) << "no control named " << name.toStdString();
    }

    // Waits until the control named `name` shows and takes input.
    bool waitEnabled(const QString& name, std::chrono::milliseconds timeout) {
        return test::waitUntil([&] { return program.finder().isEnabled(pid(), name).value_or(false); },
                               timeout);
    }

    std::optional<QJsonObject> storedSettings() const {
        QFile file(program.path(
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

    test::ProgramUnderTest program;
};

TEST_F(OnboardingProgramDesktopTest, ANewUserGoesThroughTheOnboardingIntoTheMainWindow) {
    const QString speech = PulseTestPeer::makeSpeech(
        QStringLiteral("onboarding-program-speech"),
        QStringLiteral(
            "Hello, this is my voice for the microphone check. I am speaking clearly and slowly."));
    ASSERT_FALSE(speech.isEmpty());
    program.start();

    // Welcome: the animated logo and Get Started.
    const QString getStarted = onboardingText("mac.onboarding.welcome.cta");
    ASSERT_TRUE(program.waitFor(getStarted, 30s)) << "the onboarding did not open at its welcome";
    EXPECT_FALSE(tutorialCompletedStored());
    screenshot(QStringLiteral("welcome"));
    clickNamed(getStarted);

    // Permissions: this desktop has XTest, XInput2 and AT-SPI, and nobody is asked for the
    // microphone on Linux, so both rows are granted and Continue takes input.
    const QString continueName = onboardingText("mac.onboarding.flow.continue");
    ASSERT_TRUE(program.waitFor(onboardingText("mac.onboarding.permissions.title"), 15s))
        << "Get Started did not open the permission stage";
    ASSERT_TRUE(program.waitFor(onboardingText("mac.onboarding.permissions.ready"), 10s))
        << "the permission stage does not see both permissions granted";
    ASSERT_TRUE(waitEnabled(continueName, 10s));
    screenshot(QStringLiteral("permissions"));
    clickNamed(continueName);

    // The microphone check: silent, its confirmation waits; speech is heard and confirms it.
    const QString itWorks = onboardingText("mac.onboarding.microphone.confirm");
    ASSERT_TRUE(program.waitFor(itWorks, 15s)) << "Continue did not open the microphone check";
    ASSERT_TRUE(program.waitFor(onboardingText("mac.onboarding.microphone.listening"), 10s))
        << "the check does not listen";
    EXPECT_EQ(program.finder().isEnabled(pid(), itWorks), std::optional<bool>(false));
    screenshot(QStringLiteral("microphone-listening"));
    std::unique_ptr<QProcess> player;
    const bool heard = test::waitUntil(
        [&] {
            if (!player || player->state() == QProcess::NotRunning) {
                player = PulseTestPeer::play(speech);
            }
            return program.finder().isEnabled(pid(), itWorks).value_or(false);
        },
        30s);
    ASSERT_TRUE(heard) << "the check never heard the speech";
    EXPECT_TRUE(program.finder().find(pid(), onboardingText("mac.onboarding.microphone.detected")));
    screenshot(QStringLiteral("microphone-heard"));
    player->kill();
    player->waitForFinished(2000);
    clickNamed(itWorks);

    // The tutorial: skipped, and the skip confirmed.
    const QString skipTutorial = onboardingText("mac.onboarding.tutorial.skip_all");
    ASSERT_TRUE(program.waitFor(skipTutorial, 15s)) << "the check's confirmation did not open the tutorial";
    screenshot(QStringLiteral("tutorial"));
    EXPECT_FALSE(tutorialCompletedStored());
    clickNamed(skipTutorial);
    const QString confirmSkip = L(QStringLiteral("onboarding.tutorial.v2.skip.alert.confirm"));
    ASSERT_TRUE(program.waitFor(confirmSkip, 10s)) << "skipping asked nothing";
    save(settledPicture(QGuiApplication::primaryScreen()->geometry()),
         QStringLiteral("tutorial-skip-question"));
    clickNamed(confirmSkip);

    // Sign-in, through the browser and the program's URL handler.
    const QString signIn = L(QStringLiteral("mac.sign_in.button"));
    ASSERT_TRUE(program.waitFor(signIn, 15s)) << "skipping the tutorial did not lead to the sign-in";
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
    EXPECT_FALSE(program.finder().find(pid(), signIn));
    {
        const QString browserSaid = program.browserLog();
        EXPECT_TRUE(browserSaid.contains(QStringLiteral("redirect quorvane://auth/apple/callback?code=")))
            << browserSaid.toStdString();
        EXPECT_TRUE(browserSaid.contains(QStringLiteral("callback 0"))) << browserSaid.toStdString();
    }
    EXPECT_TRUE(test::ProgramUnderTest::backendRequests().contains("/auth/apple/web/exchange"));
    const auto token = program.storedBackendToken();
    ASSERT_TRUE(token && !token->isEmpty()) << "no backend token in the keyring";
    screenshot(QStringLiteral("main-window"), settingsTitle);
    EXPECT_TRUE(tutorialCompletedStored());

    // The program ends; the next start, signed in with the tutorial done, opens no onboarding:
    // it settles once it has confirmed the session with the backend, and shows nothing.
    test::ProgramUnderTest::stop(*program.process());
    ASSERT_EQ(program.process()->exitStatus(), QProcess::NormalExit);
    const qsizetype statusChecks = statusChecksWith(*token);
    program.start();
    ASSERT_TRUE(test::waitUntil([&] { return statusChecksWith(*token) > statusChecks; }, 30s))
        << "the second start never asked for the user's status";
    test::spin(1500ms);
    ASSERT_EQ(program.process()->state(), QProcess::Running);
    EXPECT_TRUE(windowsTitled(onboardingTitle).empty());
    EXPECT_FALSE(program.finder().find(pid(), getStarted));
    EXPECT_FALSE(program.finder().find(pid(), signIn));
}

} // namespace
} // namespace quorvane
