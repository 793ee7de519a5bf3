// The real `quorvane` program on a desktop (scripts/with-test-services: Xvfb with openbox, the
// session and accessibility buses, a keyring, no tray host), started as a separate process with
// a fresh home, as a user would: a relaunch reopens it, and the whole first run — sign-in in
// the browser, then the hot key over mousepad, Apply, the answer in place — works end to end.
#include "ShellDesktopSupport.h"

#include "core/Localization.h"
#include "history/GenerationHistoryRecord.h"
#include "platform/DefaultsDatabase.h"
#include "platform/linux/AtSpiAccessibilityClient.h"
#include "platform/x11/EwmhWindowSystem.h"
#include "platform/x11/X11Pasteboard.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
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
        if (qgetenv("QUORVANE_TEST_SERVICES") != "1" || qgetenv("DISPLAY").isEmpty()) {
            GTEST_SKIP() << "needs scripts/with-test-services";
        }
        ASSERT_TRUE(root.isValid());
        for (const char* folder : {"home", "config", "data", "cache", "run"}) {
            ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromLatin1(folder)));
        }
        QFile::setPermissions(root.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        ASSERT_TRUE(accessibility.start());
    }

    void TearDown() override {
        if (HasFailure() && QGuiApplication::primaryScreen() != nullptr) {
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QStringLiteral(QUORVANE_SCREENSHOT_DIR "/shell-desktop-failure.png"));
        }
        for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
            QProcess& process = **it;
            if (process.state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
                if (!process.waitForFinished(5000)) {
                    process.kill();
                    process.waitForFinished(3000);
                }
            }
        }
        if (program && HasFailure()) {
            std::cerr << "quorvane said:\n" << programOutput.toStdString() << std::endl;
        }
    }

    QProcess* launch(const QString& path, const QStringList& arguments, const QProcessEnvironment& env) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(path, arguments);
        EXPECT_TRUE(process->waitForStarted(5000)) << path.toStdString();
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    QProcess* startProgram() {
        program = launch(QStringLiteral(QUORVANE_PROGRAM), {}, environment);
        QObject::connect(program, &QProcess::readyRead, [this] { programOutput += program->readAll(); });
        return program;
    }

    // A second start of the program, as the desktop's URL handler or the user would.
    int startAgain(const QStringList& arguments) {
        QProcess again;
        again.setProcessEnvironment(environment);
        again.start(QStringLiteral(QUORVANE_PROGRAM), arguments);
        EXPECT_TRUE(again.waitForStarted(5000));
        EXPECT_TRUE(test::waitUntil([&] { return again.state() == QProcess::NotRunning; }, 10s));
        return again.exitCode();
    }

    // The standard settings suite of the program's first start, with these values.
    void writeSettings(const QJsonObject& values) {
        const QString folder = root.filePath(QStringLiteral("config/Quorvane"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile settings(folder + QLatin1Char('/') + DefaultsDatabase::standardSuiteName() +
                       QStringLiteral(".json"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QJsonDocument(values).toJson());
        settings.close();
        QFile::setPermissions(settings.fileName(), QFile::ReadOwner | QFile::WriteOwner);
    }

    void clickNamed(const QString& name) {
        const auto rect = finder.waitFor(program->processId(), name, 15s);
        ASSERT_TRUE(rect) << "no control named " << name.toStdString();
        ASSERT_TRUE(test::clickAt(*rect));
        test::spin(400ms);
    }

    // The whole screen, as the user sees it.
    static void screen(const QString& name) {
        QScreen* primary = QGuiApplication::primaryScreen();
        ASSERT_NE(primary, nullptr);
        EXPECT_TRUE(primary->grabWindow(0).save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1.png").arg(name)));
    }

    // What the local backend on 8787 received so far (its control interface).
    static QJsonArray receivedRequests() {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), 8787);
        if (!socket.waitForConnected(3000)) {
            return {};
        }
        socket.write("GET /__localbackend/requests HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(3000)) {
            answer += socket.readAll();
        }
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        const QJsonDocument document = QJsonDocument::fromJson(body);
        return document.isArray() ? document.array()
                                  : document.object().value(QStringLiteral("requests")).toArray();
    }

    std::optional<std::int64_t> frontmostPid() {
        const auto front = windows.frontmostApplication();
        return front ? std::optional<std::int64_t>(front->processIdentifier) : std::nullopt;
    }

    QTemporaryDir root;
    QProcessEnvironment environment;
    std::vector<std::unique_ptr<QProcess>> processes;
    QProcess* program = nullptr;
    QByteArray programOutput;
    test::AtSpiFinder finder;
    AtSpiAccessibilityClient accessibility;
    EwmhWindowSystem windows;
};

TEST_F(ShellDesktopTest, ARelaunchWithoutAURLReopensTheRunningProgram) {
    startProgram();
    const QString getStarted =
        LT(QStringLiteral("MacOnboarding"), QStringLiteral("mac.onboarding.welcome.cta"));
    // A first run: the router opens the onboarding.
    ASSERT_TRUE(finder.waitFor(program->processId(), getStarted, 20s));
    ASSERT_TRUE(test::closeWindowsOf(program->processId()));
    ASSERT_TRUE(test::waitUntil([&] { return !finder.find(program->processId(), getStarted); }, 10s));
    // No tray host on this desktop: the program runs on, reachable only by starting it again.
    test::spin(300ms);
    ASSERT_EQ(program->state(), QProcess::Running);

    EXPECT_EQ(startAgain({}), 0);
    EXPECT_TRUE(finder.waitFor(program->processId(), getStarted, 10s));
    // A URL that is no sign-in callback is refused, and nothing opens a second program.
    EXPECT_EQ(startAgain({QStringLiteral("--"), QStringLiteral("quorvane://settings/delete-everything")}), 1);
    EXPECT_EQ(program->state(), QProcess::Running);
}

TEST_F(ShellDesktopTest, AClickOnTheTrayIconOpensItsMenuAndQuitEndsTheProgram) {
    // An XEmbed tray host, as a desktop panel holds one.
    QProcess* tray = launch(QStringLiteral("trayer"),
                            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                             QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                             QStringLiteral("28"), QStringLiteral("--SetDockType"), QStringLiteral("true")},
                            QProcessEnvironment::systemEnvironment());
    test::spin(800ms);
    ASSERT_EQ(tray->state(), QProcess::Running) << "trayer did not start";
    startProgram();
    std::optional<QRect> icon;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            icon = test::embeddedWindowRect(QStringLiteral("trayer"), QStringLiteral("Quorvane"));
            return icon.has_value();
        },
        15s))
        << "the tray icon never docked";
    // A first run opens the onboarding too; the tray menu is there all the same.
    ASSERT_TRUE(finder.waitFor(
        program->processId(),
        LT(QStringLiteral("MacOnboarding"), QStringLiteral("mac.onboarding.welcome.cta")), 20s));
    ASSERT_TRUE(test::clickAt(*icon));
    test::spin(700ms);
    screen(QStringLiteral("shell-tray-menu-on-the-desktop"));
    // The open menu has the keyboard: Up wraps to its last entry, Quit.
    constexpr std::uint32_t up = 111, enter = 36;
    test::x11::XTestKeys keys;
    ASSERT_TRUE(keys.tap(up));
    ASSERT_TRUE(keys.tap(enter));
    ASSERT_TRUE(test::waitUntil([&] { return program->state() == QProcess::NotRunning; }, 10s));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    // Ended in order: its instance socket is gone, so the next start is a first start.
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("run/quorvane/instance.socket"))));
}

