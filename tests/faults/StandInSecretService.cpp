/*
 * Puts a handler for the whole object tree on the session bus, which counts method calls and then
 * refuses them or leaves them hanging. The constructor registers the handler before it claims the
 * bus name, so a caller that finds the name also finds something behind it. The destructor gives
 * both up again, then drops the connection.
 */
#include "StandInSecretService.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QUuid>

namespace quorvane::test {

class StandInSecretService::Peer final : public QDBusVirtualObject {
public:
    explicit Peer(Answers answers) : m_answers(answers) {}
    QString introspect(const QString&) const override { return {}; }
    // Returning true marks a message as handled. On false QtDBus would send an error reply of its
    // own, and a caller meant to hang would be released at once.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) {
            return true;
        }
        ++calls;
        if (m_answers == Answers::withErrors) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                         QStringLiteral("refused by the test")));
        }
        // Else taken and never answered: the caller waits until its own time-out.
        return true;
    }
    int calls = 0;

private:
    Answers m_answers;
};

// The random suffix gives each instance its own connection, since connectToBus hands back an
// existing one when the name is already in use.
StandInSecretService::StandInSecretService(QString busName, Answers answers)
    : m_busName(std::move(busName)), m_connectionName(QStringLiteral("stand-in-secrets-") +
                                                      QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_peer(std::make_unique<Peer>(answers)) {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!bus.isConnected()) {
        return;
    }
    m_serving = bus.registerVirtualObject(QStringLiteral("/"), m_peer.get(), QDBusConnection::SubPath) &&
                bus.registerService(m_busName);
}

StandInSecretService::~StandInSecretService() {
    QDBusConnection bus(m_connectionName);
    if (m_serving) {
        bus.unregisterService(m_busName);
        bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

int StandInSecretService::receivedCalls() const {
    return m_peer->calls;
}

} // namespace quorvane::test
