// The rewrite panel in the real `quorvane` program, started as a separate process with a fresh
// home and signed in to the local backend on 8787 (scripts/with-test-services: Xvfb with
// openbox, the accessibility bus, a keyring). The user's side only: the hot key and selections
// typed through XTest, clicks on the panel's controls found by name over AT-SPI, and what the
// editors and the clipboard end up holding.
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
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <iostream>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace keycode = test::x11::keycode;

constexpr std::uint32_t homeKey = 110;
constexpr std::uint32_t endKey = 115;

const QString token = QStringLiteral("rewrite-panel-program-token");
const QString rewrittenPrefix = QStringLiteral("Rewritten [");

class RewritePanelProgramDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true);
        ASSERT_TRUE(program.isReady());
        ASSERT_TRUE(accessibility.start());
        // Pieces far enough apart that the paste stream pastes more than once.
        ASSERT_TRUE(
            program.startReturningUser(token, {QStringLiteral("--chunk-delay-ms"), QStringLiteral("60")}));
    }

    void TearDown() override {
        if (HasFailure()) {
            screenshot(QStringLiteral("rewrite-panel-program-failure"));
            program.report(std::cerr);
        }
    }

    static void screenshot(const QString& name) {
        EXPECT_TRUE(
            test::ProgramUnderTest::saveScreen(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1.png").arg(name)));
    }

    // Right Ctrl + K (unless the panel stands open already): the panel's Apply button.
    std::optional<QRect> openPanel() {
        if (auto shown = program.finder().find(program.pid(), L(QStringLiteral("toolbar.tab.rewrite")))) {
            return shown->extents;
        }
        if (!keys.chord({keycode::rightCtrl, keycode::k})) {
            return std::nullopt;
        }
        return program.waitFor(L(QStringLiteral("toolbar.tab.rewrite")), 15s);
    }

    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }

    test::ProgramUnderTest program;
    AtSpiAccessibilityClient accessibility;
    EwmhWindowSystem windows;
    test::x11::XTestKeys keys;
    test::ProgramEditors editors{windows, accessibility, keys};
};

TEST_F(RewritePanelProgramDesktopTest, ApplyRewritesTheEditorInFrontNotTheOneThePanelOpenedOver) {
    const QString firstText = QStringLiteral("The first editor keeps its words.");
    const QString secondText = QStringLiteral("Please fix this sentence now.");
    const std::int64_t first = editors.launch(program, QStringLiteral("first.txt"), firstText);
    const std::int64_t second = editors.launch(program, QStringLiteral("second.txt"), secondText);
    ASSERT_NE(first, second);
    // Both windows are up (a window that maps late takes the focus) before the user starts.
    ASSERT_TRUE(editors.bringToFront(second));

    // The panel opens over the first editor, where nothing is selected.
    ASSERT_TRUE(editors.bringToFront(first));
    ASSERT_TRUE(keys.chord({keycode::leftCtrl, homeKey}));
    const auto apply = openPanel();
    ASSERT_TRUE(apply) << "the panel did not show";
    EXPECT_EQ(editors.frontmostPid(), first);

    // The user turns to the second editor (the panel stays open) and selects "fix this".
    ASSERT_TRUE(editors.bringToFront(second));
    ASSERT_TRUE(editors.select(0, 7, 8));
    ASSERT_TRUE(program.finder().find(program.pid(), L(QStringLiteral("toolbar.tab.rewrite"))))
        << "the panel closed when the user turned to another editor";
    screenshot(QStringLiteral("rewrite-panel-program-two-editors-before-apply"));
    ASSERT_TRUE(test::clickAt(*apply));

    const QString expected =
        QStringLiteral("Please ") + rewrittenPrefix; // the answer replaces "fix this" in place
    QString text;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            text = editors.text(second);
            return text.startsWith(expected) && text.endsWith(QStringLiteral(": fix this sentence now."));
        },
        30s))
        << text.toStdString();
    test::spin(1000ms);
    screenshot(QStringLiteral("rewrite-panel-program-two-editors-after-apply"));
    EXPECT_FALSE(
        program.finder().find(program.pid(), LT(QStringLiteral("MacPanel"),
                                                QStringLiteral("mac.rewrite_panel.selection_required"))))
        << "the panel said nothing was selected";
    EXPECT_EQ(editors.frontmostPid(), second);

    // The first editor was left as it was.
    ASSERT_TRUE(editors.bringToFront(first));
    EXPECT_EQ(editors.text(first), firstText);
}

