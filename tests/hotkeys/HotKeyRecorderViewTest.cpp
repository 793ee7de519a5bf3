/*
 * Drives a hot key recorder widget with hand-made Qt key events and checks its captures, session
 * reports and label. The fixture tests build the recorder directly, so its callbacks fill the
 * fixture's vectors in call order. The service tests attach recorders to a GlobalHotKeyService
 * over a fake event source, where recording holds back the hot keys and a capture can be turned
 * down. The last test has no recorder and checks that a failed start is retried. Events carry X
 * keycodes while configurations use stored codes: K goes in as 45 and is captured as 40.
 */
#include "support/hotkeys/FakeHotKeyEventSource.h"

#include "core/Localization.h"
#include "hotkeys/HotKeyRecorderView.h"
#include "platform/SessionLifecycle.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

using Id = HotKeyModifierIdentity;

// X keycodes.
constexpr std::uint32_t rightCtrl = 105;
constexpr std::uint32_t leftCtrl = 37;
constexpr std::uint32_t rightAlt = 108;
constexpr std::uint32_t k = 45;
constexpr std::uint32_t escape = 9;
constexpr std::uint32_t capsLock = 66;

struct Step {
    bool press;
    std::uint32_t keycode;
};

// Both Ctrl keys give the same Qt key, so the side can be told only from the native scan code that
// is sent along with it. A keycode missing here becomes Qt::Key_unknown, so a test with a new key
// needs a new case.
int qtKeyFor(std::uint32_t keycode) {
    switch (keycode) {
    case rightCtrl:
    case leftCtrl:
        return Qt::Key_Control;
    case rightAlt:
        return Qt::Key_Alt;
    case k:
        return Qt::Key_K;
    case escape:
        return Qt::Key_Escape;
    case capsLock:
        return Qt::Key_CapsLock;
    default:
        return Qt::Key_unknown;
    }
}

class RecorderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Assigning a new window deletes the previous one together with its child recorder, which
        // lets a test call SetUp again to start afresh. The recorder pointer is stale until it is
        // set again below.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        recorder = new HotKeyRecorderView(
            HotKeyConfiguration::defaultMain(),
            [this](const HotKeyConfiguration& c) { captures.push_back(c); },
            [this](const HotKeyRecordingSessionID& id, bool recording) {
                reports.emplace_back(id, recording);
            },
            240, window.get());
        layout->addWidget(recorder);
        window->show();
    }
    // The recorders report to the members below: they go first.
    void TearDown() override { window.reset(); }

    // Sends one key event the way the window system delivers it: to the focused widget of the
    // recorder's window, through the application's filters.
    void send(const Step& step, QWidget* receiver = nullptr) {
        // The modifiers are those held before this event, as in the state field of an X key event.
        // For Right Ctrl + K, the Ctrl press carries none, the K press carries Control, and the
        // Ctrl release still carries Control because the key leaves heldKeys only after delivery.
        Qt::KeyboardModifiers modifiers;
        for (auto held : heldKeys) {
            if (held == rightCtrl || held == leftCtrl) {
                modifiers |= Qt::ControlModifier;
            }
            if (held == rightAlt) {
                modifiers |= Qt::AltModifier;
            }
        }
        // The keycode travels as the native scan code; the native virtual key and native modifiers
        // stay 0.
        QKeyEvent event(step.press ? QEvent::KeyPress : QEvent::KeyRelease, qtKeyFor(step.keycode), modifiers,
                        step.keycode, 0, 0);
        // sendEvent delivers before it returns and takes no ownership, so the event can live on
        // the stack and its effects can be checked right after send.
        QApplication::sendEvent(receiver ? receiver : recorder->captureView(), &event);
        if (step.press) {
            heldKeys.push_back(step.keycode);
        } else {
            std::erase(heldKeys, step.keycode);
        }
    }

    std::unique_ptr<QWidget> window;
    // Owned by the window through Qt parenting, so it dangles once the window is reset.
    HotKeyRecorderView* recorder = nullptr;
    std::vector<HotKeyConfiguration> captures;
    // One entry per change of state: true when a session begins, false when it ends, with the id
    // of that session.
    std::vector<std::pair<HotKeyRecordingSessionID, bool>> reports;
    std::vector<std::uint32_t> heldKeys;
};

