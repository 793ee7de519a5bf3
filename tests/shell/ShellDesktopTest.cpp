// The real `quorvane` program on a desktop (scripts/with-test-services: Xvfb with openbox, the
// session and accessibility buses, a keyring, no tray host), started as a separate process with
// a fresh home, as a user would: a relaunch reopens it, and the whole first run — sign-in in
// the browser, then the hot key over mousepad, Apply, the answer in place — works end to end.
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

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

const QByteArray pngBytes = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4n"
                                                   "GP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==");
const std::vector<std::pair<QString, QByteArray>> userClipboard = {
    {QStringLiteral("UTF8_STRING"), QByteArray("the user's own words \xE2\x9C\x93")},
    {QStringLiteral("image/png"), pngBytes},
};

class ShellDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVANE_SKIP_WITHOUT(.services = true);
        ASSERT_TRUE(program.isReady());
        ASSERT_TRUE(accessibility.start());
    }

    void TearDown() override {
        if (HasFailure()) {
            test::ProgramUnderTest::saveScreen(
                QStringLiteral(QUORVANE_SCREENSHOT_DIR "/shell-desktop-failure.png"));
            program.report(std::cerr);
        }
    }

    // The whole screen, as the user sees it.
    static void screen(const QString& name) {
        EXPECT_TRUE(
            test::ProgramUnderTest::saveScreen(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1.png").arg(name)));
    }

    // What the local backend on 8787 received so far (its control interface).
    static QJsonArray receivedRequests() {
        const QJsonDocument document = QJsonDocument::fromJson(test::ProgramUnderTest::backendRequests());
        return document.isArray() ? document.array()
                                  : document.object().value(QStringLiteral("requests")).toArray();
    }

    test::ProgramUnderTest program;
    AtSpiAccessibilityClient accessibility;
    EwmhWindowSystem windows;
    test::x11::XTestKeys keys;
    test::ProgramEditors editors{windows, accessibility, keys};
};

TEST_F(ShellDesktopTest, ARelaunchWithoutAURLReopensTheRunningProgram) {
    program.start();
    const QString getStarted =
        LT(QStringLiteral("MacOnboarding"), QStringLiteral("mac.onboarding.welcome.cta"));
    // A first run: the router opens the onboarding.
    ASSERT_TRUE(program.waitFor(getStarted, 20s));
    ASSERT_TRUE(test::closeWindowsOf(program.pid()));
    ASSERT_TRUE(test::waitUntil([&] { return !program.finder().find(program.pid(), getStarted); }, 10s));
    // No tray host on this desktop: the program runs on, reachable only by starting it again.
    test::spin(300ms);
    ASSERT_EQ(program.process()->state(), QProcess::Running);

    EXPECT_EQ(program.startAgain({}), 0);
    EXPECT_TRUE(program.waitFor(getStarted, 10s));
    // A URL that is no sign-in callback is refused, and nothing opens a second program.
    EXPECT_EQ(
        program.startAgain({QStringLiteral("--"), QStringLiteral("quorvane://settings/delete-everything")}),
        1);
    EXPECT_EQ(program.process()->state(), QProcess::Running);
}

TEST_F(ShellDesktopTest, AClickOnTheTrayIconOpensItsMenuAndQuitEndsTheProgram) {
    // An XEmbed tray host, as a desktop panel holds one.
    QProcess* tray =
        program.launch(QStringLiteral("trayer"),
                       {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                        QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                        QStringLiteral("28"), QStringLiteral("--SetDockType"), QStringLiteral("true")},
                       QProcessEnvironment::systemEnvironment());
    test::spin(800ms);
    ASSERT_EQ(tray->state(), QProcess::Running) << "trayer did not start";
    program.start();
    std::optional<QRect> icon;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            icon = test::embeddedWindowRect(QStringLiteral("trayer"), QStringLiteral("Quorvane"));
            return icon.has_value();
        },
        15s))
        << "the tray icon never docked";
    // A first run opens the onboarding too; the tray menu is there all the same.
    ASSERT_TRUE(program.waitFor(
        LT(QStringLiteral("MacOnboarding"), QStringLiteral("mac.onboarding.welcome.cta")), 20s));
    ASSERT_TRUE(test::clickAt(*icon));
    test::spin(700ms);
    screen(QStringLiteral("shell-tray-menu-on-the-desktop"));
    // The open menu has the keyboard: Up wraps to its last entry, Quit.
    constexpr std::uint32_t up = 111, enter = 36;
    test::x11::XTestKeys menuKeys;
    ASSERT_TRUE(menuKeys.tap(up));
    ASSERT_TRUE(menuKeys.tap(enter));
    ASSERT_TRUE(test::waitUntil([&] { return program.process()->state() == QProcess::NotRunning; }, 10s));
    EXPECT_EQ(program.process()->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process()->exitCode(), 0);
    // Ended in order: its instance socket is gone, so the next start is a first start.
    EXPECT_FALSE(QFile::exists(program.path(QStringLiteral("run/quorvane/instance.socket"))));
}

