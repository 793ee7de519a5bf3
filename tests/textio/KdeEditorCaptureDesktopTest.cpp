// Capture from a real editor built on KDE Frameworks (Kate): side panels with a document list,
// a status bar, some 950 accessible objects, and focus events that name a list cell rather
// than the text view. Needs the services of scripts/with-test-services and kate
// (scripts/bootstrap).
#include "composition/CompositionRoot.h"
#include "platform/Pasteboard.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/composition/SharedCompositionRoot.h"
#include "support/x11/XTestKeys.h"
#include "textio/AccessibilityTextService.h"
#include "textio/SelectionCaptureService.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

const QString editorProgram = QStringLiteral("kate");
const QString firstLine = QStringLiteral("Hello from the \U0001F600 editor");
const QString secondLine = QStringLiteral("second line stays here");

CompositionRoot& root() {
    return test::sharedCompositionRoot();
}

class KdeEditorCaptureDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true, .programs = {editorProgram});
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(client().start());
        startEditor();
    }

    void TearDown() override {
        if (editor) {
            editor->kill();
            editor->waitForFinished(5000);
        }
    }

    static AccessibilityClient& client() { return root().accessibilityClient(); }

    void startEditor() {
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((firstLine + QLatin1Char('\n') + secondLine + QLatin1Char('\n')).toUtf8());
        file.close();
        editor = std::make_unique<QProcess>();
        editor->setProcessChannelMode(QProcess::MergedChannels);
        // A new instance of its own, whatever else runs on the session bus.
        editor->start(editorProgram, {QStringLiteral("-n"), path});
        ASSERT_TRUE(editor->waitForStarted(5000));
        pid = editor->processId();
        // Its window is in front and its side panel has announced a focus.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto front = root().windowSystem().frontmostApplication();
                const auto focused = client().lastFocusedElement();
                return front && front->processIdentifier == pid && focused &&
                       focused->processIdentifier == pid;
            },
            60s))
            << editor->readAll().toStdString();
        const auto front = root().windowSystem().frontmostApplication();
        application = RunningApplication{pid, front ? front->bundleIdentifier : std::nullopt};
    }

    // Selects the first line with the keyboard, and waits until the editor shows it.
    void selectFirstLine() {
        test::x11::XTestKeys keys;
        ASSERT_TRUE(keys.steps({QStringLiteral("Control_L+Home"), QStringLiteral("+Shift_L"),
                                QStringLiteral("End"), QStringLiteral("-Shift_L")}));
        AtSpiAccessibilityClient probe;
        ASSERT_TRUE(probe.start());
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const auto found = test::run(probe.searchFocusedElement(pid, 16, 1500, 5s));
                const auto state =
                    found.element ? test::run(probe.readText(*found.element, 2s)) : std::nullopt;
                return state && state->selections.size() == 1 && state->selections.front().first == 0 &&
                       state->selections.front().second == firstLine.size();
            },
            10s));
    }

    QTemporaryDir dir;
    std::unique_ptr<QProcess> editor;
    std::int64_t pid = 0;
    std::optional<RunningApplication> application;
};

// The editor announces a list cell, not its text view. Every capture still reads the view's
// words and range through accessibility, so the clipboard is never touched.
TEST_F(KdeEditorCaptureDesktopTest, EveryCaptureReadsTheTextViewNotTheCopy) {
    selectFirstLine();
    const auto announced = client().lastFocusedElement();
    ASSERT_TRUE(announced);
    const auto announcedDescription = test::run(client().describe(announced->object, 2s));
    ASSERT_TRUE(announcedDescription);
    // What makes this editor hard: the object it announced is not the text the user selected.
    EXPECT_FALSE(announcedDescription->hasText);

    Pasteboard& board = root().pasteboard();
    const std::int64_t clipboardBefore = board.changeCount();
    for (int capture = 0; capture < 3; ++capture) {
        SCOPED_TRACE(capture);
        const FocusedElementSnapshot snapshot =
            test::run(root().selectionCaptureService().captureSelection(application));
        EXPECT_EQ(snapshot.selectedText, firstLine);
        EXPECT_EQ(snapshot.selectedRange, (TextRange{0, firstLine.size()}));
        ASSERT_TRUE(snapshot.fullText);
        EXPECT_TRUE(snapshot.fullText->startsWith(firstLine + QLatin1Char('\n') + secondLine));
        EXPECT_EQ(snapshot.targetProcessIdentifier, pid);
    }
    EXPECT_EQ(board.changeCount(), clipboardBefore);

    // The text view is now the editor's text element, and it is the one that has the focus.
    const auto remembered = client().lastFocusedTextElement(pid);
    ASSERT_TRUE(remembered);
    const auto description = test::run(client().describe(*remembered, 2s));
    ASSERT_TRUE(description);
    EXPECT_TRUE(description->hasText);
    EXPECT_TRUE(description->isFocused);
}

