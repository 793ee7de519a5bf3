// The real `quorvane` program in a Wayland session of sway or KWin (scripts/with-wayland-services
// sway|kwin), as a user there meets it: the program on XWayland, Wayland-native editors (the Qt
// test editor and mousepad on GDK_BACKEND=wayland), the user's keys and clicks through the
// session's virtual keyboard and pointer (fake input on KWin), the panel's controls found over
// AT-SPI by their own names, the user's clipboard set and read back by other data-control
// clients, and the local backend on 8787. Under KWin the program has its fake-input desktop entry
// and the lone Ctrl tap allowed, as an installed program that went through its onboarding has.
#include "program/ProgramEditors.h"
#include "program/ProgramUnderTest.h"

#include "WaylandTestSession.h"
#include "core/Localization.h"
#include "history/GenerationHistoryRecord.h"
#include "platform/WindowSystem.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/wayland/DataControlPasteboard.h"
#include "platform/wayland/WaylandConnection.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <iostream>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::wayland::Compositor;

const QString sentence = QStringLiteral("Hello world, this is fine.");
const QString rewrittenPrefix = QStringLiteral("Rewritten [");

// One clipboard tool run to its end beside the test (the event loop turns meanwhile: a clipboard
// this process owns is served from it).
QByteArray runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.closeWriteChannel();
    if (!process.waitForStarted(5000) ||
        !test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10s)) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << " did not end";
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    return process.readAllStandardOutput();
}

QByteArray wlPaste(const QString& type) {
    return runTool(QStringLiteral("wl-paste"),
                   {QStringLiteral("--no-newline"), QStringLiteral("--type"), type});
}

// Ctrl+K as KGlobalAccel names it (Qt's key code with its modifier).
constexpr int ctrlK = 0x0400004B;

// Whether no component holds `key` in KGlobalAccel (KWin's) now.
bool chordIsFree(int key) {
    QDBusInterface accel(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                         QStringLiteral("org.kde.KGlobalAccel"));
    const QDBusReply<bool> free = accel.call(QStringLiteral("isGlobalShortcutAvailable"), key, QString());
    return free.isValid() && free.value();
}

class WaylandProgramDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Compositor wanted =
            test::wayland::sessionCompositor() == Compositor::kwin ? Compositor::kwin : Compositor::sway;
        if (const auto missing = test::wayland::missingSession(wanted)) {
            GTEST_SKIP() << *missing;
        }
        ASSERT_TRUE(program.isReady());
        ASSERT_TRUE(input().isReady()) << input().failure().toStdString();
        ASSERT_TRUE(accessibility.start());
        windows = test::sessionWindowSystem();
        editors = std::make_unique<test::ProgramEditors>(*windows, accessibility, xwaylandKeys);
    }

    void TearDown() override {
        if (HasFailure()) {
            screenshot(QStringLiteral("wayland-program-failure"));
            program.report(std::cerr);
        }
    }

    test::wayland::WaylandTestInput& input() { return program.waylandInput(); }
    static bool onSway() { return test::wayland::sessionCompositor() == Compositor::sway; }
    static QString programPath() { return QStringLiteral(QUORVANE_PROGRAM_PATH); }

    // A returning user's program, signed in, waiting in the background; the backend streams its
    // answers in pieces `chunkDelay` apart.
    void startProgram(std::chrono::milliseconds chunkDelay) {
        ASSERT_TRUE(
            program.startBackend({QStringLiteral("--chunk-delay-ms"), QString::number(chunkDelay.count())}))
            << "port 8787 stayed taken";
        ASSERT_TRUE(program.makeReturningUser(QStringLiteral("wayland-program-token")));
        program.start();
        ASSERT_TRUE(test::ProgramUnderTest::waitForSessionCheck(30s));
        test::spin(1500ms);
        ASSERT_EQ(program.process()->state(), QProcess::Running);
    }

    // Only sway answers grim; KWin refuses every picture.
    void screenshot(const QString& name) {
        if (onSway()) {
            EXPECT_TRUE(test::ProgramUnderTest::saveScreen(
                QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1.png").arg(name)));
        }
    }

    std::optional<std::int64_t> frontmostPid() { return editors->frontmostPid(); }

    // The editor in front with its text view focused, its document read as `text`.
    bool bringForward(std::int64_t pid, const QString& text) {
        if (!editors->waitUntilInFront(pid, {}, 20s)) {
            ADD_FAILURE() << "the editor " << pid << " never came forward";
            return false;
        }
        test::spin(300ms);
        QString read;
        if (!test::waitUntil([&] { return (read = editorText(pid)) == text; }, 10s)) {
            ADD_FAILURE() << "the editor holds " << read.toStdString();
            return false;
        }
        return true;
    }

    QString editorText(std::int64_t pid) { return editors->text(pid); }

    // A reader of the focused text view of `pid`, which still reads it after a turn elsewhere.
    std::function<QString()> textViewOf(std::int64_t pid) {
        const auto focused = accessibility.lastFocusedElement();
        EXPECT_TRUE(focused && focused->processIdentifier == pid) << "the editor's text view has no focus";
        if (!focused || focused->processIdentifier != pid) {
            return [] { return QString(); };
        }
        return [this, view = focused->object] {
            const auto state = test::run(accessibility.readText(view, 2s));
            return state ? state->text : QString();
        };
    }

    // "world" of the focused editor's "Hello world, ..." selected: Ctrl+Home, six to the right,
    // five more with Shift held.
    void selectWorld() {
        ASSERT_TRUE(input().press(QStringLiteral("Control_L")));
        ASSERT_TRUE(input().tap(QStringLiteral("Home")));
        ASSERT_TRUE(input().release(QStringLiteral("Control_L")));
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(input().tap(QStringLiteral("Right")));
        }
        ASSERT_TRUE(input().press(QStringLiteral("Shift_L")));
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(input().tap(QStringLiteral("Right")));
        }
        ASSERT_TRUE(input().release(QStringLiteral("Shift_L")));
        test::spin(300ms);
    }

    // The default rewrite hot key, Right Ctrl + K; the panel's Apply button once it shows.
    std::optional<QRect> openPanel() {
        if (!input().press(QStringLiteral("Control_R")) || !input().tap(QStringLiteral("k")) ||
            !input().release(QStringLiteral("Control_R"))) {
            return std::nullopt;
        }
        return program.waitFor(L(QStringLiteral("toolbar.tab.rewrite")), 15s);
    }

    // Apply on the open panel `apply`, then the editor's text view holds the answer in place of
    // "world", once, and the answer is the one recorded in the history.
    void expectApplyReplacesWorld(const QRect& apply, const std::function<QString()>& textView) {
        ASSERT_TRUE(program.clickAt(apply));
        QString text;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                text = textView();
                return text.startsWith(QStringLiteral("Hello ") + rewrittenPrefix) &&
                       text.endsWith(QStringLiteral(": world, this is fine."));
            },
            30s))
            << text.toStdString();
        test::spin(1500ms);
        text = textView();
        EXPECT_EQ(text.count(rewrittenPrefix), 1) << text.toStdString();
        const std::vector<GenerationHistoryRecord> records = historyRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(text,
                  QStringLiteral("Hello ") + records.front().result + QStringLiteral(", this is fine."));
    }

    static QString panelText(const char* key) {
        return LT(QStringLiteral("MacPanel"), QString::fromLatin1(key));
    }

    std::vector<GenerationHistoryRecord> historyRecords() { return program.historyRecords(); }

    test::ProgramUnderTest program;
    AtSpiAccessibilityClient accessibility;
    std::unique_ptr<WindowSystem> windows;
    // The editors' steps want a keyboard of their own; the Wayland editors take the user's keys
    // from the session's stand-in keyboard (input()) instead, so this one posts nothing.
    test::x11::XTestKeys xwaylandKeys;
    std::unique_ptr<test::ProgramEditors> editors;
};

