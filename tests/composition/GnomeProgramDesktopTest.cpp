// The real `quorvane` program in a GNOME session (scripts/with-wayland-services gnome: gnome-shell
// with gsd-media-keys), as a user there meets it: the program on XWayland, mousepad on
// GDK_BACKEND=wayland, the user's keys and clicks through a Mutter RemoteDesktop session, the
// program's hot keys as custom keybindings in the user's GNOME settings that gsd-media-keys fires,
// the panel's controls found over AT-SPI by their own names, the user's clipboard owned by
// another application, and the local backend on 8787.
#include "program/WaylandProgramFixture.h"

#include "core/Localization.h"
#include "history/GenerationHistoryRecord.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::realtimeSessions;
using test::runTool;
using test::wlPaste;
using test::wayland::Compositor;

const QString sentence = QStringLiteral("Hello world, this is fine.");
const QString rewrittenPrefix = QStringLiteral("Rewritten [");
const QString mediaKeys = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");

// The clipboard as an X11 client reads it (the program's side of mutter's bridge).
QByteArray x11Paste(const QString& type) {
    return runTool(QStringLiteral("xclip"),
                   {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                    QStringLiteral("-t"), type},
                   test::wayland::xwaylandClientEnvironment());
}

QStringList wlPasteTypes() {
    return QString::fromUtf8(runTool(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")}))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A value of the user's GNOME settings, read as the session's own programs read them.
QString gsettingsGet(const QString& schema, const QString& key) {
    return QString::fromUtf8(runTool(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key},
                                     test::wayland::compositorEnvironment()))
        .trimmed();
}

// The custom keybindings of the user's GNOME settings: path -> binding, for those whose command
// runs this program.
std::map<QString, QString> programKeybindings() {
    std::map<QString, QString> bindings;
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    const QString list = gsettingsGet(mediaKeys, QStringLiteral("custom-keybindings"));
    for (auto match = quoted.globalMatch(list); match.hasNext();) {
        const QString path = match.next().captured(1);
        const QString schema = mediaKeys + QStringLiteral(".custom-keybinding:") + path;
        if (gsettingsGet(schema, QStringLiteral("command")).contains(QStringLiteral("--hot-key"))) {
            bindings[path] = gsettingsGet(schema, QStringLiteral("binding"));
        }
    }
    return bindings;
}

bool holdsBinding(const std::map<QString, QString>& bindings, const QString& binding) {
    return std::any_of(bindings.begin(), bindings.end(),
                       [&](const auto& entry) { return entry.second == binding; });
}

std::string describe(const std::map<QString, QString>& bindings) {
    QStringList entries;
    for (const auto& [path, binding] : bindings) {
        entries << path + QStringLiteral(" = ") + binding;
    }
    return entries.join(QStringLiteral("; ")).toStdString();
}

class GnomeProgramDesktopTest : public test::WaylandProgramFixture {
protected:
    // GNOME takes no screenshots.
    GnomeProgramDesktopTest() : WaylandProgramFixture({Compositor::gnome}, {}, {}) {}

    // A returning user's program, signed in, waiting in the background with its hot keys bound
    // in the user's GNOME settings (gsd-media-keys grabs a new binding from the shell after the
    // settings change reached it, while the program settles); the backend streams its answers in
    // pieces `delay` apart.
    void startProgram(std::chrono::milliseconds delay) {
        WaylandProgramFixture::startProgram(QStringLiteral("gnome-program-token"), chunkDelay(delay), [] {
            std::map<QString, QString> bindings;
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    bindings = programKeybindings();
                    return holdsBinding(bindings, QStringLiteral("'<Control>k'"));
                },
                15s))
                << "the rewrite chord is not among the custom keybindings: " << describe(bindings);
        });
    }

    // mousepad on `text`, in front with its text view focused: mutter brings a window forward as
    // it opens.
    std::int64_t openMousepad(const QString& text) {
        const std::int64_t pid = editors->launch(program, QStringLiteral("notes.txt"), text);
        bringForward(pid, text, {.keyboardFocus = false});
        return pid;
    }

    // The default dictation hot key on GNOME, Ctrl + M, where a lone modifier cannot be bound.
    bool voiceChord() { return chord({QStringLiteral("Control_R")}, QStringLiteral("m")); }
};

