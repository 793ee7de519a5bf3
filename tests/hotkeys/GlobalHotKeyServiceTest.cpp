/*
 * Drives the hot key service through a fake event source and checks which key events it swallows,
 * which handlers fire, what it stores and how its runtime state moves. A test prepares the
 * settings, the script and the trust flag, calls make(), and sends events to the fake that the
 * service now owns. The answer to an event comes back at once, but the handler call is queued, so
 * the tests run the event loop with spin() or waitUntil() before they read the counters.
 */
#include "support/hotkeys/FakeHotKeyEventSource.h"

#include "core/Localization.h"
#include "hotkeys/GlobalHotKeyService.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace quorvane {
namespace {

using Id = HotKeyModifierIdentity;
using Type = HotKeyObservedEvent::EventType;
using D = HotKeyEventDisposition;
using Kind = HotKeyRuntimeState::Kind;

const QString mainKey = QStringLiteral("mac.globalHotKey");
const QString voiceKey = QStringLiteral("mac.globalHotKey.voiceInput");

// The held list names the modifiers that are down along with the key: down(40, {Id::rightCommand})
// is Right Ctrl + K. The identities say "command" where the test names say Ctrl.
HotKeyObservedEvent down(std::uint32_t key, std::vector<Id> held, bool repeat = false) {
    return {Type::keyDown, key, std::move(held), repeat};
}
// The held list is the state after the change, so for key 54 a list with rightCommand is the press
// and an empty list is the release.
HotKeyObservedEvent flags(std::uint32_t key, std::vector<Id> held) {
    return {Type::flagsChanged, key, std::move(held), false};
}

// Text that does not parse gives an empty object, not an error.
QJsonObject object(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

class GlobalHotKeyServiceTest : public ::testing::Test {
protected:
    // The settings are kept under a fixed name that all the tests share, so they are emptied
    // first; a hot key stored by one test would otherwise be found by the next.
    void SetUp() override {
        defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.hotkeys"));
        defaults->removePersistentDomain();
    }

    // The fake moves into the service, so its address is taken before the move. The pointer is
    // good only while that service lives, and each further call points it at the newest fake.
    std::unique_ptr<GlobalHotKeyService> make() {
        auto fake = std::make_unique<test::FakeHotKeyEventSource>(&script);
        source = fake.get();
        // Trust is asked for through a callback that reads the field, so a test can flip it later
        // and call refresh().
        auto service = std::make_unique<GlobalHotKeyService>(
            std::move(fake), defaults, mainKey, [this] { return trusted; }, nullptr);
        service->setOnHotKeyPressed([this] {
            ++mainFired;
            // Compares with the application's thread, because a handler run on the watcher's
            // thread would still raise the count.
            mainOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        service->setOnVoiceInputHotKeyPressed([this] { ++voiceFired; });
        return service;
    }

    std::shared_ptr<DefaultsDatabase> defaults;
    // The fake keeps a pointer to this script, so changes made after make() still reach it. As a
    // member it outlives the services, which are local to the tests.
    test::FakeHotKeyEventSource::Script script;
    test::FakeHotKeyEventSource* source = nullptr;
    bool trusted = true;
    int mainFired = 0;
    int voiceFired = 0;
    bool mainOnMainThread = false;
};

// A missing setting is answered with the default in memory only; making the service must leave
// both keys absent.
TEST_F(GlobalHotKeyServiceTest, DefaultsWhenNothingIsStoredAndNothingIsWritten) {
    auto service = make();
    EXPECT_EQ(service->configuration.get(), HotKeyConfiguration::defaultMain());
    EXPECT_EQ(service->voiceInputConfiguration.get(), HotKeyConfiguration::defaultVoiceInput());
    EXPECT_FALSE(defaults->contains(mainKey));
    EXPECT_FALSE(defaults->contains(voiceKey));
}

// A lone Right Ctrl is voice input's default, and the two hot keys may not be equal. The main one
// keeps its stored value and voice input moves. Unlike the fallbacks in the next test, this move
// is written to the settings.
TEST_F(GlobalHotKeyServiceTest, AMainGestureOfRightCtrlMovesVoiceInputToTheAlternateAndStoresIt) {
    defaults->setObject(HotKeyConfiguration::defaultVoiceInput().toJson(), mainKey);
    auto service = make();
    EXPECT_EQ(service->configuration.get(), HotKeyConfiguration::defaultVoiceInput());
    EXPECT_EQ(service->voiceInputConfiguration.get(), HotKeyConfiguration::alternateVoiceInput());
    EXPECT_EQ(defaults->object(voiceKey).toObject(), HotKeyConfiguration::alternateVoiceInput().toJson());
}

TEST_F(GlobalHotKeyServiceTest, StoredValuesThatBreakTheUpdateRulesFallBackWithoutBeingRewritten) {
    struct Case {
        const char* name;
        const char* main;
        const char* voice;
        HotKeyConfiguration expectedMain;
        HotKeyConfiguration expectedVoice;
    };
    // The names show how to read the numbers: key 38 is J, and 256 is the Ctrl flag.
    const HotKeyConfiguration ctrlJ(38, 256, {Id::rightCommand});
    // A chord needs a modifier, and key 54 is itself one, so the first two cases fall back. In the
    // fourth, the voice value names no side, so it covers Right Ctrl + J as well and collides with
    // the main one although the stored objects differ. One unknown identity spoils the whole
    // value.
    const Case cases[] = {
        {"bare K as main", R"({"keyCode":40})", nullptr, HotKeyConfiguration::defaultMain(),
         HotKeyConfiguration::defaultVoiceInput()},
        {"modifier key code as main", R"({"keyCode":54,"modifierFlags":256})", nullptr,
         HotKeyConfiguration::defaultMain(), HotKeyConfiguration::defaultVoiceInput()},
        {"no modifiers as voice", nullptr, R"({})", HotKeyConfiguration::defaultMain(),
         HotKeyConfiguration::defaultVoiceInput()},
        {"voice equal to main", R"({"keyCode":38,"modifierFlags":256,"modifierIdentities":["rightCommand"]})",
         R"({"keyCode":38,"modifierFlags":256})", ctrlJ, HotKeyConfiguration::defaultVoiceInput()},
        {"unknown identity", R"({"keyCode":38,"modifierIdentities":["hyper"]})", nullptr,
         HotKeyConfiguration::defaultMain(), HotKeyConfiguration::defaultVoiceInput()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->removePersistentDomain();
        if (c.main) {
            defaults->setObject(object(c.main), mainKey);
        }
        if (c.voice) {
            defaults->setObject(object(c.voice), voiceKey);
        }
        // Taken before the service is made, so the comparison below shows that a refused value
        // stays stored as it was.
        const QJsonObject before = defaults->dictionaryRepresentation();
        auto service = make();
        EXPECT_EQ(service->configuration.get(), c.expectedMain);
        EXPECT_EQ(service->voiceInputConfiguration.get(), c.expectedVoice);
        EXPECT_EQ(defaults->dictionaryRepresentation(), before);
        // The stored bare key is not a hot key: typing K passes and fires nothing.
        EXPECT_EQ(source->send(down(40, {})), D::passThrough);
    }
    test::spin();
    EXPECT_EQ(mainFired, 0);
}

TEST_F(GlobalHotKeyServiceTest, UpdatesFollowTheRules) {
    auto service = make();
    // Right Ctrl + K is the main default, so voice input cannot have it.
    EXPECT_FALSE(service->updateVoiceInputConfiguration(HotKeyConfiguration(40, 256, {Id::rightCommand})));
    struct Case {
        const char* name;
        HotKeyConfiguration candidate;
        bool accepted;
    };
    // The cases run in order on one service. The third names Ctrl without a side, which overlaps
    // voice input's lone Right Ctrl. The flags 0x300 are 256 for Ctrl plus 0x200 for Shift. The
    // last repeats the value already in use, which counts as accepted.
    const Case cases[] = {
        {"K without modifiers", HotKeyConfiguration(40, 0, {}), false},
        {"modifier key code", HotKeyConfiguration(54, 256, {Id::rightCommand}), false},
        {"same as the voice gesture", HotKeyConfiguration(std::nullopt, 256, {}), false},
        {"Ctrl+Shift+J", HotKeyConfiguration(38, 0x300, {Id::leftCommand, Id::leftShift}), true},
        {"the same again", HotKeyConfiguration(38, 0x300, {Id::leftCommand, Id::leftShift}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = service->configuration.get();
        EXPECT_EQ(service->updateConfiguration(c.candidate), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(service->configuration.get(), c.candidate);
            EXPECT_EQ(defaults->object(mainKey).toObject(), c.candidate.toJson());
        } else {
            // A refused candidate must leave the value in use untouched.
            EXPECT_EQ(service->configuration.get(), before);
        }
    }
    // The matcher follows the accepted value, and the grab moves with it.
    EXPECT_EQ(source->send(down(38, {Id::leftCommand, Id::leftShift})), D::suppress);
    // The default Right Ctrl + K has been replaced, so it passes to other programs again.
    EXPECT_EQ(source->send(down(40, {Id::rightCommand})), D::passThrough);
    // There is one chord only, since voice input's lone Right Ctrl goes to the source as a gesture
    // and not as a grab.
    ASSERT_EQ(source->grabbed.size(), 1u);
    EXPECT_EQ(source->grabbed[0], (HotKeyChord{38, 0x300, true, {Id::leftCommand, Id::leftShift}}));
    test::spin();
    EXPECT_EQ(mainFired, 1);
}

TEST_F(GlobalHotKeyServiceTest, MatchedKeysAreSuppressedAndDeliveredOnTheMainThreadLater) {
    auto service = make();
    ASSERT_EQ(service->runtimeState.get(), HotKeyRuntimeState::listening());
    D answer = D::passThrough;
    // Plays the part of the watcher's thread. The verdict must come back on that thread without
    // waiting for the main one, which is blocked in join() meanwhile.
    std::thread tap([&] { answer = source->send(down(40, {Id::rightCommand})); });
    tap.join();
    EXPECT_EQ(answer, D::suppress);
    EXPECT_EQ(mainFired, 0); // never on the watcher's thread
    // The queued call can run only once the main thread's event loop turns, and this wait turns
    // it.
    ASSERT_TRUE(test::waitUntil([&] { return mainFired == 1; }));
    EXPECT_TRUE(mainOnMainThread);

    struct Case {
        const char* name;
        HotKeyObservedEvent event;
        D disposition;
    };
    // The default asks for the right Ctrl alone, so the left one, or both together, do not match.
    // A repeat passes even with the right modifiers, so holding the keys down does not fire again.
    const Case passing[] = {
        {"Left Ctrl + K", down(40, {Id::leftCommand}), D::passThrough},
        {"repeat", down(40, {Id::rightCommand}, true), D::passThrough},
        {"both Ctrl keys + K", down(40, {Id::leftCommand, Id::rightCommand}), D::passThrough},
        {"Escape without a voice session", down(53, {}), D::passThrough},
    };
    for (const auto& c : passing) {
        EXPECT_EQ(source->send(c.event), c.disposition) << c.name;
    }
    // Gives a wrongly queued delivery the chance to arrive; without it the count would still be 1
    // whatever had been queued.
    test::spin();
    EXPECT_EQ(mainFired, 1);
}

// A lone modifier can be judged only at its release, when it is known that no other key came
// between. Press and release of 54 fire once; press of 54, key 8, release of 54 fire nothing.
TEST_F(GlobalHotKeyServiceTest, LoneRightCtrlTapFiresVoiceAndHeldWithAKeyDoesNot) {
    auto service = make();
    EXPECT_EQ(source->send(flags(54, {Id::rightCommand})), D::passThrough);
    EXPECT_EQ(source->send(flags(54, {})), D::passThrough); // the release is never swallowed
    ASSERT_TRUE(test::waitUntil([&] { return voiceFired == 1; }));

    source->send(flags(54, {Id::rightCommand}));
    source->send(down(8, {Id::rightCommand}));
    source->send(flags(54, {}));
    test::spin();
    EXPECT_EQ(voiceFired, 1);
}

// Recording sessions are told apart by their IDs, and the hot keys stay off until the last one
// ends. The event sent first was already swallowed when the recording began, yet its queued
// handler call must not run.
TEST_F(GlobalHotKeyServiceTest, RecordingLetsEverythingThroughAndDropsQueuedDeliveries) {
    auto service = make();
    // A delivery queued before the recording began is dropped.
    EXPECT_EQ(source->send(down(40, {Id::rightCommand})), D::suppress);
    HotKeyRecordingSessionID first;
    HotKeyRecordingSessionID second;
    service->beginRecordingSession(first);
    service->beginRecordingSession(second);
    EXPECT_TRUE(service->isRecordingSessionActive());
    // The chords are released so that the key presses can reach the recorder.
    EXPECT_TRUE(source->grabbed.empty());
    EXPECT_EQ(source->send(down(40, {Id::rightCommand})), D::passThrough);
    // A whole lone tap during the recording, which would fire voice input at any other time.
    source->send(flags(54, {Id::rightCommand}));
    source->send(flags(54, {}));
    test::spin();
    EXPECT_EQ(mainFired, 0);
    EXPECT_EQ(voiceFired, 0);

    service->endRecordingSession(first);
    EXPECT_TRUE(service->isRecordingSessionActive()); // the other recorder still records
    EXPECT_EQ(source->send(down(40, {Id::rightCommand})), D::passThrough);
    service->endRecordingSession(second);
    service->endRecordingSession(second); // unknown now: no effect
    EXPECT_FALSE(service->isRecordingSessionActive());
    // Ending the last session takes the main chord back without a call to refresh().
    EXPECT_EQ(source->grabbed.size(), 1u);
    EXPECT_EQ(source->send(down(40, {Id::rightCommand})), D::suppress);
    test::spin();
    EXPECT_EQ(mainFired, 1);
}

// The press comes before the recording and the release after it. The recording must forget the
// press, or the release would complete a tap that the user did not mean for voice input.
TEST_F(GlobalHotKeyServiceTest, AGestureArmedBeforeARecordingCannotFireAfterIt) {
    auto service = make();
    source->send(flags(54, {Id::rightCommand}));
    HotKeyRecordingSessionID id;
    service->beginRecordingSession(id);
    service->endRecordingSession(id);
    source->send(flags(54, {}));
    test::spin();
    EXPECT_EQ(voiceFired, 0);
}

TEST_F(GlobalHotKeyServiceTest, EscapeBelongsToAVoiceSessionOnlyWhileItsHandlerIsInstalled) {
    auto service = make();
    int escapes = 0;
    service->setSessionEscapeHandler([&] { ++escapes; });
    // The main chord comes first and the session's Escape second; the lone Right Ctrl is not a
    // chord and is not counted.
    ASSERT_EQ(source->grabbed.size(), 2u);
    EXPECT_EQ(source->grabbed[1], (HotKeyChord{53, 0, false}));

    // Only a first press of Escape without modifiers belongs to the session. With Shift held, or
    // as a repeat, it passes, so three events give one call.
    EXPECT_EQ(source->send(down(53, {})), D::suppress);
    EXPECT_EQ(source->send(down(53, {Id::leftShift})), D::passThrough);
    EXPECT_EQ(source->send(down(53, {}, true)), D::passThrough);
    ASSERT_TRUE(test::waitUntil([&] { return escapes == 1; }));
    // The wait above stops at the first call, so the loop is run once more to catch a second.
    test::spin();
    EXPECT_EQ(escapes, 1);

    // A stored Ctrl + Escape main hot key wins over the session's Escape.
    ASSERT_TRUE(service->updateConfiguration(HotKeyConfiguration(53, 256, {Id::leftCommand})));
    EXPECT_EQ(source->send(down(53, {Id::leftCommand})), D::suppress);
    ASSERT_TRUE(test::waitUntil([&] { return mainFired == 1; }));
    EXPECT_EQ(escapes, 1);

    // An empty handler ends the session's claim: its grab is dropped, the main chord's stays, and
    // Escape reaches other programs again.
    service->setSessionEscapeHandler({});
    EXPECT_EQ(source->grabbed.size(), 1u);
    EXPECT_EQ(source->send(down(53, {})), D::passThrough);
    test::spin();
    EXPECT_EQ(escapes, 1);
}

TEST_F(GlobalHotKeyServiceTest, RuntimeStatesFollowTrustAndTheSourcesHealth) {
    trusted = false;
    auto service = make();
    EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::waitingForAccessibility());
    // Without trust the source is not even started, and waiting for trust is not reported as an
    // error.
    EXPECT_EQ(source->startCount, 0);
    EXPECT_FALSE(service->registrationError.get());

    // With ChangesOnly the current waiting state is not delivered on subscribing, so the list
    // begins with the first real change.
    std::vector<Kind> seen;
    auto subscription =
        service->runtimeState.subscribe([&](const HotKeyRuntimeState& s) { seen.push_back(s.kind); },
                                        Published<HotKeyRuntimeState>::Delivery::ChangesOnly);
    trusted = true;
    // The refresh reads the trust flag again. The state passes through starting even though the
    // source is up by the time the call returns, and subscribers see both steps.
    service->refresh();
    EXPECT_EQ(seen, (std::vector<Kind>{Kind::starting, Kind::listening}));
    EXPECT_TRUE(service->isEventSourceStarted());

    // The watcher broke; re-enabling it brings it back without a restart.
    source->breakTap();
    service->refresh();
    EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::listening());
    // The repair is tried in two stages, the cheaper one first: here re-enabling succeeds, so the
    // start count stays at 1.
    EXPECT_EQ(source->reenableCount, 1);
    EXPECT_EQ(source->startCount, 1);

    // Re-enabling fails: stopped and started again.
    source->breakTap();
    script.reenableSucceeds = false;
    service->refresh();
    EXPECT_EQ(source->startCount, 2);
    EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::listening());

    trusted = false;
    service->refresh();
    EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::waitingForAccessibility());
    // Losing trust stops a running source; changing the state alone would not be enough.
    EXPECT_FALSE(source->running());
}

// Each case puts one obstacle in the script, checks the state, the failure and the text shown,
// then removes it and expects a single refresh to recover.
TEST_F(GlobalHotKeyServiceTest, FailuresShowTheirTextAndTheNextRefreshRetries) {
    struct Case {
        const char* name;
        std::optional<HotKeyEventSourceFailure> startFailure;
        bool enabledAfterStart;
        bool taken;
        HotKeyEventSourceFailure expected;
        const char* textKey;
    };
    // The first two failures differ in kind but share one text. A taken chord is the milder case:
    // the source stays started, because the other hot key can still work.
    const Case cases[] = {
        {"watcher refused", HotKeyEventSourceFailure::eventTapUnavailable, true, false,
         HotKeyEventSourceFailure::eventTapUnavailable, "mac.hotkey.runtime.unavailable"},
        {"not enabled", std::nullopt, false, false, HotKeyEventSourceFailure::eventTapNotEnabled,
         "mac.hotkey.runtime.unavailable"},
        {"hot key taken", std::nullopt, true, true, HotKeyEventSourceFailure::hotKeyTaken,
         "mac.hotkey.runtime.taken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case set, so the obstacles do not add up.
        script = {};
        script.startFailure = c.startFailure;
        script.enabledAfterStart = c.enabledAfterStart;
        if (c.taken) {
            // The chord names no side, yet it blocks the default Right Ctrl + K.
            script.takenByOthers = {HotKeyChord{40, 256, true}};
        }
        auto service = make();
        // A taken chord names its hot key, and the watcher goes on for the other one.
        EXPECT_EQ(service->runtimeState.get(), c.taken ? HotKeyRuntimeState::taken({HotKeyRole::main})
                                                       : HotKeyRuntimeState::failed(c.expected));
        EXPECT_EQ(service->runtimeState.get().failure, c.expected);
        const QString text = LT(QStringLiteral("MacHotKey"), QString::fromLatin1(c.textKey));
        EXPECT_NE(text, QString::fromLatin1(c.textKey)); // the table has it
        EXPECT_EQ(service->registrationError.get(), std::optional<QString>(text));
        EXPECT_EQ(service->isEventSourceStarted(), c.taken);

        // With the obstacle gone, one refresh must clear the error text as well as the state.
        script = {};
        service->refresh();
        EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::listening());
        EXPECT_FALSE(service->registrationError.get());
    }
}

TEST_F(GlobalHotKeyServiceTest, ChoosingAFreeHotKeyRecoversFromATakenOne) {
    script.takenByOthers = {HotKeyChord{40, 256, true}};
    auto service = make();
    ASSERT_EQ(service->runtimeState.get(), HotKeyRuntimeState::taken({HotKeyRole::main}));
    // The update itself tries the new chord, so no refresh is needed. Its answer tells whether the
    // value obeys the rules, not whether the grab worked: the taken chord chosen next is also
    // accepted, and the failure shows only in the state.
    ASSERT_TRUE(service->updateConfiguration(HotKeyConfiguration(38, 256, {Id::rightCommand})));
    EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::listening());
    // And choosing a taken one while listening fails that hot key with the taken text.
    ASSERT_TRUE(service->updateConfiguration(HotKeyConfiguration(40, 256, {})));
    EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::taken({HotKeyRole::main}));
}

TEST_F(GlobalHotKeyServiceTest, ATakenChordFailsOnlyItsOwnHotKey) {
    // Another program holds Right Ctrl + K; the lone Right Ctrl of voice input needs no grab.
    script.takenByOthers = {HotKeyChord{40, 256, true}};
    auto service = make();
    EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::taken({HotKeyRole::main}));
    EXPECT_TRUE(source->running());
    // The only chord was refused and the voice gesture is listed elsewhere, so nothing is held
    // although the source runs.
    EXPECT_TRUE(source->grabbed.empty());

