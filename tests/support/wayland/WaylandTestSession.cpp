/*
 * Connects a test process to the compositor it runs under and to the helper programs that act on
 * that compositor. Environment variables tell which desktop is running and become the reason for a
 * skip, while a short-lived Wayland connection finds the compositor's process or the globals it
 * offers. On KWin the input helper needs a desktop entry first, so entries are changed, the
 * service cache rebuilt and a witness program started until KWin honours it. The helper programs
 * report in lines on stdout, which are read with blocking waits and deadlines, as no event loop is
 * needed here.
 */
#include "WaylandTestSession.h"

#include "platform/linux/DesktopEntryExec.h"
#include "platform/wayland/WaylandBindingQueue.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <sys/socket.h>
#include <wayland-client.h>

namespace quorvane::test::wayland {

using namespace std::chrono_literals;

namespace {

// A connection of this process for one look at the registry.
struct Connection {
    // A failed connect leaves display null, so users of a Connection test it before the first call
    // on it.
    Connection() : display(wl_display_connect(nullptr)) {}
    ~Connection() {
        if (display) {
            wl_display_disconnect(display);
        }
    }
    wl_display* display;
};

} // namespace

// Finds the compositor through the socket instead of by a process name: the kernel knows which
// process is at the other end, and /proc holds the environment that process was started with. An
// empty result stands for a failure at any step.
QProcessEnvironment compositorEnvironment() {
    Connection connection;
    if (!connection.display) {
        return {};
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(wl_display_get_fd(connection.display), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        return {};
    }
    QFile file(QStringLiteral("/proc/%1/environ").arg(peer.pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QProcessEnvironment environment;
    for (const QByteArray& entry : file.readAll().split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        // Splits at the first '=' only, so "A=b=c" gives A the value "b=c". The empty piece after
        // the last NUL has no '=' (index -1) and is skipped, as is an entry with an empty name.
        if (equals > 0) {
            environment.insert(QString::fromLocal8Bit(entry.left(equals)),
                               QString::fromLocal8Bit(entry.mid(equals + 1)));
        }
    }
    return environment;
}

// An unset variable and an unknown name both give none, which missingSession treats as being
// outside a session.
Compositor sessionCompositor() {
    const QString desktop = qEnvironmentVariable("QUORVANE_TEST_WAYLAND");
    if (desktop == QStringLiteral("sway")) {
        return Compositor::sway;
    }
    if (desktop == QStringLiteral("gnome")) {
        return Compositor::gnome;
    }
    return desktop == QStringLiteral("kwin") ? Compositor::kwin : Compositor::none;
}

// As `wanted`, none means that any desktop will do, and the reason then lists all three names.
std::optional<std::string> missingSession(Compositor wanted) {
    const auto name = [](Compositor compositor) {
        switch (compositor) {
        case Compositor::sway:
            return std::string("sway");
        case Compositor::kwin:
            return std::string("kwin");
        case Compositor::gnome:
            return std::string("gnome");
        case Compositor::none:
            break;
        }
        return std::string("sway|kwin|gnome");
    };
    const Compositor running = sessionCompositor();
    if (running == Compositor::none || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return "needs scripts/with-wayland-services " + name(wanted);
    }
    if (wanted != Compositor::none && running != wanted) {
        return "needs scripts/with-wayland-services " + name(wanted) + ", runs under " + name(running);
    }
    return std::nullopt;
}

QProcessEnvironment nativeClientEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    return environment;
}

QProcessEnvironment xwaylandClientEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    return environment;
}

// Looks at least once, even with a timeout of zero, and may end up to one pause of 200 ms after
// the deadline, plus the time a look takes.
bool waitForGlobal(const char* interface, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    while (true) {
        {
            // A new connection for each look; the inner scope closes it before the pause, and the
            // temporary queue is gone by the end of the condition, ahead of the display it uses.
            Connection connection;
            if (connection.display && WaylandBindingQueue(connection.display).hasGlobal(interface)) {
                return true;
            }
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(200);
    }
}

namespace {

// The entry that names `executable`, written under `name` in `folder`.
bool writeFakeInputEntry(const QString& folder, const QString& name, const QString& executable) {
    QFile templateFile(QStringLiteral(QUORVANE_FAKE_INPUT_DESKTOP_TEMPLATE));
    // canonicalFilePath resolves symbolic links and is empty for a file that does not exist, so
    // the executable has to be in place before its entry is written.
    const auto exec = DesktopEntryExec::valueFor({QFileInfo(executable).canonicalFilePath()});
    if (!exec || !templateFile.open(QIODevice::ReadOnly)) {
        return false;
    }
    QString entry = QString::fromUtf8(templateFile.readAll());
    entry.replace(QStringLiteral("@QUORVANE_FAKE_INPUT_EXEC@"), *exec);
    // QSaveFile puts the entry under its final name only at commit, so a rebuild run by another
    // test at that moment does not read half an entry. An entry already there is replaced.
    QSaveFile file(folder + QLatin1Char('/') + name);
    return file.open(QIODevice::WriteOnly) && file.write(entry.toUtf8()) >= 0 && file.commit();
}

// Whether KWin offers fake input to `witness` (a copy of quorvane_wayland_input), asking again
// until `timeout` ends.
bool offersFakeInputTo(const QString& witness, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    while (true) {
        QProcess tool;
        tool.start(witness, {});
        const bool ready = tool.waitForStarted(5000) && tool.waitForReadyRead(10000) &&
                           tool.readLine().startsWith("ready kwin");
        // The end of stdin ends the tool's command loop, so it normally exits by itself; the kill
        // is for one that hangs.
        tool.closeWriteChannel();
        if (!tool.waitForFinished(2000)) {
            tool.kill();
            tool.waitForFinished(1000);
        }
        if (ready) {
            return true;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(200);
    }
}

} // namespace

namespace {

// Changes the entries in the compositor's applications folder with `change` (given that folder)
// and rebuilds its service cache. KWin reads a rebuilt cache some time after the rebuild, and
// decides what to offer a client when it connects: an executable started before that is offered
// what the old cache said, as a user's program is right after its package came or went. A witness
// at a path no earlier cache named, entered in the same rebuild, says when KWin has read it.
bool changeFakeInputEntries(const std::function<bool(const QString&)>& change) {
    // The entry has to land where the compositor looks, and the test's own HOME or XDG_DATA_HOME
    // may differ from the compositor's.
    const QProcessEnvironment environment = compositorEnvironment();
    const QString home = environment.value(QStringLiteral("HOME"));
    if (home.isEmpty()) {
        return false;
    }
    const QString dataHome =
        environment.value(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    const QString folder = dataHome + QStringLiteral("/applications");
    // Tests of one session may do this at once: each has a witness and an entry of its own.
    QTemporaryDir witnessFolder;
    const QString witness = witnessFolder.filePath(QStringLiteral("quorvane-cache-witness"));
    // The temporary folder's random name makes the entry's name unique too, which keeps tests
    // running at once from overwriting each other's witness.
    const QString witnessEntry = QStringLiteral("quorvane-fake-input-witness-%1.desktop")
                                     .arg(QFileInfo(witnessFolder.path()).fileName());
    // The order matters: the witness is copied before its entry is written, since the entry needs
    // the path of an existing file, and both `change` and the witness entry come before the
    // rebuild, so that seeing the one in effect tells of the other.
    if (!witnessFolder.isValid() || !QDir().mkpath(folder) ||
        !QFile::copy(QStringLiteral(QUORVANE_WAYLAND_INPUT_TOOL), witness) || !change(folder) ||
        !writeFakeInputEntry(folder, witnessEntry, witness)) {
        return false;
    }
    QProcess sycoca;
    // With the compositor's environment the rebuild reads the same folders and writes the same
    // cache as the compositor uses.
    sycoca.setProcessEnvironment(environment);
    sycoca.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sycoca.start(QStringLiteral("kbuildsycoca5"), {});
    const bool read =
        sycoca.waitForFinished(60000) && sycoca.exitCode() == 0 && offersFakeInputTo(witness, 20s);
    // The next rebuild forgets it.
    QFile::remove(folder + QLatin1Char('/') + witnessEntry);
    return read;
}

// Installing and removing must agree on this name. It depends on the file name alone: /a/tool and
// /b/tool both give quorvane-fake-input-tool.desktop and so share one entry.
QString entryFileName(const QString& executable) {
    return QStringLiteral("quorvane-fake-input-%1.desktop").arg(QFileInfo(executable).fileName());
}

} // namespace

bool installFakeInputEntry(const QString& executable) {
    return changeFakeInputEntries([&](const QString& folder) {
        return writeFakeInputEntry(folder, entryFileName(executable), executable);
    });
}

// An entry that is already absent counts as removed, and the rebuild and the wait for KWin still
// follow.
bool removeFakeInputEntry(const QString& executable) {
    return changeFakeInputEntries([&](const QString& folder) {
        QFile entry(folder + QLatin1Char('/') + entryFileName(executable));
        return !entry.exists() || entry.remove();
    });
}

// The child's stdin is closed in every case, so a program that reads its input to the end (xclip)
// gets that end and goes on. Its stderr passes through to the test's own.
ReportingChild::ReportingChild(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment, const QByteArray& input) {
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    // No event loop runs here to write it later.
    if (!input.isEmpty() && m_process.waitForStarted(5000)) {
        m_process.write(input);
        m_process.waitForBytesWritten(5000);
    }
    m_process.closeWriteChannel();
}

ReportingChild::~ReportingChild() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
}

// Takes lines in order and keeps the rejected ones in m_lines as well. Reading stops at the
// accepted line: later lines wait for the next call, and a line already taken is not matched
// again.
std::optional<QString> ReportingChild::waitForLine(const std::function<bool(const QString&)>& accept,
                                                   std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    while (true) {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            m_lines.push_back(line);
            if (accept(line)) {
                return line;
            }
        }
        // Tested only after the buffered lines are used up, so a line that has already arrived is
        // still found when the child has exited or the time is over.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) {
            return std::nullopt;
        }
        // At least 1 ms, because the time may run out after the check above, and a negative value
        // would make Qt wait without limit.
        m_process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
}

// Each format becomes two arguments, the type and its bytes in hexadecimal: text/plain with "Hi"
// is passed as text/plain 4869. An empty list makes the tool print its usage and exit, which gives
// null here.
std::unique_ptr<ReportingChild>
ownClipboardFormats(const std::vector<std::pair<QString, QByteArray>>& formats) {
    QStringList arguments;
    for (const auto& [type, data] : formats) {
        arguments << type << QString::fromLatin1(data.toHex());
    }
    auto owner = std::make_unique<ReportingChild>(QStringLiteral(QUORVANE_CLIPBOARD_OWNER_TOOL), arguments,
                                                  xwaylandClientEnvironment());
    if (!owner->waitForLine([](const QString& line) { return line == QStringLiteral("owned"); })) {
        return nullptr;
    }
    return owner;
}

std::unique_ptr<ReportingChild> ownClipboard(const QString& text) {
    // Both programs are told to stay in the foreground, so the child held here is the one that
    // serves the clipboard and ending it ends the ownership. Under GNOME the owner is an X11
    // client, which needs no keyboard focus to take the clipboard.
    auto owner = sessionCompositor() == Compositor::gnome
                     ? std::make_unique<ReportingChild>(QStringLiteral("xclip"),
                                                        QStringList{QStringLiteral("-selection"),
                                                                    QStringLiteral("clipboard"),
                                                                    QStringLiteral("-quiet")},
                                                        xwaylandClientEnvironment(), text.toUtf8())
                     : std::make_unique<ReportingChild>(QStringLiteral("wl-copy"),
                                                        QStringList{QStringLiteral("--foreground"), text},
                                                        QProcessEnvironment::systemEnvironment());
    // A started program does not own the clipboard yet, so the text is read back until it matches.
    // On a timeout the owner is destroyed with the null return.
    const QDeadlineTimer deadline(10s);
    while (!deadline.hasExpired()) {
        QProcess reader;
        // Without this option wl-paste may add a newline to the text, and the comparison would
        // fail.
        reader.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
        if (reader.waitForFinished(3000) && QString::fromUtf8(reader.readAllStandardOutput()) == text) {
            return owner;
        }
        QThread::msleep(100);
    }
    return nullptr;
}

WaylandTestInput::WaylandTestInput() {
    const QString tool = QStringLiteral(QUORVANE_WAYLAND_INPUT_TOOL);
    if (sessionCompositor() == Compositor::kwin && !installFakeInputEntry(tool)) {
        m_failure = QStringLiteral("the fake-input desktop entry could not be installed");
        return;
    }
    // KWin decides what to offer when the client connects: start again until the entry counts.
    const QDeadlineTimer deadline(15s);
    while (!m_ready && !deadline.hasExpired()) {
        m_process.start(tool, {});
        if (!m_process.waitForStarted(5000)) {
            m_failure = QStringLiteral("quorvane_wayland_input did not start");
            return;
        }
        // Holds "ready kwin" or the like, the tool's "error" line, "exited", or nothing after 10
        // s; whatever is not "ready" becomes the failure and leads to another try.
        const QString first = readLine(10s);
        m_ready = first.startsWith(QStringLiteral("ready"));
        m_failure = m_ready ? QString() : first;
        if (!m_ready) {
            // The same QProcess is started again in the next round, which Qt allows only once the
            // previous run is over.
            m_process.closeWriteChannel();
            m_process.waitForFinished(2000);
            QThread::msleep(300);
        }
    }
}

WaylandTestInput::~WaylandTestInput() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
}

// Gives the next line, "exited" when the tool ended without one, or an empty string when the time
// ran out.
QString WaylandTestInput::readLine(std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning ||
            !m_process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            // A wait can fail although a whole line is in the buffer, for instance when the tool
            // printed it and exited, so the buffer is looked at once more before giving up.
            if (!m_process.canReadLine()) {
                return m_process.state() == QProcess::NotRunning ? QStringLiteral("exited") : QString();
            }
        }
    }
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

// Works in lockstep, one answer for each line sent, so a command must not contain a newline: it
// would bring a second answer, which the next call would take for its own.
bool WaylandTestInput::send(const QString& command) {
    if (!m_ready) {
        return false;
    }
    // No separate wait for the write is needed, as waitForReadyRead in readLine also sends what is
    // pending.
    m_process.write((command + QLatin1Char('\n')).toUtf8());
    const QString answer = readLine(5s);
    if (answer != QStringLiteral("ok")) {
        // For "tap Foo", which names no key, this becomes "tap Foo: error no key Foo". m_ready
        // stays true, so further commands can be sent.
        m_failure = command + QStringLiteral(": ") + answer;
        return false;
    }
    return true;
}

} // namespace quorvane::test::wayland
