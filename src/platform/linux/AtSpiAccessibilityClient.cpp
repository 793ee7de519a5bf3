#include "platform/linux/AtSpiAccessibilityClient.h"

#include "platform/SessionAccessibility.h"

#include <QCoroDBus>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <deque>

namespace quorvane {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
// Names used inside coroutines (GCC 12 cannot keep string literals in a coroutine frame).
const QString kRegistryRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kCaretOffset = QStringLiteral("CaretOffset");
const QString kCharacterCount = QStringLiteral("CharacterCount");
const QString kGet = QStringLiteral("Get");
const QString kGetChildren = QStringLiteral("GetChildren");
const QString kGetChildAtIndex = QStringLiteral("GetChildAtIndex");
const QString kGetIndexInParent = QStringLiteral("GetIndexInParent");
const QString kChildCount = QStringLiteral("ChildCount");
const QString kParent = QStringLiteral("Parent");
const QString kGetInterfaces = QStringLiteral("GetInterfaces");
const QString kGetNSelections = QStringLiteral("GetNSelections");
const QString kGetRole = QStringLiteral("GetRole");
const QString kGetSelection = QStringLiteral("GetSelection");
const QString kGetState = QStringLiteral("GetState");
const QString kGetText = QStringLiteral("GetText");
const QString kRegistryService = QStringLiteral("org.a11y.atspi.Registry");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int stateEditable = 7;
// Each client has a connection of its own: a named connection is shared by name, and one
// client's end would end the other's.
int connectionSerial = 0;

// Arguments of a call, built outside the coroutines (GCC 12 miscompiles braced lists there).
template <typename... T> QList<QVariant> args(T... values) {
    return QList<QVariant>{QVariant::fromValue(values)...};
}
constexpr int stateFocused = 12;

// One (bus name, object path) reference, as a reply or a property holds it.
std::optional<AccessibleObjectRef> readObject(const QVariant& value) {
    const QVariant inner = value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
    if (!inner.canConvert<QDBusArgument>()) {
        return std::nullopt;
    }
    const QDBusArgument argument = inner.value<QDBusArgument>();
    QString bus;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> bus >> path;
    argument.endStructure();
    if (bus.isEmpty() || path.path().isEmpty()) {
        return std::nullopt;
    }
    return AccessibleObjectRef{bus, path.path()};
}

std::vector<AccessibleObjectRef> readObjectList(const QVariant& value) {
    std::vector<AccessibleObjectRef> objects;
    if (!value.canConvert<QDBusArgument>()) {
        return objects;
    }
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

std::uint64_t readStateSet(const QVariant& value) {
    std::uint64_t bits = 0;
    QList<uint> words;
    if (value.canConvert<QDBusArgument>()) {
        value.value<QDBusArgument>() >> words;
    } else {
        words = value.value<QList<uint>>();
    }
    for (int i = 0; i < words.size() && i < 2; ++i) {
        bits |= static_cast<std::uint64_t>(words[i]) << (32 * i);
    }
    return bits;
}

} // namespace

AtSpiAccessibilityClient::AtSpiAccessibilityClient(QObject* parent) : QObject(parent) {}

AtSpiAccessibilityClient::~AtSpiAccessibilityClient() {
    if (m_bus) {
        QDBusConnection::disconnectFromBus(m_bus->name());
    }
}

bool AtSpiAccessibilityClient::start() {
    if (m_started) {
        return isAvailable();
    }
    m_started = true;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        return false;
    }
    // Qt and GTK applications started from now on expose their accessible objects.
    enableAssistiveTechnology();

    QDBusMessage addressCall =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = session.call(addressCall, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    const QString address = reply.arguments().constFirst().toString();
    m_bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address, QStringLiteral("quorvane-atspi-%1").arg(++connectionSerial)));
    if (!m_bus->isConnected()) {
        m_bus.reset();
        return false;
    }
    m_bus->connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                   QStringLiteral("StateChanged"), this, SLOT(onStateChanged(QDBusMessage)));
    m_bus->connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Focus"),
                   QStringLiteral("Focus"), this, SLOT(onFocus(QDBusMessage)));
    // Applications send events only for kinds somebody registered for.
    for (const QString& kind : {QStringLiteral("object:state-changed:focused"), QStringLiteral("focus:")}) {
        QDBusMessage registration = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        registration << kind << QStringList() << QString();
        m_bus->call(registration, QDBus::Block, 2000);
    }
    return true;
}

bool AtSpiAccessibilityClient::isAvailable() {
    return m_bus && m_bus->isConnected();
}

std::optional<AccessibleFocusedElement> AtSpiAccessibilityClient::lastFocusedElement() {
    return m_lastFocused;
}

