/*
 * Runs the built program in a throwaway profile for a desktop test. The constructor makes the
 * profile's folders and an environment that points to them; startReturningUser() then shows the
 * full order: backend, token and settings, program, and a wait until the backend's request journal
 * shows the session check. Processes started through launch() are kept in one list, which
 * stopAll() ends newest first. The backend is questioned over plain blocking sockets. The token in
 * the keyring lies outside the profile, so the destructor removes it separately.
 */
#include "ProgramUnderTest.h"

#include "platform/DefaultsDatabase.h"
#include "platform/linux/SecretServiceCredentialBackend.h"
#include "shared/KeychainHelper.h"
#include "shared/SecurityCredentialStore.h"
#include "shared/StoredKeys.h"
#include "support/TestSupport.h"
#include "support/kwin/KWinSession.h"

#include <QDBusConnection>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPixmap>
#include <QScreen>
#include <QTcpSocket>
#include <csignal>
#include <gtest/gtest.h>

namespace quorvane::test {

using namespace std::chrono_literals;

// Plays the browser's part in a redirect back to the program. curl fetches the page without
// following its redirect and prints the target, which the script passes to a new start of the
// program. The "--" keeps that address from being taken as an option. The log gets three lines:
// the page opened, the redirect, and the exit code of that start.
const QByteArray ProgramUnderTest::followingBrowser = R"SH(#!/bin/sh
echo "opened $1" >>"$QUORVANE_BROWSER_LOG"
location="$(curl -s -o /dev/null -w '%{redirect_url}' "$1")"
echo "redirect $location" >>"$QUORVANE_BROWSER_LOG"
"$QUORVANE_PROGRAM" -- "$location"
echo "callback $?" >>"$QUORVANE_BROWSER_LOG"
)SH";

namespace {

// Modes 0600 and 0700; the second also serves the browser script, which needs the execute bit.
constexpr auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
constexpr auto ownerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return false;
    }
    file.close();
    return file.setPermissions(permissions);
}

} // namespace

ProgramUnderTest::ProgramUnderTest() {
    // An early return skips the last line, which sets m_ready once the profile is complete.
    if (!m_root.isValid()) {
        return;
    }
    for (const char* folder : {"home", "config", "data", "cache", "run"}) {
        if (!QDir(m_root.path()).mkpath(QString::fromLatin1(folder))) {
            return;
        }
    }
    // The XDG base directory rules ask for a runtime folder that its owner alone can reach.
    QFile::setPermissions(path(QStringLiteral("run")), ownerOnlyFolder);
    // Starts from the session's environment, so display and bus addresses carry over unless an
    // entry below changes them.
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
    // The session's Wayland socket lies in the session's runtime folder, not in the profile's.
    const QString waylandDisplay = m_environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    // Has to be read before XDG_RUNTIME_DIR is replaced further down.
    const QString sessionRuntime = m_environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!waylandDisplay.isEmpty() && !waylandDisplay.startsWith(QLatin1Char('/')) &&
        !sessionRuntime.isEmpty()) {
        // A bare name is looked up under XDG_RUNTIME_DIR, so it becomes a full path: wayland-1
        // with /run/user/1000 turns into /run/user/1000/wayland-1. A name that is already absolute
        // stays as it is.
        m_environment.insert(QStringLiteral("WAYLAND_DISPLAY"),
                             sessionRuntime + QLatin1Char('/') + waylandDisplay);
    }
    if (wayland::sessionCompositor() == wayland::Compositor::gnome) {
        // A hot key there is a custom keybinding whose command gsd-media-keys runs in the
        // session's environment: that second start looks for the running program's channel in
        // the session's runtime folder. And the program's GNOME settings are the user's: dconf
        // reads its database under the config folder and its change notices under the runtime
        // folder, where the session's dconf service writes them.
        const QString database = wayland::compositorEnvironment().value(QStringLiteral("XDG_CONFIG_HOME")) +
                                 QStringLiteral("/dconf");
        if (!QDir().mkpath(database) || !QFile::link(database, path(QStringLiteral("config/dconf")))) {
            return;
        }
    } else {
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
    }
    // Without this, Qt waits for the desktop to report an assistive technology before it exposes
    // its controls on the accessibility bus.
    m_environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    m_ready = true;
}

ProgramUnderTest::~ProgramUnderTest() {
    // The processes end first, so the token is not taken away from a running program.
    // m_credentials is set once keyring() has been used; otherwise this object stored no token
    // that would have to go.
    stopAll();
    if (m_credentials) {
        m_credentials->remove(KeychainHelper::identifier(StoredKeys::backendTokenAccount));
    }
}

QString ProgramUnderTest::path(const QString& relative) const {
    return m_root.filePath(relative);
}

