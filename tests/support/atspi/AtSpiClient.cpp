/*
 * Reads the accessibility trees of running programs over D-Bus, so a test can find a control by
 * name and learn where it is on screen. The constructor connects to the accessibility bus, and
 * every query goes through call(), which turns a failure into an empty list. find() picks the
 * applications of one process from the registry and search() walks their trees; waitFor() repeats
 * that until a control turns up or time runs out. No tree is cached, so each answer reflects the
 * moment it was asked.
 */
#include "AtSpiClient.h"

#include "support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>

namespace quorvane::test {

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The registry's root lists one object per application on the bus.
const AccessibleObjectRef registryRoot{QStringLiteral("org.a11y.atspi.Registry"),
                                       QStringLiteral("/org/a11y/atspi/accessible/root")};

// AT-SPI state bits (the first word of GetState's answer).
constexpr std::uint32_t enabledState = 1u << 8;
// A bit mask: bit 25 is 0x2000000, as bit 8 above is 0x100.
constexpr std::uint32_t showingState = 1u << 25;

// Far enough for the deepest control of a settings page; a runaway tree ends at the budget.
constexpr int maximumDepth = 16;
// Counts visited objects, each of which costs at least one D-Bus round trip.
constexpr int nodeBudget = 4000;

// The accessibility bus is separate from the session bus, which only hands out its address.
// Without an answer this returns a connection that was never opened, so later calls come back
// empty and lookups find nothing instead of crashing the test.
QDBusConnection connectToAccessibilityBus() {
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return QDBusConnection(QStringLiteral("quorvane-test-no-atspi"));
    }
    return QDBusConnection::connectToBus(reply.arguments().constFirst().toString(),
                                         QStringLiteral("quorvane-test-atspi"));
}

// An object reference travels as a structure of bus name and object path. Reading moves the
// argument's cursor past it, which childrenOf() relies on to step through its array.
AccessibleObjectRef readReference(const QDBusArgument& argument) {
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return {service, path.path()};
}

} // namespace

AtSpiClient::AtSpiClient() : m_bus(connectToAccessibilityBus()) {}

