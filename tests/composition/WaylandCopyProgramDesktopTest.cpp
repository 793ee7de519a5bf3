// The real `quorvane` program in a Wayland session of sway or KWin (scripts/with-wayland-services
// sway|kwin) against a Wayland-native editor that accessibility cannot read: the Qt test editor
// with its accessibility off. The program must then copy the selection with the editor's copy
// chord, from a clipboard (data-control) that names no owner, and give the user's clipboard back.
// The editor's text is read from its own report of every change, not over AT-SPI.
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

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::wayland::Compositor;

const QString sentence = QStringLiteral("Hello world, this is fine.");
const QString rewrittenPrefix = QStringLiteral("Rewritten [");
const QString textLine = QStringLiteral("text ");

QByteArray wlPaste(const QString& type) {
    QProcess process;
    process.start(QStringLiteral("wl-paste"),
                  {QStringLiteral("--no-newline"), QStringLiteral("--type"), type});
    process.closeWriteChannel();
    if (!process.waitForStarted(5000) ||
        !test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10s)) {
        ADD_FAILURE() << "wl-paste did not end";
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    return process.readAllStandardOutput();
}

class WaylandCopyProgramDesktopTest : public ::testing::Test {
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
            screenshot(QStringLiteral("wayland-copy-failure"));
            program.report(std::cerr);
            if (editor) {
                std::cerr << "editor:\n" << editor->lines().join('\n').toStdString() << "\n";
            }
        }
    }

    test::wayland::WaylandTestInput& input() { return program.waylandInput(); }

    // Only sway answers grim; KWin refuses every picture.
    void screenshot(const QString& name) {
        if (test::wayland::sessionCompositor() == Compositor::sway) {
            EXPECT_TRUE(test::ProgramUnderTest::saveScreen(
                QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1.png").arg(name)));
        }
    }

    // The Qt test editor holding `text`, without accessibility: nothing of it shows on AT-SPI. Qt
    // joins the accessibility bus whenever the session bus says accessibility is on, so the editor
    // gets no session bus.
    void launchUnreadableEditor(const QString& text) {
        ASSERT_TRUE(documents.isValid());
        const QString path = documents.filePath(QStringLiteral("notes.txt"));
        QFile document(path);
        ASSERT_TRUE(document.open(QIODevice::WriteOnly) && document.write(text.toUtf8()) >= 0);
        document.close();
        QProcessEnvironment environment = test::wayland::nativeClientEnvironment();
        environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent"));
        editor = std::make_unique<test::wayland::ReportingChild>(QStringLiteral(QUORVANE_WAYLAND_EDITOR),
                                                                 QStringList{path}, environment);
        ASSERT_TRUE(
            editor->waitForLine([](const QString& line) { return line == QStringLiteral("ready"); }, 20s))
            << "the editor never had the focus";
    }

    // Whether the editor reports a line `accept` takes within `timeout`. The event loop turns
    // meanwhile: the user's clipboard is served from it.
    bool waitForEditor(const std::function<bool(const QString&)>& accept, std::chrono::milliseconds timeout) {
        return test::waitUntil([&] { return editor->waitForLine(accept, 1ms).has_value(); }, timeout);
    }

    // The editor's document as it last reported it.
    QString editorText() {
        waitForEditor([](const QString&) { return false; }, 1ms);
        const QStringList& lines = editor->lines();
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            if (line->startsWith(textLine)) {
                return line->mid(textLine.size()).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            }
        }
        return {};
    }

    // "world" of the editor's "Hello world, ..." selected: Ctrl+Home, six to the right, five more
    // with Shift held.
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

    test::ProgramUnderTest program;
    AtSpiAccessibilityClient accessibility;
    std::unique_ptr<WindowSystem> windows;
    // The editors' steps want a keyboard of their own; this one posts nothing on Wayland.
    test::x11::XTestKeys xwaylandKeys;
    std::unique_ptr<test::ProgramEditors> editors;
    QTemporaryDir documents;
    std::unique_ptr<test::wayland::ReportingChild> editor;
};

TEST_F(WaylandCopyProgramDesktopTest,
       AnEditorAccessibilityCannotReadIsCopiedAndApplyReplacesItsSelectionOnce) {
    ASSERT_TRUE(program.startBackend({QStringLiteral("--chunk-delay-ms"), QStringLiteral("60")}))
        << "port 8787 stayed taken";
    ASSERT_TRUE(program.makeReturningUser(QStringLiteral("wayland-copy-token")));
    program.start();
    ASSERT_TRUE(test::ProgramUnderTest::waitForSessionCheck(30s));
    test::spin(1500ms);
    ASSERT_EQ(program.process()->state(), QProcess::Running);

    launchUnreadableEditor(sentence);
    ASSERT_FALSE(HasFailure());
    const auto pid = static_cast<std::int64_t>(editor->pid());
    ASSERT_TRUE(editors->waitUntilInFront(pid, test::InFront{false, false}, 20s))
        << "the editor never came forward";
    EXPECT_EQ(editorText(), sentence);
    // Nothing of the editor on AT-SPI: a capture there has no text to read.
    const auto found = test::run(accessibility.searchFocusedElement(pid, 24, 4000, 3s));
    ASSERT_FALSE(found.element.has_value()) << "the editor's text view shows on AT-SPI";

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
    // The default rewrite hot key, Right Ctrl + K.
    ASSERT_TRUE(input().press(QStringLiteral("Control_R")) && input().tap(QStringLiteral("k")) &&
                input().release(QStringLiteral("Control_R")));
    const auto apply = program.waitFor(L(QStringLiteral("toolbar.tab.rewrite")), 15s);
    ASSERT_TRUE(apply) << "the panel did not show";
    test::spin(800ms);
    screenshot(QStringLiteral("wayland-copy-panel"));
    EXPECT_EQ(editorText(), sentence);

    ASSERT_TRUE(program.clickAt(*apply));
    // The selection is copied with the editor's own chord.
    EXPECT_TRUE(waitForEditor(
        [](const QString& line) { return line == QStringLiteral("key press 46 4000000"); }, 15s))
        << "the editor never saw Ctrl+C";
    EXPECT_TRUE(waitForEditor(
        [](const QString& line) {
            return line.startsWith(textLine + QStringLiteral("Hello ") + rewrittenPrefix) &&
                   line.endsWith(QStringLiteral(": world, this is fine."));
        },
        30s))
        << editorText().toStdString();
    test::spin(1500ms);
    const QString text = editorText();
    EXPECT_EQ(text.count(rewrittenPrefix), 1) << text.toStdString();
    const std::vector<GenerationHistoryRecord> records = program.historyRecords();
    ASSERT_EQ(records.size(), 1u);
    // The copied selection is what went to the model.
    EXPECT_TRUE(records.front().result.endsWith(QStringLiteral(": world")))
        << records.front().result.toStdString();
    EXPECT_EQ(text, QStringLiteral("Hello ") + records.front().result + QStringLiteral(", this is fine."));
    screenshot(QStringLiteral("wayland-copy-after-apply"));

    // Every format of the user's clipboard is back, byte for byte, after the copy and the paste.
    for (const auto& format : formats) {
        SCOPED_TRACE(format.type.toStdString());
        QByteArray read;
        EXPECT_TRUE(test::waitUntil([&] { return (read = wlPaste(format.type)) == format.data; }, 10s))
            << read.toStdString();
    }
}

} // namespace
} // namespace quorvane