    // A lone tap still fires voice input while the main hot key is out of use.
    EXPECT_EQ(source->send(flags(54, {Id::rightCommand})), D::passThrough);
    EXPECT_EQ(source->send(flags(54, {})), D::passThrough);
    test::spin();
    EXPECT_EQ(voiceFired, 1);
    // The taken chord is the other program's: it passes to it and fires nothing here.
    EXPECT_EQ(source->send(flags(54, {Id::rightCommand})), D::passThrough);
    // Although the chord belongs to another program, its key still counts as one pressed during
    // the hold, so the release that follows must not pass for a lone tap and voiceFired stays at
    // 1.
    EXPECT_EQ(source->send(down(40, {Id::rightCommand})), D::passThrough);
    EXPECT_EQ(source->send(flags(54, {})), D::passThrough);
    test::spin();
    EXPECT_EQ(mainFired, 0);
    EXPECT_EQ(voiceFired, 1);

    // Once the other program lets go, the next refresh holds the chord again.
    script.takenByOthers.clear();
    // The refresh tries the refused chord again although the source never stopped.
    service->refresh();
    EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::listening());
    EXPECT_FALSE(service->registrationError.get());
    EXPECT_EQ(source->send(down(40, {Id::rightCommand})), D::suppress);
    test::spin();
    EXPECT_EQ(mainFired, 1);
}