class ShellEndToEndTest : public ShellDesktopTest {};

TEST_F(ShellEndToEndTest, SignInThenTheHotKeyRewritesTheSelectionInMousepad) {
    // The local backend where the development build looks for it.
    QProcess* backend = launch(QStringLiteral(QUORVANE_LOCAL_BACKEND),
                               {QStringLiteral("--port"), QStringLiteral("8787"),
                                QStringLiteral("--chunk-delay-ms"), QStringLiteral("20")},
                               QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(test::waitUntil(
        [&] { return backend->canReadLine() || backend->state() != QProcess::Running; }, 10s));
    ASSERT_TRUE(backend->readLine().contains("127.0.0.1:8787"));

    // The browser: fetches the authorisation page, follows its redirect into a second start of
    // the program. A forged callback with another state goes first.
    const QString browserLog = root.filePath(QStringLiteral("browser.log"));
    const QString browser = root.filePath(QStringLiteral("browser"));
    {
        QFile script(browser);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(R"SH(#!/bin/sh
echo "opened $1" >>"$QUORVANE_BROWSER_LOG"
location="$(curl -s -o /dev/null -w '%{redirect_url}' "$1")"
echo "redirect $location" >>"$QUORVANE_BROWSER_LOG"
"$QUORVANE_PROGRAM" -- 'quorvane://auth/apple/callback?code=forged&state=forged-state'
echo "forged $?" >>"$QUORVANE_BROWSER_LOG"
"$QUORVANE_PROGRAM" -- "$location"
echo "callback $?" >>"$QUORVANE_BROWSER_LOG"
)SH");
        script.close();
        QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    environment.insert(QStringLiteral("BROWSER"), browser);
    // xdg-open prefers the desktop's default web browser over $BROWSER: make the script that.
    {
        const QString applications = root.filePath(QStringLiteral("data/applications"));
        ASSERT_TRUE(QDir().mkpath(applications));
        QFile entry(applications + QStringLiteral("/quorvane-test-browser.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Test browser\nExec=%1 %u\n"
                                   "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
                        .arg(browser)
                        .toUtf8());
        entry.close();
        QFile defaults(root.filePath(QStringLiteral("config/mimeapps.list")));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write("[Default Applications]\nx-scheme-handler/http=quorvane-test-browser.desktop\n"
                       "x-scheme-handler/https=quorvane-test-browser.desktop\n");
    }
    environment.insert(QStringLiteral("QUORVANE_BROWSER_LOG"), browserLog);
    environment.insert(QStringLiteral("QUORVANE_PROGRAM"), QStringLiteral(QUORVANE_PROGRAM));
    // A user who went through the welcome, the permissions and the tutorial before, but never
    // signed in: the onboarding opens at its sign-in stage.
    writeSettings({{"mac.onboarding.tutorial.completed", true}});
    startProgram();
    const QString signInButton = L(QStringLiteral("mac.sign_in.button"));
    ASSERT_TRUE(finder.waitFor(program->processId(), signInButton, 20s));
    // The stage's entrance and the session's first refresh (which disables the button) pass.
    test::spin(2500ms);
    screen(QStringLiteral("shell-desktop-onboarding-sign-in"));
    clickNamed(signInButton);
    // Signed in, the onboarding hands over to the main window.
    const auto settingsWindow =
        finder.waitFor(program->processId(), L(QStringLiteral("mac.window.settings.title")), 30s);
    QFile log(browserLog);
    log.open(QIODevice::ReadOnly);
    const QString browserSaid = QString::fromUtf8(log.readAll());
    ASSERT_TRUE(settingsWindow) << browserSaid.toStdString();
    EXPECT_TRUE(browserSaid.contains(QStringLiteral("redirect quorvane://auth/apple/callback?code=")))
        << browserSaid.toStdString();
    EXPECT_TRUE(browserSaid.contains(QStringLiteral("forged 0"))) << browserSaid.toStdString();
    EXPECT_TRUE(browserSaid.contains(QStringLiteral("callback 0"))) << browserSaid.toStdString();
    EXPECT_FALSE(programOutput.contains("forged"));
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
        const QString path = root.filePath(QStringLiteral("clip%1").arg(index++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ownerArguments << target + QLatin1Char('=') + path;
    }
    QProcess* owner = launch(QStringLiteral(QUORVANE_CLIPBOARD_OWNER), ownerArguments,
                             QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(test::waitUntil([&] { return owner->canReadLine(); }, 5s));

    // Mousepad with a sentence and one word of it selected.
    const QString sentence = QStringLiteral("Hello \U0001F600 world, this is fine.");
    const QString notes = root.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sentence.toUtf8());
    }
    QProcess* mousepad =
        launch(QStringLiteral("mousepad"), {notes}, QProcessEnvironment::systemEnvironment());
    const std::int64_t mousepadPid = mousepad->processId();
    test::x11::KeyObserver windowManager;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (frontmostPid() != mousepadPid) {
                windowManager.activateWindowOfPid(mousepadPid);
            }
            const auto focused = accessibility.lastFocusedElement();
            return frontmostPid() == mousepadPid && focused && focused->processIdentifier == mousepadPid;
        },
        20s));
    // Home, eight characters on (the emoji is one), then five more with Shift held.
    constexpr std::uint32_t home = 110, right = 114;
    test::x11::XTestKeys keys;
    ASSERT_TRUE(keys.chord({test::x11::keycode::leftCtrl, home}));
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(keys.tap(right));
    }
    ASSERT_TRUE(keys.press(test::x11::keycode::leftShift));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(keys.tap(right));
    }
    ASSERT_TRUE(keys.release(test::x11::keycode::leftShift));
    test::spin(300ms);

    // Mousepad's document as its accessible text: the focused element, or the focused one its
    // tree holds when the last focus event named another of its elements.
    auto documentText = [&]() -> QString {
        std::optional<AccessibleObjectRef> element;
        const auto focused = accessibility.lastFocusedElement();
        if (focused && focused->processIdentifier == mousepadPid) {
            element = focused->object;
        }
        std::optional<AccessibleTextState> state;
        if (element) {
            state = test::run(accessibility.readText(*element, 2s));
        }
        if (!state) {
            const auto found = test::run(accessibility.searchFocusedElement(mousepadPid, 24, 4000, 3s));
            if (found.element) {
                state = test::run(accessibility.readText(*found.element, 2s));
            }
        }
        return state ? state->text : QString();
    };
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
    const auto apply = finder.waitFor(program->processId(), L(QStringLiteral("toolbar.tab.rewrite")), 15s);
    ASSERT_TRUE(apply) << "the panel did not show";
    EXPECT_EQ(frontmostPid(), mousepadPid);
    screen(QStringLiteral("shell-e2e-panel-over-mousepad"));
    ASSERT_TRUE(test::clickAt(*apply));

    const QString prefix = QStringLiteral("Hello \U0001F600 ");
    const QString suffix = QStringLiteral(", this is fine.");
    QString text;
    bool focusLeftMousepad = false;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            focusLeftMousepad = focusLeftMousepad || frontmostPid() != mousepadPid;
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
    EXPECT_EQ(frontmostPid(), mousepadPid);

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
    QDirIterator it(root.filePath(QStringLiteral("data")), {QStringLiteral("*.json")}, QDir::Files,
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
