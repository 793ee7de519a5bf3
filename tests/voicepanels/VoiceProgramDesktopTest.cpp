// Voice input in the real `quorvane` program, started as a separate process with a fresh home and
// signed in to the local backend on 8787 (scripts/with-test-services: Xvfb with openbox, the
// accessibility bus, a keyring, the sound server with its virtual microphone). The user's side
// only: lone Right Ctrl taps, Escape, espeak-ng speech played into the virtual microphone,
// pointer moves and clicks through XTest, and what mousepad, xterm and the clipboard end up with.
#include "../panel/window/XTestPointer.h"
#include "../voice/PulseTestPeer.h"
#include "program/ProgramEditors.h"
#include "program/ProgramUnderTest.h"

#include "core/Localization.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>
#include <iostream>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::PulseTestPeer;
namespace keycode = test::x11::keycode;

const QString token = QStringLiteral("voice-program-token");

// The realtime speech connections the backend saw, oldest first.
QJsonArray realtimeSessions() {
    return QJsonDocument::fromJson(test::ProgramUnderTest::bodyOf(test::ProgramUnderTest::backendExchange(
                                       "GET", "/__localbackend/realtime")))
        .object()
        .value(QStringLiteral("sessions"))
        .toArray();
}

class VoiceProgramDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true, .soundServer = true);
        ASSERT_TRUE(program.isReady());
        ASSERT_TRUE(accessibility.start());
        ASSERT_TRUE(pointer.isOpen());
        pointer.moveTo({5, 5});

        // What a returning user has: the backend token in the keyring and the settings of an
        // earlier run with the tutorial done, so the program starts signed in.
        ASSERT_TRUE(program.startReturningUser(token));
    }

    void TearDown() override {
        if (HasFailure()) {
            screenshot(QStringLiteral("voicepanels-program-failure"));
            program.report(std::cerr);
        }
    }

    // Starts `program` and waits until its window is in front with the keyboard focus.
    QProcess* startTarget(const QString& path, const QStringList& arguments, bool needsAccessibleFocus) {
        QProcess* target = program.launch(path, arguments);
        const std::int64_t pid = target->processId();
        EXPECT_TRUE(editors.waitUntilInFront(pid, {.accessibleFocus = needsAccessibleFocus}));
        test::spin(500ms);
        focus = facts.inputFocus();
        active = facts.activeWindow();
        return target;
    }

    void expectFocusUnchanged(std::int64_t targetPid) {
        EXPECT_EQ(facts.inputFocus(), focus);
        EXPECT_EQ(facts.activeWindow(), active);
        EXPECT_EQ(editors.frontmostPid(), targetPid);
    }

    static std::string describe(const std::optional<QRect>& rect) {
        if (!rect) {
            return "nowhere";
        }
        return QStringLiteral("%1,%2 %3x%4")
            .arg(rect->x())
            .arg(rect->y())
            .arg(rect->width())
            .arg(rect->height())
            .toStdString();
    }

    // A lone Right Ctrl: pressed and released with nothing between.
    bool voiceHotKey() { return keys.tap(keycode::rightCtrl); }

    // The capsule while it records: its stop control, found by name.
    std::optional<QRect> recordingCapsule(std::chrono::milliseconds timeout) {
        return program.waitFor(L(QStringLiteral("voice_input.action.stop_recording")), timeout);
    }
    // The stop control once the capsule has stopped moving: its growth and collapse animate,
    // and a loaded machine draws them late. The stop control sits on the bottom edge, which a
    // resize keeps in place, so the reset control at the top must have stopped as well.
    std::optional<QRect> settledCapsule(std::chrono::milliseconds timeout) {
        using Look = std::pair<std::optional<QRect>, std::optional<QRect>>;
        std::optional<Look> last;
        std::optional<QRect> settled;
        test::waitUntil(
            [&] {
                const Look now{recordingCapsule(0ms),
                               program.waitFor(L(QStringLiteral("panel.reset_defaults")), 0ms)};
                if (now.first && last && now == *last) {
                    settled = now.first;
                    return true;
                }
                last = now;
                test::spin(200ms);
                return false;
            },
            timeout);
        return settled;
    }
    // The expanded capsule shows its reset control.
    bool isExpanded() {
        return program.finder().find(program.pid(), L(QStringLiteral("panel.reset_defaults"))).has_value();
    }

    // Speech into the virtual microphone; returns once it has played.
    void speak(const QString& name, const QString& words) {
        const QString speech = PulseTestPeer::makeSpeech(name, words);
        ASSERT_FALSE(speech.isEmpty());
        auto player = PulseTestPeer::play(speech);
        ASSERT_TRUE(test::waitUntil([&] { return player->state() == QProcess::NotRunning; }, 20s));
        test::spin(300ms);
    }

    static void screenshot(const QString& name) {
        EXPECT_TRUE(
            test::ProgramUnderTest::saveScreen(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1.png").arg(name)));
    }

    // The backend's answer for the last realtime session begins with what it heard.
    static QString heardPrefix(const QJsonObject& session) {
        return QStringLiteral("Heard %1 bytes in %2 audio frames (fnv1a64 %3)")
            .arg(session.value(QStringLiteral("audio_bytes")).toInteger())
            .arg(session.value(QStringLiteral("audio_frames")).toInteger())
            .arg(session.value(QStringLiteral("checksum")).toString());
    }

    test::ProgramUnderTest program;
    AtSpiAccessibilityClient accessibility;
    EwmhWindowSystem windows;
    test::x11::XTestKeys keys;
    test::x11::XTestPointer pointer;
    test::x11::WindowFacts facts;
    test::ProgramEditors editors{windows, accessibility, keys};
    unsigned long focus = 0;
    unsigned long active = 0;
};

TEST_F(VoiceProgramDesktopTest, DictationOverMousepadLandsAtItsCursor) {
    const QString prefix = QStringLiteral("Notes: ");
    const QString suffix = QStringLiteral(" (end)");
    const QString notes = program.path(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((prefix + suffix).toUtf8());
    }
    QProcess* mousepad = startTarget(QStringLiteral("mousepad"), {notes}, true);
    const std::int64_t mousepadPid = mousepad->processId();
    ASSERT_TRUE(test::waitUntil([&] { return editors.text(mousepadPid) == prefix + suffix; }, 10s));
    // The cursor between the two parts.
    constexpr std::uint32_t home = 110, right = 114;
    ASSERT_TRUE(keys.chord({keycode::leftCtrl, home}));
    for (int i = 0; i < prefix.size(); ++i) {
        ASSERT_TRUE(keys.tap(right));
    }
    test::spin(300ms);

    // A lone Right Ctrl: the capsule comes up at the bottom centre and records; mousepad keeps
    // the keyboard.
    ASSERT_TRUE(voiceHotKey());
    const auto capsule = recordingCapsule(10s);
    ASSERT_TRUE(capsule) << "the capsule did not come up recording";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NEAR(capsule->center().x(), screen.center().x(), 2);
    EXPECT_GT(capsule->top(), screen.center().y());
    expectFocusUnchanged(mousepadPid);
    // Past the recording entry, in which hovering does not expand.
    test::spin(500ms);
    screenshot(QStringLiteral("voicepanels-program-recording-over-mousepad"));

    // The pointer on the capsule expands it; away again, it collapses. The focus stays put.
    ASSERT_TRUE(pointer.moveTo(capsule->center()));
    EXPECT_TRUE(test::waitUntil([&] { return isExpanded(); }, 5s)) << "hovering did not expand the capsule";
    test::spin(400ms);
    screenshot(QStringLiteral("voicepanels-program-expanded-over-mousepad"));
    expectFocusUnchanged(mousepadPid);
    ASSERT_TRUE(pointer.moveTo({5, 5}));
    EXPECT_TRUE(test::waitUntil([&] { return !isExpanded(); }, 5s)) << "leaving did not collapse the capsule";
    EXPECT_TRUE(recordingCapsule(1s));

    speak(QStringLiteral("dictation"), QStringLiteral("Meet me at the station at nine tomorrow."));
    // The second lone Right Ctrl stops; the transcript goes in at the cursor.
    ASSERT_TRUE(voiceHotKey());
    QString text;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            text = editors.text(mousepadPid);
            return text.startsWith(prefix + QStringLiteral("Heard ")) && text.endsWith(suffix);
        },
        20s))
        << text.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return !recordingCapsule(0ms); }, 5s));
    test::spin(1500ms);
    const QJsonArray sessions = realtimeSessions();
    ASSERT_EQ(sessions.size(), 1) << QJsonDocument(sessions).toJson().toStdString();
    const QJsonObject session = sessions.first().toObject();
    EXPECT_EQ(session.value(QStringLiteral("stop_frames")).toInt(), 1);
    EXPECT_TRUE(session.value(QStringLiteral("authorization")).toBool());
    // 16 kHz mono 16-bit for at least the spoken two seconds.
    EXPECT_GT(session.value(QStringLiteral("audio_bytes")).toInteger(), 2 * 32000);
    text = editors.text(mousepadPid);
    const QString transcript = text.mid(prefix.size(), text.size() - prefix.size() - suffix.size());
    EXPECT_TRUE(transcript.startsWith(heardPrefix(session))) << transcript.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Heard")), 1)
        << "the transcript went in once: " << text.toStdString();
    expectFocusUnchanged(mousepadPid);
    screenshot(QStringLiteral("voicepanels-program-transcript-in-mousepad"));
}