TEST_F(GlobalHotKeyServiceTest, GesturesGoToTheSourceBesideTheChordsAndARecorderReleasesBoth) {
    using Gestures = std::vector<HotKeyModifierGesture>;
    // What the source is expected to be handed for the main default, with the side named.
    const HotKeyChord ctrlK{40, 256, true, {Id::rightCommand}};
    auto service = make();
    HotKeyRecordingSessionID recorder;
    // Each case applies its change to the same service, so a row starts from what the rows before
    // it left and their order matters.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<HotKeyChord> chords;
        Gestures gestures;
    };
    // A hot key without a key code moves from the chords to the gestures, so after the fourth row
    // no chord is left. The main gesture is listed before voice input's. In the last row the flags
    // 0x200 without identities become Id::shift, which stands for either Shift key.
    const Case cases[] = {
        {"the defaults", [] {}, {ctrlK}, Gestures{{{Id::rightCommand}}}},
        {"while a recorder records", [&] { service->beginRecordingSession(recorder); }, {}, Gestures{}},
        {"after it",
         [&] { service->endRecordingSession(recorder); },
         {ctrlK},
         Gestures{{{Id::rightCommand}}}},
        {"a gesture for the main hot key",
         [&] {
             // A failed assertion inside the lambda leaves only the lambda; the comparisons in the
             // loop still run.
             ASSERT_TRUE(
                 service->updateConfiguration(HotKeyConfiguration(std::nullopt, 256, {Id::leftCommand})));
         },
         {},
         Gestures{{{Id::leftCommand}}, {{Id::rightCommand}}}},
        {"a gesture stored without sides names either side",
         [&] {
             ASSERT_TRUE(
                 service->updateVoiceInputConfiguration(HotKeyConfiguration(std::nullopt, 0x200, {})));
         },
         {},
         Gestures{{{Id::leftCommand}}, {{Id::shift}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(source->grabbed, c.chords);
        EXPECT_EQ(source->gestures, c.gestures);
    }
    // A restart hands them over again before the source starts.
    trusted = false;
    // Dropping trust stops the source, which makes the next refresh with trust a full restart.
    service->refresh();
    trusted = true;
    // Emptied by hand, so that the list checked below can come only from the restart and not from
    // the earlier rows.
    source->gestures.clear();
    service->refresh();
    EXPECT_EQ(source->gestures, (Gestures{{{Id::leftCommand}}, {{Id::shift}}}));
}

TEST_F(GlobalHotKeyServiceTest, AGestureTheDesktopWillNotBindFailsOnlyItsHotKey) {
    // Refuses the gesture that voice input uses by default and leaves the main chord alone.
    script.refusedGestures = {HotKeyModifierGesture{{Id::rightCommand}}};
    auto service = make();
    EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::taken({HotKeyRole::voiceInput}));
    // A refused gesture is reported like a taken chord, with an error text, but under the voice
    // input role.
    EXPECT_TRUE(service->registrationError.get());
    // Whatever the source still reports, the refused gesture fires nothing; the chord works.
    source->send(flags(54, {Id::rightCommand}));
    source->send(flags(54, {}));
    EXPECT_EQ(source->send(down(40, {Id::rightCommand})), D::suppress);
    test::spin();
    EXPECT_EQ(voiceFired, 0);
    EXPECT_EQ(mainFired, 1);

    // Once the desktop binds it (the user freed it), the next refresh brings it back.
    script.refusedGestures.clear();
    service->refresh();
    EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::listening());
    // The same tap that fired nothing before the refresh now has to count.
    source->send(flags(54, {Id::rightCommand}));
    source->send(flags(54, {}));
    test::spin();
    EXPECT_EQ(voiceFired, 1);
}

