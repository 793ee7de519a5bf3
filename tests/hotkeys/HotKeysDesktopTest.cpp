// The hot keys against a real X server: our Qt target and GTK's mousepad as the focused
// applications, keys posted as exact keycodes through XTest.
#include "core/Localization.h"
#include "hotkeys/GlobalHotKeyService.h"
#include "hotkeys/PermissionService.h"
#include "platform/SessionAccessibility.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "platform/x11/SyntheticKeyLedger.h"
#include "platform/x11/X11HotKeyEventSource.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

namespace quorvane {
namespace {

namespace kc = test::x11::keycode;
using std::chrono::milliseconds;

constexpr unsigned controlMask = 1u << 2;

// A focused application that reports what it receives.
class TargetProcess {
public:
    ~TargetProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool start() {
        m_process.setProgram(QStringLiteral(QUORVANE_KEY_TARGET));
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(env);
        m_process.start();
        return m_process.waitForStarted(5000) && waitFor(QStringLiteral("ready"));
    }
    QStringList lines() {
        m_buffer += QString::fromUtf8(m_process.readAllStandardOutput());
        QStringList all = m_buffer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return all;
    }
    bool waitFor(const QString& line, milliseconds timeout = milliseconds(5000)) {
        return test::waitUntil(
            [&] {
                m_process.waitForReadyRead(10);
                return lines().contains(line);
            },
            timeout);
    }
    bool saw(const QString& line) { return lines().contains(line); }

private:
    QProcess m_process;
    QString m_buffer;
};

class HotKeysDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.display = true);
        ASSERT_TRUE(keys.isOpen());
        // The display is shared by the desktop tests one after another: a key an earlier one
        // left down would change the modifiers every chord here is posted with.
        for (const std::uint32_t code : keys.keysDown()) {
            std::fprintf(stderr, "releasing keycode %u, left down before this test\n", code);
            keys.release(code);
        }
        defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.hotkeys-desktop"));
        defaults->removePersistentDomain();
    }
    void TearDown() override { service.reset(); }

    void makeService() {
        auto source = std::make_unique<X11HotKeyEventSource>(ledger);
        watcher = source.get();
        service = std::make_unique<GlobalHotKeyService>(
            std::move(source), defaults, QStringLiteral("mac.globalHotKey"), [] { return true; }, nullptr);
        service->setOnHotKeyPressed([this] {
            ++mainFired;
            mainOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        service->setOnVoiceInputHotKeyPressed([this] { ++voiceFired; });
    }

    // A plain key after the interesting ones: once the target has it, everything before it
    // has been delivered or kept.
    bool settle(TargetProcess& target, std::uint32_t marker = kc::a) {
        keys.tap(marker);
        const bool seen = target.waitFor(QStringLiteral("release %1").arg(marker));
        test::spin(milliseconds(30));
        return seen;
    }

    test::x11::XTestKeys keys;
    // What our own key poster would write: the program hands the watcher the same ledger.
    SyntheticKeyLedger ledger;
    std::shared_ptr<DefaultsDatabase> defaults;
    std::unique_ptr<GlobalHotKeyService> service;
    X11HotKeyEventSource* watcher = nullptr;
    int mainFired = 0;
    int voiceFired = 0;
    bool mainOnMainThread = false;
};

TEST_F(HotKeysDesktopTest, RightCtrlKFiresOnTheMainThreadAndTheTargetNeverSeesTheK) {
    TargetProcess target;
    ASSERT_TRUE(target.start());
    makeService();
    ASSERT_EQ(service->runtimeState.get(), HotKeyRuntimeState::listening());
    ASSERT_TRUE(watcher->thread());
    EXPECT_EQ(watcher->thread()->objectName(), QStringLiteral("com.quorvane.mac.hotkey.event-tap"));

    ASSERT_TRUE(keys.press(kc::rightCtrl));
    ASSERT_TRUE(keys.tap(kc::k));
    ASSERT_TRUE(keys.release(kc::rightCtrl));
    ASSERT_TRUE(test::waitUntil([&] { return mainFired == 1; }));
    EXPECT_TRUE(mainOnMainThread);
    ASSERT_TRUE(settle(target));
    EXPECT_FALSE(target.saw(QStringLiteral("press 45")));
    EXPECT_TRUE(target.saw(QStringLiteral("press 105"))); // the modifier itself is only observed
    EXPECT_FALSE(target.saw(QStringLiteral("focus-out")));
    EXPECT_EQ(voiceFired, 0); // Right Ctrl used with K is no tap

    // Left Ctrl + K is the application's.
    ASSERT_TRUE(keys.chord({kc::leftCtrl, kc::k}));
    ASSERT_TRUE(settle(target));
    EXPECT_TRUE(target.saw(QStringLiteral("press 45")));
    EXPECT_EQ(mainFired, 1);
}

TEST_F(HotKeysDesktopTest, LoneRightCtrlTapIsTheVoiceHotKey) {
    TargetProcess target;
    ASSERT_TRUE(target.start());
    makeService();
    ASSERT_TRUE(keys.tap(kc::rightCtrl));
    ASSERT_TRUE(test::waitUntil([&] { return voiceFired == 1; }));
    // Held with another key: a shortcut, not a tap.
    ASSERT_TRUE(keys.press(kc::rightCtrl));
    ASSERT_TRUE(keys.tap(kc::b));
    ASSERT_TRUE(keys.release(kc::rightCtrl));
    ASSERT_TRUE(settle(target));
    EXPECT_EQ(voiceFired, 1);
    EXPECT_TRUE(target.saw(QStringLiteral("press 56")));
    EXPECT_EQ(mainFired, 0);
}

TEST_F(HotKeysDesktopTest, AChordAnotherClientGrabbedFirstIsReportedTakenUntilFreed) {
    test::x11::KeyGrabber grabber;
    ASSERT_TRUE(grabber.grab(kc::k, controlMask));
    makeService();
    // Only the taken hot key fails; the lone Right Ctrl of voice input goes on working.
    EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::taken({HotKeyRole::main}));
    ASSERT_TRUE(service->registrationError.get());
    EXPECT_EQ(*service->registrationError.get(),
              Localization::string(QStringLiteral("mac.hotkey.runtime.taken"), QStringLiteral("MacHotKey")));
    ASSERT_TRUE(keys.tap(kc::rightCtrl));
    EXPECT_TRUE(test::waitUntil([&] { return voiceFired == 1; }));
    ASSERT_TRUE(keys.press(kc::rightCtrl));
    ASSERT_TRUE(keys.tap(kc::k));
    ASSERT_TRUE(keys.release(kc::rightCtrl));
    test::spin(milliseconds(100));
    EXPECT_EQ(mainFired, 0);
    EXPECT_EQ(voiceFired, 1);
    EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::taken({HotKeyRole::main}));

    grabber.releaseAll();
    service->refresh();
    EXPECT_EQ(service->runtimeState.get(), HotKeyRuntimeState::listening());
    EXPECT_FALSE(service->registrationError.get());
    ASSERT_TRUE(keys.press(kc::rightCtrl));
    ASSERT_TRUE(keys.tap(kc::k));
    ASSERT_TRUE(keys.release(kc::rightCtrl));
    EXPECT_TRUE(test::waitUntil([&] { return mainFired == 1; }));
}

