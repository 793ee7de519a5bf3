/*
 * Plays the portal's side of D-Bus: handleMessage() takes the calls for a whole object tree,
 * routes them by interface and member, and records and answers them. A test sets the answer fields
 * before a call and reads the journal and session after it. Once a CreateSession has succeeded,
 * activate(), changeShortcuts() and closeSession() send the signals a portal would send for that
 * session. The constructor registers only the wire types; putting the object on the bus is left to
 * its user.
 */
#pragma once

// A stand-in for xdg-desktop-portal's GlobalShortcuts (and the host registry) on a private bus,
// for the portal hot-key source's tests. It answers each call through a Request object as the
// portal does, sending the Response signal before the call's reply (the order a fast portal may
// use), and is told by the test how to answer. Main thread of a test.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <optional>

namespace quorvane::test {

// One entry of an a(sa{sv}) shortcut list, with the test's own wire code.
struct FakePortalShortcut {
    QString id;
    // In a request this carries preferred_trigger and description; in an answer, description and
    // trigger_description.
    QVariantMap properties;
};

// The structure calls make the two fields one (sa{sv}) entry; without them they would go out as
// two separate arguments. The field order is part of the signature.
inline QDBusArgument& operator<<(QDBusArgument& argument, const FakePortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Must read the fields in the order in which they are written above.
inline const QDBusArgument& operator>>(const QDBusArgument& argument, FakePortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace quorvane::test

// Has to stand outside the namespace and before the first use of the type in a QVariant, which is
// why the namespace is closed and opened again around it.
Q_DECLARE_METATYPE(quorvane::test::FakePortalShortcut)

namespace quorvane::test {

class FakeShortcutsPortal final : public QDBusVirtualObject {
public:
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString root = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

    // How it answers.
    bool hasRegistry = true;
    // When false, calls on the shortcuts interface get an UnknownMethod error, as from a desktop
    // without it. The Close calls are still answered.
    bool hasShortcuts = true;
    std::optional<uint> createResponse = 0u; // none: never answers
    // Works like createResponse. A code other than 0 reports failure, yet the shortcut list is
    // sent along all the same.
    std::optional<uint> bindResponse = 0u;
    // The trigger description given for an id; ids not named get their preferred trigger back.
    std::map<QString, QString> givenTriggers;
    // Ids the answer leaves out.
    QStringList leftOut;

    // What it saw: "Register quorvane", "CreateSession", "BindShortcuts hotkey-40-100=CTRL+k (Quorvane)",
    // "Close <session>", "CloseRequest".
    QStringList journal;
    // Path of the last session created with response 0. It is not cleared when the session is
    // closed, from either side.
    QString session;

    explicit FakeShortcutsPortal(QDBusConnection bus) : m_bus(std::move(bus)) {
        // The entry and its list are both registered, since QtDBus needs each type's marshalling
        // code to send or read an a(sa{sv}).
        qDBusRegisterMetaType<FakePortalShortcut>();
        qDBusRegisterMetaType<QList<FakePortalShortcut>>();
    }

    QString introspect(const QString&) const override { return {}; }

    // Returns true on every path, which tells QtDBus that the message is dealt with. Each branch
    // therefore has to send exactly one reply, or the caller would wait until its timeout.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        const QString interface = message.interface();
        // Any member of this interface counts as a registration. With hasRegistry false the call
        // falls through to the UnknownMethod reply further down.
        if (interface == QLatin1String("org.freedesktop.host.portal.Registry") && hasRegistry) {
            journal.append(QStringLiteral("Register ") + message.arguments().value(0).toString());
            connection.send(message.createReply());
            return true;
        }
        if (interface == QLatin1String("org.freedesktop.portal.Session") &&
            member == QLatin1String("Close")) {
            journal.append(QStringLiteral("Close ") + message.path());
            connection.send(message.createReply());
            return true;
        }
        if (interface == QLatin1String("org.freedesktop.portal.Request") &&
            member == QLatin1String("Close")) {
            journal.append(QStringLiteral("CloseRequest"));
            connection.send(message.createReply());
            return true;
        }
        // Has to follow the registry, session and request branches, because it turns away every
        // interface but the shortcuts one.
        if (interface != shortcutsInterface || !hasShortcuts) {
            connection.send(
                message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method")));
            return true;
        }
        if (member == QLatin1String("CreateSession")) {
            journal.append(member);
            // The map arrives as a QDBusArgument still to be unpacked, hence qdbus_cast. The
            // caller's tokens in it decide the paths of both request and session.
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
            const QString request = path(QStringLiteral("/request/"), message.service(),
                                         options.value(QStringLiteral("handle_token")).toString());
            const QString created = path(QStringLiteral("/session/"), message.service(),
                                         options.value(QStringLiteral("session_handle_token")).toString());
            // Without a response value only the signal is skipped. The reply below still goes out,
            // so the caller gets a request path and then waits for a Response that does not come.
            if (createResponse) {
                if (*createResponse == 0) {
                    // Stored only on success, so a refused attempt leaves the earlier session in
                    // place.
                    session = created;
                }
                respond(request, *createResponse, {{QStringLiteral("session_handle"), created}});
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            return true;
        }
        if (member == QLatin1String("BindShortcuts")) {
            // The call's arguments are session, shortcuts, parent window and options, hence the
            // indexes 1 and 3.
            const auto asked = qdbus_cast<QList<FakePortalShortcut>>(message.arguments().value(1));
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(3));
            QStringList entries;
            QList<FakePortalShortcut> given;
            for (const auto& shortcut : asked) {
                const QString trigger =
                    shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
                entries.append(QStringLiteral("%1=%2 (%3)")
                                   .arg(shortcut.id, trigger,
                                        shortcut.properties.value(QStringLiteral("description")).toString()));
                // An id left out is still journalled above, so a test can see that it was asked
                // for and yet not granted.
                if (!leftOut.contains(shortcut.id)) {
                    const auto found = givenTriggers.find(shortcut.id);
                    given.append({shortcut.id,
                                  {{QStringLiteral("description"), QStringLiteral("whatever")},
                                   {QStringLiteral("trigger_description"),
                                    found == givenTriggers.end() ? trigger : found->second}}});
                }
            }
            journal.append(QStringLiteral("BindShortcuts ") + entries.join(QLatin1Char(' ')));
            const QString request = path(QStringLiteral("/request/"), message.service(),
                                         options.value(QStringLiteral("handle_token")).toString());
            if (bindResponse) {
                respond(request, *bindResponse, {{QStringLiteral("shortcuts"), QVariant::fromValue(given)}});
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            return true;
        }
        connection.send(
            message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method")));
        return true;
    }

    // `inSession` lets a test send the signal for a session other than the current one, to see
    // whether the listener tells them apart. If it is empty, the stored session is used. The
    // timestamp is a fixed 1000.
    void activate(const QString& id, bool active, const QString& inSession = {}) {
        auto signal = QDBusMessage::createSignal(
            root, shortcutsInterface, active ? QStringLiteral("Activated") : QStringLiteral("Deactivated"));
        signal << QVariant::fromValue(QDBusObjectPath(inSession.isEmpty() ? session : inSession)) << id
               << qulonglong(1000) << QVariantMap();
        m_bus.send(signal);
    }

    // The user gave the shortcuts other triggers in the desktop's settings.
    void changeShortcuts(const QList<FakePortalShortcut>& shortcuts) {
        auto signal =
            QDBusMessage::createSignal(root, shortcutsInterface, QStringLiteral("ShortcutsChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(shortcuts);
        m_bus.send(signal);
    }

    // The portal ends the session by itself.
    void closeSession() {
        // Sent from the session's own path, unlike the shortcut signals, which come from the
        // portal's root. A session must have been created first, as the path is taken from it.
        m_bus.send(QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"),
                                              QStringLiteral("Closed"))
                   << QVariantMap());
    }

private:
    // Builds the path a caller can work out in advance from its own bus name: for sender ":1.42"
    // and token "abc", mid(1) drops the colon, the dot becomes an underscore, and the request is
    // /org/freedesktop/portal/desktop/request/1_42/abc.
    static QString path(const QString& folder, QString sender, const QString& token) {
        sender = sender.mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        return root + folder + sender + QLatin1Char('/') + token;
    }

    // The signal names no receiver, so the bus passes it to whoever listens on that path. As it
    // leaves before the reply, a caller must have subscribed by the predicted path before calling.
    void respond(const QString& request, uint response, const QVariantMap& results) {
        auto signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                 QStringLiteral("Response"));
        signal << response << results;
        m_bus.send(signal);
    }

    // Carries the signals, while replies use the connection handed to handleMessage(). The
    // signal-before-reply order relies on both being the same bus connection.
    QDBusConnection m_bus;
};

} // namespace quorvane::test