TEST_F(GnomeProgramDesktopTest, TheChordOpensThePanelOverMousepadAndApplyReplacesTheSelectionOnce) {
    startProgram(60ms);
    ASSERT_FALSE(HasFailure());
    // The user's clipboard in several formats, owned by another application.
    std::vector<std::pair<QString, QByteArray>> formats;
    for (const auto& format : test::usersClipboardFormats()) {
        formats.emplace_back(format.type, format.data);
    }
    auto owner = test::wayland::ownClipboardFormats(formats);
    ASSERT_TRUE(owner) << "the user's clipboard could not be set";
    for (const auto& [type, data] : formats) {
        SCOPED_TRACE(type.toStdString());
        EXPECT_EQ(x11Paste(type), data);
        EXPECT_EQ(wlPaste(type), data);
    }

    const std::int64_t mousepad = openMousepad(sentence);
    ASSERT_FALSE(HasFailure());
    const auto textView = editors->focusedView(mousepad);
    selectWorld();
    ASSERT_FALSE(HasFailure());
    const auto apply = openPanel();
    ASSERT_TRUE(apply) << "the panel did not show";
    test::spin(800ms);
    // mousepad keeps the keyboard: it is in front, its text view focused.
    EXPECT_EQ(frontmostPid(), mousepad) << "the panel took the focus";
    const auto focused = accessibility.lastFocusedElement();
    EXPECT_TRUE(focused && focused->processIdentifier == mousepad);

    ASSERT_TRUE(program.clickAt(*apply));
    QString text;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            text = textView();
            return text.startsWith(QStringLiteral("Hello ") + rewrittenPrefix) &&
                   text.endsWith(QStringLiteral(", this is fine."));
        },
        30s))
        << text.toStdString();
    test::spin(1500ms);
    text = textView();
    EXPECT_EQ(text.count(rewrittenPrefix), 1) << text.toStdString();
    const std::vector<GenerationHistoryRecord> records = program.historyRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(text, QStringLiteral("Hello ") + records.front().result + QStringLiteral(", this is fine."));
    EXPECT_EQ(frontmostPid(), mousepad);

    // Every format of the user's clipboard is back, byte for byte, on both sides of the bridge.
    for (const auto& format : formats) {
        const QString& type = format.first;
        const QByteArray& data = format.second;
        SCOPED_TRACE(type.toStdString());
        QByteArray read;
        EXPECT_TRUE(test::waitUntil([&] { return (read = x11Paste(type)) == data; }, 10s))
            << read.toStdString();
        EXPECT_TRUE(test::waitUntil([&] { return (read = wlPaste(type)) == data; }, 10s))
            << read.toStdString();
    }
}

TEST_F(GnomeProgramDesktopTest, WhatTheUserCopiedInMousepadComesBackInEveryTypeAfterAnApply) {
    startProgram(60ms);
    ASSERT_FALSE(HasFailure());
    const std::int64_t mousepad = openMousepad(sentence);
    ASSERT_FALSE(HasFailure());
    const auto textView = editors->focusedView(mousepad);
    // The user copies "world" in mousepad, a Wayland client: mutter relays the copy to XWayland.
    selectWorld();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(chord({QStringLiteral("Control_L")}, QStringLiteral("c")));
    std::map<QString, QByteArray> copied;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            copied.clear();
            for (const QString& type : wlPasteTypes()) {
                copied[type] = wlPaste(type);
            }
            return copied[QStringLiteral("text/plain;charset=utf-8")] == "world";
        },
        10s))
        << "mousepad's copy never reached the clipboard";

    // "Hello" selected and rewritten.
    ASSERT_TRUE(chord({QStringLiteral("Control_L")}, QStringLiteral("Home")));
    ASSERT_TRUE(input().press(QStringLiteral("Shift_L")));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(input().tap(QStringLiteral("Right")));
    }
    ASSERT_TRUE(input().release(QStringLiteral("Shift_L")));
    test::spin(300ms);
    const auto apply = openPanel();
    ASSERT_TRUE(apply) << "the panel did not show";
    test::spin(800ms);
    ASSERT_TRUE(program.clickAt(*apply));
    QString text;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            text = textView();
            return text.startsWith(rewrittenPrefix) && text.endsWith(QStringLiteral(" world, this is fine."));
        },
        30s))
        << text.toStdString();
    test::spin(1500ms);

    // Every type comes back but GTK's serialisations of its own text buffer, which the program
    // does not keep (only the GTK program that made them reads them).
    const QStringList gtkBufferTypes = {QStringLiteral("GTK_TEXT_BUFFER_CONTENTS"),
                                        QStringLiteral("application/x-gtk-text-buffer-rich-text")};
    const QStringList offered = wlPasteTypes();
    for (const auto& entry : copied) {
        const QString& type = entry.first;
        const QByteArray& data = entry.second;
        SCOPED_TRACE(type.toStdString());
        if (gtkBufferTypes.contains(type)) {
            EXPECT_FALSE(offered.contains(type));
            continue;
        }
        QByteArray read;
        EXPECT_TRUE(test::waitUntil([&] { return (read = wlPaste(type)) == data; }, 10s))
            << read.toStdString() << " instead of " << data.toStdString();
    }
}

