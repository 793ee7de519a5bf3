// Dictation and a taken hot key in the real `quorvane` program in a Wayland session
// (scripts/with-wayland-services sway|kwin), as a user there meets them: the program on XWayland, the
// Wayland-native editors (mousepad on GDK_BACKEND=wayland and the Qt test editor), the user's keys
// and clicks through the session's virtual keyboard and pointer, espeak-ng speech played into the
// session's virtual microphone, the user's clipboard set and read back by data-control clients,
// and the local backend on 8787 answering the realtime speech connection.
#include "program/WaylandProgramFixture.h"

#include "core/Localization.h"
#include "settings/logic/SettingsSection.h"
#include "support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::realtimeSessions;
using test::wayland::Compositor;

// The backend's answer for a realtime session begins with what it heard.
QString heardPrefix(const QJsonObject& session) {
    return QStringLiteral("Heard %1 bytes in %2 audio frames (fnv1a64 %3)")
        .arg(session.value(QStringLiteral("audio_bytes")).toInteger())
        .arg(session.value(QStringLiteral("audio_frames")).toInteger())
        .arg(session.value(QStringLiteral("checksum")).toString());
}

// The session's sway config, which scripts/with-wayland-services writes into the session's
// runtime folder: a binding the user adds there and reloads is one of the user's own.
class SwayUserConfig {
public:
    SwayUserConfig() : m_file(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/sway.config")) {
        QFile file(m_file);
        if (file.open(QIODevice::ReadOnly)) {
            m_original = file.readAll();
        }
    }
    ~SwayUserConfig() {
        if (m_changed) {
            write(m_original);
        }
    }
    SwayUserConfig(const SwayUserConfig&) = delete;
    SwayUserConfig& operator=(const SwayUserConfig&) = delete;

    bool isReadable() const { return !m_original.isEmpty(); }
    // The config with `line` added, reloaded.
    bool add(const QByteArray& line) { return write(m_original + line + '\n'); }
    // The config as it was, reloaded.
    bool restore() { return write(m_original); }

private:
    bool write(const QByteArray& text) {
        QFile file(m_file);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
            return false;
        }
        file.close();
        m_changed = text != m_original;
        QProcess reload;
        reload.start(QStringLiteral("swaymsg"), {QStringLiteral("reload")});
        return reload.waitForFinished(10000) && reload.exitCode() == 0;
    }

    QString m_file;
    QByteArray m_original;
    bool m_changed = false;
};

// Another program holding a global shortcut in KDE's kglobalaccel, as any KDE application holds
// its own: the action registered and given the keys, until it lets go.
class OtherKdeShortcut {
public:
    // Ctrl+K in Qt's key encoding, the chord the rewrite hot key asks for.
    static constexpr int ctrlK = 0x04000000 | 0x4B;

    ~OtherKdeShortcut() { release(); }

    // True once kglobalaccel gave the action `key`.
    bool take(int key) {
        auto registration = call(QStringLiteral("doRegister"));
        registration << m_id;
        if (m_bus.call(registration, QDBus::Block, 3000).type() != QDBusMessage::ReplyMessage) {
            return false;
        }
        // Active now (SetPresent) with these keys, not the remembered ones (NoAutoloading).
        constexpr uint setPresentNoAutoloading = 2 | 4;
        auto assignment = call(QStringLiteral("setShortcut"));
        assignment << m_id << QVariant::fromValue(QList<int>{key}) << setPresentNoAutoloading;
        const QDBusMessage reply = m_bus.call(assignment, QDBus::Block, 3000);
        m_registered = true;
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               qdbus_cast<QList<int>>(reply.arguments().constFirst()) == QList<int>{key};
    }
    void release() {
        if (!m_registered) {
            return;
        }
        auto removal = call(QStringLiteral("unRegister"));
        removal << m_id;
        m_bus.call(removal, QDBus::Block, 3000);
        m_registered = false;
    }

private:
    static QDBusMessage call(const QString& method) {
        return QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"),
                                              QStringLiteral("/kglobalaccel"),
                                              QStringLiteral("org.kde.KGlobalAccel"), method);
    }

    QDBusConnection m_bus = QDBusConnection::sessionBus();
    const QStringList m_id = {QStringLiteral("other-notes-app"), QStringLiteral("new-note"),
                              QStringLiteral("Other Notes"), QStringLiteral("New Note")};
    bool m_registered = false;
};