TEST_F(VoiceProgramDesktopTest, EscapeWhileRecordingCancelsAndPastesNothing) {
    const QString original = QStringLiteral("Nothing to add here.");
    const QString notes = program.path(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original.toUtf8());
    }
    QProcess* mousepad = startTarget(QStringLiteral("mousepad"), {notes}, true);
    const std::int64_t mousepadPid = mousepad->processId();
    ASSERT_TRUE(test::waitUntil([&] { return editors.text(mousepadPid) == original; }, 10s));

    test::x11::KeyObserver mousepadKeys;
    ASSERT_TRUE(mousepadKeys.observe(mousepadKeys.focusedWindowOfPid(mousepadPid)));

    ASSERT_TRUE(voiceHotKey());
    ASSERT_TRUE(recordingCapsule(10s)) << "the capsule did not come up recording";
    speak(QStringLiteral("cancelled"), QStringLiteral("This sentence must not arrive anywhere."));
    ASSERT_TRUE(keys.tap(keycode::escape));
    EXPECT_TRUE(test::waitUntil([&] { return !recordingCapsule(0ms); }, 5s)) << "Escape left the capsule up";
    // The realtime leg ends without a stop; nothing reaches mousepad, which keeps its focus and
    // never sees the Escape.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const QJsonArray sessions = realtimeSessions();
            return !sessions.isEmpty() && sessions.last().toObject().contains(QStringLiteral("close_code"));
        },
        10s));
    test::spin(1500ms);
    const QJsonArray sessions = realtimeSessions();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.first().toObject().value(QStringLiteral("stop_frames")).toInt(), 0);
    EXPECT_EQ(editors.text(mousepadPid), original);
    expectFocusUnchanged(mousepadPid);
    EXPECT_TRUE(mousepadKeys.sawPress(keycode::rightCtrl)) << "the observer sees mousepad's keys";
    EXPECT_FALSE(mousepadKeys.sawPress(keycode::escape)) << "the Escape that cancelled reached mousepad";

    // The next lone Right Ctrl starts a fresh session.
    ASSERT_TRUE(voiceHotKey());
    EXPECT_TRUE(recordingCapsule(10s));
    ASSERT_TRUE(keys.tap(keycode::escape));
    EXPECT_TRUE(test::waitUntil([&] { return !recordingCapsule(0ms); }, 5s));
}