std::vector<GenerationHistoryRecord> ProgramUnderTest::historyRecords() const {
    std::vector<GenerationHistoryRecord> records;
    // The name test below looks at the whole path, so a folder or a file of that name qualifies.
    // The iterator does not sort, so callers cannot rely on the order of the records.
    QDirIterator it(path(QStringLiteral("data")), {QStringLiteral("*.json")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile record(file);
        if (file.contains(QStringLiteral("GenerationHistory")) && record.open(QIODevice::ReadOnly)) {
            records.push_back(GenerationHistoryRecord::decode(record.readAll()));
        }
    }
    return records;
}

bool ProgramUnderTest::writeSettings(const QJsonObject& values) {
    const QString folder = path(QStringLiteral("config/Quorvane"));
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, ownerOnlyFolder)) {
        return false;
    }
    // Replaces the whole settings file: keys that are missing from the given values are gone
    // afterwards.
    return writeFile(folder + QLatin1Char('/') + DefaultsDatabase::standardSuiteName() +
                         QStringLiteral(".json"),
                     QJsonDocument(values).toJson(), ownerOnly);
}

SecurityCredentialStore& ProgramUnderTest::keyring() {
    // Created at first use, so a test without a token does not open the store, and the destructor
    // can tell whether there may be an entry to remove.
    if (!m_credentials) {
        m_credentials =
            std::make_unique<SecurityCredentialStore>(std::make_shared<SecretServiceCredentialBackend>());
    }
    return *m_credentials;
}

bool ProgramUnderTest::storeBackendToken(const QString& token) {
    return keyring().save(token.toUtf8(), KeychainHelper::identifier(StoredKeys::backendTokenAccount));
}

void ProgramUnderTest::forgetBackendToken() {
    keyring().remove(KeychainHelper::identifier(StoredKeys::backendTokenAccount));
}

std::optional<QByteArray> ProgramUnderTest::storedBackendToken() {
    return keyring().data(KeychainHelper::identifier(StoredKeys::backendTokenAccount));
}

bool ProgramUnderTest::makeReturningUser(const QString& token) {
    QJsonObject settings{{"app_installation_marker", "8E2D7A4C-1F0B-4C55-9A3E-2B6D1C0F7E91"},
                         {"onboarding_hasCompletedWelcome", true},
                         {"mac.onboarding.tutorial.completed", true}};
    // Under KWin the onboarding's permission step asked for the lone Ctrl tap, and was allowed.
    if (wayland::sessionCompositor() == wayland::Compositor::kwin) {
        settings.insert(QStringLiteral("kwinModifierTapConsent"), true);
    }
    // Under GNOME it asked to write the hot keys into GNOME's custom keybindings, and was allowed.
    if (wayland::sessionCompositor() == wayland::Compositor::gnome) {
        settings.insert(QStringLiteral("gnomeKeybindingConsent"), true);
    }
    // The backend has to be running already, since the token is registered there over HTTP. The
    // first step that fails skips the rest.
    return addBackendToken(token) && storeBackendToken(token) && writeSettings(settings);
}

bool ProgramUnderTest::waitForSessionCheck(std::chrono::milliseconds timeout) {
    // Polls the backend's journal. An older request for this path that is still in the journal
    // satisfies the wait at once, which matters when a test starts the program twice.
    return waitUntil([] { return backendRequests().contains("/user/status"); }, timeout);
}

bool ProgramUnderTest::startReturningUser(const QString& token, const QStringList& backendArguments) {
    if (!startBackend(backendArguments)) {
        ADD_FAILURE() << "port " << backendPort << " stayed taken";
        return false;
    }
    if (!makeReturningUser(token)) {
        ADD_FAILURE() << "the returning user's token and settings were not stored";
        return false;
    }
    start();
    // Signed in with the tutorial done, the program opens no window: it waits in the background
    // once its session has been confirmed with the backend.
    if (!waitForSessionCheck(std::chrono::seconds(30))) {
        ADD_FAILURE() << "the program never asked for the user's status (program "
                      << (m_program->state() == QProcess::Running ? "running" : "ended") << ", backend "
                      << (backendRequests().isEmpty() ? "silent" : "answering") << ")";
        return false;
    }
    // Gives a program that fails shortly after its check the time to end, which the wait above
    // would not notice.
    spin(std::chrono::milliseconds(1500));
    if (m_program->state() != QProcess::Running) {
        ADD_FAILURE() << "the program ended after its session check";
        return false;
    }
    return true;
}

