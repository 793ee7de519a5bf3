// The KDE platform parts against a real KWin (headless, with XWayland): hot keys through
// kglobalaccel, the lone-modifier tap through kwinrc, the application in front through a
// script. The user's keys come from KWin's fake input (support/kwin).
#include "platform/kde/KGlobalAccelHotKeyEventSource.h"
#include "platform/kde/KWinModifierOnlyShortcuts.h"
#include "platform/kde/KWinWindowSystem.h"
#include "support/kwin/KWinSession.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Id = HotKeyModifierIdentity;
using EventType = HotKeyObservedEvent::EventType;

// evdev codes.
constexpr std::uint32_t keyA = 30;
constexpr std::uint32_t keyB = 48;
constexpr std::uint32_t keyK = 37;
constexpr std::uint32_t rightCtrl = 97;
constexpr std::uint32_t escapeKey = 1;

const HotKeyChord rightCtrlK{40, StoredModifier::command, true, {Id::rightCommand}};
const HotKeyModifierGesture rightCtrlTap{{Id::rightCommand}};

// In the KWin session the test's own editor is a Wayland-native window (set before main() makes
// the application); anywhere else the tests skip on the platform the test main picks.
const bool waylandPlatformChosen = [] {
    if (qEnvironmentVariable("QUORVANE_TEST_WAYLAND") == QStringLiteral("kwin")) {
        qputenv("QT_QPA_PLATFORM", "wayland");
    }
    return true;
}();

class KdeWaylandTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("QUORVANE_TEST_WAYLAND") != QStringLiteral("kwin")) {
            GTEST_SKIP() << "needs a KWin session (scripts/with-wayland-services kwin)";
        }
        ASSERT_TRUE(KGlobalAccelHotKeyEventSource::isAvailable(bus));
        ASSERT_TRUE(KWinWindowSystem::isAvailable(bus));
        const auto environment = test::kwinEnvironment(bus);
        ASSERT_TRUE(environment);
        kwinrc = test::configHomeOf(*environment) + QStringLiteral("/kwinrc");
    }

    KGlobalAccelHotKeyEventSource::Options
    options(QString component = QStringLiteral("quorvane-test")) const {
        KGlobalAccelHotKeyEventSource::Options result;
        result.componentName = std::move(component);
        result.kwinrcPath = kwinrc;
        result.modifierShortcutRecordPath =
            qEnvironmentVariable("QUORVANE_TEST_HOME") + QStringLiteral("/modifier-shortcuts.json");
        return result;
    }

    // An editor of ours in front, with the keyboard.
    void showEditor() {
        editor.setWindowTitle(QStringLiteral("KDE test editor"));
        editor.resize(400, 60);
        editor.show();
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor, 10000));
        // Qt's Wayland platform cannot ask for the activation; KWin gives it to a new window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor.isActiveWindow(); }, 10000));
        editor.setFocus();
    }

    void startKeys() { ASSERT_TRUE(keys.start(bus)) << keys.error().toStdString(); }

    QDBusConnection bus = QDBusConnection::sessionBus();
    QString kwinrc;
    QLineEdit editor;
    test::KWinTestKeys keys;
};

void recordInto(HotKeyEventSource& source, std::vector<HotKeyObservedEvent>& events) {
    source.setOnEvent([&events](const HotKeyEventSourceEvent& event) {
        if (const auto* keyboard = event.keyboard()) {
            events.push_back(*keyboard);
        }
        return HotKeyEventDisposition::suppress;
    });
}