TEST_F(VoiceProgramDesktopTest, ATargetWithoutAPasteChordGetsTheResultPanelAndCopyFillsTheClipboard) {
    // xterm takes no clipboard paste chord: the text cannot go in and stays in the result panel.
    QProcess* xterm =
        startTarget(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("cat")}, false);
    const unsigned long xtermFocus = focus;

    ASSERT_TRUE(voiceHotKey());
    ASSERT_TRUE(recordingCapsule(10s)) << "the capsule did not come up recording";
    speak(QStringLiteral("unapplied"), QStringLiteral("Please send the report before lunch."));
    ASSERT_TRUE(voiceHotKey());

    const QString copyLabel = L(QStringLiteral("mac.rewrite_panel.unapplied.copy"));
    const auto copy = program.waitFor(copyLabel, 20s);
    ASSERT_TRUE(copy) << "no result panel with a copy button";
    EXPECT_FALSE(recordingCapsule(0ms)) << "the capsule stays up beside the result panel";
    const QJsonArray sessions = realtimeSessions();
    ASSERT_EQ(sessions.size(), 1);
    const QString heard = heardPrefix(sessions.first().toObject());
    // Shown without taking the keyboard from xterm.
    EXPECT_EQ(facts.inputFocus(), xtermFocus);
    EXPECT_EQ(editors.frontmostPid(), xterm->processId());
    test::spin(400ms);
    screenshot(QStringLiteral("voicepanels-program-result-over-xterm"));

    ASSERT_TRUE(test::clickAt(*copy));
    QClipboard* clipboard = QGuiApplication::clipboard();
    QString copied;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            copied = clipboard->text();
            return copied.startsWith(heard);
        },
        5s))
        << "clipboard: " << copied.toStdString() << "\nexpected: " << heard.toStdString();
    // The copy is confirmed in place.
    EXPECT_TRUE(program.waitFor(L(QStringLiteral("mac.rewrite_panel.unapplied.copied")), 5s));
    screenshot(QStringLiteral("voicepanels-program-copied-over-xterm"));
    // Clicked, the panel has the keyboard: Escape closes it.
    ASSERT_TRUE(keys.tap(keycode::escape));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return !program.finder().find(program.pid(),
                                          L(QStringLiteral("mac.rewrite_panel.unapplied.copied")));
        },
        5s))
        << "Escape left the result panel open";
    // The keyboard goes back to xterm.
    EXPECT_TRUE(test::waitUntil(
        [&] { return facts.inputFocus() == xtermFocus && editors.frontmostPid() == xterm->processId(); }, 5s))
        << "focus " << facts.inputFocus() << " instead of " << xtermFocus;
}

