/*
 * Turns a process id into that application's name on the accessibility bus, then walks the
 * application's object tree for an element whose name matches and whose rectangle is not empty.
 * The constructor asks the session bus for the address of the accessibility bus and connects
 * there; later requests all go out over that one connection and wait in a local event loop. A
 * search repeats the process lookup and the walk from the root until an element is found or the
 * time is up, so a late application is still found. A failed request comes back as an empty
 * argument list, which callers take as no answer.
 */
#include "AtSpiLookup.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <deque>

namespace quorvane::test {

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

// Blocks for up to five seconds on the session bus; a reply without arguments gives an empty
// address.
QString busAddress() {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    return reply.arguments().isEmpty() ? QString() : reply.arguments().front().toString();
}

// a(so): the (bus name, path) pairs of a GetChildren answer.
std::vector<std::pair<QString, QString>> references(const QVariant& value) {
    std::vector<std::pair<QString, QString>> result;
    // The array arrives still marshalled, so it has to be read strictly in order: open the array,
    // open a structure, take both fields, close the structure, and close the array last.
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        result.emplace_back(service, path.path());
    }
    argument.endArray();
    return result;
}

} // namespace

AtSpiLookup::AtSpiLookup()
    : m_connection(
          QDBusConnection::connectToBus(busAddress(), QStringLiteral("quorvane-test-atspi-lookup"))) {}

QVariantList AtSpiLookup::call(const QString& service, const QString& path, const QString& interface,
                               const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCallWatcher watcher(m_connection.asyncCall(message, 3000));
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // The quit connection is made before this check, so an answer cannot slip by between the two;
    // the loop is entered only while the answer is outstanding.
    if (!watcher.isFinished()) {
        loop.exec();
    }
    const QDBusMessage reply = watcher.reply();
    // Errors and time-outs become an empty list, the same as a successful reply that carries no
    // values.
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments() : QVariantList();
}

std::optional<QString> AtSpiLookup::applicationOf(qint64 pid) {
    const QVariantList children = call(QStringLiteral("org.a11y.atspi.Registry"), rootPath,
                                       accessibleInterface, QStringLiteral("GetChildren"), {});
    if (children.isEmpty()) {
        return std::nullopt;
    }
    // The registry's children are the applications. The bus daemon knows which process owns each
    // name, so the first child owned by the wanted process is the answer; one whose owner cannot
    // be read is passed over.
    for (const auto& [service, path] : references(children.front())) {
        const QVariantList owner = call(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"), {service});
        if (!owner.isEmpty() && owner.front().toLongLong() == pid) {
            return service;
        }
    }
    return std::nullopt;
}

std::optional<AtSpiLookup::Element> AtSpiLookup::find(qint64 pid,
                                                      const std::function<bool(const QString&)>& matches,
                                                      std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    // The body runs at least once, even with a zero timeout, and the clock is read only between
    // whole passes.
    do {
        if (const auto service = applicationOf(pid)) {
            std::deque<QString> queue{rootPath};
            int visited = 0;
            // No record of seen paths is kept, so this cap is what ends the walk if the tree is
            // huge or refers back to itself.
            while (!queue.empty() && visited < 2000) {
                const QString path = queue.front();
                queue.pop_front();
                ++visited;
                const QVariantList name =
                    call(*service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                         QStringLiteral("Get"), {accessibleInterface, QStringLiteral("Name")});
                // The property comes wrapped in a D-Bus variant and needs a second unwrapping. An
                // unreadable name is still offered to the predicate, as an empty string.
                const QString text =
                    name.isEmpty() ? QString() : name.front().value<QDBusVariant>().variant().toString();
                if (matches(text)) {
                    const QVariantList extents =
                        call(*service, path, QStringLiteral("org.a11y.atspi.Component"),
                             QStringLiteral("GetExtents"), {QVariant::fromValue(0u)});
                    QRect rect;
                    if (!extents.isEmpty()) {
                        const auto argument = extents.front().value<QDBusArgument>();
                        int x = 0, y = 0, w = 0, h = 0;
                        argument.beginStructure();
                        argument >> x >> y >> w >> h;
                        argument.endStructure();
                        rect = QRect(x, y, w, h);
                    }
                    // A match without an area does not count as showing; the walk goes on, into
                    // its children too.
                    if (!rect.isEmpty()) {
                        const QVariantList description =
                            call(*service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("Get"), {accessibleInterface, QStringLiteral("Description")});
                        return Element{*service, path, text,
                                       description.isEmpty()
                                           ? QString()
                                           : description.front().value<QDBusVariant>().variant().toString(),
                                       rect};
                    }
                }
                const QVariantList children =
                    call(*service, path, accessibleInterface, QStringLiteral("GetChildren"), {});
                if (!children.isEmpty()) {
                    for (const auto& child : references(children.front())) {
                        queue.push_back(child.second);
                    }
                }
            }
        }
        // The pause runs an event loop instead of sleeping, so widgets of this same process can
        // appear and answer before the next pass.
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    } while (clock.elapsed() < timeout.count());
    return std::nullopt;
}

} // namespace quorvane::test