TEST_F(GnomeProgramDesktopTest, AShiftHeldThroughApplyLeavesTheAnswerInThePanelAndTheClipboardAlone) {
    startProgram(60ms);
    ASSERT_FALSE(HasFailure());
    const QByteArray own = QByteArrayLiteral("the user's own words");
    auto owner = test::wayland::ownClipboardFormats({{QStringLiteral("text/plain"), own}});
    ASSERT_TRUE(owner) << "the user's clipboard could not be set";
    const std::int64_t mousepad = openMousepad(sentence);
    ASSERT_FALSE(HasFailure());
    const auto textView = editors->focusedView(mousepad);
    selectWorld();
    ASSERT_FALSE(HasFailure());
    const auto apply = openPanel();
    ASSERT_TRUE(apply) << "the panel did not show";
    test::spin(800ms);

    // Shift stays down through the click and, once the answer is in, well past the second the
    // program waits for it. (The clipboard cannot tell when the paste is over: while the program
    // waits, a reader of the clipboard it owns waits too.)
    ASSERT_TRUE(input().press(QStringLiteral("Shift_L")));
    ASSERT_TRUE(program.clickAt(*apply));
    const bool answered = test::waitUntil([&] { return program.historyRecords().size() == 1; }, 30s);
    test::spin(5s);
    ASSERT_TRUE(input().release(QStringLiteral("Shift_L")));
    ASSERT_TRUE(answered) << "no answer came";
    QByteArray read;
    EXPECT_TRUE(test::waitUntil([&] { return (read = wlPaste(QStringLiteral("text/plain"))) == own; }, 10s))
        << read.toStdString();
    test::spin(1500ms);
    EXPECT_EQ(textView(), sentence) << "a chord went in with Shift";
    // The answer stays with the user, in the panel, to copy.
    const std::vector<GenerationHistoryRecord> records = program.historyRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(program.waitFor(records.front().result, 10s)) << "the panel does not show the answer";
}

TEST_F(GnomeProgramDesktopTest, TheVoiceChordStartsAndStopsADictationThatLandsAtMousepadsCursor) {
    startProgram(60ms);
    ASSERT_FALSE(HasFailure());
    const QString prefix = QStringLiteral("Notes: ");
    const QString suffix = QStringLiteral(" (end)");
    const std::int64_t mousepad = openMousepad(prefix + suffix);
    ASSERT_FALSE(HasFailure());
    const auto textView = editors->focusedView(mousepad);
    // The cursor between the two parts.
    ASSERT_TRUE(chord({QStringLiteral("Control_L")}, QStringLiteral("Home")));
    for (int i = 0; i < prefix.size(); ++i) {
        ASSERT_TRUE(input().tap(QStringLiteral("Right")));
    }
    test::spin(300ms);

    // GNOME reports a chord's press only: one press starts the recording, the next stops it.
    ASSERT_TRUE(voiceChord());
    ASSERT_TRUE(program.waitFor(L(QStringLiteral("voice_input.action.stop_recording")), 10s))
        << "the capsule did not come up recording";
    EXPECT_EQ(frontmostPid(), mousepad) << "the capsule took the focus";
    test::speak(QStringLiteral("gnome-dictation"),
                QStringLiteral("Meet me at the station at nine tomorrow."));
    ASSERT_TRUE(voiceChord());
    QString text;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            text = textView();
            return text.startsWith(prefix + QStringLiteral("Heard ")) && text.endsWith(suffix);
        },
        20s))
        << text.toStdString();
    test::spin(1500ms);
    const QJsonArray sessions = realtimeSessions();
    ASSERT_EQ(sessions.size(), 1) << QJsonDocument(sessions).toJson().toStdString();
    EXPECT_EQ(sessions.first().toObject().value(QStringLiteral("stop_frames")).toInt(), 1);
    text = textView();
    EXPECT_EQ(text.count(QStringLiteral("Heard")), 1)
        << "the transcript went in once: " << text.toStdString();
    EXPECT_EQ(frontmostPid(), mousepad);
}

TEST_F(GnomeProgramDesktopTest, AChordChangedInTheSettingsReplacesItsKeybindingAndQuittingRemovesIt) {
    startProgram(60ms);
    ASSERT_FALSE(HasFailure());
    // The program's window, as the user opens it a second time.
    ASSERT_EQ(program.startAgain(), 0);
    // A click that comes before mutter has put the window in front is lost.
    ASSERT_TRUE(editors->waitUntilInFront(program.pid(), {.keyboardFocus = false, .accessibleFocus = false}))
        << "the program's window never came forward";
    ASSERT_TRUE(program.click(QStringLiteral("Ctrl + K"), 20s)) << "no recorder shows the rewrite chord";
    ASSERT_TRUE(program.waitFor(L(QStringLiteral("mac.hotkey.recorder.recording")), 5s));
    ASSERT_TRUE(chord({QStringLiteral("Control_L"), QStringLiteral("Alt_L")}, QStringLiteral("j")));

    std::map<QString, QString> bindings;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            bindings = programKeybindings();
            return holdsBinding(bindings, QStringLiteral("'<Control><Alt>j'")) &&
                   !holdsBinding(bindings, QStringLiteral("'<Control>k'"));
        },
        10s))
        << describe(bindings);
    // gsd-media-keys grabs the new chord, and its press opens the panel.
    test::spin(1500ms);
    ASSERT_TRUE(chord({QStringLiteral("Control_L"), QStringLiteral("Alt_L")}, QStringLiteral("j")));
    EXPECT_TRUE(program.waitFor(L(QStringLiteral("toolbar.tab.rewrite")), 15s))
        << "the new chord opened no panel";

    // The program's clean quit takes its keybindings out of the user's settings.
    program.stopAll();
    EXPECT_TRUE(test::waitUntil([&] { return (bindings = programKeybindings()).empty(); }, 10s))
        << describe(bindings);
}

} // namespace
} // namespace quorvane