TEST_F(VoiceProgramDesktopTest, ATurnToXtermMidTranscriptOffersTheRestAndTheWholeText) {
    QProcess* xterm =
        startTarget(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("cat")}, false);
    const QString notes = program.path(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QProcess* mousepad = startTarget(QStringLiteral("mousepad"), {notes}, true);
    const std::int64_t mousepadPid = mousepad->processId();
    // Its text view, read again after the turn (when it no longer has the focus to be found by).
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto focused = accessibility.lastFocusedElement();
            return focused && focused->processIdentifier == mousepadPid;
        },
        10s));
    const AccessibleObjectRef mousepadView = accessibility.lastFocusedElement()->object;
    auto mousepadViewText = [&]() -> QString {
        const auto state = test::run(accessibility.readText(mousepadView, 2s));
        return state ? state->text : QString();
    };
    // The transcript comes in slowly, a few words at a time.
    const QByteArray slow = test::ProgramUnderTest::backendExchange(
        "POST", "/__localbackend/failures",
        R"({"path":"/api/speech-to-text/realtime","mode":"slow_pieces","delay_ms":700,"times":1})");
    ASSERT_TRUE(slow.startsWith("HTTP/1.1 204")) << slow.toStdString();

    ASSERT_TRUE(voiceHotKey());
    ASSERT_TRUE(recordingCapsule(10s)) << "the capsule did not come up recording";
    speak(QStringLiteral("turned"), QStringLiteral("Tell the others the train leaves at noon."));
    ASSERT_TRUE(voiceHotKey());

    // The first words land in mousepad; then the user turns to xterm.
    QString landed;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            landed = editors.text(mousepadPid);
            return landed.startsWith(QStringLiteral("Heard "));
        },
        20s))
        << landed.toStdString();
    ASSERT_TRUE(
        editors.waitUntilInFront(xterm->processId(), {.keyboardFocus = false, .accessibleFocus = false}, 5s));

    // The rest cannot go in: the capsule goes and the result panel offers the rest, and the
    // whole text beside it.
    const QString voiceTable = QStringLiteral("MacVoiceInput");
    const auto copy =
        program.waitFor(LT(voiceTable, QStringLiteral("mac.voice_input.result.copy_rest")), 30s);
    ASSERT_TRUE(copy) << "the later part of the dictation was dropped without a word";
    const auto copyAll =
        program.waitFor(LT(voiceTable, QStringLiteral("mac.voice_input.result.copy_all")), 5s);
    ASSERT_TRUE(copyAll);
    EXPECT_TRUE(test::waitUntil([&] { return !recordingCapsule(0ms); }, 5s));
    test::spin(500ms);
    screenshot(QStringLiteral("voicepanels-program-unapplied-after-turn-to-xterm"));
    landed = mousepadViewText();
    ASSERT_TRUE(landed.startsWith(QStringLiteral("Heard "))) << landed.toStdString();
    const QJsonArray sessions = realtimeSessions();
    ASSERT_EQ(sessions.size(), 1);
    const QString heard = heardPrefix(sessions.first().toObject());

    // The card says that only the start went in; part of its text dragged over with the mouse
    // is the primary selection, as in an editor.
    const auto card =
        program.waitFor(LT(voiceTable, QStringLiteral("mac.voice_input.result.partial.title")), 5s);
    ASSERT_TRUE(card) << "the card does not say that the start of the text was inserted";
    EXPECT_FALSE(program.finder().find(program.pid(), L(QStringLiteral("mac.rewrite_panel.unapplied.title"))))
        << "the card says the text was not inserted over a text whose start was";
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before the drag"), QClipboard::Selection);
    ASSERT_TRUE(
        pointer.drag(card->topLeft() + QPoint(6, 40), card->topLeft() + QPoint(card->width() - 6, 58), 12));
    QString selected;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            selected = clipboard->text(QClipboard::Selection);
            return !selected.isEmpty() && selected != QStringLiteral("before the drag");
        },
        5s))
        << "primary selection: " << selected.toStdString();
    screenshot(QStringLiteral("voicepanels-program-selected-result-text"));

    ASSERT_TRUE(test::clickAt(*copyAll));
    QString whole;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            whole = clipboard->text();
            return whole.startsWith(heard);
        },
        5s))
        << "clipboard: " << whole.toStdString();
    // The whole transcript, of which mousepad has only the beginning.
    EXPECT_TRUE(whole.contains(QStringLiteral(" as rewrite"))) << whole.toStdString();
    EXPECT_TRUE(whole.startsWith(landed)) << "mousepad: " << landed.toStdString();
    EXPECT_GT(whole.size(), landed.size()) << "mousepad: " << landed.toStdString();
    // What was selected is a part of the text shown, the rest.
    const QString rest = whole.mid(landed.size());
    EXPECT_TRUE(rest.contains(selected)) << "selected: " << selected.toStdString();
    EXPECT_LT(selected.size(), rest.size()) << "selected: " << selected.toStdString();
    // The rest, copied after what mousepad holds, makes the transcript whole once.
    ASSERT_TRUE(test::clickAt(*copy));
    QString copied;
    EXPECT_TRUE(
        test::waitUntil([&] { return !(copied = clipboard->text()).isEmpty() && copied != whole; }, 5s));
    EXPECT_EQ(copied, rest) << "mousepad: " << landed.toStdString();
    EXPECT_EQ(mousepadViewText(), landed) << "nothing more went into mousepad";
}

