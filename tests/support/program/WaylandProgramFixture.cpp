/*
 * Drives the desktop tests of a Wayland session: SetUp skips or prepares the test, startProgram
 * brings up the backend and the program, and the helpers type, wait and compare. Editor steps go
 * through `editors`, which borrows `windows`, `accessibility` and `xwaylandKeys`, so it exists
 * only after SetUp has passed. Helpers that return void stop at a fatal failure without ending the
 * test that called them, while those returning bool or an optional leave the decision to the
 * caller.
 */
#include "program/WaylandProgramFixture.h"

#include "core/Localization.h"
#include "platform/wayland/DataControlPasteboard.h"
#include "platform/wayland/WaylandConnection.h"
#include "support/TestSupport.h"
#include "voice/PulseTestPeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <iostream>
#include <utility>

namespace quorvane::test {

using namespace std::chrono_literals;
using wayland::Compositor;

QByteArray runTool(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment) {
    // Input is closed at once, so a tool that reads standard input sees its end instead of waiting
    // for more.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.closeWriteChannel();
    // The end is awaited with waitUntil, not waitForFinished: wl-paste may be asking for a
    // clipboard this very process owns, and only a running event loop can answer it. A blocking
    // wait would hold both up until the timeout.
    if (!process.waitForStarted(5000) ||
        !waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10s)) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << " did not end";
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    // The exit code and standard error play no part in the result, so callers judge a run by the
    // bytes it printed.
    return process.readAllStandardOutput();
}

// Without --no-newline, wl-paste may end text with a line break of its own, and the byte-for-byte
// comparisons would fail.
QByteArray wlPaste(const QString& type) {
    return runTool(QStringLiteral("wl-paste"),
                   {QStringLiteral("--no-newline"), QStringLiteral("--type"), type});
}

// An answer that is no JSON object, or has no "sessions" array, comes out as an empty array, the
// same as no connections.
QJsonArray realtimeSessions() {
    return QJsonDocument::fromJson(
               ProgramUnderTest::bodyOf(ProgramUnderTest::backendExchange("GET", "/__localbackend/realtime")))
        .object()
        .value(QStringLiteral("sessions"))
        .toArray();
}

void speak(const QString& name, const QString& words) {
    const QString speech = PulseTestPeer::makeSpeech(name, words);
    ASSERT_FALSE(speech.isEmpty());
    auto player = PulseTestPeer::play(speech);
    ASSERT_TRUE(waitUntil([&] { return player->state() == QProcess::NotRunning; }, 20s));
    spin(300ms);
}

// The last format holds the byte 0xff, which is never valid UTF-8, so a copy that passes through a
// text conversion comes back changed.
std::vector<PasteboardRepresentation> usersClipboardFormats() {
    return {
        {QStringLiteral("text/plain"), QByteArrayLiteral("the user's own words")},
        {QStringLiteral("text/html"), QByteArrayLiteral("<p>the user's <b>own</b> words</p>")},
        {QStringLiteral("application/x-quorvane-test"), QByteArrayLiteral("\x01\x02 binary \xff")},
    };
}

WaylandProgramFixture::WaylandProgramFixture(std::initializer_list<Compositor> sessions,
                                             QString screenshotDir, QString failureShot)
    : m_sessions(sessions), m_screenshotDir(std::move(screenshotDir)), m_failureShot(std::move(failureShot)) {
}

WaylandProgramFixture::~WaylandProgramFixture() = default;

void WaylandProgramFixture::SetUp() {
    const Compositor running = wayland::sessionCompositor();
    // Under a compositor that is not listed, the first listed one is asked about, so the skip
    // message speaks of a session the test wants. The list must therefore not be empty.
    const bool wanted = std::find(m_sessions.begin(), m_sessions.end(), running) != m_sessions.end();
    if (const auto missing = wayland::missingSession(wanted ? running : m_sessions.front())) {
        GTEST_SKIP() << *missing;
    }
    ASSERT_TRUE(program.isReady());
    ASSERT_TRUE(input().isReady()) << input().failure().toStdString();
    ASSERT_TRUE(accessibility.start());
    windows = sessionWindowSystem();
    editors = std::make_unique<ProgramEditors>(*windows, accessibility, xwaylandKeys);
}

// The screenshot comes first because the report stops the program, which would then be gone from
// the screen.
void WaylandProgramFixture::TearDown() {
    if (HasFailure()) {
        screenshot(m_failureShot);
        program.report(std::cerr);
    }
}

bool WaylandProgramFixture::onSway() {
    return wayland::sessionCompositor() == Compositor::sway;
}

bool WaylandProgramFixture::onKWin() {
    return wayland::sessionCompositor() == Compositor::kwin;
}

void WaylandProgramFixture::screenshot(const QString& name) const {
    if (onSway() && !m_screenshotDir.isEmpty() && !name.isEmpty()) {
        EXPECT_TRUE(ProgramUnderTest::saveScreen(QStringLiteral("%1/%2.png").arg(m_screenshotDir, name)));
    }
}