// A client that saw no focus event at all finds the view by one search of the active window,
// which runs to its end, and keeps it: the next capture needs no search.
TEST_F(KdeEditorCaptureDesktopTest, OneSearchFindsTheViewAndTheNextCaptureNeedsNone) {
    selectFirstLine();
    AtSpiAccessibilityClient late;
    ASSERT_TRUE(late.start());
    ASSERT_FALSE(late.lastFocusedElement().has_value());
    ASSERT_FALSE(late.lastFocusedTextElement(pid).has_value());

    const auto found = test::run(late.searchFocusedElement(pid, 16, 1500, 5s));
    EXPECT_FALSE(found.truncated);
    ASSERT_TRUE(found.element);
    EXPECT_EQ(late.lastFocusedTextElement(pid), found.element);

    AccessibilityTextService service(late, root().windowSystem());
    struct Case {
        const char* name;
        bool searches;
    };
    for (const Case& c : {Case{"with the search", true}, Case{"without any search", false}}) {
        SCOPED_TRACE(c.name);
        const FocusedElementSnapshot snapshot =
            test::run(service.captureFocusedElement(application, std::nullopt, c.searches, false));
        EXPECT_EQ(snapshot.selectedText, firstLine);
        EXPECT_EQ(snapshot.selectedRange, (TextRange{0, firstLine.size()}));
    }
}

// Our own editor with a side panel, which announces the focus of its document list's cell or
// its status bar's button while the text view keeps the keyboard focus and the selection.
class SidePanelEditorDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true);
        ASSERT_TRUE(client().start());
        editor = std::make_unique<QProcess>();
        editor->start(QStringLiteral(QUORVANE_SIDE_PANEL_EDITOR),
                      {QStringLiteral("--text"), text, QStringLiteral("--select"), QStringLiteral("5,10")});
        ASSERT_TRUE(editor->waitForStarted(5000));
        pid = editor->processId();
        // The view's own focus event has come, and made it the editor's text element.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto front = root().windowSystem().frontmostApplication();
                return front && front->processIdentifier == pid && client().lastFocusedTextElement(pid);
            },
            30s));
        view = *client().lastFocusedTextElement(pid);
    }

    void TearDown() override {
        if (editor) {
            editor->kill();
            editor->waitForFinished(5000);
        }
    }

    static AccessibilityClient& client() { return root().accessibilityClient(); }

    const QString text = QStringLiteral("Keep these words here");
    std::unique_ptr<QProcess> editor;
    std::int64_t pid = 0;
    AccessibleObjectRef view;
};

TEST_F(SidePanelEditorDesktopTest, AFocusEventOfAnObjectWithoutTextKeepsTheTextView) {
    struct Case {
        const char* name;
        QString chord;
    };
    for (const Case& c : {Case{"the document list's cell", QStringLiteral("Control_L+F5")},
                          Case{"the status bar's button", QStringLiteral("Control_L+F6")}}) {
        SCOPED_TRACE(c.name);
        test::x11::XTestKeys keys;
        ASSERT_TRUE(keys.steps({c.chord}));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto last = client().lastFocusedElement();
                return last && last->processIdentifier == pid && last->object != view;
            },
            10s))
            << "no focus event of another object";
        const auto announced = test::run(client().describe(client().lastFocusedElement()->object, 2s));
        ASSERT_TRUE(announced);
        EXPECT_FALSE(announced->hasText);
        EXPECT_EQ(client().lastFocusedTextElement(pid), std::optional(view));

        // Read without any search: only the kept text view can give the words.
        AccessibilityTextService service(client(), root().windowSystem());
        const FocusedElementSnapshot snapshot = test::run(
            service.captureFocusedElement(RunningApplication{pid, std::nullopt}, std::nullopt, false, false));
        EXPECT_EQ(snapshot.selectedText, QStringLiteral("these"));
        EXPECT_EQ(snapshot.selectedRange, (TextRange{5, 5}));
        EXPECT_EQ(snapshot.fullText, text);
    }
}

} // namespace
} // namespace quorvane
