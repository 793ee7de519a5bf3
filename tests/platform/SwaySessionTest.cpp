// sway's IPC in the sway session of scripts/with-wayland-services: the hot keys as runtime
// bindings, through the real hot-key service (a chord fires once and its key never reaches the
// focused editor; a Right Ctrl tap fires, Right Ctrl with another key does not; a reload adds the
// bindings again; a chord the user's config binds is taken), and the focused window as the tree
// and its events tell it, across Wayland and XWayland clients. The user's keyboard is
// quorvane_wayland_input (WaylandTestInput).
#include "WaylandTestSession.h"
#include "hotkeys/GlobalHotKeyService.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "platform/sway/SwayHotKeyEventSource.h"
#include "platform/sway/SwayIpcClient.h"
#include "platform/sway/SwayWindowSystem.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using Id = HotKeyModifierIdentity;

// X keycodes as the key target prints them (evdev + 8).
constexpr unsigned xKeycodeK = 45;
constexpr unsigned xKeycodeA = 38;
constexpr unsigned xKeycodeLeftCtrl = 37;
constexpr unsigned xKeycodeLeftShift = 50;

// The key target (a Qt window printing the keys it gets), on Wayland or on XWayland.
class KeyTarget {
public:
    explicit KeyTarget(const char* platform) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QUORVANE_KEY_TARGET), {});
    }
    ~KeyTarget() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    std::int64_t pid() const { return m_process.processId(); }
    // Reads on until a line not read before is `line`; every line read is kept.
    bool waitForNext(const QString& line, std::chrono::milliseconds timeout = 20s) {
        const QDeadlineTimer deadline(timeout);
        while (true) {
            while (m_process.canReadLine()) {
                m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
                if (m_lines.last() == line) {
                    return true;
                }
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) {
                return false;
            }
            m_process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
    bool saw(const QString& line) const { return m_lines.contains(line); }

private:
    QProcess m_process;
    QStringList m_lines;
};

QString pressOf(unsigned keycode) {
    return QStringLiteral("press %1").arg(keycode);
}
QString releaseOf(unsigned keycode) {
    return QStringLiteral("release %1").arg(keycode);
}

class SwaySessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::wayland::sessionCompositor() != test::wayland::Compositor::sway) {
            GTEST_SKIP() << "not in a sway session (scripts/with-wayland-services sway)";
        }
        m_ipc = SwayIpcClient::open(SwayIpcClient::sessionSocketPath());
        ASSERT_TRUE(m_ipc) << "the session's sway does not answer on $SWAYSOCK";
        m_input = std::make_unique<test::wayland::WaylandTestInput>();
        ASSERT_TRUE(m_input->isReady()) << m_input->failure().toStdString();
    }
    void TearDown() override {
        if (!m_configPath.isEmpty()) {
            writeConfig(m_config);
        }
    }

    std::unique_ptr<GlobalHotKeyService> makeService() {
        auto defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.sway-hotkeys"));
        defaults->removePersistentDomain();
        auto service = std::make_unique<GlobalHotKeyService>(
            std::make_unique<SwayHotKeyEventSource>(), defaults, GlobalHotKeyService::standardSettingsKey,
            [] { return true; }, nullptr);
        service->setOnHotKeyPressed([this] { ++m_mainFired; });
        service->setOnVoiceInputHotKeyPressed([this] { ++m_voiceFired; });
        return service;
    }

    // The session's config file as the test found it; it comes back at the end of the test.
    const QByteArray& originalConfig() {
        if (m_configPath.isEmpty()) {
            m_configPath = m_ipc->version().value(QStringLiteral("loaded_config_file_name")).toString();
            QFile original(m_configPath);
            EXPECT_TRUE(original.open(QIODevice::ReadOnly)) << m_configPath.toStdString();
            m_config = original.readAll();
        }
        return m_config;
    }

    // Replaces the session's config file and has sway read it again.
    void writeConfig(const QByteArray& text) {
        originalConfig();
        QFile file(m_configPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        const auto reply = m_ipc->runCommand(QStringLiteral("reload"));
        ASSERT_TRUE(reply && reply->at(0).toObject().value(QStringLiteral("success")).toBool());
    }

    bool chord(const QString& modifier, const QString& key) {
        return m_input->press(modifier) && m_input->tap(key) && m_input->release(modifier);
    }

    // Returns once whatever sway told us about the keys before has been handled: sway writes a
    // binding event as it handles the key, so it is in our socket before the editor gets a
    // later key, here a Shift tap nothing binds.
    void settle(KeyTarget& editor) {
        ASSERT_TRUE(m_input->tap(QStringLiteral("Shift_L")));
        ASSERT_TRUE(editor.waitForNext(releaseOf(xKeycodeLeftShift)));
        test::spin(50ms);
    }

    std::unique_ptr<SwayIpcClient> m_ipc;
    std::unique_ptr<test::wayland::WaylandTestInput> m_input;
    QString m_configPath;
    QByteArray m_config;
    int m_mainFired = 0;
    int m_voiceFired = 0;
};

