// The real `quorvane` program in a Wayland session of sway or KWin (scripts/with-wayland-services
// sway|kwin), as a user there meets it: the program on XWayland, Wayland-native editors (the Qt
// test editor and mousepad on GDK_BACKEND=wayland), the user's keys and clicks through the
// session's virtual keyboard and pointer (fake input on KWin), the panel's controls found over
// AT-SPI by their own names, the user's clipboard set and read back by other data-control
// clients, and the local backend on 8787. Under KWin the program has its fake-input desktop entry
// and the lone Ctrl tap allowed, as an installed program that went through its onboarding has.
#include "program/WaylandProgramFixture.h"

#include "core/Localization.h"
#include "history/GenerationHistoryRecord.h"
#include "support/TestSupport.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::wayland::Compositor;

const QString sentence = QStringLiteral("Hello world, this is fine.");
const QString rewrittenPrefix = QStringLiteral("Rewritten [");

// Ctrl+K as KGlobalAccel names it (Qt's key code with its modifier).
constexpr int ctrlK = 0x0400004B;

// Whether no component holds `key` in KGlobalAccel (KWin's) now.
bool chordIsFree(int key) {
    QDBusInterface accel(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                         QStringLiteral("org.kde.KGlobalAccel"));
    const QDBusReply<bool> free = accel.call(QStringLiteral("isGlobalShortcutAvailable"), key, QString());
    return free.isValid() && free.value();
}

class WaylandProgramDesktopTest : public test::WaylandProgramFixture {
protected:
    WaylandProgramDesktopTest()
        : WaylandProgramFixture({Compositor::sway, Compositor::kwin}, QStringLiteral(QUORVANE_SCREENSHOT_DIR),
                                QStringLiteral("wayland-program-failure")) {}

    static QString programPath() { return QStringLiteral(QUORVANE_PROGRAM_PATH); }

    // A returning user's program, signed in, waiting in the background; the backend streams its
    // answers in pieces `delay` apart.
    void startProgram(std::chrono::milliseconds delay) {
        WaylandProgramFixture::startProgram(QStringLiteral("wayland-program-token"), chunkDelay(delay));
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
        const std::vector<GenerationHistoryRecord> records = program.historyRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(text,
                  QStringLiteral("Hello ") + records.front().result + QStringLiteral(", this is fine."));
    }

    static QString panelText(const char* key) {
        return LT(QStringLiteral("MacPanel"), QString::fromLatin1(key));
    }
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
    const auto textView = editors->focusedView(editor);

    // The user's clipboard in several formats, owned by another data-control client.
    ASSERT_TRUE(ownUsersClipboard());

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

    expectUsersClipboardBack();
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
    const auto textView = editors->focusedView(editor);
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
    const auto otherView = editors->focusedView(other);
    const std::int64_t editor = editors->launch(program, QStringLiteral("notes.txt"), sentence);
    ASSERT_TRUE(bringForward(editor, sentence));
    const auto editorView = editors->focusedView(editor);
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
            records = program.historyRecords();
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