std::optional<std::int64_t> AtSpiAccessibilityClient::processOf(const QString& busName) {
    if (!m_bus || !m_bus->interface()) {
        return std::nullopt;
    }
    // A unique bus name belongs to one connection for its whole life, so its process never
    // changes; focus events of the whole desktop arrive here, each would cost a round trip.
    if (const auto known = m_processByBusName.constFind(busName); known != m_processByBusName.constEnd()) {
        return *known;
    }
    const QDBusReply<uint> pid = m_bus->interface()->servicePid(busName);
    if (!pid.isValid() || pid.value() == 0) {
        return std::nullopt;
    }
    if (busName.startsWith(QLatin1Char(':'))) {
        if (m_processByBusName.size() > 4096) {
            m_processByBusName.clear();
        }
        m_processByBusName.insert(busName, pid.value());
    }
    return static_cast<std::int64_t>(pid.value());
}

void AtSpiAccessibilityClient::noteFocus(const QString& busName, const QString& path) {
    // The sender's process comes from the bus itself, not from anything the application says.
    m_lastFocused = AccessibleFocusedElement{{busName, path}, processOf(busName)};
}

void AtSpiAccessibilityClient::onStateChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != QStringLiteral("focused")) {
        return;
    }
    const QString sender = message.service();
    if (arguments.at(1).toInt() == 1) {
        noteFocus(sender, message.path());
    } else if (m_lastFocused && m_lastFocused->object == AccessibleObjectRef{sender, message.path()}) {
        m_lastFocused.reset();
    }
}

void AtSpiAccessibilityClient::onFocus(const QDBusMessage& message) {
    noteFocus(message.service(), message.path());
}

