/*
 * Drives a virtual keyboard and pointer through one mutter session object on the session bus. A
 * session is obtained by start, which asks the service for an object path, wraps it and then sends
 * Start to that path. From then on m_path is the whole state: while it is set, the input methods
 * go through call to mutter, and once stop has cleared it they return false without touching the
 * bus. A failed call ends the session by itself, so a caller that sees false needs a new session
 * from start.
 */
#include "platform/gnome/MutterRemoteDesktopSession.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QXmlStreamReader>

namespace quorvane {

namespace {

const QString servicePath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString serviceInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
// Where mutter exports its sessions, one child node each.
const QString sessionsPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop/Session");

// An error reply, a timeout and a lost connection all come back as something other than
// ReplyMessage, so callers need just one type check to cover every failure.
QDBusMessage blockingCall(const QDBusConnection& bus, const QDBusMessage& message) {
    return bus.call(message, QDBus::Block, static_cast<int>(MutterRemoteDesktopSession::callTimeout.count()));
}

} // namespace

const char* const MutterRemoteDesktopSession::service = "org.gnome.Mutter.RemoteDesktop";

MutterRemoteDesktopSession::MutterRemoteDesktopSession(QDBusConnection bus, QString path)
    : m_bus(std::move(bus)), m_path(std::move(path)) {}

// Blocks for up to callTimeout if the session is still active; after an earlier stop it returns at
// once.
MutterRemoteDesktopSession::~MutterRemoteDesktopSession() {
    stop();
}

bool MutterRemoteDesktopSession::isOffered(const QDBusConnection& bus) {
    if (!bus.isConnected()) {
        return false;
    }
    // A property read rather than a name look-up: an owner that does not answer is no use.
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), servicePath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    // The value of Version is not looked at; any regular reply counts as offered.
    message << serviceInterface << QStringLiteral("Version");
    return blockingCall(bus, message).type() == QDBusMessage::ReplyMessage;
}

std::unique_ptr<MutterRemoteDesktopSession> MutterRemoteDesktopSession::start(const QDBusConnection& bus) {
    if (!bus.isConnected()) {
        return nullptr;
    }
    const QDBusMessage reply =
        blockingCall(bus, QDBusMessage::createMethodCall(QString::fromLatin1(service), servicePath,
                                                         serviceInterface, QStringLiteral("CreateSession")));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return nullptr;
    }
    // An argument of another type casts to a default object path, whose path is empty, so the
    // check below also catches a reply of unexpected shape.
    const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    if (path.isEmpty()) {
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<MutterRemoteDesktopSession> session(new MutterRemoteDesktopSession(bus, path));
    // When Start fails, call has already sent Stop and cleared the path, so destroying the object
    // on return sends nothing more. With the 2000 ms limit the worst case is three waits,
    // CreateSession, Start and Stop, or about 6 s.
    if (!session->call(QStringLiteral("Start"), {})) {
        return nullptr;
    }
    return session;
}

// Reads the list from the introspection XML of the parent object. An empty list can mean no
// sessions as well as a failed call, since both return the same value.
QStringList MutterRemoteDesktopSession::livingSessions(const QDBusConnection& bus) {
    const QDBusMessage reply = blockingCall(
        bus, QDBusMessage::createMethodCall(QString::fromLatin1(service), sessionsPath,
                                            QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                            QStringLiteral("Introspect")));
    QStringList paths;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return paths;
    }
    QXmlStreamReader xml(reply.arguments().constFirst().toString());
    int depth = 0;
    // On malformed XML the reader reports an error and atEnd turns true, so the loop ends and the
    // paths found so far are returned.
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Depth 1 is the root node, the parent object itself; its direct children are at depth
            // 2. A child with name="u1" gives sessionsPath + "/u1". Interfaces at depth 2 and
            // anything deeper are skipped.
            if (depth == 2 && xml.name() == QLatin1String("node")) {
                paths << sessionsPath + QLatin1Char('/') +
                             xml.attributes().value(QLatin1String("name")).toString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return paths;
}

bool MutterRemoteDesktopSession::key(std::uint32_t evdevCode, bool press) {
    // D-Bus arguments are strictly typed: the key code goes out as an unsigned integer, while
    // pointerButton sends its code as a signed one. Swapping them would change the message
    // signature.
    return call(QStringLiteral("NotifyKeyboardKeycode"), {QVariant::fromValue(evdevCode), press});
}

bool MutterRemoteDesktopSession::pointerMotionRelative(double dx, double dy) {
    return call(QStringLiteral("NotifyPointerMotionRelative"), {dx, dy});
}

bool MutterRemoteDesktopSession::pointerButton(std::uint32_t evdevButton, bool press) {
    // The left button, 0x110, is sent as the signed integer 272.
    return call(QStringLiteral("NotifyPointerButton"), {static_cast<int>(evdevButton), press});
}

bool MutterRemoteDesktopSession::stop() {
    if (m_path.isEmpty()) {
        return false;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), m_path,
                                                          sessionInterface, QStringLiteral("Stop"));
    // Cleared after the message has taken the path but before the call, so the session counts as
    // ended whatever mutter answers, and a second stop returns false without sending anything.
    m_path.clear();
    return blockingCall(m_bus, message).type() == QDBusMessage::ReplyMessage;
}

bool MutterRemoteDesktopSession::call(const QString& method, const QVariantList& arguments) {
    if (m_path.isEmpty()) {
        return false;
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(service), m_path, sessionInterface, method);
    message.setArguments(arguments);
    if (blockingCall(m_bus, message).type() != QDBusMessage::ReplyMessage) {
        // This cannot recurse, because stop sends its message directly and not through call. A
        // failing input event can therefore block for two timeouts, about 4 s, before false is
        // returned.
        stop();
        return false;
    }
    return true;
}

} // namespace quorvane