TEST_F(RewritePanelProgramDesktopTest, ACutStreamAfterTheFirstPasteKeepsTheUsersWordsToCopy) {
    const QString line = QStringLiteral("Hello world, this is fine.");
    const QString secondLine = QStringLiteral("Second line");
    const std::int64_t editor =
        editors.launch(program, QStringLiteral("notes.txt"), line + QLatin1Char('\n') + secondLine);
    ASSERT_TRUE(editors.bringToFront(editor));

    struct Case {
        const char* mode;
    };
    // Each answer breaks off after its second piece; the user's words come back each time.
    int round = 0;
    for (const Case c : {Case{"cut_stream"}, Case{"error_chunk"}}) {
        SCOPED_TRACE(c.mode);
        const QByteArray rule = QJsonDocument(QJsonObject{{"path", "/api/generate"},
                                                          {"mode", QLatin1String(c.mode)},
                                                          {"after_chunks", 2},
                                                          {"times", 1}})
                                    .toJson(QJsonDocument::Compact);
        ASSERT_TRUE(test::ProgramUnderTest::backendExchange("POST", "/__localbackend/failures", rule)
                        .contains(" 204 "));
        // "world" on the first round, "this" on the second (the first round's text sits
        // before it).
        const QString before = editors.text(editor);
        const QString word = round == 0 ? QStringLiteral("world") : QStringLiteral("fine");
        const int at = static_cast<int>(before.indexOf(word));
        ASSERT_GE(at, 0) << before.toStdString();
        ASSERT_TRUE(editors.select(0, at, static_cast<int>(word.size())));
        const auto apply = openPanel();
        ASSERT_TRUE(apply) << "the panel did not show";
        ASSERT_TRUE(test::clickAt(*apply));

        // The panel keeps the user's words with a Copy button, under the notice.
        const auto copy = program.waitFor(L(QStringLiteral("common.copy")), 30s);
        ASSERT_TRUE(copy) << "no Copy button";
        EXPECT_TRUE(program.finder().find(program.pid(), word)) << "the box does not hold the user's words";
        test::spin(800ms);
        screenshot(QStringLiteral("rewrite-panel-program-broken-off-%1").arg(QLatin1String(c.mode)));
        EXPECT_FALSE(
            program.finder().find(program.pid(), L(QStringLiteral("error.contract.service_unavailable"))));

        // The document holds the start of the answer in place of the word, nothing after it.
        const QString text = editors.text(editor);
        EXPECT_TRUE(text.contains(rewrittenPrefix)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral(": ") + word)) << text.toStdString();
        EXPECT_EQ(editors.frontmostPid(), editor);

        ASSERT_TRUE(test::clickAt(*copy));
        test::spin(300ms);
        screenshot(QStringLiteral("rewrite-panel-program-copied-%1").arg(QLatin1String(c.mode)));
        EXPECT_TRUE(program.waitFor(L(QStringLiteral("common.copied")), 5s))
            << "the copy was not confirmed; Copy at " << copy->x() << "," << copy->y() << " " << copy->width()
            << "x" << copy->height();
        EXPECT_TRUE(test::waitUntil([&] { return clipboardText() == word; }, 5s))
            << clipboardText().toStdString();
        ASSERT_TRUE(program.click(L(QStringLiteral("common.close")), 5s));
        ++round;
    }

    // The next rewrite, without a failure, replaces the second line whole.
    ASSERT_TRUE(editors.bringToFront(editor));
    ASSERT_TRUE(keys.chord({keycode::leftCtrl, endKey}));
    keys.press(keycode::leftShift);
    keys.tap(homeKey);
    keys.release(keycode::leftShift);
    test::spin(300ms);
    const auto apply = openPanel();
    ASSERT_TRUE(apply);
    ASSERT_TRUE(test::clickAt(*apply));
    QString text;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            text = editors.text(editor);
            return text.endsWith(
                QStringLiteral("\n") + rewrittenPrefix +
                QStringLiteral("length 2, depth 2, tone 2, emotion 2, emoji 0, structured 1]: ") +
                secondLine);
        },
        30s))
        << text.toStdString();
    EXPECT_FALSE(program.finder().find(program.pid(), L(QStringLiteral("common.copy"))));
}

} // namespace
} // namespace quorvane