QCoro::Task<std::optional<QDBusMessage>> AtSpiAccessibilityClient::call(AccessibleObjectRef object,
                                                                        QString interface, QString method,
                                                                        QList<QVariant> arguments,
                                                                        milliseconds timeout) {
    if (!m_bus || timeout <= milliseconds(0)) {
        co_return std::nullopt;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(object.busName, object.path, interface, method);
    message.setArguments(arguments);
    QPointer<AtSpiAccessibilityClient> self(this);
    auto pendingReply = m_bus->asyncCall(message, static_cast<int>(timeout.count()));
    const QDBusMessage reply = co_await std::move(pendingReply);
    if (!self || reply.type() != QDBusMessage::ReplyMessage) {
        co_return std::nullopt;
    }
    co_return reply;
}

QCoro::Task<AccessibilityClient::SearchResult>
AtSpiAccessibilityClient::searchFocusedElement(std::int64_t processIdentifier, int maxDepth, int maxVisited,
                                               milliseconds timeout) {
    SearchResult result;
    const auto deadline = Clock::now() + timeout;
    auto left = [&] { return std::chrono::duration_cast<milliseconds>(deadline - Clock::now()); };
    const AccessibleObjectRef root{kRegistryService, kRegistryRootPath};
    auto rootChildrenReply = call(root, accessibleInterface, kGetChildren, args(), left());
    const auto apps = co_await std::move(rootChildrenReply);
    if (!apps || apps->arguments().isEmpty()) {
        co_return result;
    }
    std::deque<std::pair<AccessibleObjectRef, int>> queue;
    for (const AccessibleObjectRef& app : readObjectList(apps->arguments().constFirst())) {
        if (processOf(app.busName) == processIdentifier) {
            queue.emplace_back(app, 0);
        }
    }
    if (queue.empty()) {
        result.applicationOnBus = false;
        co_return result;
    }
    int visited = 0;
    while (!queue.empty()) {
        if (visited >= maxVisited || left() <= milliseconds(0)) {
            result.truncated = true;
            co_return result;
        }
        auto [object, depth] = queue.front();
        queue.pop_front();
        ++visited;
        auto stateReply = call(object, accessibleInterface, kGetState, args(), left());
        const auto state = co_await std::move(stateReply);
        if (state && !state->arguments().isEmpty() &&
            (readStateSet(state->arguments().constFirst()) >> stateFocused) & 1) {
            auto interfacesReply = call(object, accessibleInterface, kGetInterfaces, args(), left());
            const auto interfaces = co_await std::move(interfacesReply);
            if (interfaces && !interfaces->arguments().isEmpty() &&
                interfaces->arguments().constFirst().toStringList().contains(textInterface)) {
                result.element = object;
                co_return result;
            }
            // A focused tab or cell: the text that holds the selection lies below it.
        }
        if (depth >= maxDepth) {
            result.truncated = true;
            continue;
        }
        auto childrenReply = call(object, accessibleInterface, kGetChildren, args(), left());
        const auto children = co_await std::move(childrenReply);
        if (children && !children->arguments().isEmpty()) {
            for (const AccessibleObjectRef& child : readObjectList(children->arguments().constFirst())) {
                queue.emplace_back(child, depth + 1);
            }
        }
    }
    co_return result;
}

QCoro::Task<std::optional<AccessibleElementDescription>>
AtSpiAccessibilityClient::describe(AccessibleObjectRef object, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto left = [&] { return std::chrono::duration_cast<milliseconds>(deadline - Clock::now()); };
    auto roleReply = call(object, accessibleInterface, kGetRole, args(), left());
    const auto role = co_await std::move(roleReply);
    if (!role || role->arguments().isEmpty()) {
        co_return std::nullopt;
    }
    AccessibleElementDescription description;
    description.role = role->arguments().constFirst().toUInt();
    auto stateReply = call(object, accessibleInterface, kGetState, args(), left());
    if (const auto state = co_await std::move(stateReply); state && !state->arguments().isEmpty()) {
        const std::uint64_t bits = readStateSet(state->arguments().constFirst());
        description.isFocused = (bits >> stateFocused) & 1;
        description.isEditable = (bits >> stateEditable) & 1;
    }
    auto interfacesReply = call(object, accessibleInterface, kGetInterfaces, args(), left());
    if (const auto interfaces = co_await std::move(interfacesReply);
        interfaces && !interfaces->arguments().isEmpty()) {
        description.hasText = interfaces->arguments().constFirst().toStringList().contains(textInterface);
    }
    co_return description;
}

QCoro::Task<std::optional<AccessibleTextState>> AtSpiAccessibilityClient::readText(AccessibleObjectRef object,
                                                                                   milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto left = [&] { return std::chrono::duration_cast<milliseconds>(deadline - Clock::now()); };
    auto characterCountReply =
        call(object, kPropertiesInterface, kGet, args(textInterface, kCharacterCount), left());
    const auto count = co_await std::move(characterCountReply);
    if (!count || count->arguments().isEmpty()) {
        co_return std::nullopt;
    }
    AccessibleTextState state;
    state.characterCount = count->arguments().constFirst().value<QDBusVariant>().variant().toLongLong();
    auto textReply = call(object, textInterface, kGetText, args(0, -1), left());
    const auto text = co_await std::move(textReply);
    if (!text || text->arguments().isEmpty()) {
        co_return std::nullopt;
    }
    state.text = text->arguments().constFirst().toString();
    auto caretOffsetReply =
        call(object, kPropertiesInterface, kGet, args(textInterface, kCaretOffset), left());
    if (const auto caret = co_await std::move(caretOffsetReply); caret && !caret->arguments().isEmpty()) {
        state.caretOffset = caret->arguments().constFirst().value<QDBusVariant>().variant().toLongLong();
    }
    auto selectionCountReply = call(object, textInterface, kGetNSelections, args(), left());
    const auto selections = co_await std::move(selectionCountReply);
    const int n =
        selections && !selections->arguments().isEmpty() ? selections->arguments().constFirst().toInt() : 0;
    for (int i = 0; i < n && i < 16; ++i) {
        auto selectionReply = call(object, textInterface, kGetSelection, args(i), left());
        const auto selection = co_await std::move(selectionReply);
        if (selection && selection->arguments().size() >= 2) {
            const std::int64_t a = selection->arguments().at(0).toLongLong();
            const std::int64_t b = selection->arguments().at(1).toLongLong();
            state.selections.emplace_back(std::min(a, b), std::max(a, b));
        }
    }
    co_return state;
}

QCoro::Task<std::optional<QString>> AtSpiAccessibilityClient::textBetween(AccessibleObjectRef object,
                                                                          std::int64_t start,
                                                                          std::int64_t end,
                                                                          milliseconds timeout) {
    auto rangeReply =
        call(object, textInterface, kGetText, args(static_cast<int>(start), static_cast<int>(end)), timeout);
    const auto reply = co_await std::move(rangeReply);
    if (!reply || reply->arguments().isEmpty()) {
        co_return std::nullopt;
    }
    co_return reply->arguments().constFirst().toString();
}

QCoro::Task<AccessibilityClient::Sibling> AtSpiAccessibilityClient::sibling(AccessibleObjectRef object,
                                                                            int step, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto left = [&] { return std::chrono::duration_cast<milliseconds>(deadline - Clock::now()); };
    Sibling unknown{false, std::nullopt};
    auto indexReply = call(object, accessibleInterface, kGetIndexInParent, args(), left());
    const auto index = co_await std::move(indexReply);
    if (!index || index->arguments().isEmpty()) {
        co_return unknown;
    }
    auto parentReply = call(object, kPropertiesInterface, kGet, args(accessibleInterface, kParent), left());
    const auto parentMessage = co_await std::move(parentReply);
    if (!parentMessage || parentMessage->arguments().isEmpty()) {
        co_return unknown;
    }
    const auto parent = readObject(parentMessage->arguments().constFirst());
    if (!parent) {
        co_return unknown;
    }
    auto countReply =
        call(*parent, kPropertiesInterface, kGet, args(accessibleInterface, kChildCount), left());
    const auto count = co_await std::move(countReply);
    if (!count || count->arguments().isEmpty()) {
        co_return unknown;
    }
    const int position = index->arguments().constFirst().toInt() + step;
    const int children = count->arguments().constFirst().value<QDBusVariant>().variant().toInt();
    if (position < 0 || position >= children) {
        co_return Sibling{};
    }
    auto childReply = call(*parent, accessibleInterface, kGetChildAtIndex, args(position), left());
    const auto child = co_await std::move(childReply);
    if (!child || child->arguments().isEmpty()) {
        co_return unknown;
    }
    const auto found = readObject(child->arguments().constFirst());
    if (!found) {
        co_return unknown;
    }
    co_return Sibling{true, found};
}

} // namespace quorvane