// The Wayland-native editors of two toolkits: Qt's (the test editor) and GTK's (mousepad).
enum class Editor { qt, mousepad };

std::string editorName(Editor editor) {
    return editor == Editor::qt ? "QtEditor" : "Mousepad";
}

void PrintTo(Editor editor, std::ostream* out) {
    *out << editorName(editor);
}

class WaylandProgramApplyTest : public WaylandProgramDesktopTest,
                                public ::testing::WithParamInterface<Editor> {
protected:
    std::int64_t launchEditor(const QString& name, const QString& text) {
        return GetParam() == Editor::qt ? editors->launchQtEditor(program, name, text)
                                        : editors->launch(program, name, text);
    }
};

TEST_P(WaylandProgramApplyTest, TheHotKeyOpensThePanelOverTheEditorAndApplyReplacesTheSelectionOnce) {
    startProgram(60ms);
    ASSERT_FALSE(HasFailure());
    const std::int64_t editor = launchEditor(QStringLiteral("notes.txt"), sentence);
    ASSERT_TRUE(bringForward(editor, sentence));
    const auto textView = textViewOf(editor);

    // The user's clipboard in several formats, owned by another data-control client.
    auto connection = WaylandConnection::open();
    ASSERT_TRUE(connection);
    auto usersClipboard = DataControlPasteboard::create(*connection);
    ASSERT_TRUE(usersClipboard);
    const std::vector<PasteboardRepresentation> formats = {
        {QStringLiteral("text/plain"), QByteArrayLiteral("the user's own words")},
        {QStringLiteral("text/html"), QByteArrayLiteral("<p>the user's <b>own</b> words</p>")},
        {QStringLiteral("application/x-quorvane-test"), QByteArrayLiteral("\x01\x02 binary \xff")},
    };
    ASSERT_TRUE(usersClipboard->writeItems({PasteboardItem{formats}}));
    for (const auto& format : formats) {
        SCOPED_TRACE(format.type.toStdString());
        ASSERT_EQ(wlPaste(format.type), format.data);
    }

    selectWorld();
    ASSERT_FALSE(HasFailure());
    const auto apply = openPanel();
    ASSERT_TRUE(apply) << "the panel did not show";
    test::spin(800ms);
    screenshot(
        QStringLiteral("wayland-program-panel-over-%1").arg(QString::fromStdString(editorName(GetParam()))));
    // The editor keeps the keyboard: it is in front, its text view focused.
    EXPECT_EQ(frontmostPid(), editor) << "the panel took the focus";
    const auto focused = accessibility.lastFocusedElement();
    EXPECT_TRUE(focused && focused->processIdentifier == editor);

    expectApplyReplacesWorld(*apply, textView);
    screenshot(
        QStringLiteral("wayland-program-after-apply-%1").arg(QString::fromStdString(editorName(GetParam()))));
    EXPECT_EQ(frontmostPid(), editor);

    // Every format of the user's clipboard is back, byte for byte.
    for (const auto& format : formats) {
        SCOPED_TRACE(format.type.toStdString());
        QByteArray read;
        EXPECT_TRUE(test::waitUntil([&] { return (read = wlPaste(format.type)) == format.data; }, 10s))
            << read.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, WaylandProgramApplyTest, ::testing::Values(Editor::qt, Editor::mousepad),
                         [](const ::testing::TestParamInfo<Editor>& param) {
                             return editorName(param.param);
                         });

// KWin offers fake input only to an executable whose desktop entry it has read when the executable
// connects: here the entry comes while the program runs (as when its package is installed then,
// or scripts/run writes it just before the start). The program asks again until it is offered,
// and its paste works from then on.
TEST_F(WaylandProgramDesktopTest, OnKWinAFakeInputEntryReadAfterTheStartStillGivesApply) {
    if (onSway()) {
        GTEST_SKIP() << "sway offers its virtual keyboard to every client";
    }
    ASSERT_TRUE(test::wayland::removeFakeInputEntry(programPath()));
    program.setInstallsFakeInputEntry(false);
    startProgram(60ms);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(test::wayland::installFakeInputEntry(programPath()));
    // Without a keyboard the program asked for its permissions as it started; once KWin offers
    // it one, that window says so, and the user goes on.
    const auto permissions = [](const char* key) {
        return LT(QStringLiteral("MacOnboarding.permissions"), QString::fromLatin1(key));
    };
    ASSERT_TRUE(program.waitFor(permissions("mac.onboarding.permissions.ready"), 45s))
        << "the program never said it had what it needs";
    ASSERT_TRUE(program.click(permissions("mac.onboarding.flow.continue")));
    // Its hot key is bound by then (before, Ctrl+K would reach the editor, which deletes the rest
    // of the line on it).
    EXPECT_FALSE(chordIsFree(ctrlK)) << "the hot key is not bound";

    const std::int64_t editor = editors->launchQtEditor(program, QStringLiteral("notes.txt"), sentence);
    ASSERT_TRUE(bringForward(editor, sentence));
    const auto textView = textViewOf(editor);
    selectWorld();
    ASSERT_FALSE(HasFailure());
    const auto apply = openPanel();
    ASSERT_TRUE(apply) << "the panel did not show";
    expectApplyReplacesWorld(*apply, textView);
    EXPECT_EQ(frontmostPid(), editor);
}

TEST_F(WaylandProgramDesktopTest, ATurnToAnotherEditorBeforeTheAnswerLandsNothingThere) {
    startProgram(700ms);
    ASSERT_FALSE(HasFailure());
    const QString otherText = QStringLiteral("The other editor's own words.");
    const std::int64_t other = editors->launch(program, QStringLiteral("other.txt"), otherText);
    ASSERT_TRUE(bringForward(other, otherText));
    const auto otherView = textViewOf(other);
    const std::int64_t editor = editors->launch(program, QStringLiteral("notes.txt"), sentence);
    ASSERT_TRUE(bringForward(editor, sentence));
    const auto editorView = textViewOf(editor);
    selectWorld();
    ASSERT_FALSE(HasFailure());

    const auto apply = openPanel();
    ASSERT_TRUE(apply) << "the panel did not show";
    // The model thinks for a while before its first piece.
    const QByteArray slow = test::ProgramUnderTest::backendExchange(
        "POST", "/__localbackend/failures",
        R"({"path":"/api/generate","mode":"slow_first_byte","delay_ms":6000,"times":1})");
    ASSERT_TRUE(slow.startsWith("HTTP/1.1 204")) << slow.toStdString();
    ASSERT_TRUE(program.clickAt(*apply));
    ASSERT_TRUE(test::waitUntil(
        [] { return test::ProgramUnderTest::backendRequests().contains("/api/generate"); }, 15s))
        << "the answer was never asked for";
    // The user turns to the other editor and clicks into its text.
    ASSERT_TRUE(editors->waitUntilInFront(other, {}, 10s));

    EXPECT_TRUE(program.waitFor(panelText("mac.rewrite_panel.unapplied.target_left"), 30s))
        << "the panel does not say the application was no longer in front";
    std::vector<GenerationHistoryRecord> records;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            records = historyRecords();
            return records.size() == 1 && !records.front().result.isEmpty();
        },
        30s));
    EXPECT_TRUE(program.waitFor(records.front().result, 10s)) << "the panel does not show the answer";
    test::spin(1000ms);
    screenshot(QStringLiteral("wayland-program-target-left"));
    EXPECT_EQ(otherView(), otherText) << "the answer landed in the other editor";
    EXPECT_EQ(editorView(), sentence);
}

} // namespace
} // namespace quorvane
