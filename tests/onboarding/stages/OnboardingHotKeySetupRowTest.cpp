/*
 * Tests the onboarding row in which the user records a hot key: its labels, its registration error
 * line, the captures it hands on and the life of its recording session. A probe builds the row and
 * collects its refreshes, captures and recording reports, so the tests drive the widgets and then
 * read the probe. Recordings are made by clicking the recorder's button and sending synthetic X
 * key events to its capture view. The service's own acceptance rule is checked directly, for
 * combinations that are not typed here.
 */
#include "StagesTestSupport.h"

#include "core/Localization.h"
#include "onboarding/OnboardingHotKeySetupRow.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"
#include "support/hotkeys/FakeHotKeyEventSource.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Id = HotKeyModifierIdentity;

// Key events as the window system delivers them to the recorder (X keycodes).
void sendKeys(HotKeyRecorderView* recorder, const std::vector<std::tuple<bool, int, std::uint32_t>>& keys) {
    // Starts empty, so a sequence must contain the press of any modifier it relies on.
    Qt::KeyboardModifiers held;
    for (const auto& [press, qtKey, keycode] : keys) {
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, held, keycode, 0, 0);
        QApplication::sendEvent(recorder->captureView(), &event);
        const Qt::KeyboardModifier modifier = qtKey == Qt::Key_Control ? Qt::ControlModifier
                                              : qtKey == Qt::Key_Alt   ? Qt::AltModifier
                                                                       : Qt::NoModifier;
        // Updated after the event is sent, because a key event carries the modifiers held before
        // it. For Right Alt + K the four events carry none, Alt, Alt, Alt. K maps to NoModifier,
        // whose value is zero, so setting or clearing it changes nothing.
        held.setFlag(modifier, press);
    }
}

TEST(OnboardingHotKeySetupRow, ShowsTitleRecorderAndTheErrorLineOnlyWithAnError) {
    test::StageLook look;
    test::RowProbe probe;
    auto row = probe.make(look.look);
    // isVisible is true only when the ancestors are shown as well, so the row must be on screen
    // before the error line can be tested.
    row->show();
    EXPECT_EQ(row->titleLabel()->text(), L(QStringLiteral("mac.onboarding.tutorial.hotkey.title")));
    EXPECT_EQ(row->recorder()->labelText(), QStringLiteral("Right Ctrl + K"));
    EXPECT_EQ(row->recorder()->button()->accessibleName(), row->titleLabel()->text());
    EXPECT_FALSE(row->errorLine()->isVisible());

    // The markup and the ampersand show whether the text is displayed literally or interpreted as
    // HTML.
    const QString error = QStringLiteral("Another app <b>uses</b> this hot key & more");
    row->setRegistrationError(error);
    EXPECT_TRUE(row->errorLine()->isVisible());
    EXPECT_EQ(row->errorLabel()->text(), error);
    EXPECT_EQ(row->errorLabel()->textFormat(), Qt::PlainText);
    // The label is plain text, but a tooltip is rendered as rich text when it looks like markup,
    // so there the message has to be escaped.
    EXPECT_FALSE(row->errorLabel()->toolTip().contains(QStringLiteral("<b>")));
    EXPECT_TRUE(row->errorLabel()->toolTip().contains(QStringLiteral("&lt;b&gt;uses&lt;/b&gt;")));
    EXPECT_EQ(row->refreshButton()->accessibleName(), L(QStringLiteral("mac.common.refresh")));
    EXPECT_GT(row->refreshButton()->geometry().left(), row->errorLabel()->geometry().left())
        << "the refresh button at the trailing end";
    row->refreshButton()->click();
    EXPECT_EQ(probe.refreshes, 1);
    EXPECT_TRUE(row->errorLine()->isVisible()) << "the row does not clear the error itself";
    // An empty optional is what hides the line: the owner clears the error once its refresh has
    // succeeded, while the click above only reports the request.
    row->setRegistrationError(std::nullopt);
    EXPECT_FALSE(row->errorLine()->isVisible());
}