TEST_F(KdeWaylandTest, CtrlKFiresTheHotKeyAndTheEditorNeverSeesTheK) {
    showEditor();
    startKeys();
    KGlobalAccelHotKeyEventSource source(bus, options());
    std::vector<HotKeyObservedEvent> events;
    recordInto(source, events);
    // The voice session's Escape, best effort.
    const HotKeyChord escape{53, 0, false, {}};
    source.setSuppressedChords({rightCtrlK, escape});
    source.start();
    ASSERT_TRUE(source.isEventTapEnabled());
    EXPECT_EQ(source.traits(), (HotKeyEventSourceTraits{false, false, true, true}));

    keys.tap(keyA);
    keys.press(rightCtrl);
    keys.tap(keyK);
    keys.release(rightCtrl);
    keys.tap(keyB);
    ASSERT_TRUE(keys.sync());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return editor.text() == QStringLiteral("ab") && !events.empty(); }, 10000))
        << editor.text().toStdString();
    EXPECT_EQ(editor.text(), QStringLiteral("ab"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EventType::keyDown);
    EXPECT_EQ(events[0].keyCode, 40u);
    EXPECT_EQ(events[0].modifierIdentities, std::vector<Id>{Id::rightCommand});

    keys.tap(escapeKey);
    ASSERT_TRUE(keys.sync());
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.size() == 2; }, 10000));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].keyCode, 53u);
    EXPECT_TRUE(events[1].modifierIdentities.empty());
    events.pop_back();

    // Once stopped, Ctrl+K is the editor's again (QLineEdit deletes to the end with it).
    source.stop();
    editor.setText(QStringLiteral("abc"));
    editor.setCursorPosition(1);
    keys.press(rightCtrl);
    keys.tap(keyK);
    keys.release(rightCtrl);
    ASSERT_TRUE(keys.sync());
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.text() == QStringLiteral("a"); }, 10000))
        << editor.text().toStdString();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(KdeWaylandTest, AChordAnotherComponentHoldsIsTaken) {
    KGlobalAccelHotKeyEventSource other(bus, options(QStringLiteral("quorvane-test-other")));
    other.setSuppressedChords({rightCtrlK});
    other.start();
    ASSERT_TRUE(other.setSuppressedChords({rightCtrlK}).empty());

    KGlobalAccelHotKeyEventSource source(bus, options());
    source.start();
    EXPECT_EQ(source.setSuppressedChords({rightCtrlK}), std::vector<HotKeyChord>{rightCtrlK});
    // Best effort only: an optional chord is never reported.
    HotKeyChord optional = rightCtrlK;
    optional.required = false;
    EXPECT_TRUE(source.setSuppressedChords({optional}).empty());

    // The other program lets go: asked again, the chord is ours.
    other.stop();
    EXPECT_TRUE(source.setSuppressedChords({rightCtrlK}).empty());
}

TEST_F(KdeWaylandTest, TheLoneCtrlTapCallsUsAfterConsentAndTheUsersValueComesBack) {
    const QByteArray before = "[Windows]\nFocusPolicy=ClickToFocus\n\n[ModifierOnlyShortcuts]\nControl=org."
                              "example.Previous,/Previous,"
                              "org.example.Previous,Tap\n";
    {
        QFile file(kwinrc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(before);
    }
    // KWin itself may write kwinrc at any time (KConfig then sorts the groups): what counts is
    // the entry, and that the rest of the user's settings stay.
    const KWinModifierOnlyShortcuts setting(kwinrc, {});
    const QString previous = QStringLiteral("org.example.Previous,/Previous,org.example.Previous,Tap");
    auto userSettingsKept = [&] {
        QFile file(kwinrc);
        return file.open(QIODevice::ReadOnly) &&
               file.readAll().contains("[Windows]\nFocusPolicy=ClickToFocus\n");
    };
    showEditor();
    startKeys();
    KGlobalAccelHotKeyEventSource source(bus, options());
    std::vector<HotKeyObservedEvent> events;
    recordInto(source, events);
    source.start();

    // Without the user's consent the setting is not touched.
    EXPECT_EQ(source.setModifierGestures({rightCtrlTap}), std::vector<HotKeyModifierGesture>{rightCtrlTap});
    EXPECT_EQ(setting.value(QStringLiteral("Control")), previous);

    source.setModifierGesturesConsented(true);
    EXPECT_TRUE(source.setModifierGestures({rightCtrlTap}).empty());
    EXPECT_EQ(
        setting.value(QStringLiteral("Control")),
        QStringLiteral("com.quorvane.Quorvane.ModifierTaps,/ModifierTaps,com.quorvane.ModifierTaps,Control"));
    EXPECT_TRUE(userSettingsKept());

    // Nobody but KWin may report a tap.
    QDBusConnection stranger =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger"));
    const QDBusMessage forged =
        stranger.call(QDBusMessage::createMethodCall(KGlobalAccelHotKeyEventSource::tapServiceName,
                                                     KGlobalAccelHotKeyEventSource::tapObjectPath,
                                                     KGlobalAccelHotKeyEventSource::tapInterface,
                                                     QStringLiteral("Control")),
                      QDBus::Block, 5000);
    EXPECT_EQ(forged.type(), QDBusMessage::ErrorMessage);
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.empty());

    // KWin reads the setting a moment after it is told to: tap until it answers.
    for (int attempt = 0; attempt < 20 && events.empty(); ++attempt) {
        keys.tap(rightCtrl);
        ASSERT_TRUE(keys.sync());
        if (QTest::qWaitFor([&] { return !events.empty(); }, 500)) {
            break;
        }
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, EventType::flagsChanged);
    EXPECT_EQ(events[0].modifierIdentities, std::vector<Id>{Id::rightCommand});
    EXPECT_EQ(events[0].keyCode, ModifierKeyCode::rightCommand);
    EXPECT_EQ(events[1].type, EventType::flagsChanged);
    EXPECT_TRUE(events[1].modifierIdentities.empty());

    // Ctrl used with a key is no tap.
    events.clear();
    keys.press(rightCtrl);
    keys.tap(keyA);
    keys.release(rightCtrl);
    keys.tap(keyB);
    ASSERT_TRUE(keys.sync());
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.text().endsWith(QLatin1Char('b')); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.empty());

    EXPECT_TRUE(source.setModifierGestures({}).empty());
    EXPECT_EQ(setting.value(QStringLiteral("Control")), previous);
    EXPECT_TRUE(userSettingsKept());
    EXPECT_FALSE(bus.interface()->isServiceRegistered(KGlobalAccelHotKeyEventSource::tapServiceName).value());
}

