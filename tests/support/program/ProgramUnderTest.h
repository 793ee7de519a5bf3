#pragma once

// The real `quorvane` program of a fresh user, driven from the outside as a user would
// (desktop tests and benchmarks under scripts/with-test-services). Typical use:
//
//   ProgramUnderTest program;                         // ASSERT_TRUE(program.isReady())
//   ASSERT_TRUE(program.startBackend());              // the local backend on 8787
//   ASSERT_TRUE(program.installBrowser(ProgramUnderTest::followingBrowser));
//   ASSERT_TRUE(program.writeSettings({{"mac.onboarding.tutorial.completed", true}}));
//   program.start();
//   ASSERT_TRUE(program.click(L("mac.sign_in.button"), 20s));
//
// In a Wayland session (scripts/with-wayland-services) the program goes on XWayland as it does
// for a user there, clicks go through the session's pointer (waylandInput()), the screen is taken
// with grim, and under KWin the program first gets the desktop entry that lets KWin offer it fake
// input, and its profile's kwinrc is KWin's own (where the lone Ctrl tap's entry goes). Everything it starts
// is stopped, newest first, when it goes (or at stopAll()); once the session's keyring has been used through
// it, the backend token (also one the program stored on sign-in) is removed from it then. Main thread; calls
// block (with the event loop running where they wait).

#include "ShellDesktopSupport.h"
#include "WaylandTestSession.h"
#include "history/GenerationHistoryRecord.h"
#include "support/atspi/AtSpiClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace quorvane {
class SecurityCredentialStore;
}

namespace quorvane::test {

class ProgramUnderTest {
public:
    // The port where the development build looks for its backend.
    static constexpr quint16 backendPort = 8787;
    // A browser that fetches the authorisation page and follows its redirect into a second start
    // of the program, as the desktop's URL handler does; it logs each step to browserLog().
    static const QByteArray followingBrowser;

    // A fresh profile: home, config, data, cache and a private runtime folder in a temporary
    // folder, and the environment the program starts with (the system's, with those folders).
    ProgramUnderTest();
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    bool isReady() const { return m_ready; }
    // A path inside the profile's temporary folder ("data", "config/mimeapps.list", ...).
    QString path(const QString& relative) const;
    // The generation history the program wrote into its profile, in no particular order.
    std::vector<GenerationHistoryRecord> historyRecords() const;
    QProcessEnvironment& environment() { return m_environment; }

    // The program's standard settings suite with exactly these values, as an earlier run left it.
    bool writeSettings(const QJsonObject& values);
    // The backend token in the session's keyring, as a signed-in user has it; removed at the end.
    bool storeBackendToken(const QString& token);
    // No backend token in the session's keyring (an earlier test may have left one).
    void forgetBackendToken();
    // The backend token the session's keyring holds now (what a sign-in stored).
    std::optional<QByteArray> storedBackendToken();
    // A returning user who signed in with `token` and went through the onboarding and the
    // tutorial (under KWin it allowed the lone Ctrl tap there, under GNOME the custom
    // keybindings): the backend accepts the token, the keyring holds it, the settings say so.
    // Started then, the program opens no window and confirms the session with the backend (see
    // waitForSessionCheck()). Needs the backend (startBackend()).
    bool makeReturningUser(const QString& token);
    // Whether the backend has been asked for the user's status (/user/status) within `timeout`.
    static bool waitForSessionCheck(std::chrono::milliseconds timeout);
    // The start of a returning user's day: the backend with `backendArguments` (startBackend()),
    // makeReturningUser(`token`), the program started, its session confirmed within 30 s, and
    // the program still running a moment later. False, with a failure that names the step that
    // did not happen, otherwise.
    bool startReturningUser(const QString& token, const QStringList& backendArguments = {});

    // The local backend on backendPort with `arguments` added. Another desktop run outside this
    // test's resource locks may hold the port for a while: a backend that cannot listen ends at
    // once, and is tried again until `patience` passes.
    bool startBackend(const QStringList& arguments = {},
                      std::chrono::milliseconds patience = std::chrono::seconds(120));
    // One request to the backend on backendPort; its whole answer (status line, headers, body).
    static QByteArray backendExchange(const QByteArray& method, const QByteArray& target,
                                      const QByteArray& body = {});
    static QByteArray bodyOf(const QByteArray& answer);
    // What the backend received so far (its control interface), the JSON body.
    static QByteArray backendRequests();
    // A bearer token the backend accepts from now on.
    static bool addBackendToken(const QString& token);

    // `script` (a shell script getting the URL as $1) as the profile's web browser: $BROWSER and
    // the desktop's default http/https handler (xdg-open asks for that first). The script sees
    // $QUORVANE_PROGRAM and $QUORVANE_BROWSER_LOG.
    bool installBrowser(const QByteArray& script);
    // What the browser script logged so far.
    QString browserLog() const;

    // A helper process with its own environment (the system's by default); stopped at the end.
    QProcess* launch(const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    // The program itself, with the profile's environment; its output is kept (output()). Under
    // KWin its fake-input desktop entry is installed first, unless switched off here (a program
    // started before its entry came).
    QProcess* start(const QStringList& arguments = {});
    void setInstallsFakeInputEntry(bool installs) { m_installsFakeInputEntry = installs; }
    QProcess* process() const { return m_program; }
    std::int64_t pid() const;
    const QByteArray& output() const { return m_output; }
    // A second start with these arguments, as the desktop's URL handler or the user would; its
    // exit code, or -1 when it has not ended within `timeout`.
    int startAgain(const QStringList& arguments = {},
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

    AtSpiClient& finder() { return m_finder; }
    // The screen rectangle of the program's control named `name`, once it shows.
    std::optional<QRect> waitFor(const QString& name,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // A click on that control, then `settle` for what it starts.
    bool click(const QString& name, std::chrono::milliseconds timeout = std::chrono::seconds(15),
               std::chrono::milliseconds settle = std::chrono::milliseconds(400));
    // A click in the middle of `rect` (screen pixels): XTest on X11, the session's pointer on
    // Wayland.
    bool clickAt(const QRect& rect);
    // The user's keyboard and pointer of a Wayland session, made on first use (a test fails on
    // its isReady()); outside a Wayland session it is never made.
    wayland::WaylandTestInput& waylandInput();

    // Stops every process started here, newest first (SIGTERM, then SIGKILL after 5 s).
    void stopAll();
    static void stop(QProcess& process);
    // What a failing test wants to see: the browser's log and what the backend received, then
    // (everything stopped, so its last words are in) what the program printed.
    void report(std::ostream& out);

    // The whole screen as the user sees it, as a PNG at `file`; in a Wayland session through
    // grim, which only wlroots compositors answer (KWin refuses every picture).
    static bool saveScreen(const QString& file);

private:
    // Made on first use; its existence says the token is to be removed at the end.
    SecurityCredentialStore& keyring();

    QTemporaryDir m_root;
    QProcessEnvironment m_environment;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QProcess* m_program = nullptr;
    QByteArray m_output;
    bool m_ready = false;
    bool m_backendStarted = false;
    bool m_installsFakeInputEntry = true;
    std::unique_ptr<SecurityCredentialStore> m_credentials;
    AtSpiClient m_finder;
    std::unique_ptr<wayland::WaylandTestInput> m_waylandInput;
};

} // namespace quorvane::test