class ShellEndToEndTest : public ShellDesktopTest {};

TEST_F(ShellEndToEndTest, SignInThenTheHotKeyRewritesTheSelectionInMousepad) {
    // The local backend where the development build looks for it.
    ASSERT_TRUE(program.startBackend({QStringLiteral("--chunk-delay-ms"), QStringLiteral("20")}))
        << "port 8787 stayed taken";

    // The browser: fetches the authorisation page, follows its redirect into a second start of
    // the program. A forged callback with another state goes first.
    ASSERT_TRUE(program.installBrowser(R"SH(#!/bin/sh
echo "opened $1" >>"$QUORVANE_BROWSER_LOG"
location="$(curl -s -o /dev/null -w '%{redirect_url}' "$1")"
echo "redirect $location" >>"$QUORVANE_BROWSER_LOG"
"$QUORVANE_PROGRAM" -- 'quorvane://auth/apple/callback?code=forged&state=forged-state'
echo "forged $?" >>"$QUORVANE_BROWSER_LOG"
"$QUORVANE_PROGRAM" -- "$location"
echo "callback $?" >>"$QUORVANE_BROWSER_LOG"
)SH"));
    // A user who went through the welcome, the permissions and the tutorial before, but never
    // signed in: the onboarding opens at its sign-in stage.
    ASSERT_TRUE(program.writeSettings({{"mac.onboarding.tutorial.completed", true}}));
    program.start();
    const QString signInButton = L(QStringLiteral("mac.sign_in.button"));
    ASSERT_TRUE(program.waitFor(signInButton, 20s));
    // The stage's entrance and the session's first refresh (which disables the button) pass.
    test::spin(2500ms);
    screen(QStringLiteral("shell-desktop-onboarding-sign-in"));
    ASSERT_TRUE(program.click(signInButton)) << "no control named " << signInButton.toStdString();
    // Signed in, the onboarding hands over to the main window.
    const auto settingsWindow = program.waitFor(L(QStringLiteral("mac.window.settings.title")), 30s);
    const QString browserSaid = program.browserLog();
    ASSERT_TRUE(settingsWindow) << browserSaid.toStdString();
    EXPECT_TRUE(browserSaid.contains(QStringLiteral("redirect quorvane://auth/apple/callback?code=")))
        << browserSaid.toStdString();
    EXPECT_TRUE(browserSaid.contains(QStringLiteral("forged 0"))) << browserSaid.toStdString();
    EXPECT_TRUE(browserSaid.contains(QStringLiteral("callback 0"))) << browserSaid.toStdString();
    EXPECT_FALSE(program.output().contains("forged"));
    // The forged callback was ignored: one code exchange reached the backend, the real one.
    const QJsonArray requests = receivedRequests();
    int exchanges = 0;
    for (const QJsonValue& request : requests) {
        const QJsonObject object = request.toObject();
        if (object.value(QStringLiteral("target"))
                .toString()
                .startsWith(QStringLiteral("/auth/apple/web/exchange"))) {
            ++exchanges;
            EXPECT_FALSE(
                QByteArray::fromBase64(object.value(QStringLiteral("body_base64")).toString().toLatin1())
                    .contains("forged"));
        }
    }
    EXPECT_EQ(exchanges, 1) << QJsonDocument(requests).toJson().toStdString();
    // The main window has come forward; the user now turns to another application.
    test::spin(1500ms);

    // The user's clipboard: text and an image, owned by another application.
    QStringList ownerArguments;
    int index = 0;
    for (const auto& [target, bytes] : userClipboard) {
        const QString path = program.path(QStringLiteral("clip%1").arg(index++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ownerArguments << target + QLatin1Char('=') + path;
    }
    QProcess* owner = program.launch(QStringLiteral(QUORVANE_CLIPBOARD_OWNER), ownerArguments,
                                     QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(test::waitUntil([&] { return owner->canReadLine(); }, 5s));

    // Mousepad with a sentence and one word of it selected.
    const QString sentence = QStringLiteral("Hello \U0001F600 world, this is fine.");
    const std::int64_t mousepadPid =
        editors.open(program, QStringLiteral("notes.txt"), sentence, {.keyboardFocus = false});
    // Eight characters on (the emoji is one), then five more with Shift held.
    ASSERT_TRUE(editors.select(0, 8, 5));
    auto documentText = [&] { return editors.text(mousepadPid); };
    QString before;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            before = documentText();
            return before == sentence;
        },
        10s))
        << before.toStdString();

    // Right Ctrl + K over mousepad: the panel opens, mousepad keeps the focus.
    ASSERT_TRUE(keys.chord({test::x11::keycode::rightCtrl, test::x11::keycode::k}));
    const auto apply = program.waitFor(L(QStringLiteral("toolbar.tab.rewrite")), 15s);
    ASSERT_TRUE(apply) << "the panel did not show";
    EXPECT_EQ(editors.frontmostPid(), mousepadPid);
    screen(QStringLiteral("shell-e2e-panel-over-mousepad"));
    ASSERT_TRUE(test::clickAt(*apply));

    const QString prefix = QStringLiteral("Hello \U0001F600 ");
    const QString suffix = QStringLiteral(", this is fine.");
    QString text;
    bool focusLeftMousepad = false;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            focusLeftMousepad = focusLeftMousepad || editors.frontmostPid() != mousepadPid;
            text = documentText();
            return text.startsWith(prefix + QStringLiteral("Rewritten [")) &&
                   text.endsWith(QStringLiteral(": world") + suffix);
        },
        20s))
        << text.toStdString();
    // Nothing more arrives afterwards: the answer went in once.
    test::spin(1500ms);
    screen(QStringLiteral("shell-e2e-after-apply"));
    text = documentText();
    EXPECT_EQ(text.count(QStringLiteral("Rewritten")), 1) << text.toStdString();
    const QString answer = text.mid(prefix.size(), text.size() - prefix.size() - suffix.size());
    EXPECT_EQ(prefix + answer + suffix, text);
    EXPECT_FALSE(focusLeftMousepad);
    EXPECT_EQ(editors.frontmostPid(), mousepadPid);

    // The user's clipboard is back, byte for byte.
    X11Pasteboard board;
    const auto items = test::run(board.readItems({}));
    ASSERT_EQ(items.size(), 1u);
    for (const auto& [target, bytes] : userClipboard) {
        const auto& representations = items.front().representations;
        const auto found = std::find_if(representations.begin(), representations.end(),
                                        [&](const PasteboardRepresentation& r) { return r.type == target; });
        ASSERT_NE(found, representations.end()) << target.toStdString();
        EXPECT_EQ(found->data, bytes) << target.toStdString();
    }

    // One succeeded record with the input and the answer.
    std::vector<GenerationHistoryRecord> records;
    QDirIterator it(program.path(QStringLiteral("data")), {QStringLiteral("*.json")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QStringLiteral("GenerationHistory"))) {
            continue;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        records.push_back(GenerationHistoryRecord::decode(file.readAll()));
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].status, GenerationHistoryRecord::Status::succeeded);
    EXPECT_EQ(records[0].input, QStringLiteral("world"));
    EXPECT_EQ(records[0].result, answer);
}

} // namespace
} // namespace quorvane