TEST_F(RecorderFixture, CapturesCombinationsAndGestures) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<HotKeyConfiguration> expected; // none: still recording, nothing captured
    };
    // Expected values are in stored terms, where Ctrl is command and Alt is option. The modifier
    // number is a sum of bits: 0x100 (256) for command and 0x800 for option, so Right Ctrl with
    // Right Alt gives 0x900. A combination without a key has std::nullopt as its key code.
    const std::vector<Case> cases = {
        {"Right Ctrl + K",
         {{true, rightCtrl}, {true, k}, {false, k}, {false, rightCtrl}},
         HotKeyConfiguration::defaultMain()},
        {"Right Ctrl released before K",
         {{true, rightCtrl}, {true, k}, {false, rightCtrl}, {false, k}},
         HotKeyConfiguration::defaultMain()},
        {"lone Right Ctrl",
         {{true, rightCtrl}, {false, rightCtrl}},
         HotKeyConfiguration::defaultVoiceInput()},
        {"Right Ctrl then Right Alt",
         {{true, rightCtrl}, {true, rightAlt}, {false, rightCtrl}, {false, rightAlt}},
         HotKeyConfiguration(std::nullopt, 0x900, {Id::rightCommand, Id::rightOption})},
        {"Left Ctrl + K",
         {{true, leftCtrl}, {true, k}, {false, k}, {false, leftCtrl}},
         HotKeyConfiguration(40, 256, {Id::leftCommand})},
        {"K alone", {{true, k}, {false, k}}, std::nullopt},
        {"Caps Lock alone", {{true, capsLock}, {false, capsLock}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        captures.clear();
        reports.clear();
        // A case that captures nothing ends with an Escape press that is never released, which
        // leaves 9 in the list for the next case.
        heldKeys.clear();
        recorder->button()->click();
        ASSERT_TRUE(recorder->isRecording());
        EXPECT_EQ(recorder->labelText(), L(QStringLiteral("mac.hotkey.recorder.recording")));
        for (const auto& step : c.steps) {
            send(step);
        }
        if (c.expected) {
            // Exactly one capture, whatever the release order: the releases that follow a captured
            // chord must not count as a lone modifier.
            ASSERT_EQ(captures.size(), 1u);
            EXPECT_EQ(captures[0], *c.expected);
            EXPECT_FALSE(recorder->isRecording());
            ASSERT_EQ(reports.size(), 2u);
            EXPECT_TRUE(reports[0].second);
            EXPECT_FALSE(reports[1].second);
            EXPECT_EQ(reports[0].first, reports[1].first);
        } else {
            EXPECT_TRUE(captures.empty());
            EXPECT_TRUE(recorder->isRecording());
            // Ends the session that is still open. A click during recording starts no new session,
            // so the next case would otherwise go on in this one.
            send({true, escape});
            EXPECT_FALSE(recorder->isRecording());
        }
    }
}

// A desktop that binds chords on either side and no lone modifiers (as far as the recorder is
// told): a lone modifier is no capture, a chord keeps the side it was pressed with for storage and
// shows without it.
TEST_F(RecorderFixture, ADesktopThatCannotBindLoneModifiersIsOfferedNone) {
    recorder->setDesktopTraits({false, false, false, false});
    EXPECT_EQ(recorder->labelText(), QStringLiteral("Ctrl + K"));
    recorder->button()->click();
    send({true, rightCtrl});
    send({false, rightCtrl});
    EXPECT_TRUE(captures.empty());
    EXPECT_TRUE(recorder->isRecording()) << "a lone Right Ctrl waits for a key";
    // No second click: the session that ignored the lone Right Ctrl is still running and takes the
    // chord.
    send({true, rightCtrl});
    send({true, k});
    send({false, k});
    send({false, rightCtrl});
    ASSERT_EQ(captures.size(), 1u);
    // The stored value still names the right side, although the label above showed only "Ctrl +
    // K".
    EXPECT_EQ(captures[0], HotKeyConfiguration::defaultMain());
    EXPECT_FALSE(recorder->isRecording());

    // Default traits bring back both the side in the label and the capture of lone modifiers. The
    // captures vector is not cleared in between, so the next capture is the second entry.
    recorder->setDesktopTraits({});
    EXPECT_EQ(recorder->labelText(), QStringLiteral("Right Ctrl + K"));
    recorder->button()->click();
    send({true, rightCtrl});
    send({false, rightCtrl});
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(captures[1], HotKeyConfiguration::defaultVoiceInput());
}

TEST_F(RecorderFixture, EscapeCancelsAndASecondClickChangesNothing) {
    recorder->button()->click();
    recorder->button()->click();
    // One report after two clicks: the second neither restarts nor ends the session.
    ASSERT_EQ(reports.size(), 1u);
    send({true, rightCtrl});
    send({true, escape}); // with a modifier too
    EXPECT_TRUE(captures.empty());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[1].second);
    // A cancelled recording puts back the label of the configuration held before it.
    EXPECT_EQ(recorder->labelText(), QStringLiteral("Right Ctrl + K"));
}

