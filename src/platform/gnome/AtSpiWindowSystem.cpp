/*
 * Follows the active window through the accessibility bus and answers questions about it from a
 * remembered state, without a bus call at that moment. Window events, or a one-time search at the
 * start, lead to activate(), which records the frame and asks for its process, title and
 * application name. These calls are asynchronous, so m_generation counts the changes of active
 * window and lets late replies be recognised and dropped. The state has no lock: events and
 * replies arrive through the event loop of this object's thread, which must be running.
 */
#include "platform/gnome/AtSpiWindowSystem.h"

#include "platform/ProcessFacts.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace quorvane {

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString windowEventInterface = QStringLiteral("org.a11y.atspi.Event.Window");
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
// A bit number, not a mask; hasActiveState() shifts by it.
constexpr int stateActive = 1;

struct ObjectRef {
    QString busName;
    QString path;
};

// Reads an array of (bus name, object path) pairs. A reply without such an argument gives an empty
// list, so the callers' loops simply do nothing.
std::vector<ObjectRef> readObjectList(const QVariant& value) {
    std::vector<ObjectRef> objects;
    if (!value.canConvert<QDBusArgument>()) {
        return objects;
    }
    // Must stay const: on a const QDBusArgument, beginArray() and beginStructure() read, while the
    // non-const beginStructure() is for writing.
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString bus;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> bus >> path;
        argument.endStructure();
        objects.push_back({bus, path.path()});
    }
    argument.endArray();
    return objects;
}

// The states come as a bit set in 32-bit words, lowest states first. ACTIVE is bit 1 of the first
// word, so the mask is 2: a first word of 3 counts as active, a first word of 1 does not.
bool hasActiveState(const QVariant& value) {
    QList<uint> words;
    if (value.canConvert<QDBusArgument>()) {
        value.value<QDBusArgument>() >> words;
    } else {
        words = value.value<QList<uint>>();
    }
    return !words.isEmpty() && (words.constFirst() & (1u << stateActive)) != 0;
}

QDBusMessage accessibleCall(const QString& busName, const QString& path, const QString& method) {
    return QDBusMessage::createMethodCall(busName, path, accessibleInterface, method);
}

QDBusMessage nameOf(const QString& busName, const QString& path) {
    auto message = QDBusMessage::createMethodCall(
        busName, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << accessibleInterface << QStringLiteral("Name");
    return message;
}

// A property arrives wrapped in a D-Bus variant, hence the double unpacking. An empty name is
// treated as no name, so callers have one case to handle.
std::optional<QString> readName(const QDBusMessage& reply) {
    if (reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    const QString name = reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

} // namespace

AtSpiWindowSystem::AtSpiWindowSystem(QDBusConnection accessibilityBus, int callTimeoutMs, QObject* parent)
    : QObject(parent), m_bus(std::move(accessibilityBus)), m_callTimeoutMs(callTimeoutMs) {}

AtSpiWindowSystem::~AtSpiWindowSystem() {
    // The arguments must match those of the connect calls in start(), or the subscriptions are not
    // found.
    if (m_started) {
        m_bus.disconnect(QString(), QString(), windowEventInterface, QStringLiteral("Activate"), this,
                         SLOT(onActivate(QDBusMessage)));
        m_bus.disconnect(QString(), QString(), windowEventInterface, QStringLiteral("Deactivate"), this,
                         SLOT(onDeactivate(QDBusMessage)));
    }
}

// Returns true once the requests are sent, not when they are answered; the active window becomes
// known later. A second call registers nothing again and just reports the connection.
bool AtSpiWindowSystem::start() {
    if (m_started) {
        return m_bus.isConnected();
    }
    if (!m_bus.isConnected()) {
        return false;
    }
    m_started = true;
    // Subscribed before the search below, so that a window activated while the search runs is not
    // missed.
    m_bus.connect(QString(), QString(), windowEventInterface, QStringLiteral("Activate"), this,
                  SLOT(onActivate(QDBusMessage)));
    m_bus.connect(QString(), QString(), windowEventInterface, QStringLiteral("Deactivate"), this,
                  SLOT(onDeactivate(QDBusMessage)));
    // Applications send events only for kinds somebody registered for.
    for (const QString& kind : {QStringLiteral("window:activate"), QStringLiteral("window:deactivate")}) {
        auto registration =
            QDBusMessage::createMethodCall(registryService, QStringLiteral("/org/a11y/atspi/registry"),
                                           registryService, QStringLiteral("RegisterEvent"));
        registration << kind << QStringList() << QString();
        m_bus.asyncCall(registration, m_callTimeoutMs);
    }
    discoverActiveFrame();
    return true;
}

// Sends a call without blocking and runs onReply on a successful answer; errors and timeouts are
// dropped silently. With forActiveWindow set, an answer is also dropped if the active window has
// changed since the question. That is why such callbacks may use m_active unchecked: whatever
// replaces or clears it raises m_generation first.
template <typename F>
void AtSpiWindowSystem::ask(const QDBusMessage& message, bool forActiveWindow, F onReply) {
    const quint64 generation = m_generation;
    // The watcher is a child of this object and the object is also the connection's context, so no
    // callback runs after its destruction.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, m_callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation, forActiveWindow, onReply](QDBusPendingCallWatcher* finished) {
                // Deleted later because the watcher is still emitting its signal here.
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                if (reply.type() != QDBusMessage::ReplyMessage ||
                    (forActiveWindow && generation != m_generation)) {
                    return;
                }
                onReply(reply);
            });
}

