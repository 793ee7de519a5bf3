// The real `quorvane` program (scripts/with-test-services), a returning user, the local backend
// streaming slowly: Apply over an editor that hangs (stopped) once the first piece is in, its
// window still in front. The later pastes reach nobody who asks for the text: the panel says
// that only the start went in and offers the rest, and the editor, awake again, has none of it,
// nor the user's own clipboard, which its queued paste chord asks for when it wakes.
#include "program/ProgramEditors.h"
#include "program/ProgramUnderTest.h"

#include "core/Localization.h"
#include "history/GenerationHistoryRecord.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "platform/x11/X11Pasteboard.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QClipboard>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <csignal>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace keycode = test::x11::keycode;

class HungEditorProgramDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true);
        ASSERT_TRUE(program.isReady());
        ASSERT_TRUE(accessibility.start());
        // The editor is stopped once the first piece is in: the pause between pieces is the time
        // the test has to see that piece over the accessibility bus, which a busy machine makes slow.
        ASSERT_TRUE(program.startReturningUser(QStringLiteral("hung-editor-program-token"),
                                               {QStringLiteral("--chunk-delay-ms"), QStringLiteral("2000")}));
    }

    void TearDown() override {
        if (stoppedPid > 0) {
            ::kill(static_cast<pid_t>(stoppedPid), SIGCONT);
        }
        if (HasFailure()) {
            screen(QStringLiteral("hung-editor-program-failure"));
            program.report(std::cerr);
        }
    }

    static void screen(const QString& name) {
        EXPECT_TRUE(
            test::ProgramUnderTest::saveScreen(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1.png").arg(name)));
    }

    // Another application's copy of `text` is the user's clipboard.
    void ownClipboard(const QString& text) {
        const QString file = program.path(QStringLiteral("clipboard.txt"));
        QFile contents(file);
        ASSERT_TRUE(contents.open(QIODevice::WriteOnly));
        contents.write(text.toUtf8());
        contents.close();
        QProcess* owner =
            program.launch(QStringLiteral(QUORVANE_CLIPBOARD_OWNER), {QStringLiteral("UTF8_STRING=") + file});
        ASSERT_TRUE(test::waitUntil([&] { return owner->canReadLine(); }, 5s));
        ASSERT_EQ(owner->readLine().trimmed(), QByteArray("ready"));
    }

    std::vector<GenerationHistoryRecord> historyRecords() { return program.historyRecords(); }

    test::ProgramUnderTest program;
    AtSpiAccessibilityClient accessibility;
    EwmhWindowSystem windows;
    test::x11::XTestKeys keys;
    test::ProgramEditors editors{windows, accessibility, keys};
    std::int64_t stoppedPid = 0;
};

TEST_F(HungEditorProgramDesktopTest, TheRestOfAStreamAHungEditorNeverTookIsInThePanel) {
    const QString sentence = QStringLiteral("Hello world, this is fine.");
    const QString usersClipboard = QStringLiteral("the user's own clipboard 7F3A");
    ownClipboard(usersClipboard);
    ASSERT_FALSE(HasFailure());
    const std::int64_t editorPid = editors.open(program, QStringLiteral("notes.txt"), sentence);
    const auto editorText = editors.focusedView(editorPid);
    ASSERT_FALSE(HasFailure());
    QString text;
    ASSERT_TRUE(test::waitUntil([&] { return (text = editorText()) == sentence; }, 10s))
        << text.toStdString();

    // "world" of "Hello world, ...".
    ASSERT_TRUE(editors.select(0, 6, 5));

    ASSERT_TRUE(keys.chord({keycode::rightCtrl, keycode::k}));
    const auto apply = program.waitFor(L(QStringLiteral("toolbar.tab.rewrite")), 15s);
    ASSERT_TRUE(apply) << "the panel did not show";
    ASSERT_TRUE(test::clickAt(*apply));

    // The first piece is in; the editor hangs, its window still in front.
    const QString prefix = QStringLiteral("Hello ");
    const QString suffix = QStringLiteral(", this is fine.");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            text = editorText();
            return text.startsWith(prefix + QStringLiteral("Rewritten")) && text != sentence;
        },
        20s))
        << text.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(editorPid), SIGSTOP), 0);
    stoppedPid = editorPid;

    // The panel says the start is in the document and offers the rest that was not pasted.
    const QString panelTable = QStringLiteral("MacPanel");
    const auto copy =
        program.waitFor(LT(panelTable, QStringLiteral("mac.rewrite_panel.unapplied.copy_rest")), 30s);
    ASSERT_TRUE(copy) << "no rest of the answer in the panel";
    EXPECT_TRUE(
        program.waitFor(LT(panelTable, QStringLiteral("mac.rewrite_panel.unapplied.partial.stopped")), 5s))
        << "the panel does not say that only the start went in";
    EXPECT_EQ(editors.frontmostPid(), editorPid) << "the hung editor's window left the front";
    test::spin(1500ms);
    screen(QStringLiteral("hung-editor-program-unapplied-in-panel"));

    const std::vector<GenerationHistoryRecord> records = historyRecords();
    ASSERT_EQ(records.size(), 1u);
    const QString answer = records.front().result;
    ASSERT_TRUE(answer.startsWith(QStringLiteral("Rewritten [")) &&
                answer.endsWith(QStringLiteral(": world")))
        << answer.toStdString();

    // Awake again, the editor holds the beginning of the answer only.
    ASSERT_EQ(::kill(static_cast<pid_t>(editorPid), SIGCONT), 0);
    stoppedPid = 0;
    ASSERT_TRUE(test::waitUntil([&] { return (text = editorText()).startsWith(prefix); }, 10s))
        << text.toStdString();
    test::spin(1000ms);
    text = editorText();
    ASSERT_TRUE(text.startsWith(prefix) && text.endsWith(suffix)) << text.toStdString();
    const QString landed = text.mid(prefix.size(), text.size() - prefix.size() - suffix.size());
    EXPECT_FALSE(landed.isEmpty());
    EXPECT_TRUE(answer.startsWith(landed)) << landed.toStdString();
    EXPECT_LT(landed.size(), answer.size()) << "the whole answer went in: " << landed.toStdString();
    EXPECT_FALSE(text.contains(usersClipboard)) << text.toStdString();
    // Refused only to the editor's stale paste: anybody else reads the user's clipboard.
    X11Pasteboard board;
    EXPECT_EQ(test::run(board.readString(PasteboardSelection::clipboard)),
              std::optional<QString>(usersClipboard));

    // The panel shows exactly the rest: copied after what landed, the answer is whole once.
    const QString rest = answer.mid(landed.size());
    EXPECT_TRUE(program.waitFor(rest, 5s)) << "the panel does not show " << rest.toStdString();
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString before = clipboard->text();
    ASSERT_TRUE(test::clickAt(*copy));
    QString copied;
    // The panel empties the clipboard before it writes: an empty one is not the copy yet.
    EXPECT_TRUE(
        test::waitUntil([&] { return !(copied = clipboard->text()).isEmpty() && copied != before; }, 5s));
    EXPECT_EQ(copied, rest);
}

} // namespace
} // namespace quorvane