TEST_F(HotKeysDesktopTest, AKeyTypedRightAfterTheHotKeyReachesTheTargetWhenWeAreSlow) {
    TargetProcess target;
    ASSERT_TRUE(target.start());
    // The watcher's answer comes late (a loaded machine, a sanitizer build): the keys typed
    // meanwhile wait in the server and must then go to the focused application.
    X11HotKeyEventSource source(ledger);
    std::atomic<int> kept{0};
    source.setOnEvent([&](const HotKeyEventSourceEvent& event) {
        const auto* key = event.keyboard();
        if (key && key->type == HotKeyObservedEvent::EventType::keyDown && key->keyCode == 40 &&
            !key->isRepeat) {
            std::this_thread::sleep_for(milliseconds(300));
            ++kept;
            return HotKeyEventDisposition::suppress;
        }
        return HotKeyEventDisposition::passThrough;
    });
    source.setSuppressedChords({HotKeyChord{40, StoredModifier::command, true}});
    source.start();
    ASSERT_TRUE(source.isEventTapEnabled());
    // B is typed while K is still down, so the grab K activated is still there when B comes.
    ASSERT_TRUE(keys.press(kc::rightCtrl));
    ASSERT_TRUE(keys.press(kc::k));
    ASSERT_TRUE(keys.tap(kc::b));
    ASSERT_TRUE(keys.release(kc::k));
    ASSERT_TRUE(keys.release(kc::rightCtrl));
    ASSERT_TRUE(settle(target));
    EXPECT_EQ(kept.load(), 1);
    EXPECT_FALSE(target.saw(QStringLiteral("press 45")));
    EXPECT_TRUE(target.saw(QStringLiteral("press 56")));
    source.stop();
}