// Waits on a nested event loop rather than blocking, so this thread keeps serving events,
// including accessibility requests to widgets of its own. An error, a timeout after 3000 ms and a
// reply without arguments all give the same empty list.
QVariantList AtSpiClient::call(const AccessibleObjectRef& object, const QString& interface,
                               const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(object.busName, object.path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCallWatcher watcher(m_bus.asyncCall(message, 3000));
    // A call that failed at once is already finished; entering the loop for it could mean waiting
    // for a signal that does not come.
    if (!watcher.isFinished()) {
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const QDBusMessage reply = watcher.reply();
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments() : QVariantList();
}

QString AtSpiClient::nameOf(const AccessibleObjectRef& object) {
    const QVariantList reply = call(object, propertiesInterface, QStringLiteral("Get"),
                                    {accessibleInterface, QStringLiteral("Name")});
    // The property arrives wrapped in a D-Bus variant, hence the two steps to the string. A failed
    // call and an unnamed object both read as an empty name.
    return reply.isEmpty() ? QString() : reply.constFirst().value<QDBusVariant>().variant().toString();
}

std::optional<AccessibleObjectRef> AtSpiClient::parentOf(const AccessibleObjectRef& object) {
    const QVariantList reply = call(object, propertiesInterface, QStringLiteral("Get"),
                                    {accessibleInterface, QStringLiteral("Parent")});
    if (reply.isEmpty()) {
        return std::nullopt;
    }
    // Qt leaves a structure inside a variant undecoded as a QDBusArgument, so it is read by hand.
    return readReference(reply.constFirst().value<QDBusVariant>().variant().value<QDBusArgument>());
}

std::vector<AccessibleObjectRef> AtSpiClient::childrenOf(const AccessibleObjectRef& object) {
    const QVariantList reply = call(object, accessibleInterface, QStringLiteral("GetChildren"));
    std::vector<AccessibleObjectRef> children;
    if (reply.isEmpty()) {
        return children;
    }
    const auto argument = reply.constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        children.push_back(readReference(argument));
    }
    argument.endArray();
    return children;
}

// Looks at direct children only and, unlike find(), does not ask whether the child is showing.
std::optional<AccessibleObjectRef> AtSpiClient::childNamed(const AccessibleObjectRef& object,
                                                           const QString& name) {
    for (const AccessibleObjectRef& child : childrenOf(object)) {
        if (nameOf(child) == name) {
            return child;
        }
    }
    return std::nullopt;
}

std::optional<QRect> AtSpiClient::extentsOf(const AccessibleObjectRef& object) {
    // Unsigned on purpose: the variant's type decides the D-Bus signature, and GetExtents takes an
    // unsigned integer.
    constexpr unsigned screenCoordinates = 0;
    const QVariantList reply = call(object, QStringLiteral("org.a11y.atspi.Component"),
                                    QStringLiteral("GetExtents"), {QVariant::fromValue(screenCoordinates)});
    if (reply.isEmpty()) {
        return std::nullopt;
    }
    const auto argument = reply.constFirst().value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    // An object without an area cannot be pointed at, so a size such as 0 by 30 counts as no
    // extents.
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return QRect(x, y, width, height);
}

std::uint32_t AtSpiClient::statesOf(const AccessibleObjectRef& object) {
    const QVariantList reply = call(object, accessibleInterface, QStringLiteral("GetState"));
    if (reply.isEmpty()) {
        return 0;
    }
    QList<uint> words;
    reply.constFirst().value<QDBusArgument>() >> words;
    // Both masks used here lie below bit 32, so the first word is enough. A failed call gives 0,
    // which reads as neither showing nor enabled.
    return words.isEmpty() ? 0 : words.constFirst();
}

bool AtSpiClient::isShowing(const AccessibleObjectRef& object) {
    return (statesOf(object) & showingState) != 0;
}

bool AtSpiClient::isEnabled(const AccessibleObjectRef& object) {
    return (statesOf(object) & enabledState) != 0;
}

std::optional<AtSpiClient::Found> AtSpiClient::find(std::int64_t pid,
                                                    const std::function<bool(const QString&)>& matches) {
    for (const AccessibleObjectRef& application : childrenOf(registryRoot)) {
        // The registry knows applications by bus name, so the bus itself is asked which process
        // owns each one.
        const QVariantList owner =
            call({QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")},
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"),
                 {application.busName});
        // An application that left the bus in the meantime gives no owner and is passed over.
        if (owner.isEmpty() || owner.constFirst().toLongLong() != pid) {
            continue;
        }
        // Each application starts with a full budget; one process may own several, and the search
        // goes on to the next if the first has no match.
        int budget = nodeBudget;
        if (auto found = search(application, matches, 0, budget)) {
            return found;
        }
    }
    return std::nullopt;
}

std::optional<AtSpiClient::Found> AtSpiClient::find(std::int64_t pid, const QString& name) {
    return find(pid, [&](const QString& candidate) { return candidate == name; });
}

// Depth first, parent before children, so the first match in tree order wins. The budget is shared
// by reference across the whole walk, while the depth belongs to each branch.
std::optional<AtSpiClient::Found> AtSpiClient::search(const AccessibleObjectRef& object,
                                                      const std::function<bool(const QString&)>& matches,
                                                      int depth, int& budget) {
    // Depths 0 to 16 are visited. With a budget of 4000, the 4000th object brings it to 0 and is
    // still examined; the next one makes it -1 and is refused.
    if (depth > maximumDepth || --budget < 0) {
        return std::nullopt;
    }
    // The application object itself carries the program's name, not a control's.
    if (depth > 0 && matches(nameOf(object)) && isShowing(object)) {
        // A match without usable extents is not an end: the walk goes on into its children.
        if (const auto extents = extentsOf(object)) {
            return Found{object, *extents};
        }
    }
    for (const AccessibleObjectRef& child : childrenOf(object)) {
        if (auto found = search(child, matches, depth + 1, budget)) {
            return found;
        }
    }
    return std::nullopt;
}

std::optional<AtSpiClient::Found> AtSpiClient::waitFor(std::int64_t pid,
                                                       const std::function<bool(const QString&)>& matches,
                                                       std::chrono::milliseconds timeout) {
    std::optional<Found> found;
    // The timeout is checked between searches, so one already under way runs to its end and the
    // wait can last longer than asked.
    waitUntil(
        [&] {
            found = find(pid, matches);
            return found.has_value();
        },
        timeout);
    return found;
}

std::optional<AtSpiClient::Found> AtSpiClient::waitFor(std::int64_t pid, const QString& name,
                                                       std::chrono::milliseconds timeout) {
    return waitFor(
        pid, [&](const QString& candidate) { return candidate == name; }, timeout);
}

// None means that no showing control of that name was found; false means it was found but its
// enabled bit was not set or could not be read.
std::optional<bool> AtSpiClient::isEnabled(std::int64_t pid, const QString& name) {
    const auto found = find(pid, name);
    if (!found) {
        return std::nullopt;
    }
    return isEnabled(found->object);
}

} // namespace quorvane::test
