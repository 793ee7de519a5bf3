/*
 * The helpers walk an accessibility tree with blocking D-Bus calls over the one connection that
 * bus() keeps. An element is addressed by its AccessibleObjectRef, a bus name plus an object path,
 * so a reference returned by parentOf or childrenOf can be passed straight back in to go further.
 * A failed, timed-out or empty reply becomes an empty string, no value or an empty list, which a
 * caller cannot tell from an element that has no name or no children.
 */
#pragma once

// Reads another application's accessibility tree straight from the AT-SPI bus, apart from the
// program's own client, so that a desktop test checks what the capture read against what the
// application itself exposes. Blocking calls with short time-outs; main thread of a test.

#include "platform/AccessibilityClient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <optional>
#include <vector>

namespace quorvane::test::atspi {

// The accessibility bus, reached through the session bus' pointer to it.
inline QDBusConnection bus() {
    // The static runs the lookup on the first call only, so the wait of up to 3 seconds for the
    // address is paid once and later calls share the connection.
    static const QDBusConnection connection = [] {
        QDBusMessage addressCall =
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusReply<QString> address =
            QDBusConnection::sessionBus().call(addressCall, QDBus::Block, 3000);
        return QDBusConnection::connectToBus(address.value(), QStringLiteral("desktop-test-a11y-tree"));
    }();
    return connection;
}

inline QDBusMessage property(const AccessibleObjectRef& object, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(object.busName, object.path,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    // Get takes the interface name first, then the property name, and wraps its answer in a
    // variant, which is why callers unwrap a QDBusVariant.
    call << QStringLiteral("org.a11y.atspi.Accessible") << name;
    return bus().call(call, QDBus::Block, 2000);
}

inline AccessibleObjectRef readReference(const QDBusArgument& argument) {
    QString service;
    QDBusObjectPath path;
    // On the bus a reference is a structure of service name, then object path, and must be read in
    // that order. Reading moves the argument's position on, which childrenOf relies on to step
    // through its array.
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return {service, path.path()};
}

// The accessible name of an element (a page's aria-label, a window's title).
inline QString nameOf(const AccessibleObjectRef& object) {
    const QDBusMessage reply = property(object, QStringLiteral("Name"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

inline std::optional<AccessibleObjectRef> parentOf(const AccessibleObjectRef& object) {
    const QDBusMessage reply = property(object, QStringLiteral("Parent"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    // The structure inside the variant arrives as a still unread QDBusArgument, so it is unpacked
    // by hand.
    return readReference(
        reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>());
}

inline std::vector<AccessibleObjectRef> childrenOf(const AccessibleObjectRef& object) {
    QDBusMessage call = QDBusMessage::createMethodCall(object.busName, object.path,
                                                       QStringLiteral("org.a11y.atspi.Accessible"),
                                                       QStringLiteral("GetChildren"));
    const QDBusMessage reply = bus().call(call, QDBus::Block, 2000);
    std::vector<AccessibleObjectRef> children;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return children;
    }
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        children.push_back(readReference(argument));
    }
    argument.endArray();
    return children;
}

// Looks at direct children only and returns the first match in reply order. Names are fetched one
// blocking call at a time, so a slow application can hold this up for 2 seconds per child.
inline std::optional<AccessibleObjectRef> childNamed(const AccessibleObjectRef& object, const QString& name) {
    for (const AccessibleObjectRef& child : childrenOf(object)) {
        if (nameOf(child) == name) {
            return child;
        }
    }
    return std::nullopt;
}

} // namespace quorvane::test::atspi