TEST_F(RecorderFixture, KeysOfAnotherWindowPassWhileRecording) {
    QLineEdit other;
    other.show();
    recorder->button()->click();
    // The text argument is what QLineEdit inserts. If the recorder swallowed keys for the whole
    // application while recording, the field would stay empty.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, k, 0, 0, QStringLiteral("k"));
    QApplication::sendEvent(&other, &press);
    EXPECT_EQ(other.text(), QStringLiteral("k"));
    EXPECT_TRUE(recorder->isRecording());
}

TEST_F(RecorderFixture, LeavingRecordingByTheWindowEndsTheSessionOnce) {
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const std::vector<Case> cases = {
        {"window deactivated",
         [this] {
             QEvent deactivate(QEvent::WindowDeactivate);
             QApplication::sendEvent(window.get(), &deactivate);
         }},
        {"hidden", [this] { recorder->hide(); }},
        {"moved to another window", [this] { recorder->setParent(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case leaves the recorder hidden, detached or out of recording, so each gets a new
        // window and recorder. The first call replaces the pair made by the test framework.
        SetUp();
        reports.clear();
        recorder->button()->click();
        c.leave();
        // Lets pending events run before counting, so that an end reported twice, once directly
        // and once from a later event, would show as a third entry.
        test::spin();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_FALSE(reports[1].second);
        EXPECT_FALSE(recorder->isRecording());
        if (!recorder->parent()) {
            // Without a parent the recorder is no longer deleted with the window. In the other
            // cases the window still owns it, and deleting it here is not needed.
            delete recorder;
        }
    }
}

TEST(HotKeyRecorderService, ARecorderDestroyedWhileRecordingEndsItsSession) {
    auto defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.hotkeys-recorder"));
    // Starts from the default hot keys. The next test opens the same domain, so values stored by
    // one must not reach the other.
    defaults->removePersistentDomain();
    test::FakeHotKeyEventSource::Script script;
    auto fake = std::make_unique<test::FakeHotKeyEventSource>(&script);
    // Kept because the service takes ownership of the source; valid only while the service lives.
    auto* source = fake.get();
    GlobalHotKeyService service(
        std::move(fake), defaults, QStringLiteral("mac.globalHotKey"), [] { return true; }, nullptr);
    int fired = 0;
    service.setOnHotKeyPressed([&] { ++fired; });

    auto window = std::make_unique<QWidget>();
    auto* first = HotKeyRecorderView::forService(service, false, std::nullopt, window.get());
    auto* second = HotKeyRecorderView::forService(service, true, std::nullopt, window.get());
    EXPECT_NE(first->recordingSessionID(), second->recordingSessionID());
    first->button()->click();
    EXPECT_TRUE(service.isRecordingSessionActive());
    EXPECT_TRUE(source->grabbed.empty());
    // The main hot key as the event source reports it: stored key code 40 with Right Ctrl as
    // rightCommand. The same event passes during the recording and is suppressed after it, which
    // shows that the service took its hot keys back.
    const HotKeyObservedEvent mainKey{HotKeyObservedEvent::EventType::keyDown, 40, {Id::rightCommand}, false};
    EXPECT_EQ(source->send(mainKey), HotKeyEventDisposition::passThrough);

    window.reset(); // both recorders go away, the first one mid-recording
    EXPECT_FALSE(service.isRecordingSessionActive());
    EXPECT_EQ(source->send(mainKey), HotKeyEventDisposition::suppress);
    // The event's disposition is known at once, but the callback may run later, so the count is
    // waited for.
    ASSERT_TRUE(test::waitUntil([&] { return fired == 1; }));
}

TEST(HotKeyRecorderService, CapturesGoToTheServiceAndARejectedOneShowsTheOldValue) {
    auto defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.hotkeys-recorder"));
    defaults->removePersistentDomain();
    test::FakeHotKeyEventSource::Script script;
    GlobalHotKeyService service(
        std::make_unique<test::FakeHotKeyEventSource>(&script), defaults, QStringLiteral("mac.globalHotKey"),
        [] { return true; }, nullptr);
    QWidget window;
    auto* voice = HotKeyRecorderView::forService(service, true, 240, &window);
    window.show();
    // Unlike the fixture's send, nothing tracks held keys here: the caller passes the modifiers
    // that were down before the event.
    auto press = [&](bool down, std::uint32_t keycode, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKeyFor(keycode), modifiers, keycode,
                        0, 0);
        QApplication::sendEvent(voice->captureView(), &event);
    };
    // Right Ctrl + K is the main hot key: rejected, the recorder keeps showing Right Ctrl.
    voice->button()->click();
    press(true, rightCtrl, Qt::NoModifier);
    press(true, k, Qt::ControlModifier);
    press(false, k, Qt::ControlModifier);
    press(false, rightCtrl, Qt::ControlModifier);
    // The service refuses a voice hot key equal to the main one and keeps its value, and the label
    // follows the service and not the keys just pressed.
    EXPECT_EQ(service.voiceInputConfiguration.get(), HotKeyConfiguration::defaultVoiceInput());
    EXPECT_EQ(voice->labelText(), QStringLiteral("Right Ctrl"));
    // Right Alt alone is accepted and shown.
    voice->button()->click();
    press(true, rightAlt, Qt::NoModifier);
    press(false, rightAlt, Qt::AltModifier);
    EXPECT_EQ(service.voiceInputConfiguration.get(),
              HotKeyConfiguration(std::nullopt, 0x800, {Id::rightOption}));
    EXPECT_EQ(voice->labelText(), QStringLiteral("Right Alt"));
    EXPECT_FALSE(service.isRecordingSessionActive());
}

// A start that failed is tried again when the user comes back: to the application, or to the
// login session after sleep or a switch to another user.
TEST(HotKeyServiceLifecycle, ComingBackRetriesAFailedStart) {
    const std::vector<std::pair<const char*, std::function<void(SessionLifecycle&)>>> returns = {
        {"application activated",
         [](SessionLifecycle&) {
             // Going inactive first makes the activation a real change of state. Each flush
             // handles the queued change before the next one is queued.
             QWindowSystemInterface::handleApplicationStateChanged(Qt::ApplicationInactive, true);
             QWindowSystemInterface::flushWindowSystemEvents();
             QWindowSystemInterface::handleApplicationStateChanged(Qt::ApplicationActive, true);
             QWindowSystemInterface::flushWindowSystemEvents();
         }},
        {"login session resumed", [](SessionLifecycle& lifecycle) { Q_EMIT lifecycle.sessionResumed(); }},
    };
    for (const auto& [name, comeBack] : returns) {
        SCOPED_TRACE(name);
        auto defaults =
            JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.hotkeys-lifecycle"));
        defaults->removePersistentDomain();
        test::FakeHotKeyEventSource::Script script;
        // Must be set before the service is built, since the constructor already starts the
        // source: the failed state is expected right after it.
        script.startFailure = HotKeyEventSourceFailure::eventTapUnavailable;
        auto fake = std::make_unique<test::FakeHotKeyEventSource>(&script);
        auto* source = fake.get();
        SessionLifecycle lifecycle;
        GlobalHotKeyService service(
            std::move(fake), defaults, QStringLiteral("mac.globalHotKey"), [] { return true; }, &lifecycle);
        ASSERT_EQ(service.runtimeState.get(),
                  HotKeyRuntimeState::failed(HotKeyEventSourceFailure::eventTapUnavailable));
        // The source reads the script at each start, so clearing the failure here lets the next
        // attempt succeed.
        script.startFailure.reset();
        comeBack(lifecycle);
        ASSERT_TRUE(
            test::waitUntil([&] { return service.runtimeState.get() == HotKeyRuntimeState::listening(); }));
        // Two starts: the failed one from the constructor and the one retry.
        EXPECT_EQ(source->startCount, 2);
    }
}

} // namespace
} // namespace quorvane