class WaylandVoiceProgramDesktopTest : public test::WaylandProgramFixture {
protected:
    WaylandVoiceProgramDesktopTest()
        : WaylandProgramFixture({Compositor::sway, Compositor::kwin}, QStringLiteral(QUORVANE_SCREENSHOT_DIR),
                                QStringLiteral("wayland-voice-program-failure")) {}

    // A returning user's program, signed in, waiting in the background.
    void startProgram() { WaylandProgramFixture::startProgram(QStringLiteral("wayland-voice-token")); }

    // The voice hot key, a lone Right Ctrl.
    bool voiceHotKey() { return input().tap(QStringLiteral("Control_R")); }

    // The capsule while it records: its stop control, found by name.
    std::optional<QRect> recordingCapsule(std::chrono::milliseconds timeout) {
        return program.waitFor(L(QStringLiteral("voice_input.action.stop_recording")), timeout);
    }
};

TEST_F(WaylandVoiceProgramDesktopTest, DictationLandsOnceAtTheCursorOfEachEditorAndTheClipboardComesBack) {
    startProgram();
    ASSERT_FALSE(HasFailure());
    const QString prefix = QStringLiteral("Notes: ");
    const QString suffix = QStringLiteral(" (end)");

    // The user's clipboard in several formats, owned by another data-control client.
    ASSERT_TRUE(ownUsersClipboard());

    struct Editor {
        const char* name;
        bool qt;
        const char* words;
    };
    const Editor cases[] = {
        {"mousepad", false, "Meet me at the station at nine tomorrow."},
        {"the Qt test editor", true, "Bring the blue folder to the meeting."},
    };
    for (const Editor& editor : cases) {
        SCOPED_TRACE(editor.name);
        const QString document = QStringLiteral("%1.txt").arg(editor.qt ? "qt" : "gtk");
        const std::int64_t pid = editor.qt ? editors->launchQtEditor(program, document, prefix + suffix)
                                           : editors->launch(program, document, prefix + suffix);
        ASSERT_TRUE(bringForward(pid, prefix + suffix));
        const auto textView = editors->focusedView(pid);
        ASSERT_FALSE(HasFailure());
        // The cursor between the two parts: Ctrl+Home, then right past the first.
        ASSERT_TRUE(chord({QStringLiteral("Control_L")}, QStringLiteral("Home")));
        for (int i = 0; i < prefix.size(); ++i) {
            ASSERT_TRUE(input().tap(QStringLiteral("Right")));
        }
        test::spin(300ms);
        const qsizetype sessionsBefore = realtimeSessions().size();

        // A lone Right Ctrl: the capsule comes up recording; the editor keeps the keyboard.
        ASSERT_TRUE(voiceHotKey());
        ASSERT_TRUE(recordingCapsule(10s)) << "the capsule did not come up recording";
        test::spin(500ms);
        screenshot(QStringLiteral("wayland-voice-recording-over-%1").arg(editor.qt ? "qt" : "mousepad"));
        EXPECT_EQ(editors->frontmostPid(), pid) << "the capsule took the focus";
        test::speak(QStringLiteral("dictation-%1").arg(editor.qt ? "qt" : "gtk"),
                    QString::fromLatin1(editor.words));

        // The second lone Right Ctrl stops; the transcript goes in at the cursor, once.
        ASSERT_TRUE(voiceHotKey());
        QString text;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                text = textView();
                return text.startsWith(prefix + QStringLiteral("Heard ")) && text.endsWith(suffix);
            },
            20s))
            << text.toStdString();
        EXPECT_TRUE(test::waitUntil([&] { return !recordingCapsule(0ms); }, 5s));
        test::spin(1500ms);
        screenshot(QStringLiteral("wayland-voice-transcript-in-%1").arg(editor.qt ? "qt" : "mousepad"));
        const QJsonArray sessions = realtimeSessions();
        ASSERT_EQ(sessions.size(), sessionsBefore + 1) << QJsonDocument(sessions).toJson().toStdString();
        const QJsonObject session = sessions.last().toObject();
        EXPECT_EQ(session.value(QStringLiteral("stop_frames")).toInt(), 1);
        // 16 kHz mono 16-bit for at least the spoken two seconds.
        EXPECT_GT(session.value(QStringLiteral("audio_bytes")).toInteger(), 2 * 32000);
        text = textView();
        const QString transcript = text.mid(prefix.size(), text.size() - prefix.size() - suffix.size());
        EXPECT_TRUE(transcript.startsWith(heardPrefix(session))) << transcript.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("Heard")), 1)
            << "the transcript went in once: " << text.toStdString();
        EXPECT_EQ(editors->frontmostPid(), pid);

        expectUsersClipboardBack();
    }
}