QStringList WaylandProgramFixture::chunkDelay(std::chrono::milliseconds delay) {
    return {QStringLiteral("--chunk-delay-ms"), QString::number(delay.count())};
}

void WaylandProgramFixture::startProgram(const QString& token, const QStringList& backendArguments,
                                         const std::function<void()>& whenSignedIn) {
    ASSERT_TRUE(program.startBackend(backendArguments)) << "port 8787 stayed taken";
    ASSERT_TRUE(program.makeReturningUser(token));
    program.start();
    ASSERT_TRUE(ProgramUnderTest::waitForSessionCheck(30s));
    if (whenSignedIn) {
        whenSignedIn();
        // An ASSERT inside the callback returns from the callback alone; this check carries its
        // failure on and ends the start here.
        if (HasFatalFailure()) {
            return;
        }
    }
    // The session check can succeed just before the program quits, so its state is looked at again
    // after a pause.
    spin(1500ms);
    ASSERT_EQ(program.process()->state(), QProcess::Running);
}

bool WaylandProgramFixture::bringForward(std::int64_t pid, const QString& text, InFront wanted) {
    if (!editors->waitUntilInFront(pid, wanted, 20s)) {
        ADD_FAILURE() << "the editor " << pid << " never came forward";
        return false;
    }
    spin(300ms);
    // Keeps the last text read, so a timeout can show what the editor held instead.
    QString read;
    if (!waitUntil([&] { return (read = editors->text(pid)) == text; }, 10s)) {
        ADD_FAILURE() << "the editor holds " << read.toStdString();
        return false;
    }
    return true;
}

// After a failed press nothing more is pressed or tapped, but release() stands before the && and
// so runs for every modifier. With Control_L failing, the key is skipped, Control_L is still
// released and the result is false; no modifier is left held for later steps by an early exit.
bool WaylandProgramFixture::chord(const QStringList& modifiers, const QString& key) {
    bool posted = true;
    for (const QString& modifier : modifiers) {
        posted = posted && input().press(modifier);
    }
    posted = posted && input().tap(key);
    for (const QString& modifier : modifiers) {
        posted = input().release(modifier) && posted;
    }
    return posted;
}

// In "Hello world", Ctrl+Home puts the caret at 0, six steps right at 6, before the "w", and five
// more with Shift extend the selection to 11, after the "d".
void WaylandProgramFixture::selectWorld() {
    ASSERT_TRUE(chord({QStringLiteral("Control_L")}, QStringLiteral("Home")));
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(input().tap(QStringLiteral("Right")));
    }
    ASSERT_TRUE(input().press(QStringLiteral("Shift_L")));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(input().tap(QStringLiteral("Right")));
    }
    ASSERT_TRUE(input().release(QStringLiteral("Shift_L")));
    spin(300ms);
}

// Empty both when the keys could not be posted and when the button has not shown within 15 s.
std::optional<QRect> WaylandProgramFixture::openPanel() {
    if (!chord({QStringLiteral("Control_R")}, QStringLiteral("k"))) {
        return std::nullopt;
    }
    return program.waitFor(L(QStringLiteral("toolbar.tab.rewrite")), 15s);
}

// The connection and the clipboard are kept in members because the owner of a Wayland selection
// must stay connected to serve it. The connection is declared first, so it is destroyed after the
// clipboard that uses it.
bool WaylandProgramFixture::ownUsersClipboard() {
    m_clipboardConnection = WaylandConnection::open();
    if (!m_clipboardConnection) {
        ADD_FAILURE() << "no Wayland connection for the user's clipboard";
        return false;
    }
    m_usersClipboard = DataControlPasteboard::create(*m_clipboardConnection);
    if (!m_usersClipboard) {
        ADD_FAILURE() << "no data-control clipboard for the user's";
        return false;
    }
    if (!m_usersClipboard->writeItems({PasteboardItem{usersClipboardFormats()}})) {
        ADD_FAILURE() << "the user's clipboard could not be set";
        return false;
    }
    // A mismatch does not end the loop, so one run names each format that differs.
    bool readBack = true;
    for (const auto& format : usersClipboardFormats()) {
        SCOPED_TRACE(format.type.toStdString());
        const QByteArray read = wlPaste(format.type);
        EXPECT_EQ(read, format.data);
        readBack = readBack && read == format.data;
    }
    return readBack;
}

// Polls, since the clipboard may be given back some time after the step that borrowed it; each
// format gets up to 10 s, with a new wl-paste run for each try.
void WaylandProgramFixture::expectUsersClipboardBack() {
    for (const auto& format : usersClipboardFormats()) {
        SCOPED_TRACE(format.type.toStdString());
        QByteArray read;
        EXPECT_TRUE(waitUntil([&] { return (read = wlPaste(format.type)) == format.data; }, 10s))
            << read.toStdString();
    }
}

} // namespace quorvane::test