void AtSpiWindowSystem::discoverActiveFrame() {
    // Every application, then every frame of each, then its state: the first that holds ACTIVE
    // stands until an event says otherwise.
    const quint64 before = m_generation;
    // ask() would note the generation afresh at each of the three levels, so the value from the
    // start of the search is handed down instead. If it was 0 and an activation makes it 1, the
    // remaining state replies no longer count.
    ask(accessibleCall(registryService, rootPath, QStringLiteral("GetChildren")), false,
        [this, before](const QDBusMessage& applications) {
            for (const ObjectRef& application : readObjectList(applications.arguments().value(0))) {
                ask(accessibleCall(application.busName, application.path, QStringLiteral("GetChildren")),
                    false, [this, before](const QDBusMessage& frames) {
                        for (const ObjectRef& frame : readObjectList(frames.arguments().value(0))) {
                            ask(accessibleCall(frame.busName, frame.path, QStringLiteral("GetState")), false,
                                [this, before, frame](const QDBusMessage& state) {
                                    if (m_generation == before && !m_active &&
                                        hasActiveState(state.arguments().value(0))) {
                                        activate(frame.busName, frame.path);
                                    }
                                });
                        }
                    });
            }
        });
}

void AtSpiWindowSystem::onActivate(const QDBusMessage& message) {
    activate(message.service(), message.path());
}

void AtSpiWindowSystem::onDeactivate(const QDBusMessage& message) {
    // Events of two applications can arrive in either order. If B is already active when A's
    // deactivation comes, neither name nor path may clear B, so both are compared.
    if (m_active && m_active->busName == message.service() && m_active->path == message.path()) {
        ++m_generation;
        m_active.reset();
        Q_EMIT activeWindowChanged();
    }
}

void AtSpiWindowSystem::activate(const QString& busName, const QString& path) {
    if (busName.isEmpty() || path.isEmpty()) {
        return;
    }
    // Raised even when the same frame is activated again, since its details are then asked for
    // anew and older answers must not mix in.
    ++m_generation;
    // Neither bus names nor object paths can contain a space, so the joined key is unambiguous.
    const QString frame = busName + QLatin1Char(' ') + path;
    auto id = m_frameIds.constFind(frame);
    if (id == m_frameIds.constEnd()) {
        // Numbers start at 1, leaving 0 as the value of an unset windowID. A frame seen before
        // keeps its number.
        id = m_frameIds.insert(frame, static_cast<std::uint64_t>(m_frameIds.size()) + 1);
    }
    // Until the process id arrives, frontmostApplication() reports none, even if another window
    // was known a moment ago.
    m_active = ActiveWindow{busName, path, *id, std::nullopt, std::nullopt, std::nullopt};
    auto pidQuestion = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    pidQuestion << busName;
    // Listeners are told here and not at the activation, because without a process id there is
    // nothing to report yet. An id of 0 means the answer held no usable number.
    ask(pidQuestion, true, [this](const QDBusMessage& reply) {
        const uint pid = reply.arguments().value(0).toUInt();
        if (pid != 0) {
            m_active->processIdentifier = pid;
            Q_EMIT activeWindowChanged();
        }
    });
    // Title and application name are filled in without a signal, so a listener that reads on
    // activeWindowChanged() may still find them empty.
    ask(nameOf(busName, path), true,
        [this](const QDBusMessage& reply) { m_active->title = readName(reply); });
    ask(nameOf(busName, rootPath), true,
        [this](const QDBusMessage& reply) { m_active->applicationName = readName(reply); });
}

std::optional<FrontmostApplication> AtSpiWindowSystem::frontmostApplication() {
    // An application that ends without a deactivate event leaves m_active set, so the process is
    // checked at each question.
    if (!m_active || !m_active->processIdentifier || !processIsRunning(*m_active->processIdentifier)) {
        return std::nullopt;
    }
    FrontmostApplication front;
    front.processIdentifier = *m_active->processIdentifier;
    // The identity here is the application's accessible name, not a window class, and stays empty
    // when the application gives none.
    front.bundleIdentifier = m_active->applicationName;
    front.windowTitle = m_active->title;
    front.windowID = m_active->id;
    return front;
}

std::optional<std::int64_t> AtSpiWindowSystem::focusWindowProcessIdentifier() {
    // The ACTIVE frame is the one whose application has the keyboard focus.
    const auto front = frontmostApplication();
    return front ? std::optional<std::int64_t>(front->processIdentifier) : std::nullopt;
}

bool AtSpiWindowSystem::isProcessRunning(std::int64_t processIdentifier) {
    return processIsRunning(processIdentifier);
}

bool AtSpiWindowSystem::holdsPseudoTerminal(std::int64_t processIdentifier) {
    return processHoldsPseudoTerminal(processIdentifier);
}

} // namespace quorvane
