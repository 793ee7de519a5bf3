#include "SilentSecretService.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QUuid>

namespace quorvane::test {

class SilentSecretService::Swallower final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.type() == QDBusMessage::MethodCallMessage) {
            ++calls;
        }
        // Taken and never answered: the caller waits until its own time-out.
        return true;
    }
    int calls = 0;
};

SilentSecretService::SilentSecretService(QString busName)
    : m_busName(std::move(busName)), m_connectionName(QStringLiteral("silent-secrets-") +
                                                      QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_swallower(std::make_unique<Swallower>()) {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!bus.isConnected()) {
        return;
    }
    m_serving = bus.registerVirtualObject(QStringLiteral("/"), m_swallower.get(), QDBusConnection::SubPath) &&
                bus.registerService(m_busName);
}

SilentSecretService::~SilentSecretService() {
    QDBusConnection bus(m_connectionName);
    if (m_serving) {
        bus.unregisterService(m_busName);
        bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

int SilentSecretService::swallowedCalls() const {
    return m_swallower->calls;
}

} // namespace quorvane::test