TEST_F(VoiceProgramDesktopTest, TheCapsulesMoreLanguagesEntryOpensTheFavouriteLanguages) {
    const QString notes = program.path(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QProcess* mousepad = startTarget(QStringLiteral("mousepad"), {notes}, false);

    ASSERT_TRUE(voiceHotKey());
    const auto capsule = recordingCapsule(10s);
    ASSERT_TRUE(capsule) << "the capsule did not come up recording";
    test::spin(500ms);
    ASSERT_TRUE(pointer.moveTo(capsule->center()));
    ASSERT_TRUE(test::waitUntil([&] { return isExpanded(); }, 5s));

    // The user drags the expanded capsule up by its bare top strip; it stays where it was
    // dropped, and collapses and grows again on that spot.
    const auto bar = settledCapsule(5s);
    ASSERT_TRUE(bar);
    const QPoint grip(bar->center().x(), bar->bottom() + 1 - 186 + 4);
    const QPoint lift(-200, -250);
    ASSERT_TRUE(pointer.drag(grip, grip + lift, 20));
    std::optional<QRect> dropped;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            dropped = recordingCapsule(0ms);
            return dropped && dropped->topLeft() == bar->topLeft() + lift;
        },
        5s))
        << "the capsule did not follow the drag: its stop control at " << describe(dropped)
        << ", expected at " << describe(bar->translated(lift))
        << (isExpanded() ? " (expanded)" : " (collapsed)");
    EXPECT_EQ(editors.frontmostPid(), mousepad->processId()) << "the drag took the focus";
    ASSERT_TRUE(pointer.moveTo({5, 5}));
    ASSERT_TRUE(test::waitUntil([&] { return !isExpanded(); }, 5s));
    const auto collapsed = settledCapsule(5s);
    ASSERT_TRUE(collapsed);
    EXPECT_NEAR(collapsed->center().x(), dropped->center().x(), 1);
    EXPECT_EQ(collapsed->bottom(), dropped->bottom());
    screenshot(QStringLiteral("voicepanels-program-dropped-capsule"));
    ASSERT_TRUE(pointer.moveTo(collapsed->center()));
    ASSERT_TRUE(test::waitUntil([&] { return isExpanded(); }, 5s));
    test::spin(500ms);

    const auto picker = program.waitFor(L(QStringLiteral("panel.translate.target")), 5s);
    ASSERT_TRUE(picker);
    ASSERT_TRUE(test::clickAt(*picker));
    const auto more = program.waitFor(L(QStringLiteral("panel.translate.more_languages")), 5s);
    ASSERT_TRUE(more) << "the language menu has no more-languages entry";
    // The open menu keeps the capsule expanded while the pointer is away from it.
    EXPECT_TRUE(isExpanded());
    screenshot(QStringLiteral("voicepanels-program-language-menu"));
    EXPECT_EQ(editors.frontmostPid(), mousepad->processId()) << "the menu took the focus";
    ASSERT_TRUE(test::clickAt(*more));

    EXPECT_TRUE(program.waitFor(L(QStringLiteral("mac.window.settings.title")), 15s))
        << "the settings did not open";
    EXPECT_TRUE(program.waitFor(L(QStringLiteral("settings.favorite_translate_languages.title")), 10s))
        << "the settings do not show the favourite languages";
    test::spin(800ms);
    screenshot(QStringLiteral("voicepanels-program-favourite-languages"));
    // The dictation goes on meanwhile; Escape still cancels it.
    EXPECT_TRUE(recordingCapsule(1s));
    ASSERT_TRUE(keys.tap(keycode::escape));
    EXPECT_TRUE(test::waitUntil([&] { return !recordingCapsule(0ms); }, 5s));
}

