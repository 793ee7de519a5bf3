/*
 * Turns two logind signals into sessionResumed(). The constructor subscribes to the sleep signal
 * at once, then asks for this process's session and subscribes to its property changes when the
 * answer comes. Both routes are independent, so one wake-up may be announced twice.
 */
#include "platform/linux/LogindSessionLifecycle.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace quorvane {

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

LogindSessionLifecycle::LogindSessionLifecycle(QObject* parent) : SessionLifecycle(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return;
    }
    bus.connect(service, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                SLOT(onPrepareForSleep(bool)));

    QDBusMessage lookup = QDBusMessage::createMethodCall(service, managerPath, managerInterface,
                                                         QStringLiteral("GetSessionByPID"));
    // The method takes an unsigned 32-bit number; without the cast QtDBus would send the 64-bit
    // type of applicationPid() and the signature would not match.
    lookup << static_cast<quint32>(QCoreApplication::applicationPid());
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(lookup), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        // Deletion waits for the event loop, so the call can still be read below.
        call->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *call;
        // Without a session the sleep signal remains the one source.
        if (reply.isError() || reply.value().path().isEmpty()) {
            return;
        }
        QDBusConnection::systemBus().connect(
            service, reply.value().path(), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"), this,
            SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    });
}

// logind sends true before sleeping and false after waking.
void LogindSessionLifecycle::onPrepareForSleep(bool goingToSleep) {
    if (!goingToSleep) {
        Q_EMIT sessionResumed();
    }
}

void LogindSessionLifecycle::onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                        const QStringList&) {
    // The map holds just the properties that changed. A missing Active gives an invalid QVariant,
    // which reads as false and is ignored, as is the session becoming inactive.
    if (interface == QLatin1String("org.freedesktop.login1.Session") &&
        changed.value(QStringLiteral("Active")).toBool()) {
        Q_EMIT sessionResumed();
    }
}

} // namespace quorvane
