// The recorder reading real keys from the X server: keycodes and modifier sides as the window
// system reports them, while the hot-key service has released its grabs for the recording.
#include "hotkeys/HotKeyRecorderView.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "platform/x11/X11HotKeyEventSource.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quorvane {

// Lets failed comparisons print the JSON form. GoogleTest finds it by argument-dependent lookup,
// so it has to stay in the namespace of HotKeyConfiguration and outside the unnamed one.
void PrintTo(const HotKeyConfiguration& value, std::ostream* out) {
    *out << value.encoded().constData();
}

namespace {

namespace kc = test::x11::keycode;
using Id = HotKeyModifierIdentity;
using std::chrono::milliseconds;

// X keycodes, as sent to the server. They differ from the stored key codes: J is 44 here but 38 in
// the recorded configuration.
constexpr std::uint32_t keycodeJ = 44;
constexpr std::uint32_t rightAlt = 108;

TEST(HotKeyRecorderDesktop, RecordsRealKeysWhileTheGlobalHotKeysStandAside) {
    QUORVANE_SKIP_WITHOUT(.display = true);
    auto defaults =
        JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.hotkeys-recorder-desktop"));
    // Drops what an earlier run may have stored, so that the service starts from the default hot
    // keys.
    defaults->removePersistentDomain();
    SyntheticKeyLedger ledger;
    GlobalHotKeyService service(
        std::make_unique<X11HotKeyEventSource>(ledger), defaults, QStringLiteral("mac.globalHotKey"),
        [] { return true; }, nullptr);
    // Without a listening source, the zero count checked later would prove nothing.
    ASSERT_EQ(service.runtimeState.get(), HotKeyRuntimeState::listening());
    int fired = 0;
    // Both callbacks raise one counter, so a single check covers a stray firing of either hot key.
    service.setOnHotKeyPressed([&] { ++fired; });
    service.setOnVoiceInputHotKeyPressed([&] { ++fired; });

    // Declared after the service, so the window and its recorders are destroyed before the service
    // they were made for.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* mainRecorder = HotKeyRecorderView::forService(service, false, 240, &window);
    auto* voiceRecorder = HotKeyRecorderView::forService(service, true, 240, &window);
    layout->addWidget(mainRecorder);
    layout->addWidget(voiceRecorder);
    window.show();
    window.activateWindow();
    // The synthetic keys go to whichever window has the focus. Activation is requested again on
    // each poll, because a window manager may ignore or delay a single request.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            window.activateWindow();
            return window.isActiveWindow();
        },
        milliseconds(5000)));

    test::x11::XTestKeys keys;
    struct Case {
        const char* name;
        HotKeyRecorderView* recorder;
        // Each step is a press (true) or a release (false) of an X keycode, in the order sent.
        std::vector<std::pair<bool, std::uint32_t>> steps;
        HotKeyConfiguration expectedMain;
        HotKeyConfiguration expectedVoice;
    };
    const HotKeyConfiguration leftCtrlShiftJ(38, 0x300, {Id::leftCommand, Id::leftShift});
    const HotKeyConfiguration rightAltGesture(std::nullopt, 0x800, {Id::rightOption});
    // The cases share one service and must run in this order: the second is refused only because
    // the first has just stored Left Ctrl + Left Shift + J as the main hot key. The expected
    // columns hold both configurations after each case, so a change to the wrong one is caught.
    const std::vector<Case> cases = {
        {"Left Ctrl + Shift + J as the main hot key",
         mainRecorder,
         {{true, kc::leftCtrl},
          {true, kc::leftShift},
          {true, keycodeJ},
          {false, keycodeJ},
          {false, kc::leftShift},
          {false, kc::leftCtrl}},
         leftCtrlShiftJ,
         HotKeyConfiguration::defaultVoiceInput()},
        // The main hot key, pressed while recording, reaches the recorder (no grab) and is
        // refused for voice input.
        {"the main hot key as the voice hot key is refused",
         voiceRecorder,
         {{true, kc::leftCtrl},
          {true, kc::leftShift},
          {true, keycodeJ},
          {false, keycodeJ},
          {false, kc::leftShift},
          {false, kc::leftCtrl}},
         leftCtrlShiftJ,
         HotKeyConfiguration::defaultVoiceInput()},
        {"lone Right Alt as the voice hot key",
         voiceRecorder,
         {{true, rightAlt}, {false, rightAlt}},
         leftCtrlShiftJ,
         rightAltGesture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.recorder->button()->click();
        ASSERT_TRUE(service.isRecordingSessionActive());
        // Runs the event loop briefly after the click, before the first key is sent.
        test::spin(milliseconds(50));
        for (const auto& [press, keycode] : c.steps) {
            ASSERT_TRUE(press ? keys.press(keycode) : keys.release(keycode));
        }
        // Nothing stops the recorder by hand: it must end by itself, after a refused combination
        // as well as an accepted one, and close the session with it.
        ASSERT_TRUE(test::waitUntil([&] { return !c.recorder->isRecording(); }));
        EXPECT_EQ(service.configuration.get(), c.expectedMain);
        EXPECT_EQ(service.voiceInputConfiguration.get(), c.expectedVoice);
        EXPECT_FALSE(service.isRecordingSessionActive());
    }
    // Gives late events time to arrive; without the wait, a count of zero could merely be too
    // early.
    test::spin(milliseconds(50));
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(mainRecorder->labelText(), QStringLiteral("Left Ctrl + Left Shift + J"));
    EXPECT_EQ(voiceRecorder->labelText(), QStringLiteral("Right Alt"));

    // The newly recorded main hot key is live at once.
    ASSERT_TRUE(keys.chord({kc::leftCtrl, kc::leftShift, keycodeJ}));
    // The same chord that left the counter at 0 during recording must now raise it to 1, with no
    // restart of the service.
    EXPECT_TRUE(test::waitUntil([&] { return fired == 1; }));
}

} // namespace
} // namespace quorvane