bool ProgramUnderTest::startBackend(const QStringList& arguments, std::chrono::milliseconds patience) {
    const QByteArray listening = "127.0.0.1:" + QByteArray::number(backendPort);
    // The port is fixed, so another process may still hold it. An attempt waits up to 10 s for a
    // line or an exit; if it fails, the backend is stopped and 1 s passes before the next one.
    const bool started = waitUntil(
        [&] {
            QProcess* backend =
                launch(QStringLiteral(QUORVANE_LOCALBACKEND_PATH),
                       QStringList{QStringLiteral("--port"), QString::number(backendPort)} + arguments);
            waitUntil([&] { return backend->canReadLine() || backend->state() != QProcess::Running; }, 10s);
            // The first line printed has to name the address. launch() merges the output channels,
            // so a line on stderr counts as the first one too.
            if (backend->readLine().contains(listening)) {
                return true;
            }
            stop(*backend);
            spin(1s);
            return false;
        },
        patience);
    // Stays true if a later start fails, so report() still asks for the journal.
    m_backendStarted = m_backendStarted || started;
    return started;
}

// Returns the raw answer with status line and headers, or nothing when no connection comes about
// within 3 s. It blocks without running the event loop.
QByteArray ProgramUnderTest::backendExchange(const QByteArray& method, const QByteArray& target,
                                             const QByteArray& body) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), backendPort);
    if (!socket.waitForConnected(3000)) {
        return {};
    }
    socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                 "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\n\r\n" + body);
    QByteArray answer;
    // Ends when the backend closes the connection, as the request asks it to, or when nothing
    // arrives for 3 s. The answer's own length header is not consulted.
    while (socket.waitForReadyRead(3000)) {
        answer += socket.readAll();
    }
    return answer;
}

QByteArray ProgramUnderTest::bodyOf(const QByteArray& answer) {
    const qsizetype end = answer.indexOf("\r\n\r\n");
    // In an answer of "HTTP/1.1 200 OK", a blank line and "[]", the separator is found at 15 and
    // the body starts at 19. Without a separator, as after a failed connection, the result is
    // empty.
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}

QByteArray ProgramUnderTest::backendRequests() {
    return bodyOf(backendExchange("GET", "/__localbackend/requests"));
}

bool ProgramUnderTest::addBackendToken(const QString& token) {
    // Status 204 means that the backend took the token; another status or no answer gives false.
    return backendExchange("POST", "/__localbackend/tokens",
                           QJsonDocument(QJsonObject{{"token", token}}).toJson(QJsonDocument::Compact))
        .startsWith("HTTP/1.1 204");
}

// Has to come before start(), because the program gets its copy of the environment at launch. The
// script is offered in two ways, as the profile's default browser and through BROWSER.
bool ProgramUnderTest::installBrowser(const QByteArray& script) {
    const QString browser = path(QStringLiteral("browser"));
    if (!writeFile(browser, script, ownerOnlyFolder) ||
        !makeDefaultWebBrowser(path(QStringLiteral("config")), path(QStringLiteral("data")), browser)) {
        return false;
    }
    m_environment.insert(QStringLiteral("BROWSER"), browser);
    m_environment.insert(QStringLiteral("QUORVANE_BROWSER_LOG"), path(QStringLiteral("browser.log")));
    m_environment.insert(QStringLiteral("QUORVANE_PROGRAM"), QStringLiteral(QUORVANE_PROGRAM_PATH));
    return true;
}