TEST_F(VoiceProgramDesktopTest, TheNextDictationAndTheRewritePanelTakeTheResultPanelAway) {
    QProcess* xterm =
        startTarget(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("cat")}, false);
    const QString copyLabel = L(QStringLiteral("mac.rewrite_panel.unapplied.copy"));
    auto dictate = [&](const QString& name) {
        ASSERT_TRUE(voiceHotKey());
        ASSERT_TRUE(recordingCapsule(10s)) << "the capsule did not come up recording";
        speak(name, QStringLiteral("Call me back after the meeting."));
        ASSERT_TRUE(voiceHotKey());
        ASSERT_TRUE(program.waitFor(copyLabel, 20s)) << "no result panel";
        // The panel shows the text while it still streams in; the session ends with the stream
        // (until then both hot keys are ignored).
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const QJsonArray sessions = realtimeSessions();
                return !sessions.isEmpty() &&
                       sessions.last().toObject().contains(QStringLiteral("close_code"));
            },
            10s));
        test::spin(300ms);
    };
    dictate(QStringLiteral("first"));

    // The voice hot key again: the result goes, a new session records.
    ASSERT_TRUE(voiceHotKey());
    EXPECT_TRUE(recordingCapsule(10s));
    EXPECT_FALSE(program.finder().find(program.pid(), copyLabel)) << "the old result stayed up";
    ASSERT_TRUE(keys.tap(keycode::escape));
    ASSERT_TRUE(test::waitUntil([&] { return !recordingCapsule(0ms); }, 5s));

    // The rewrite panel opening takes the result panel away too.
    dictate(QStringLiteral("second"));
    ASSERT_TRUE(keys.chord({keycode::rightCtrl, keycode::k}));
    EXPECT_TRUE(program.waitFor(L(QStringLiteral("toolbar.tab.rewrite")), 10s))
        << "the rewrite panel did not open";
    EXPECT_TRUE(test::waitUntil([&] { return !program.finder().find(program.pid(), copyLabel); }, 5s))
        << "the result panel stayed beside the rewrite panel";
    EXPECT_EQ(editors.frontmostPid(), xterm->processId());
    EXPECT_EQ(realtimeSessions().size(), 3);
}

} // namespace
} // namespace quorvane
