// The real `quorvane` program (scripts/with-test-services), a returning user, the local backend
// streaming slowly: Apply over one editor, then a turn to another editor before the answer has
// all arrived, or before it has begun. Nothing may land in the second editor; the first keeps what
// it was given, and the panel says what happened and offers what is not in the document, to copy.
#include "program/ProgramEditors.h"
#include "program/ProgramUnderTest.h"

#include "core/Localization.h"
#include "history/GenerationHistoryRecord.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QClipboard>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace keycode = test::x11::keycode;

class PasteStreamProgramDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true);
        ASSERT_TRUE(program.isReady());
        ASSERT_TRUE(accessibility.start());
        ASSERT_TRUE(program.startReturningUser(QStringLiteral("paste-stream-program-token"),
                                               {QStringLiteral("--chunk-delay-ms"), QStringLiteral("700")}));
    }

    void TearDown() override {
        if (HasFailure()) {
            screen(QStringLiteral("paste-stream-program-failure"));
            program.report(std::cerr);
        }
    }

    static void screen(const QString& name) {
        EXPECT_TRUE(
            test::ProgramUnderTest::saveScreen(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1.png").arg(name)));
    }

    static QString panelText(const char* key) {
        return LT(QStringLiteral("MacPanel"), QString::fromLatin1(key));
    }

    static QString clipboardText() {
        QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->text() : QString();
    }

    // A click on the panel's button named `name`, then the clipboard once it holds a text
    // other than `before`.
    QString copyWith(const QString& name, const QString& before) {
        const auto button = program.waitFor(name, 5s);
        EXPECT_TRUE(button) << "no button " << name.toStdString();
        if (!button || !test::clickAt(*button)) {
            return {};
        }
        // The panel empties the clipboard before it writes: an empty one is not the copy yet.
        QString copied;
        test::waitUntil([&] { return !(copied = clipboardText()).isEmpty() && copied != before; }, 5s);
        return copied;
    }

    std::vector<GenerationHistoryRecord> historyRecords() { return program.historyRecords(); }

    test::ProgramUnderTest program;
    AtSpiAccessibilityClient accessibility;
    EwmhWindowSystem windows;
    test::x11::XTestKeys keys;
    test::ProgramEditors editors{windows, accessibility, keys};
};

TEST_F(PasteStreamProgramDesktopTest, AClickIntoAnotherEditorMidStreamKeepsTheRestInThePanel) {
    const QString otherText = QStringLiteral("The other editor's own words.");
    const std::int64_t otherPid = editors.open(program, QStringLiteral("other.txt"), otherText);
    const QString sentence = QStringLiteral("Hello world, this is fine.");
    const std::int64_t editorPid = editors.open(program, QStringLiteral("notes.txt"), sentence);
    ASSERT_FALSE(HasFailure());
    QString text;
    ASSERT_TRUE(test::waitUntil([&] { return (text = editors.text(editorPid)) == sentence; }, 10s))
        << text.toStdString();
    const auto firstEditorText = editors.focusedView(editorPid);
    ASSERT_FALSE(HasFailure());

    // "world" of "Hello world, ...".
    ASSERT_TRUE(editors.select(0, 6, 5));
    ASSERT_FALSE(HasFailure());

    ASSERT_TRUE(keys.chord({keycode::rightCtrl, keycode::k}));
    const auto apply = program.waitFor(L(QStringLiteral("toolbar.tab.rewrite")), 15s);
    ASSERT_TRUE(apply) << "the panel did not show";
    ASSERT_TRUE(test::clickAt(*apply));

    // The first piece is in; the user clicks into the other editor.
    const QString prefix = QStringLiteral("Hello ");
    const QString suffix = QStringLiteral(", this is fine.");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            text = editors.text(editorPid);
            return text.startsWith(prefix + QStringLiteral("Rewritten")) && text != sentence;
        },
        20s))
        << text.toStdString();
    ASSERT_TRUE(editors.turnTo(otherPid));
    ASSERT_FALSE(HasFailure());

    // The panel says the start is in the document and offers the rest that was not pasted.
    const auto copy = program.waitFor(panelText("mac.rewrite_panel.unapplied.copy_rest"), 30s);
    ASSERT_TRUE(copy) << "no rest of the answer in the panel";
    EXPECT_TRUE(program.waitFor(panelText("mac.rewrite_panel.unapplied.partial.target_left"), 5s))
        << "the panel does not say that only the start went in";
    test::spin(1500ms);
    screen(QStringLiteral("paste-stream-program-unapplied-in-panel"));

    EXPECT_EQ(editors.text(otherPid), otherText) << "a piece landed in the other editor";
    const std::vector<GenerationHistoryRecord> records = historyRecords();
    ASSERT_EQ(records.size(), 1u);
    const QString answer = records.front().result;
    ASSERT_TRUE(answer.startsWith(QStringLiteral("Rewritten [")) &&
                answer.endsWith(QStringLiteral(": world")))
        << answer.toStdString();
    // The first editor holds the beginning of the answer and nothing after the turn.
    text = firstEditorText();
    ASSERT_TRUE(text.startsWith(prefix) && text.endsWith(suffix)) << text.toStdString();
    const QString landed = text.mid(prefix.size(), text.size() - prefix.size() - suffix.size());
    EXPECT_FALSE(landed.isEmpty());
    EXPECT_TRUE(answer.startsWith(landed)) << landed.toStdString();
    EXPECT_LT(landed.size(), answer.size()) << "the whole answer went in: " << landed.toStdString();
    // The panel shows exactly the rest: copied after what landed, the answer is whole once.
    const QString rest = answer.mid(landed.size());
    EXPECT_TRUE(program.waitFor(rest, 5s)) << "the panel does not show " << rest.toStdString();
    const QString before = clipboardText();
    EXPECT_EQ(copyWith(panelText("mac.rewrite_panel.unapplied.copy_rest"), before), rest);
    // The whole answer is the second choice.
    EXPECT_EQ(copyWith(panelText("mac.rewrite_panel.unapplied.copy_whole"), rest), answer);
    test::spin(1000ms);
    EXPECT_EQ(editors.text(otherPid), otherText);
    EXPECT_EQ(firstEditorText(), text) << "the copies changed the first editor";
}