QString ProgramUnderTest::browserLog() const {
    QFile log(path(QStringLiteral("browser.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

QProcess* ProgramUnderTest::launch(const QString& program, const QStringList& arguments,
                                   const QProcessEnvironment& environment) {
    // The list holds the process by pointer, so the returned address stays valid while the list
    // grows. A program that could not be started is returned as well, in the NotRunning state.
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(program, arguments);
    process->waitForStarted(5000);
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QProcess* ProgramUnderTest::start(const QStringList& arguments) {
    // KWin offers fake input (the paste's keys) only to an executable a desktop entry names.
    if (wayland::sessionCompositor() == wayland::Compositor::kwin && m_installsFakeInputEntry &&
        !wayland::installFakeInputEntry(QStringLiteral(QUORVANE_PROGRAM_PATH))) {
        ADD_FAILURE() << "the program's fake-input desktop entry could not be installed";
    }
    // KWin reads the lone Ctrl tap's entry from the kwinrc of its own config folder, which the
    // profile's fresh one would hide from it; a user's program and KWin share that folder. So
    // the profile's kwinrc is a link to KWin's (the program replaces the file it points to).
    if (wayland::sessionCompositor() == wayland::Compositor::kwin) {
        const auto kwin = kwinEnvironment(QDBusConnection::sessionBus());
        const QString link = path(QStringLiteral("config/kwinrc"));
        // A second start() finds the link in place and leaves it, since link() fails on an
        // existing name.
        if (!kwin || (!QFileInfo(link).isSymLink() &&
                      !QFile::link(configHomeOf(*kwin) + QStringLiteral("/kwinrc"), link))) {
            ADD_FAILURE() << "the profile's kwinrc could not be linked to KWin's";
        }
    }
    m_program = launch(QStringLiteral(QUORVANE_PROGRAM_PATH), arguments, m_environment);
    // The handler keeps this process and not m_program, which a later start() replaces; the output
    // of both gathers in m_output.
    QProcess* program = m_program;
    QObject::connect(program, &QProcess::readyRead, [this, program] { m_output += program->readAll(); });
    return m_program;
}

std::int64_t ProgramUnderTest::pid() const {
    // 0 before the first start and also after the program has ended, when QProcess has no id to
    // give.
    return m_program ? m_program->processId() : 0;
}

int ProgramUnderTest::startAgain(const QStringList& arguments, std::chrono::milliseconds timeout) {
    // Runs beside the first program on the same profile. The result is the exit code, or -1 if it
    // did not start, did not end in time or crashed. This process is not in the list, so it is
    // stopped here before it goes out of scope.
    QProcess again;
    again.setProcessEnvironment(m_environment);
    again.start(QStringLiteral(QUORVANE_PROGRAM_PATH), arguments);
    if (!again.waitForStarted(5000) ||
        !waitUntil([&] { return again.state() == QProcess::NotRunning; }, timeout)) {
        stop(again);
        return -1;
    }
    return again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1;
}

std::optional<QRect> ProgramUnderTest::waitFor(const QString& name, std::chrono::milliseconds timeout) {
    const auto found = m_finder.waitFor(pid(), name, timeout);
    return found ? std::optional<QRect>(found->extents) : std::nullopt;
}

bool ProgramUnderTest::click(const QString& name, std::chrono::milliseconds timeout,
                             std::chrono::milliseconds settle) {
    const auto rect = waitFor(name, timeout);
    if (!rect || !clickAt(*rect)) {
        return false;
    }
    spin(settle);
    return true;
}

bool ProgramUnderTest::clickAt(const QRect& rect) {
    if (wayland::sessionCompositor() == wayland::Compositor::none) {
        // The prefix is needed: the bare name would call this method again.
        return test::clickAt(rect);
    }
    // The centre is in whole pixels: left 100, top 50, width 81 and height 21 give (140, 60).
    const QPoint centre = rect.center();
    return waylandInput().click(centre.x(), centre.y());
}

wayland::WaylandTestInput& ProgramUnderTest::waylandInput() {
    if (!m_waylandInput) {
        m_waylandInput = std::make_unique<wayland::WaylandTestInput>();
    }
    return *m_waylandInput;
}

void ProgramUnderTest::stopAll() {
    // Newest first, so a program ends before the backend that was started ahead of it. Entries
    // stay in the list, and a second call passes over them because they no longer run.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        stop(**it);
    }
}

void ProgramUnderTest::stop(QProcess& process) {
    // An ended process has the id 0, and kill() with 0 would signal the test's own process group.
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    // After SIGTERM the process has 5 s to end by itself, then it is killed and waited for up to 3
    // s more, 8 s in all.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

void ProgramUnderTest::report(std::ostream& out) {
    const QString browser = browserLog();
    if (!browser.isEmpty()) {
        out << "the browser said:\n" << browser.toStdString() << '\n';
    }
    // The journal has to be fetched before stopAll() ends the backend; its first 4000 bytes are
    // shown.
    if (m_backendStarted) {
        out << "the backend saw:\n" << backendRequests().left(4000).toStdString() << '\n';
    }
    // Waiting for the end lets the handler from start() add what the program printed last. The
    // helpers are gone afterwards, so a report belongs at the end of a test.
    stopAll();
    if (m_program) {
        out << "quorvane said:\n" << m_output.toStdString() << '\n';
    }
    out << std::flush;
}

bool ProgramUnderTest::saveScreen(const QString& file) {
    // A Wayland client cannot grab the whole screen through Qt, so grim takes the picture; if it
    // is not installed or fails, the result is false.
    if (wayland::sessionCompositor() != wayland::Compositor::none) {
        QProcess grim;
        grim.start(QStringLiteral("grim"), {file});
        return grim.waitForFinished(10000) && grim.exitStatus() == QProcess::NormalExit &&
               grim.exitCode() == 0;
    }
    QScreen* primary = QGuiApplication::primaryScreen();
    // Window 0 stands for the whole screen on X11, and the suffix of the file name chooses the
    // image format.
    return primary != nullptr && primary->grabWindow(0).save(file);
}

} // namespace quorvane::test