TEST_F(SwaySessionTest, ChordsAndTheRightCtrlTapFireAsBindingsAndTheirKeysStayWithUs) {
    auto service = makeService();
    ASSERT_EQ(service->runtimeState.get(), HotKeyRuntimeState::listening());
    KeyTarget editor("wayland");
    ASSERT_TRUE(editor.waitForNext(QStringLiteral("ready")));

    // Ctrl+K (the stored Right Ctrl + K; sway binds either Ctrl) fires once, and the editor sees
    // the Ctrl but never the K.
    ASSERT_TRUE(chord(QStringLiteral("Control_L"), QStringLiteral("k")));
    settle(editor);
    EXPECT_EQ(m_mainFired, 1);
    EXPECT_TRUE(editor.saw(releaseOf(xKeycodeLeftCtrl)));
    EXPECT_FALSE(editor.saw(pressOf(xKeycodeK)));

    struct Step {
        const char* name;
        std::function<bool()> keys;
        int voiceAfter;
        int mainAfter;
    };
    const Step steps[] = {
        {"a Right Ctrl tap", [&] { return m_input->tap(QStringLiteral("Control_R")); }, 1, 1},
        {"a Left Ctrl tap", [&] { return m_input->tap(QStringLiteral("Control_L")); }, 1, 1},
        {"Right Ctrl + A", [&] { return chord(QStringLiteral("Control_R"), QStringLiteral("a")); }, 1, 1},
        // sway told the press of Right Ctrl + A and no release: that press must not make a tap
        // of the next one's release, nor keep the next tap from firing.
        {"a Right Ctrl tap after it", [&] { return m_input->tap(QStringLiteral("Control_R")); }, 2, 1},
        {"Right Ctrl + K", [&] { return chord(QStringLiteral("Control_R"), QStringLiteral("k")); }, 2, 2},
        {"a Right Ctrl tap after the chord", [&] { return m_input->tap(QStringLiteral("Control_R")); }, 3, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.keys());
        settle(editor);
        EXPECT_EQ(m_voiceFired, step.voiceAfter);
        EXPECT_EQ(m_mainFired, step.mainAfter);
    }
    // Right Ctrl + A still reached the editor (with the Ctrl modifier); the K never did.
    EXPECT_TRUE(editor.saw(pressOf(xKeycodeA)));
    EXPECT_FALSE(editor.saw(pressOf(xKeycodeK)));

    // Stopped, the bindings are gone: the K reaches the editor.
    service.reset();
    ASSERT_TRUE(chord(QStringLiteral("Control_L"), QStringLiteral("k")));
    EXPECT_TRUE(editor.waitForNext(pressOf(xKeycodeK)));
    EXPECT_EQ(m_mainFired, 2);
}