// Events may be lost while the watcher is interrupted, so a press seen before the break cannot be
// paired with a release seen after it. The release sent at the end must therefore fire nothing.
TEST_F(GlobalHotKeyServiceTest, AnInterruptionResetsGesturesAndRefreshes) {
    auto service = make();
    source->send(flags(54, {Id::rightCommand}));
    source->breakTap();
    EXPECT_EQ(source->interrupt(HotKeyEventSourceInterruption::timeout), D::passThrough);
    EXPECT_EQ(source->reenableCount, 1); // refreshed at once on the main thread
    source->send(flags(54, {}));
    test::spin();
    EXPECT_EQ(voiceFired, 0);
    EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::listening());
}

// A desktop that binds chords only (GNOME): what each hot key becomes from what is stored, and
// what is left in the settings for the user's other desktops.
TEST_F(GlobalHotKeyServiceTest, OnADesktopOfChordsOnlyALoneModifierGivesWayToAChord) {
    // With these traits off, the source takes chords but no lone modifiers.
    script.traits = {false, false, false, false};
    // Chords meant for such a desktop have settings keys of their own, so the plain keys can keep
    // a lone modifier for the others.
    const QString mainChordKey = mainKey + GlobalHotKeyService::chordOnlySuffix;
    const QString voiceChordKey = voiceKey + GlobalHotKeyService::chordOnlySuffix;
    const HotKeyConfiguration& ctrlK = HotKeyConfiguration::defaultMain();
    const HotKeyConfiguration& ctrlM = HotKeyConfiguration::alternateVoiceInput();
    const HotKeyConfiguration& loneRightCtrl = HotKeyConfiguration::defaultVoiceInput();
    const HotKeyConfiguration ctrlShiftSpace(49, 0x300, {Id::leftCommand, Id::leftShift});
    const HotKeyConfiguration leftCtrlM(46, 256, {Id::leftCommand});
    struct Case {
        const char* name;
        std::vector<std::pair<QString, HotKeyConfiguration>> stored;
        HotKeyConfiguration expectedMain;
        HotKeyConfiguration expectedVoice;
        // The settings key that voice input uses: the plain one when it holds a usable chord, the
        // suffixed one otherwise.
        QString voiceKeyInUse;
    };
    // In the fifth case the main hot key holds Ctrl + M, voice input's alternate, so voice input
    // takes Ctrl + K. In the sixth, voice input holds Ctrl + K, so the main one takes Ctrl + M. In
    // the last, sides do not separate chords here: the stored Left Ctrl + M clashes with the main
    // Ctrl + M, the alternate is the same chord, and Ctrl + K is what remains.
    const Case cases[] = {
        {"a first start: the alternate chord for voice", {}, ctrlK, ctrlM, voiceChordKey},
        {"a lone Right Ctrl stored for voice", {{voiceKey, loneRightCtrl}}, ctrlK, ctrlM, voiceChordKey},
        {"a chord stored for this desktop",
         {{voiceKey, loneRightCtrl}, {voiceChordKey, ctrlShiftSpace}},
         ctrlK,
         ctrlShiftSpace,
         voiceChordKey},
        {"a chord stored for voice serves everywhere",
         {{voiceKey, ctrlShiftSpace}},
         ctrlK,
         ctrlShiftSpace,
         voiceKey},
        {"a main Ctrl + M moves voice to Ctrl + K", {{mainKey, ctrlM}}, ctrlM, ctrlK, voiceChordKey},
        {"a lone-modifier main gives way to what voice does not hold",
         {{mainKey, loneRightCtrl}, {voiceKey, ctrlK}},
         ctrlM,
         ctrlK,
         voiceKey},
        {"this desktop's chord that the main holds on either side",
         {{voiceKey, loneRightCtrl}, {voiceChordKey, leftCtrlM}, {mainKey, ctrlM}},
         ctrlM,
         ctrlK,
         voiceChordKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->removePersistentDomain();
        for (const auto& [key, value] : c.stored) {
            defaults->setObject(value.toJson(), key);
        }
        // Even where voice input moves away from the main hot key, the move stays in memory here,
        // unlike the stored move for a lone Right Ctrl main.
        const QJsonObject before = defaults->dictionaryRepresentation();
        auto service = make();
        EXPECT_EQ(service->configuration.get(), c.expectedMain);
        EXPECT_EQ(service->voiceInputConfiguration.get(), c.expectedVoice);
        EXPECT_EQ(service->voiceInputSettingsKey(), c.voiceKeyInUse);
        EXPECT_EQ(defaults->dictionaryRepresentation(), before) << "nothing is rewritten for this desktop";
        EXPECT_TRUE(source->gestures.empty()) << "no lone modifier goes to the desktop";
        // With both hot keys turned into chords, each needs a grab.
        ASSERT_EQ(source->grabbed.size(), 2u);
    }
}

// Follows one user's settings from a desktop of chords only to one that takes lone modifiers and
// back again. Each must find its own value, so the recorded chord may not replace the plain
// setting.
TEST_F(GlobalHotKeyServiceTest, AChordRecordedOnADesktopOfChordsOnlyLeavesTheLoneModifierToTheOthers) {
    const HotKeyEventSourceTraits chordsOnly{false, false, false, false};
    const HotKeyConfiguration ctrlShiftSpace(49, 0x300, {Id::leftCommand, Id::leftShift});
    script.traits = chordsOnly;
    auto service = make();
    EXPECT_FALSE(service->updateVoiceInputConfiguration(HotKeyConfiguration::defaultVoiceInput()))
        << "a lone modifier cannot be bound here";
    EXPECT_FALSE(service->updateVoiceInputConfiguration(HotKeyConfiguration(40, 256, {Id::leftCommand})))
        << "Left Ctrl + K is the main hot key's Ctrl + K on this desktop";
    ASSERT_TRUE(service->updateVoiceInputConfiguration(ctrlShiftSpace));
    EXPECT_EQ(defaults->object(voiceKey + GlobalHotKeyService::chordOnlySuffix).toObject(),
              ctrlShiftSpace.toJson());
    EXPECT_FALSE(defaults->contains(voiceKey)) << "the other desktops keep their default";

    // The chord starts and stops voice input at each press (the desktop reports no release), with
    // the modifiers the chord names, as a binding source reports them.
    for (int press = 0; press < 2; ++press) {
        // No release is sent between the presses and neither is marked as a repeat, so each must
        // count as a new press and two presses give two calls.
        EXPECT_EQ(source->send(down(49, {Id::leftCommand, Id::leftShift})), D::suppress);
    }
    test::spin();
    EXPECT_EQ(voiceFired, 2);

    // The old service goes before the next one is made over the same settings. Until make()
    // returns, source points at a fake that is gone.
    service.reset();
    // Default traits accept a lone modifier again. The plain key was never written, so voice input
    // is back at its default.
    script.traits = {};
    service = make();
    EXPECT_EQ(service->voiceInputConfiguration.get(), HotKeyConfiguration::defaultVoiceInput())
        << "an X11 session of the same user";
    service.reset();
    script.traits = chordsOnly;
    // Back on chords only, the chord recorded earlier is found under the suffixed key.
    service = make();
    EXPECT_EQ(service->voiceInputConfiguration.get(), ctrlShiftSpace);
}

TEST(GlobalHotKeyServiceUnitTestMode, NeverWatchesTheKeyboardAndLeavesTheRealSettingsAlone) {
    auto testSuite = JsonFileDefaultsDatabase::open(GlobalHotKeyService::unitTestSuiteName);
    // Stores a valid hot key before the service exists. If make() did not empty the suite, the
    // service would start with this one instead of the default.
    testSuite->setObject(QJsonObject{{QStringLiteral("keyCode"), 38}, {QStringLiteral("modifierFlags"), 256}},
                         QStringLiteral("mac.globalHotKey"));
    test::FakeHotKeyEventSource::Script script;
    // Trust is ignored in the unit-test mode, however the desktop answers.
    auto service = GlobalHotKeyService::make(ApplicationRuntimeMode::unitTest,
                                             std::make_unique<test::FakeHotKeyEventSource>(&script),
                                             testSuite, [] { return true; });
    EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::waitingForAccessibility());
    EXPECT_FALSE(service->isEventSourceStarted());
    // The suite is emptied when the service is made.
    EXPECT_EQ(service->configuration.get(), HotKeyConfiguration::defaultMain());
    // An accepted update is still stored in this mode, but in the test suite's settings and not in
    // the standard ones.
    ASSERT_TRUE(service->updateConfiguration(HotKeyConfiguration(38, 256, {Id::leftCommand})));
    EXPECT_TRUE(testSuite->contains(QStringLiteral("mac.globalHotKey")));
    EXPECT_FALSE(JsonFileDefaultsDatabase::standard()->contains(QStringLiteral("mac.globalHotKey")));
}

// With no handler to run, swallowing the key would lose it for every program, so a matching Right
// Ctrl + K passes.
TEST_F(GlobalHotKeyServiceTest, AnEmptyHandlerSlotLetsTheKeyPass) {
    auto service = make();
    service->setOnHotKeyPressed({});
    EXPECT_EQ(source->send(down(40, {Id::rightCommand})), D::passThrough);
}

} // namespace
} // namespace quorvane
