#pragma once

// The steps of a new user's onboarding in the real `quorvane` program, shared by the desktop
// tests that start with a first run (scripts/with-test-services: Xvfb with openbox, the
// accessibility bus, a keyring, the sound server with its virtual microphone). The program is
// a separate process with a fresh home and the local backend on 8787; the user's side is only
// pointer clicks through XTest on controls found by their accessible names, espeak-ng speech
// played into the virtual microphone and a browser that follows the sign-in redirect. Each step
// checks what the user sees, saves a screenshot (<screenshotPrefix>-<stage>.png beside the
// binary) and moves on; a step ends the test (fatal failure) when its stage does not come.
//
//   class MyTest : public test::OnboardingProgramWalk {};
//   TEST_F(MyTest, X) { program.start(); walkThroughOnboarding(speech); ... }

#include "../../voice/PulseTestPeer.h"
#include "program/ProgramUnderTest.h"

#include "core/Localization.h"
#include "platform/DefaultsDatabase.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

namespace quorvane::test {

class OnboardingProgramWalk : public ::testing::Test {
protected:
    // The onboarding window's title; the main window's is the settings title.
    static QString onboardingTitle() { return QStringLiteral("Quorvane"); }
    static QString settingsTitle() { return L(QStringLiteral("mac.window.settings.title")); }
    static QString onboardingText(const char* key) {
        return LT(QStringLiteral("MacOnboarding"), QString::fromLatin1(key));
    }

    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true, .soundServer = true);
        ASSERT_TRUE(program.isReady());
        // The keyring is the session's: a token left by an earlier test would make this no first run.
        program.forgetBackendToken();
        ASSERT_TRUE(program.finder().isConnected());