TEST_F(HotKeysDesktopTest, WhileARecorderRecordsNothingFiresAndEveryKeyReachesTheTarget) {
    TargetProcess target;
    ASSERT_TRUE(target.start());
    makeService();
    HotKeyRecordingSessionID recording;
    service->beginRecordingSession(recording);
    ASSERT_TRUE(keys.press(kc::rightCtrl));
    ASSERT_TRUE(keys.tap(kc::k));
    ASSERT_TRUE(keys.release(kc::rightCtrl));
    ASSERT_TRUE(keys.tap(kc::rightCtrl));
    ASSERT_TRUE(settle(target));
    EXPECT_TRUE(target.saw(QStringLiteral("press 45")));
    EXPECT_EQ(mainFired, 0);
    EXPECT_EQ(voiceFired, 0);

    service->endRecordingSession(recording);
    ASSERT_TRUE(keys.press(kc::rightCtrl));
    ASSERT_TRUE(keys.tap(kc::k));
    ASSERT_TRUE(keys.release(kc::rightCtrl));
    EXPECT_TRUE(test::waitUntil([&] { return mainFired == 1; }));
}

TEST_F(HotKeysDesktopTest, OurOwnSyntheticKeysPassEvenWhenTheyEqualAHotKey) {
    TargetProcess target;
    ASSERT_TRUE(target.start());
    makeService();
    ledger.expect({{kc::rightCtrl, true}, {kc::k, true}, {kc::k, false}, {kc::rightCtrl, false}});
    ASSERT_TRUE(keys.press(kc::rightCtrl));
    ASSERT_TRUE(keys.tap(kc::k));
    ASSERT_TRUE(keys.release(kc::rightCtrl));
    ASSERT_TRUE(settle(target));
    EXPECT_TRUE(target.saw(QStringLiteral("press 45")));
    EXPECT_EQ(ledger.pendingCount(), 0u);
    EXPECT_EQ(mainFired, 0);
    EXPECT_EQ(voiceFired, 0);
}

TEST_F(HotKeysDesktopTest, EscapeIsKeptOnlyWhileAVoiceSessionWantsIt) {
    TargetProcess target;
    ASSERT_TRUE(target.start());
    makeService();
    int escapes = 0;
    service->setSessionEscapeHandler([&] { ++escapes; });
    ASSERT_TRUE(keys.tap(kc::escape));
    ASSERT_TRUE(test::waitUntil([&] { return escapes == 1; }));
    ASSERT_TRUE(settle(target));
    EXPECT_FALSE(target.saw(QStringLiteral("press 9")));

    service->setSessionEscapeHandler({});
    ASSERT_TRUE(keys.tap(kc::escape));
    ASSERT_TRUE(settle(target, kc::b));
    EXPECT_TRUE(target.saw(QStringLiteral("press 9")));
    EXPECT_EQ(escapes, 1);
}

