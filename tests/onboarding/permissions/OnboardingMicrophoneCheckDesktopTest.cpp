// The permission stage and its microphone check with the program's real services on the test
// desktop (Xvfb, AT-SPI on, the test sound server): the desktop trusts the program and the
// microphone is authorised, so Continue opens the check; speech played into the virtual
// microphone is heard and confirmed, a muted microphone is not. Screenshot:
// onboarding-permissions-desktop-heard.png beside the binary.
#include "voice/PulseTestPeer.h"

#include "onboarding/OnboardingMicrophoneCheck.h"
#include "onboarding/OnboardingMicrophoneCheckModel.h"
#include "onboarding/OnboardingPalette.h"
#include "onboarding/OnboardingPermissionStage.h"
#include "onboarding/OnboardingPermissionStageModel.h"
#include "onboarding/OnboardingReveal.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/composition/SharedCompositionRoot.h"
#include "support/voice/TestDesktopMicrophone.h"
#include "ui/LookAndFeel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::PulseTestPeer;

class OnboardingMicrophoneCheckDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { QUORVANE_SKIP_WITHOUT(.display = true, .soundServer = true); }
    void TearDown() override {
        delete window;
        PulseTestPeer::setSourceMute(PulseTestPeer::micSource(), false);
    }

    OnboardingPermissionServices services() {
        CompositionRoot& parts = test::sharedCompositionRoot();
        return OnboardingPermissionServices{
            [this] { refreshes += 1; },
            [&parts] { return parts.isAccessibilityTrusted(); },
            [] { return true; }, // outside a sandbox nobody is asked before a program records
            parts.permissionService(),
            &parts.analytics(),
            parts.settingsPaneLauncher(),
            [this, &parts] {
                return microphone.makeRecorder(OnboardingMicrophoneCheckModel::analyticsSource,
                                               &parts.analytics());
            },
            OnboardingInputAccess::assistiveTechnologies}; // the test desktop is an X11 session
    }

    // The stage in a window, trusted and authorised, continued to the check.
    OnboardingMicrophoneCheck* showCheck() {
        window = new QWidget;
        window->setAutoFillBackground(true);
        followOnboardingColor(window, look, QPalette::Window, OnboardingColor::windowBackground);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        stage = OnboardingPermissionStage::create(
            look, services(), [] {},
            [this] {
                continued += 1;
                capturingAtContinue = stage->microphoneCheck()->model().recorder().isCapturing();
            },
            window);
        layout->addWidget(stage);
        window->resize(960, 680);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        // The test desktop has XTest and XInput2 and its assistive technologies are on.
        EXPECT_TRUE(test::waitUntil([&] { return stage->model().canContinue(); }, 5s));
        if (!stage->continueButton()) {
            return nullptr;
        }
        QTest::mouseClick(stage->continueButton(), Qt::LeftButton, {},
                          stage->continueButton()->rect().center());
        EXPECT_TRUE(test::waitUntil([&] { return stage->showsMicrophoneCheck(); }));
        OnboardingMicrophoneCheck* check = stage->microphoneCheck();
        if (check) {
            EXPECT_TRUE(test::waitUntil([&] { return check->model().recorder().isCapturing(); }, 10s));
        }
        return check;
    }

    // Plays `file` into the virtual microphone until the check hears it or the file ends; the
    // highest level the check showed meanwhile goes to `highest`. The player keeps playing.
    std::unique_ptr<QProcess> playAndWatch(OnboardingMicrophoneCheck* check, const QString& file) {
        highest = 0;
        watching =
            check->model().level.subscribe([this](double level) { highest = std::max(highest, level); });
        auto player = PulseTestPeer::play(file);
        EXPECT_TRUE(test::waitUntil(
            [&] { return check->model().hasDetectedInput() || player->state() == QProcess::NotRunning; },
            20s));
        return player;
    }

    FixedAppearance appearance;
    LookAndFeel look{appearance, Clock::system()};
    test::TestDesktopMicrophone microphone;
    QWidget* window = nullptr;
    OnboardingPermissionStage* stage = nullptr;
    double highest = 0;
    Subscription watching;
    int refreshes = 0;
    int continued = 0;
    bool capturingAtContinue = true;
};

TEST_F(OnboardingMicrophoneCheckDesktopTest, SpeechIntoTheMicrophoneIsHeardAndConfirmed) {
    const QString speech = PulseTestPeer::makeSpeech(
        QStringLiteral("check-speech"),
        QStringLiteral("Hello, this is my voice for the microphone check. I am speaking clearly and slowly, "
                       "so that the meter has something to show."));
    ASSERT_FALSE(speech.isEmpty());
    OnboardingMicrophoneCheck* check = showCheck();
    ASSERT_NE(check, nullptr);
    EXPECT_GT(refreshes, 0);
    EXPECT_FALSE(check->confirmButton()->isEnabled());

    auto player = playAndWatch(check, speech);
    ASSERT_TRUE(check->model().hasDetectedInput()) << "highest level " << highest;
    EXPECT_GE(highest, OnboardingMicrophoneCheckModel::detectionThreshold);
    EXPECT_TRUE(check->confirmButton()->isEnabled());
    EXPECT_FALSE(check->model().errorMessage().has_value());

    // Every block has entered before the picture is taken.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto reveals = check->findChildren<OnboardingReveal*>();
            return !reveals.isEmpty() && std::all_of(reveals.begin(), reveals.end(),
                                                     [](auto* reveal) { return reveal->hasEntered(); });
        },
        5s));
    QCoreApplication::processEvents();
    const QString path = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("onboarding-permissions-desktop-heard.png"));
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
    player->kill();
    player->waitForFinished(2000);

    QTest::mouseClick(check->confirmButton(), Qt::LeftButton, {}, check->confirmButton()->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return continued == 1; }));
    EXPECT_FALSE(capturingAtContinue);
}

TEST_F(OnboardingMicrophoneCheckDesktopTest, AMutedMicrophoneIsNotHeard) {
    const QString speech = PulseTestPeer::makeSpeech(QStringLiteral("check-muted"),
                                                     QStringLiteral("Nobody should hear this sentence."));
    ASSERT_FALSE(speech.isEmpty());
    ASSERT_TRUE(PulseTestPeer::setSourceMute(PulseTestPeer::micSource(), true));
    OnboardingMicrophoneCheck* check = showCheck();
    ASSERT_NE(check, nullptr);
    auto player = playAndWatch(check, speech);
    EXPECT_EQ(player->state(), QProcess::NotRunning) << "played to its end";
    EXPECT_FALSE(check->model().hasDetectedInput());
    EXPECT_LT(highest, OnboardingMicrophoneCheckModel::detectionThreshold);
    EXPECT_TRUE(check->model().isTesting()) << "still listening";
    EXPECT_FALSE(check->confirmButton()->isEnabled());
}

} // namespace
} // namespace quorvane
