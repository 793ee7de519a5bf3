// A new user's first run of the real `quorvane` program (scripts/with-test-services: Xvfb with
// openbox, the accessibility bus, a keyring, the sound server with its virtual microphone),
// started as a separate process with a fresh home and the local backend on 8787. The user's side
// only: pointer clicks through XTest on controls found by their accessible names, espeak-ng
// speech played into the virtual microphone, a browser that follows the sign-in redirect. The
// onboarding goes welcome → permissions (granted on this desktop) → microphone check → tutorial
// (skipped) → sign-in, then hands over to the main window with the tutorial flag stored; the
// next start opens no onboarding. Screenshots: onboarding-program-*.png beside the binary.
#include "OnboardingProgramWalk.h"

#include <QJsonArray>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::PulseTestPeer;

class OnboardingProgramDesktopTest : public test::OnboardingProgramWalk {
protected:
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
};

TEST_F(OnboardingProgramDesktopTest, ANewUserGoesThroughTheOnboardingIntoTheMainWindow) {
    const QString speech = PulseTestPeer::makeSpeech(
        QStringLiteral("onboarding-program-speech"),
        QStringLiteral(
            "Hello, this is my voice for the microphone check. I am speaking clearly and slowly."));
    ASSERT_FALSE(speech.isEmpty());
    program.start();
    walkThroughOnboarding(speech);
    if (HasFatalFailure()) {
        return;
    }
    const QString getStarted = onboardingText("mac.onboarding.welcome.cta");
    const QString signIn = L(QStringLiteral("mac.sign_in.button"));
    const QString settingsTitle = OnboardingProgramWalk::settingsTitle();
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
    EXPECT_TRUE(windowsTitled(onboardingTitle()).empty());
    EXPECT_FALSE(program.finder().find(pid(), getStarted));
    EXPECT_FALSE(program.finder().find(pid(), signIn));
}

} // namespace
} // namespace quorvane
