// Pictures of the onboarding stages and their pieces, light and dark, for a person to look at
// (scripts/gallery): onboarding-<piece>-<scheme>.png. Not a test: the stages' own tests check
// what they show.
#include "StagesTestSupport.h"

#include "onboarding/OnboardingKeycaps.h"
#include "onboarding/OnboardingTutorialFinishedSummary.h"
#include "onboarding/OnboardingWelcomeStage.h"

#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(OnboardingKeycaps, Screenshots) {
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        test::StageLook look;
        look.setScheme(scheme);
        QWidget host;
        host.resize(520, 120);
        OnboardingKeycaps small(look.look, QStringLiteral("Right Ctrl + K"), false, false, &host);
        small.move(16, 16);
        // The host has no layout, so the caps keep whatever size they are given; their size hint
        // has to be applied by hand.
        small.resize(small.sizeHint());
        OnboardingKeycaps large(look.look, QStringLiteral("Ctrl + Shift + K"), false, true, &host);
        large.move(16, 48);
        large.resize(large.sizeHint());
        OnboardingKeycaps pressed(look.look, QStringLiteral("Right Ctrl"), true, true, &host);
        // Placed from the large caps' geometry, so those must have been moved and resized first.
        // As right() is the last column inside, adding 24 leaves 23 empty pixels between the two.
        pressed.move(large.geometry().right() + 24, 48);
        pressed.resize(pressed.sizeHint());
        test::writeScreenshot(host, QStringLiteral("onboarding-keycaps"), scheme);
    }
}

TEST(OnboardingHotKeySetupRow, Screenshots) {
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        test::StageLook look;
        look.setScheme(scheme);
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(16, 12, 16, 12);
        test::RowProbe probe;
        // release() gives up the unique_ptr's ownership. Adding the row to the layout below makes
        // it a child of the host, which then deletes it; keeping the unique_ptr too would delete
        // the row twice.
        auto* plain = probe.make(look.look).release();
        auto* failing = new OnboardingHotKeySetupRow(
            look.look, QStringLiteral("mac.onboarding.tutorial.voice_hotkey.title"),
            HotKeyConfiguration::defaultVoiceInput(),
            QStringLiteral("Another app already uses this hot key. Choose another hot key."), {}, {}, {});
        column->addWidget(plain);
        column->addWidget(failing);
        // The height is asked for after both rows are in the layout, so it includes the error text
        // of the second one.
        host.resize(380, host.sizeHint().height());
        host.show();
        test::writeScreenshot(host, QStringLiteral("onboarding-hotkey-setup-row"), scheme);
    }
}

TEST(OnboardingSignInStage, Screenshots) {
    struct Shot {
        const char* name;
        bool loading;
        std::optional<QString> error;
    };
    // The error text contains tags on purpose: the picture shows whether the stage prints them as
    // typed or treats them as formatting.
    const Shot shots[] = {
        {"onboarding-sign-in-idle", false, std::nullopt},
        {"onboarding-sign-in-loading", true, std::nullopt},
        {"onboarding-sign-in-error", false,
         QStringLiteral("Sign-in could not start: <b>no browser</b> is set up to open web pages.")},
    };
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        for (const auto& shot : shots) {
            // A new look for each picture starts the clock and the entrance from the beginning, so
            // no shot inherits the state of the one before.
            test::StageLook look;
            look.setScheme(scheme);
            test::FakeSignInSession session;
            // The state is set before the stage is built, so the stage meets it at construction
            // and not as a later change.
            session.isLoading.set(shot.loading);
            session.errorMessage.set(shot.error);
            OnboardingSignInStage stage(look.look, look.animations, session.view());
            stage.resize(960, 640);
            stage.show();
            look.advance(3.0);
            test::writeScreenshot(stage, QString::fromLatin1(shot.name), scheme);
        }
    }
}

TEST(OnboardingWelcomeStage, Screenshots) {
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        test::StageLook look;
        look.setScheme(scheme);
        OnboardingWelcomeStage stage(look.look, look.animations, {});
        stage.resize(960, 640);
        stage.show();
        // Three seconds take the clock well past the 1.05 s delay of the message and button, so
        // the picture shows them in place.
        look.advance(3.0);
        test::writeScreenshot(stage, QStringLiteral("onboarding-welcome"), scheme);
    }
}

TEST(OnboardingTutorialFinishedSummary, Screenshots) {
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        test::StageLook look;
        look.setScheme(scheme);
        OnboardingTutorialFinishedSummary summary(look.look, QStringLiteral("Right Ctrl + K"),
                                                  QStringLiteral("Right Ctrl"));
        // The height follows the content's size hint, with 24 pixels to spare, so the picture
        // grows with longer texts.
        summary.resize(348, summary.sizeHint().height() + 24);
        summary.show();
        // Without this step the parts would still be waiting for their delay and the picture would
        // lack them.
        look.advance(3.0);
        test::writeScreenshot(summary, QStringLiteral("onboarding-finished-summary"), scheme);
    }
}

} // namespace
} // namespace quorvane