TEST_F(HotKeysDesktopTest, HoldingTheHotKeyLetsNoRepeatThrough) {
    TargetProcess target;
    ASSERT_TRUE(target.start());
    makeService();
    ASSERT_TRUE(keys.press(kc::rightCtrl));
    ASSERT_TRUE(keys.press(kc::k));
    test::spin(milliseconds(900)); // past the server's autorepeat delay
    ASSERT_TRUE(keys.release(kc::k));
    ASSERT_TRUE(keys.release(kc::rightCtrl));
    ASSERT_TRUE(settle(target));
    EXPECT_EQ(mainFired, 1);
    EXPECT_FALSE(target.saw(QStringLiteral("press 45")));
    EXPECT_FALSE(target.saw(QStringLiteral("press-repeat 45")));
    // Each repeat re-activates the passive grab for a moment; whether the target notices that
    // as a focus change depends on scheduling, so it is checked on the single press above only.
}

TEST_F(HotKeysDesktopTest, AModifierMapChangeGrabsTheChordAgain) {
    TargetProcess target;
    ASSERT_TRUE(target.start());
    defaults->setObject(HotKeyConfiguration(40, 0x1000, {HotKeyModifierIdentity::rightControl}).toJson(),
                        QStringLiteral("mac.globalHotKey"));
    makeService();
    ASSERT_EQ(service->runtimeState.get(), HotKeyRuntimeState::listening());
    // Move Super from Mod4 to Mod3, as a keyboard-layout change may.
    test::x11::ModifierMap map;
    ASSERT_TRUE(map.moveKeycodes({kc::superR, 133}, 3));
    test::spin(milliseconds(200));
    ASSERT_TRUE(keys.press(kc::superR));
    ASSERT_TRUE(keys.tap(kc::k));
    ASSERT_TRUE(keys.release(kc::superR));
    ASSERT_TRUE(test::waitUntil([&] { return mainFired == 1; }));
    ASSERT_TRUE(settle(target));
    EXPECT_FALSE(target.saw(QStringLiteral("press 45")));
    map.restore();
}

TEST(SessionTrust, AnX11SessionWithAssistiveTechnologiesIsTrusted) {
    QUORVANE_SKIP_WITHOUT(.display = true);
    EXPECT_TRUE(hasSessionInputAccess() && isAssistiveTechnologyEnabled());
}

TEST_F(HotKeysDesktopTest, MousepadNeverReceivesTheHotKeyButGetsLeftCtrlK) {
    QUORVANE_SKIP_WITHOUT(.programs = {QStringLiteral("mousepad")});
    const QString mousepad = QStandardPaths::findExecutable(QStringLiteral("mousepad"));
    const QString config = test::testHome() + QStringLiteral("/mousepad-config");
    QDir().mkpath(config);
    QProcess editor;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    editor.setProcessEnvironment(env);
    editor.start(mousepad, {});
    ASSERT_TRUE(editor.waitForStarted(5000));
    test::x11::KeyObserver observer;
    makeService();
    // Wait until the editor has the keyboard: a plain key reaches its focused window. The
    // focus may move inside the editor while it starts, so the observed window follows it.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const unsigned long window = observer.focusedWindowOfPid(editor.processId());
            if (window == 0) {
                observer.activateWindowOfPid(editor.processId());
                test::spin(milliseconds(50));
                return false;
            }
            observer.observe(window);
            keys.tap(kc::a);
            test::spin(milliseconds(20));
            return observer.sawPress(kc::a);
        },
        milliseconds(15000)));

    ASSERT_TRUE(keys.press(kc::rightCtrl));
    ASSERT_TRUE(keys.tap(kc::k));
    ASSERT_TRUE(keys.release(kc::rightCtrl));
    ASSERT_TRUE(test::waitUntil([&] { return mainFired == 1; }));
    keys.tap(kc::b);
    ASSERT_TRUE(test::waitUntil([&] { return observer.sawPress(kc::b); }));
    EXPECT_FALSE(observer.sawPress(kc::k));

    ASSERT_TRUE(keys.chord({kc::leftCtrl, kc::k}));
    EXPECT_TRUE(test::waitUntil([&] { return observer.sawPress(kc::k); }));
    EXPECT_EQ(mainFired, 1);
    editor.kill();
    editor.waitForFinished(3000);
}

} // namespace
} // namespace quorvane