TEST(OnboardingHotKeySetupRow, HandsOnOnlyCapturesTheServiceCouldAccept) {
    constexpr std::uint32_t rightCtrl = 105, rightAlt = 108, k = 45;
    struct Case {
        const char* name;
        std::vector<std::tuple<bool, int, std::uint32_t>> keys;
        std::optional<HotKeyConfiguration> handedOn;
    };
    // The first case commits a key with its modifier; the second presses no other key, so the
    // release of Right Ctrl yields the modifier-only voice input gesture.
    const std::vector<Case> cases = {
        {"Right Alt + K",
         {{true, Qt::Key_Alt, rightAlt},
          {true, Qt::Key_K, k},
          {false, Qt::Key_K, k},
          {false, Qt::Key_Alt, rightAlt}},
         HotKeyConfiguration(40, 0x800, {Id::rightOption})},
        {"lone Right Ctrl",
         {{true, Qt::Key_Control, rightCtrl}, {false, Qt::Key_Control, rightCtrl}},
         HotKeyConfiguration::defaultVoiceInput()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::StageLook look;
        test::RowProbe probe;
        auto row = probe.make(look.look);
        row->show();
        row->recorder()->button()->click();
        sendKeys(row->recorder(), c.keys);
        ASSERT_EQ(probe.captures.size(), 1u);
        // The dereference needs a value in handedOn, which both cases supply; a case that expects
        // no capture would need its own branch ahead of the size check.
        EXPECT_EQ(probe.captures[0], *c.handedOn);
        ASSERT_EQ(probe.recordings.size(), 2u);
        EXPECT_TRUE(probe.recordings[0].second);
        EXPECT_FALSE(probe.recordings[1].second);
        EXPECT_EQ(probe.recordings[0].first, probe.recordings[1].first);
        // The identity in the reports is the recorder's own, which lets the owner tell which
        // recorder a session belongs to.
        EXPECT_EQ(probe.recordings[0].first, row->recorder()->recordingSessionID());
    }
    // The rule itself, over what a recorder could deliver.
    struct RuleCase {
        const char* name;
        HotKeyConfiguration captured;
        bool handedOn;
    };
    // A key needs at least one modifier, and the key itself must not be a modifier: key 40 passes
    // with right Command and fails with an empty set, while 0x36 fails even though a modifier is
    // listed with it.
    const RuleCase rules[] = {
        {"key with a modifier", HotKeyConfiguration(40, 0x100, {Id::rightCommand}), true},
        {"modifier-only gesture", HotKeyConfiguration::defaultVoiceInput(), true},
        {"key without a modifier", HotKeyConfiguration(40, 0, {}), false},
        {"modifier key as the key", HotKeyConfiguration(0x36, 0x100, {Id::rightCommand}), false},
    };
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.name);
        EXPECT_EQ(GlobalHotKeyService::isAcceptableHotKey(rule.captured), rule.handedOn);
    }
}

TEST(OnboardingHotKeySetupRow, ARowLeftWhileRecordingEndsTheSessionAndANewRowHasANewIdentity) {
    test::StageLook look;
    test::RowProbe probe;
    auto row = probe.make(look.look);
    row->show();
    // Read now, because the recorder is destroyed together with the row below.
    const HotKeyRecordingSessionID first = row->recorder()->recordingSessionID();
    row->recorder()->button()->click();
    // The end report is made during this destruction, so the probe must outlive the row; declaring
    // it first ensures that at scope exit too.
    row.reset();
    ASSERT_EQ(probe.recordings.size(), 2u);
    EXPECT_FALSE(probe.recordings[1].second);
    EXPECT_EQ(probe.recordings[1].first, first);
    auto again = probe.make(look.look);
    // A fresh identity keeps a late report from the old row from being taken for one of the new
    // row.
    EXPECT_NE(again->recorder()->recordingSessionID(), first);
}

} // namespace
} // namespace quorvane