        ASSERT_TRUE(program.startBackend()) << "port 8787 stayed taken";
        ASSERT_TRUE(program.installBrowser(ProgramUnderTest::followingBrowser));
    }

    void TearDown() override {
        if (HasFailure()) {
            ProgramUnderTest::saveScreen(
                QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1-failure.png").arg(screenshotPrefix));
            program.report(std::cerr);
        }
    }

    std::int64_t pid() const { return program.pid(); }

    // The program's mapped top-level windows titled `title`.
    std::vector<ClientWindow> windowsTitled(const QString& title) const {
        std::vector<ClientWindow> found;
        for (const auto& window : clientWindowsOf(pid())) {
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
        waitUntil(
            [&] {
                previous = current;
                spin(std::chrono::milliseconds(150));
                current = screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
                return !previous.isNull() && previous == current;
            },
            std::chrono::seconds(4));
        return current;
    }

    void save(const QImage& picture, const QString& name) const {
        EXPECT_TRUE(
            picture.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1-%2.png").arg(screenshotPrefix, name)))
            << name.toStdString();
    }

    // The program's window titled `title` as the user sees it.
    void screenshot(const QString& name, const QString& title = onboardingTitle()) {
        const auto windows = windowsTitled(title);
        ASSERT_EQ(windows.size(), 1u)
            << "no single window titled " << title.toStdString() << " for " << name.toStdString();
        save(settledPicture(windows.front().rect), name);
    }

    void clickNamed(const QString& name) {
        ASSERT_TRUE(program.click(name, std::chrono::seconds(20), std::chrono::milliseconds(0)))
            << "no control named " << name.toStdString();
    }

    // Waits until the control named `name` shows and takes input.
    bool waitEnabled(const QString& name, std::chrono::milliseconds timeout) {
        return waitUntil([&] { return program.finder().isEnabled(pid(), name).value_or(false); }, timeout);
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

    // Welcome: the animated logo and Get Started.
    void passWelcome() {
        const QString getStarted = onboardingText("mac.onboarding.welcome.cta");
        ASSERT_TRUE(program.waitFor(getStarted, std::chrono::seconds(30)))
            << "the onboarding did not open at its welcome";
        EXPECT_FALSE(tutorialCompletedStored());
        screenshot(QStringLiteral("welcome"));
        clickNamed(getStarted);
    }

    // Permissions: this desktop has XTest, XInput2 and AT-SPI, and nobody is asked for the
    // microphone on Linux, so both rows are granted and Continue takes input.
    void passPermissions() {
        const QString continueName = onboardingText("mac.onboarding.flow.continue");
        ASSERT_TRUE(
            program.waitFor(onboardingText("mac.onboarding.permissions.title"), std::chrono::seconds(15)))
            << "Get Started did not open the permission stage";
        ASSERT_TRUE(
            program.waitFor(onboardingText("mac.onboarding.permissions.ready"), std::chrono::seconds(10)))
            << "the permission stage does not see both permissions granted";
        ASSERT_TRUE(waitEnabled(continueName, std::chrono::seconds(10)));
        screenshot(QStringLiteral("permissions"));
        clickNamed(continueName);
    }

    // The microphone check: silent, its confirmation waits; `speech` (a sound file) is heard and
    // confirms it.
    void passMicrophoneCheck(const QString& speech) {
        const QString itWorks = onboardingText("mac.onboarding.microphone.confirm");
        ASSERT_TRUE(program.waitFor(itWorks, std::chrono::seconds(15)))
            << "Continue did not open the microphone check";
        ASSERT_TRUE(
            program.waitFor(onboardingText("mac.onboarding.microphone.listening"), std::chrono::seconds(10)))
            << "the check does not listen";
        EXPECT_EQ(program.finder().isEnabled(pid(), itWorks), std::optional<bool>(false));
        screenshot(QStringLiteral("microphone-listening"));
        std::unique_ptr<QProcess> player;
        const bool heard = waitUntil(
            [&] {
                if (!player || player->state() == QProcess::NotRunning) {
                    player = PulseTestPeer::play(speech);
                }
                return program.finder().isEnabled(pid(), itWorks).value_or(false);
            },
            std::chrono::seconds(30));
        ASSERT_TRUE(heard) << "the check never heard the speech";
        EXPECT_TRUE(program.finder().find(pid(), onboardingText("mac.onboarding.microphone.detected")));
        screenshot(QStringLiteral("microphone-heard"));
        player->kill();
        player->waitForFinished(2000);
        clickNamed(itWorks);
    }

    // The tutorial: skipped, and the skip confirmed.
    void skipTutorial() {
        const QString skipTutorial = onboardingText("mac.onboarding.tutorial.skip_all");
        ASSERT_TRUE(program.waitFor(skipTutorial, std::chrono::seconds(15)))
            << "the check's confirmation did not open the tutorial";
        screenshot(QStringLiteral("tutorial"));
        EXPECT_FALSE(tutorialCompletedStored());
        clickNamed(skipTutorial);
        const QString confirmSkip = L(QStringLiteral("onboarding.tutorial.v2.skip.alert.confirm"));
        ASSERT_TRUE(program.waitFor(confirmSkip, std::chrono::seconds(10))) << "skipping asked nothing";
        save(settledPicture(QGuiApplication::primaryScreen()->geometry()),
             QStringLiteral("tutorial-skip-question"));
        clickNamed(confirmSkip);
    }

    // Sign-in, through the browser and the program's URL handler; signed in, the onboarding
    // window closes and the main window opens.
    void signIn() {
        const QString signIn = L(QStringLiteral("mac.sign_in.button"));
        ASSERT_TRUE(program.waitFor(signIn, std::chrono::seconds(15)))
            << "skipping the tutorial did not lead to the sign-in";
        EXPECT_TRUE(waitUntil([&] { return tutorialCompletedStored(); }, std::chrono::seconds(5)))
            << "the tutorial flag is not in the settings store";
        // The session's first refresh holds the button until the backend has answered.
        ASSERT_TRUE(waitEnabled(signIn, std::chrono::seconds(15)));
        screenshot(QStringLiteral("sign-in"));
        clickNamed(signIn);

        ASSERT_TRUE(
            waitUntil([&] { return !windowsTitled(settingsTitle()).empty(); }, std::chrono::seconds(30)))
            << "the main window did not open";
        EXPECT_TRUE(
            waitUntil([&] { return windowsTitled(onboardingTitle()).empty(); }, std::chrono::seconds(10)))
            << "the onboarding window stays open";
        EXPECT_FALSE(program.finder().find(pid(), signIn));
    }

    // The whole onboarding of a started program, from its welcome to its main window.
    void walkThroughOnboarding(const QString& speech) {
        for (const auto& step : std::initializer_list<std::function<void()>>{
                 [&] { passWelcome(); }, [&] { passPermissions(); }, [&] { passMicrophoneCheck(speech); },
                 [&] { skipTutorial(); }, [&] { signIn(); }}) {
            step();
            if (HasFatalFailure()) {
                return;
            }
        }
    }

    ProgramUnderTest program;
    QString screenshotPrefix = QStringLiteral("onboarding-program");
};

} // namespace quorvane::test