TEST_F(PasteStreamProgramDesktopTest, ATurnToAnotherEditorBeforeTheAnswerBeginsPastesNothingAnywhere) {
    const QString otherText = QStringLiteral("The other editor's own words.");
    const std::int64_t otherPid = editors.open(program, QStringLiteral("other.txt"), otherText);
    QString text;
    ASSERT_TRUE(test::waitUntil([&] { return (text = editors.text(otherPid)) == otherText; }, 10s))
        << text.toStdString();
    const auto otherEditorText = editors.focusedView(otherPid);
    const QString sentence = QStringLiteral("Hello world, this is fine.");
    const std::int64_t editorPid = editors.open(program, QStringLiteral("notes.txt"), sentence);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(test::waitUntil([&] { return (text = editors.text(editorPid)) == sentence; }, 10s))
        << text.toStdString();
    const auto firstEditorText = editors.focusedView(editorPid);
    ASSERT_FALSE(HasFailure());
    // The user's own clipboard, which must be theirs again at the end.
    const QString usersClipboard = QStringLiteral("the user's own clipboard");
    QGuiApplication::clipboard()->setText(usersClipboard);
    ASSERT_TRUE(test::waitUntil([&] { return clipboardText() == usersClipboard; }, 5s));
    // "world" of "Hello world, ...".
    ASSERT_TRUE(editors.select(0, 6, 5));
    ASSERT_FALSE(HasFailure());

    ASSERT_TRUE(keys.chord({keycode::rightCtrl, keycode::k}));
    const auto apply = program.waitFor(L(QStringLiteral("toolbar.tab.rewrite")), 15s);
    ASSERT_TRUE(apply) << "the panel did not show";
    // The model thinks for a while before its first piece.
    const QByteArray slow = test::ProgramUnderTest::backendExchange(
        "POST", "/__localbackend/failures",
        R"({"path":"/api/generate","mode":"slow_first_byte","delay_ms":6000,"times":1})");
    ASSERT_TRUE(slow.startsWith("HTTP/1.1 204")) << slow.toStdString();
    ASSERT_TRUE(test::clickAt(*apply));

    // The selection is read and the answer asked for; the user turns to the other editor.
    ASSERT_TRUE(test::waitUntil(
        [] { return test::ProgramUnderTest::backendRequests().contains("/api/generate"); }, 15s))
        << "the answer was never asked for";
    ASSERT_TRUE(editors.turnTo(otherPid));
    ASSERT_FALSE(HasFailure());

    // The answer stays in the panel, which says plainly why.
    EXPECT_TRUE(program.waitFor(panelText("mac.rewrite_panel.unapplied.target_left"), 30s))
        << "the panel does not say the application was no longer in front";
    std::vector<GenerationHistoryRecord> records;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            records = historyRecords();
            return records.size() == 1 && !records.front().result.isEmpty();
        },
        30s));
    const QString answer = records.front().result;
    ASSERT_TRUE(answer.startsWith(QStringLiteral("Rewritten [")) &&
                answer.endsWith(QStringLiteral(": world")))
        << answer.toStdString();
    EXPECT_TRUE(program.waitFor(answer, 10s)) << "the panel does not show " << answer.toStdString();
    test::spin(1000ms);
    screen(QStringLiteral("paste-stream-program-target-left-before-the-answer"));

    // Neither editor changed by a byte, and the clipboard is the user's.
    EXPECT_EQ(otherEditorText(), otherText) << "the answer landed in the other editor";
    EXPECT_EQ(firstEditorText(), sentence);
    EXPECT_EQ(clipboardText(), usersClipboard);

    // Back in the first editor while the answer is shown, nothing is pasted of its own accord.
    ASSERT_TRUE(editors.turnTo(editorPid));
    ASSERT_FALSE(HasFailure());
    test::spin(2000ms);
    EXPECT_EQ(firstEditorText(), sentence);
    EXPECT_EQ(otherEditorText(), otherText);
    EXPECT_EQ(clipboardText(), usersClipboard);
    // Copy hands over the whole answer, as the user asked.
    EXPECT_EQ(copyWith(L(QStringLiteral("common.copy")), usersClipboard), answer);
}

} // namespace
} // namespace quorvane
