// The real `quorvane` program in a Wayland session of sway or KWin (scripts/with-wayland-services
// sway|kwin) against a Wayland-native editor that accessibility cannot read: the Qt test editor
// with its accessibility off. The program must then copy the selection with the editor's copy
// chord, from a clipboard (data-control) that names no owner, and give the user's clipboard back.
// The editor's text is read from its own report of every change, not over AT-SPI.
#include "program/WaylandProgramFixture.h"

#include "history/GenerationHistoryRecord.h"
#include "support/TestSupport.h"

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

class WaylandCopyProgramDesktopTest : public test::WaylandProgramFixture {
protected:
    WaylandCopyProgramDesktopTest()
        : WaylandProgramFixture({Compositor::sway, Compositor::kwin}, QStringLiteral(QUORVANE_SCREENSHOT_DIR),
                                QStringLiteral("wayland-copy-failure")) {}

    void TearDown() override {
        WaylandProgramFixture::TearDown();
        if (HasFailure() && editor) {
            std::cerr << "editor:\n" << editor->lines().join('\n').toStdString() << "\n";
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

    QTemporaryDir documents;
    std::unique_ptr<test::wayland::ReportingChild> editor;
};

TEST_F(WaylandCopyProgramDesktopTest,
       AnEditorAccessibilityCannotReadIsCopiedAndApplyReplacesItsSelectionOnce) {
    startProgram(QStringLiteral("wayland-copy-token"), chunkDelay(60ms));
    ASSERT_FALSE(HasFailure());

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
    ASSERT_TRUE(ownUsersClipboard());

    selectWorld();
    ASSERT_FALSE(HasFailure());
    const auto apply = openPanel();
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

    // The user's clipboard is back after the copy and the paste.
    expectUsersClipboardBack();
}

} // namespace
} // namespace quorvane