TEST_F(SwaySessionTest, AChordTheConfigBindsIsTakenAndAReloadBindsOursAgain) {
    auto service = makeService();
    ASSERT_EQ(service->runtimeState.get(), HotKeyRuntimeState::listening());
    KeyTarget editor("wayland");
    ASSERT_TRUE(editor.waitForNext(QStringLiteral("ready")));

    // The user binds Ctrl+K in the config and reloads: the main hot key is taken, the voice tap
    // still works, and the user's binding is not overwritten (sway keeps the K).
    writeConfig(originalConfig() + "\nbindsym Ctrl+k exec true\n");
    ASSERT_TRUE(test::waitUntil(
        [&] { return service->runtimeState.get() == HotKeyRuntimeState::taken({HotKeyRole::main}); }));
    ASSERT_TRUE(chord(QStringLiteral("Control_L"), QStringLiteral("k")));
    ASSERT_TRUE(m_input->tap(QStringLiteral("Control_R")));
    settle(editor);
    EXPECT_EQ(m_voiceFired, 1);
    EXPECT_EQ(m_mainFired, 0);
    EXPECT_FALSE(editor.saw(pressOf(xKeycodeK)));

    // A source started while the config holds it says so at once.
    SwayHotKeyEventSource source;
    source.start();
    const HotKeyChord ctrlK{40, StoredModifier::command, true, {Id::rightCommand}};
    EXPECT_EQ(source.setSuppressedChords({ctrlK}), std::vector<HotKeyChord>{ctrlK});
    source.stop();

    // The binding removed and reloaded: the reload dropped our runtime bindings too, and they
    // are back.
    writeConfig(originalConfig());
    ASSERT_TRUE(
        test::waitUntil([&] { return service->runtimeState.get() == HotKeyRuntimeState::listening(); }));
    ASSERT_TRUE(chord(QStringLiteral("Control_L"), QStringLiteral("k")));
    ASSERT_TRUE(m_input->tap(QStringLiteral("Control_R")));
    settle(editor);
    EXPECT_EQ(m_mainFired, 1);
    EXPECT_EQ(m_voiceFired, 2);
    EXPECT_FALSE(editor.saw(pressOf(xKeycodeK)));
}

TEST_F(SwaySessionTest, TheWindowSystemFollowsTheFocusAcrossWaylandAndXWaylandClients) {
    auto windows = SwayWindowSystem::createIfAvailable();
    ASSERT_TRUE(windows);
    auto frontPid = [&] {
        const auto front = windows->frontmostApplication();
        return front ? front->processIdentifier : 0;
    };

    KeyTarget first("wayland");
    ASSERT_TRUE(first.waitForNext(QStringLiteral("ready")));
    ASSERT_TRUE(test::waitUntil([&] { return frontPid() == first.pid(); }));
    const auto wayland = windows->frontmostApplication();
    ASSERT_TRUE(wayland);
    EXPECT_EQ(wayland->bundleIdentifier, QStringLiteral("quorvane_key_target"));
    EXPECT_EQ(wayland->windowTitle, QStringLiteral("quorvane key target"));
    EXPECT_NE(wayland->windowID, 0u);
    EXPECT_EQ(windows->focusWindowProcessIdentifier(), first.pid());
    const auto frame = windows->activeWindowFrame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(*frame))
        << frame->x() << "," << frame->y() << " " << frame->width() << "x" << frame->height();

    KeyTarget second("wayland");
    ASSERT_TRUE(second.waitForNext(QStringLiteral("ready")));
    ASSERT_TRUE(test::waitUntil([&] { return frontPid() == second.pid(); }));
    EXPECT_NE(windows->frontmostApplication()->windowID, wayland->windowID);

    KeyTarget x11("xcb");
    ASSERT_TRUE(x11.waitForNext(QStringLiteral("ready")));
    ASSERT_TRUE(test::waitUntil([&] { return frontPid() == x11.pid(); }));
    // An XWayland view has no app_id: its X11 class names it, as on X11.
    const auto xwayland = windows->frontmostApplication();
    ASSERT_TRUE(xwayland);
    ASSERT_TRUE(xwayland->bundleIdentifier);
    EXPECT_EQ(xwayland->bundleIdentifier->toLower(), QStringLiteral("quorvane_key_target"));
    EXPECT_EQ(xwayland->windowTitle, QStringLiteral("quorvane key target"));

    // Focus moved by the user (here through sway) comes back with the events.
    ASSERT_TRUE(m_ipc->runCommand(QStringLiteral("[pid=%1] focus").arg(first.pid())));
    ASSERT_TRUE(test::waitUntil([&] { return frontPid() == first.pid(); }));
    EXPECT_EQ(windows->frontmostApplication()->windowID, wayland->windowID);

    EXPECT_TRUE(windows->isProcessRunning(first.pid()));
    EXPECT_FALSE(windows->holdsPseudoTerminal(first.pid()));
}

} // namespace
} // namespace quorvane