// sway: the user binds the chord in the config and reloads it while the program runs, and takes
// it out again; sway tells the program of each reload. KWin: another program holds the chord in
// kglobalaccel when the program starts, and lets go later; the user asks the program to try again
// with the warning's Refresh.
TEST_F(WaylandVoiceProgramDesktopTest, AHotKeyAnotherBindingHoldsShowsAsTakenInTheProgramsWindow) {
    SwayUserConfig config;
    OtherKdeShortcut other;
    if (onSway()) {
        ASSERT_TRUE(config.isReadable()) << "no sway config in the session's runtime folder";
    } else {
        ASSERT_TRUE(other.take(OtherKdeShortcut::ctrlK)) << "the other program did not get Ctrl+K";
    }
    startProgram();
    ASSERT_FALSE(HasFailure());

    // A second start opens the running program's window, at its configuration section.
    ASSERT_NE(program.startAgain({}), -1) << "the second start did not end";
    ASSERT_TRUE(program.waitFor(title(SettingsSection::configuration), 20s)) << "the window did not open";
    const QString taken = LT(QStringLiteral("MacHotKey"), QStringLiteral("mac.hotkey.runtime.taken"));
    if (onSway()) {
        test::spin(800ms);
        EXPECT_FALSE(program.waitFor(taken, 0ms)) << "taken before anything else bound the chord";
        // The rewrite hot key's chord, Ctrl+K.
        ASSERT_TRUE(config.add("bindsym Ctrl+k exec true"));
    }
    EXPECT_TRUE(program.waitFor(taken, 15s)) << "the window does not say the hot key is taken";
    test::spin(800ms);
    screenshot(QStringLiteral("wayland-voice-hot-key-taken"));
    // Only the taken hot key fails: the lone Right Ctrl of voice input still records, and
    // Escape ends that.
    ASSERT_TRUE(voiceHotKey());
    EXPECT_TRUE(recordingCapsule(10s)) << "the voice hot key stopped working with the other one";
    ASSERT_TRUE(input().tap(QStringLiteral("Escape")));
    EXPECT_TRUE(test::waitUntil([&] { return !recordingCapsule(0ms); }, 5s)) << "Escape left the capsule up";

    // The other binding gone: the warning goes, and the rewrite hot key opens the panel.
    if (onSway()) {
        ASSERT_TRUE(config.restore());
    } else {
        other.release();
        ASSERT_TRUE(program.click(L(QStringLiteral("mac.common.refresh"))));
    }
    EXPECT_TRUE(test::waitUntil([&] { return !program.waitFor(taken, 0ms); }, 15s))
        << "the taken warning stayed after the other binding was gone";
    EXPECT_TRUE(openPanel()) << "the rewrite hot key did not come back";
}

} // namespace
} // namespace quorvane
