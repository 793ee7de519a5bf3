/*
 * Finds the running KWin through the session bus, reads its environment from /proc, and uses the
 * folders named there to get a key-posting tool admitted to its fake input. start() must have
 * returned true before keys are posted. From then on press() and release() write lines to the
 * tool's stdin, and sync() waits for its answer, which is the only confirmation that earlier keys
 * have arrived.
 */
#include "KWinSession.h"

#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace quorvane::test {

std::optional<QProcessEnvironment> kwinEnvironment(const QDBusConnection& bus) {
    auto question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    question << QStringLiteral("org.kde.KWin");
    const QDBusMessage reply = bus.call(question, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    QFile environ(QStringLiteral("/proc/%1/environ").arg(reply.arguments().constFirst().toUInt()));
    if (!environ.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QProcessEnvironment environment;
    for (const QByteArray& entry : environ.readAll().split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        // Entries are NAME=value separated by NUL bytes. The split is at the first '=', so "A=b=c"
        // gives A the value "b=c"; the empty piece after the last NUL has no '=' and is skipped.
        if (equals > 0) {
            environment.insert(QString::fromLocal8Bit(entry.left(equals)),
                               QString::fromLocal8Bit(entry.mid(equals + 1)));
        }
    }
    return environment;
}

QString configHomeOf(const QProcessEnvironment& environment) {
    return environment.value(QStringLiteral("XDG_CONFIG_HOME"),
                             environment.value(QStringLiteral("HOME")) + QStringLiteral("/.config"));
}

QString dataHomeOf(const QProcessEnvironment& environment) {
    return environment.value(QStringLiteral("XDG_DATA_HOME"),
                             environment.value(QStringLiteral("HOME")) + QStringLiteral("/.local/share"));
}

KWinTestKeys::~KWinTestKeys() {
    if (m_tool.state() != QProcess::NotRunning) {
        // End of input ends the tool's read loop, so it normally disconnects and exits by itself;
        // kill is for a tool that does not.
        m_tool.closeWriteChannel();
        if (!m_tool.waitForFinished(2000)) {
            m_tool.kill();
            m_tool.waitForFinished(2000);
        }
    }
}

bool KWinTestKeys::start(const QDBusConnection& bus) {
    const auto environment = kwinEnvironment(bus);
    if (!environment) {
        m_error = QStringLiteral("no KWin on the session bus");
        return false;
    }
    const QString applications = dataHomeOf(*environment) + QStringLiteral("/applications");
    QDir().mkpath(applications);
    QFile entry(applications + QStringLiteral("/quorvane-kwin-test-keys.desktop"));
    if (!entry.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = QStringLiteral("cannot write ") + entry.fileName();
        return false;
    }
    // Exec has to carry the same path that m_tool starts below, since KWin grants the interface to
    // the program the entry names.
    entry.write("[Desktop Entry]\nType=Application\nName=Quorvane test keys\nNoDisplay=true\nExec=" +
                QByteArray(QUORVANE_KWIN_TEST_KEYS) + "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
    entry.close();
    QProcess sycoca;
    // With KWin's environment the cache is rebuilt in the folders KWin reads, not under the test's
    // own HOME.
    sycoca.setProcessEnvironment(*environment);
    sycoca.start(QStringLiteral("kbuildsycoca5"), {QStringLiteral("--noincremental")});
    sycoca.waitForFinished(60000);
    // KWin notices the rebuilt cache on its own; until then the tool is told "absent".
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        m_tool.start(QStringLiteral(QUORVANE_KWIN_TEST_KEYS), QStringList{});
        if (m_tool.waitForStarted(5000) && readLine("ready")) {
            return true;
        }
        // A refused tool exits after "absent". It must be gone before the next round, because a
        // QProcess that is still running cannot be started again.
        m_tool.waitForFinished(2000);
        QThread::msleep(200);
    }
    m_error = QStringLiteral("KWin does not offer fake input to the test keys");
    return false;
}

bool KWinTestKeys::readLine(const QByteArray& expected) {
    // Buffered output is checked before the process state, so a line from a tool that has already
    // exited is still read. The 5 s limit applies to each wait, not to the whole line.
    while (!m_tool.canReadLine()) {
        if (m_tool.state() != QProcess::Running || !m_tool.waitForReadyRead(5000)) {
            return false;
        }
    }
    return m_tool.readLine().trimmed() == expected;
}

void KWinTestKeys::press(std::uint32_t evdevCode) {
    m_tool.write(QByteArray::number(evdevCode) + " 1\n");
    m_tool.waitForBytesWritten(1000);
}

void KWinTestKeys::release(std::uint32_t evdevCode) {
    m_tool.write(QByteArray::number(evdevCode) + " 0\n");
    m_tool.waitForBytesWritten(1000);
}

void KWinTestKeys::tap(std::uint32_t evdevCode) {
    press(evdevCode);
    release(evdevCode);
}

bool KWinTestKeys::sync() {
    // The tool handles its input in order and makes a Wayland round trip before it prints "ok", so
    // the answer covers every key written earlier.
    m_tool.write("sync\n");
    m_tool.waitForBytesWritten(1000);
    return readLine("ok");
}

} // namespace quorvane::test
