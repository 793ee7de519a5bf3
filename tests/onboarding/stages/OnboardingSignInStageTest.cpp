/*
 * Tests the sign-in stage of onboarding against a fake session whose loading flag and error
 * message the tests set directly. The stage follows these two values: loading disables the button
 * and shows the progress row, and an error shows a box with its text. A click travels the other
 * way and starts an attempt in the session. The last test checks that hostile-looking or very long
 * error texts stay literal and do not move the rest of the layout.
 */
#include "StagesTestSupport.h"

#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingLogoAnimation.h"
#include "onboarding/OnboardingSignInStage.h"
#include "onboarding/OnboardingStageHeader.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(OnboardingSignInStage, FollowsTheSessionStates) {
    test::StageLook look;
    test::FakeSignInSession session;
    OnboardingSignInStage stage(look.look, look.animations, session.view());
    stage.resize(960, 640);
    stage.show();
    look.advance(3.0); // every entrance done

    struct Case {
        const char* name;
        bool loading;
        std::optional<QString> error;
    };
    // Waiting for the callback looks the same as idle, because the button must stay usable for
    // another attempt. One stage serves all the cases, so each also tests the change from the one
    // before, such as the progress row disappearing after the starting case.
    const Case cases[] = {
        {"idle", false, std::nullopt},
        {"starting", true, std::nullopt},
        {"waiting for the callback", false, std::nullopt},
        {"failed", false, QStringLiteral("Sign-in could not start: no browser")},
        {"session loading with an error", true, QStringLiteral("Your session has expired.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.isLoading.set(c.loading);
        session.errorMessage.set(c.error);
        // Read straight after the values are set, with no event processing between, so the stage
        // has to update synchronously.
        EXPECT_EQ(stage.signInButton()->isEnabled(), !c.loading);
        EXPECT_EQ(stage.progressRow()->isVisible(), c.loading);
        EXPECT_EQ(stage.errorBox()->isVisible(), c.error.has_value());
        if (c.error) {
            EXPECT_EQ(stage.errorLabel()->text(), *c.error);
        }
        // With both rows visible their order matters as well; when one is hidden its geometry says
        // nothing.
        if (c.loading && c.error) {
            EXPECT_LT(stage.progressRow()->geometry().top(), stage.errorBox()->geometry().top())
                << "the progress row above the error box";
        }
    }
}

TEST(OnboardingSignInStage, APressStartsOneAttemptAndAPressWhileWaitingRestartsIt) {
    test::StageLook look;
    test::FakeSignInSession session;
    OnboardingSignInStage stage(look.look, look.animations, session.view());
    stage.show();
    look.advance(3.0);
    EXPECT_EQ(stage.signInButton()->accessibleName(), stage.signInButton()->label());
    stage.signInButton()->click();
    stage.signInButton()->click(); // falls while loading: the button is disabled
    // The first click has already put the session into loading and disabled the button, so the
    // second one starts nothing.
    EXPECT_EQ(session.starts, 1);
    EXPECT_FALSE(stage.signInButton()->isEnabled());
    session.isLoading.set(false); // the browser is open, waiting for its callback
    EXPECT_TRUE(stage.signInButton()->isEnabled());
    EXPECT_FALSE(stage.progressRow()->isVisible());
    stage.signInButton()->click();
    EXPECT_EQ(session.starts, 2);
}

TEST(OnboardingSignInStage, ErrorTextsArePlainAndALongOneScrollsInsideItsArea) {
    test::StageLook look;
    test::FakeSignInSession session;
    OnboardingSignInStage stage(look.look, look.animations, session.view());
    stage.resize(960, 640);
    stage.show();
    look.advance(3.0);
    // Taken with no error shown and the entrances finished, so any later difference comes from the
    // error text and not from an animation.
    const QRect logoBefore = stage.logo()->geometry();
    const QRect buttonBefore = stage.signInButton()->geometry();

    const QString markup = QStringLiteral("<b>Refused</b> <a href='x'>here</a> & <img src=x>\nline two");
    session.errorMessage.set(markup);
    EXPECT_EQ(stage.errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(stage.errorLabel()->text(), markup);
    const QString tip = stage.errorLabel()->toolTip();
    // Escaping helps only if the tooltip is treated as rich text; as plain text it would show the
    // entities themselves, such as &lt;, to the user.
    EXPECT_TRUE(Qt::mightBeRichText(tip)) << "Qt renders the tooltip as rich text ...";
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Refused&lt;/b&gt;"))) << "... of the escaped text";
    EXPECT_TRUE(tip.contains(QStringLiteral("&amp;")));

    QStringList lines;
    // Twelve lines are taller than the 76-point status area, which forces the overflow checked
    // below.
    for (int i = 0; i < 12; ++i) {
        lines << QStringLiteral("Line %1 of a long failure text from the server.").arg(i + 1);
    }
    session.errorMessage.set(lines.join(QLatin1Char('\n')));
    // Lets the pending layout work run, so that the sizes and the scroll range reflect the new
    // text.
    QCoreApplication::processEvents();
    EXPECT_EQ(stage.statusArea()->size(), QSize(340, 76));
    EXPECT_GT(stage.statusArea()->widget()->sizeHint().height(), 76);
    // The maximum is the part of the content that does not fit. It stays above zero with the
    // scroll bar hidden, so the text can still be scrolled.
    EXPECT_GT(stage.statusArea()->verticalScrollBar()->maximum(), 0) << "scrolls inside the area";
    EXPECT_EQ(stage.statusArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(stage.logo()->geometry(), logoBefore);
    EXPECT_EQ(stage.signInButton()->geometry(), buttonBefore);
    EXPECT_EQ(stage.errorBox()->width(), 300);
    // The logo is 340 wide here, the same as the status area, and 0.4 of that gives its height of
    // 136.
    EXPECT_EQ(stage.logo()->size(), QSize(340, 136));
}

} // namespace
} // namespace quorvane