TEST_F(KdeWaylandTest, TheWindowSystemFollowsActivationBetweenWaylandAndXWaylandClients) {
    KWinWindowSystem windows(bus);
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows.isTracking(); }, 10000));

    QProcess xterm;
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("kde-test-xterm")});
    ASSERT_TRUE(xterm.waitForStarted(5000));
    const auto xtermActive = [&] {
        return windows.activeWindow() && windows.activeWindow()->processIdentifier == xterm.processId();
    };
    ASSERT_TRUE(QTest::qWaitFor(xtermActive, 15000));
    const KWinActiveWindow x11 = *windows.activeWindow();
    EXPECT_TRUE(x11.isX11);
    EXPECT_NE(x11.windowID, 0u);
    EXPECT_EQ(windows.frontmostApplication()->bundleIdentifier, QStringLiteral("xterm"));
    EXPECT_EQ(windows.frontmostApplication()->windowTitle, QStringLiteral("kde-test-xterm"));
    EXPECT_EQ(windows.focusWindowProcessIdentifier(), xterm.processId());
    EXPECT_TRUE(windows.activeWindowFrame() && !windows.activeWindowFrame()->isEmpty());
    EXPECT_TRUE(windows.holdsPseudoTerminal(xterm.processId()));

    showEditor();
    const auto editorActive = [&] {
        return windows.activeWindow() &&
               windows.activeWindow()->processIdentifier == QCoreApplication::applicationPid();
    };
    ASSERT_TRUE(QTest::qWaitFor(editorActive, 15000));
    const KWinActiveWindow wayland = *windows.activeWindow();
    EXPECT_FALSE(wayland.isX11);
    EXPECT_EQ(wayland.caption, QStringLiteral("KDE test editor"));
    EXPECT_NE(wayland.windowID, x11.windowID);
    EXPECT_FALSE(windows.holdsPseudoTerminal(QCoreApplication::applicationPid()));

    // The Wayland window goes: KWin hands the activation back to the XWayland one.
    editor.hide();
    EXPECT_TRUE(QTest::qWaitFor(xtermActive, 15000));

    xterm.terminate();
    xterm.waitForFinished(5000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !xtermActive(); }, 15000));
    EXPECT_FALSE(windows.isProcessRunning(xterm.processId()));
}

} // namespace
} // namespace quorvane
