/*
 * Follows keyboard focus over AT-SPI's D-Bus interfaces and answers questions about accessible
 * elements: role, text, selection, siblings and embedded objects. start() opens the bus and
 * subscribes to focus events; noteFocus turns these into the last focused element and, once a text
 * interface is confirmed, into a text element stored by process. searchFocusedElement finds such
 * an element by walking an application's tree instead, and stores it in the same table. The
 * coroutines send their requests through call(), which turns an error reply, a timeout or a spent
 * deadline into an empty result.
 */
#include "platform/linux/AtSpiAccessibilityClient.h"

#include "platform/SessionAccessibility.h"

#include <QCoroDBus>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPointer>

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
const QString kHypertextInterface = QStringLiteral("org.a11y.atspi.Hypertext");
const QString kHyperlinkInterface = QStringLiteral("org.a11y.atspi.Hyperlink");
const QString kGetLinkIndex = QStringLiteral("GetLinkIndex");
const QString kGetLink = QStringLiteral("GetLink");
const QString kGetObject = QStringLiteral("GetObject");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The state constants are bit positions in the 64-bit set that readStateSet builds, not masks:
// test one with (bits >> position) & 1.
constexpr int stateEditable = 7;
// Each client has a connection of its own: a named connection is shared by name, and one
// client's end would end the other's.
int connectionSerial = 0;

// Arguments of a call, built outside the coroutines (GCC 12 miscompiles braced lists there).
template <typename... T> QList<QVariant> args(T... values) {
    // The C++ type of each value decides its D-Bus type, so a caller has to pass exactly what the
    // method expects: an int goes out as a 32-bit integer, a std::int64_t as a 64-bit one that a
    // method taking 32 bits would not match. With no values the list is empty.
    return QList<QVariant>{QVariant::fromValue(values)...};
}
constexpr int stateActive = 1;
constexpr int stateFocused = 12;
constexpr int stateShowing = 25;
// Requests of one step of the walk that are in flight at once: the application answers them
// one after the other, but the bus's round trips overlap.
constexpr std::size_t searchBatch = 64;

// One (bus name, object path) reference, as a reply or a property holds it.
std::optional<AccessibleObjectRef> readObject(const QVariant& value) {
    // Properties.Get wraps its answer in a variant while a method such as GetChildAtIndex returns
    // the structure directly; unwrapping when needed lets both kinds of reply come through here.
    const QVariant inner = value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
    if (!inner.canConvert<QDBusArgument>()) {
        return std::nullopt;
    }
    // The const matters here: QDBusArgument overloads beginStructure and endStructure, and the
    // const versions read while the others write.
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

// Reads an array of (bus name, object path) structures in the order the application sent them. A
// value of another shape gives an empty list, which looks the same as an object without children.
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

// Joins the 32-bit words of a state set into one number, low word first. The words {4096, 0} give
// bit 12, which is stateFocused; bit 0 of the second word would become bit 32. Missing words count
// as zero and words after the second are ignored.
std::uint64_t readStateSet(const QVariant& value) {
    std::uint64_t bits = 0;
    QList<uint> words;
    // An array of unsigned integers normally arrives still marshalled and has to be streamed out;
    // the other branch takes a value that already is a list.
    if (value.canConvert<QDBusArgument>()) {
        value.value<QDBusArgument>() >> words;
    } else {
        words = value.value<QList<uint>>();
    }
    for (int i = 0; i < words.size() && i < 2; ++i) {
        // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
        bits |= static_cast<std::uint64_t>(words[i]) << (32 * i);
    }
    return bits;
}

} // namespace

AtSpiAccessibilityClient::AtSpiAccessibilityClient(QObject* parent) : QObject(parent) {}

AtSpiAccessibilityClient::~AtSpiAccessibilityClient() {
    // Qt keeps a named connection open in its own table, so destroying the QDBusConnection object
    // would not close it; it has to be ended by name. Copies given out by accessibilityBus() refer
    // to this same connection and lose it here too.
    if (m_bus) {
        QDBusConnection::disconnectFromBus(m_bus->name());
    }
}

// Runs its setup once. A later call reports the present state of the connection and does not try
// again, even if the first attempt failed. The calls made here block, with a limit of two seconds
// for the address and for each registration.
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
    // The serial is raised before use, so the first client's connection ends in 1 and the second's
    // in 2.
    m_bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address, QStringLiteral("quorvane-atspi-%1").arg(++connectionSerial)));
    // A connection that failed to open is dropped, so that a null m_bus tells the other methods
    // there is no bus.
    if (!m_bus->isConnected()) {
        m_bus.reset();
        return false;
    }
    // Empty service and path match events from any sender and any object. The slots are connected
    // before the registrations below, so an event sent as soon as an application learns of them
    // already has a receiver.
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

// Can turn false after a successful start, since the bus may close the connection while m_bus is
// still set.
bool AtSpiAccessibilityClient::isAvailable() {
    return m_bus && m_bus->isConnected();
}

std::optional<QDBusConnection> AtSpiAccessibilityClient::accessibilityBus() const {
    if (!m_bus || !m_bus->isConnected()) {
        return std::nullopt;
    }
    return *m_bus;
}

// Answers from what the events have left behind and asks nothing on the bus. Empty before the
// first focus event and after the recorded element has reported losing focus.
std::optional<AccessibleFocusedElement> AtSpiAccessibilityClient::lastFocusedElement() {
    return m_lastFocused;
}

// Looks up the table that noteTextElement fills, from focus events and from searches. An entry
// stays when its element loses focus, so the result is the last known text element, not
// necessarily the focused one.
std::optional<AccessibleObjectRef>
AtSpiAccessibilityClient::lastFocusedTextElement(std::int64_t processIdentifier) {
    if (const auto found = m_textElementByProcess.constFind(processIdentifier);
        found != m_textElementByProcess.constEnd()) {
        return *found;
    }
    return std::nullopt;
}

void AtSpiAccessibilityClient::noteTextElement(std::int64_t processIdentifier,
                                               const AccessibleObjectRef& object) {
    // Keeps the table from growing with every process that ever had focus. Replacing the entry of
    // a known process never clears it; with 1025 entries, the next new process empties the table
    // and becomes its only entry.
    if (m_textElementByProcess.size() > 1024 && !m_textElementByProcess.contains(processIdentifier)) {
        m_textElementByProcess.clear();
    }
    m_textElementByProcess.insert(processIdentifier, object);
}

// Blocks for a round trip on the first question about a bus name and answers from the cache
// afterwards. Failures are not cached, so a name that gave no process is asked about again.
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
    // Zero is no usable process identifier and counts as unknown, like a failed call.
    if (!pid.isValid() || pid.value() == 0) {
        return std::nullopt;
    }
    // Unique names begin with a colon. A well-known name can pass to another owner, so its process
    // is returned but not remembered.
    if (busName.startsWith(QLatin1Char(':'))) {
        // Emptying the cache costs only new round trips, so no order of use is kept to pick single
        // entries to drop.
        if (m_processByBusName.size() > 4096) {
            m_processByBusName.clear();
        }
        m_processByBusName.insert(busName, pid.value());
    }
    return static_cast<std::int64_t>(pid.value());
}

void AtSpiAccessibilityClient::noteFocus(const QString& busName, const QString& path) {
    // The sender's process comes from the bus itself, not from anything the application says.
    const AccessibleObjectRef object{busName, path};
    const std::optional<std::int64_t> pid = processOf(busName);
    // Recorded at once, whether or not the process is known or the element has text. The table of
    // text elements below needs both.
    m_lastFocused = AccessibleFocusedElement{object, pid};
    if (!pid || !m_bus) {
        return;
    }
    // Some editors announce the focus of a list cell or a status-bar button while their text
    // view keeps the selection: only an element with a text interface becomes the
    // application's text element, and the question is asked off the capture's path.
    QDBusMessage question =
        QDBusMessage::createMethodCall(busName, path, accessibleInterface, QStringLiteral("GetInterfaces"));
    // The client is the watcher's parent and also the context of the connection, so once the
    // client is destroyed the handler no longer runs with a dangling this. The lambda holds copies
    // of the object and the process because noteFocus has returned long before the reply comes.
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(question, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, object, processIdentifier = *pid](QDBusPendingCallWatcher* finished) {
                // The watcher is still emitting its signal here, so its deletion has to wait for
                // the event loop.
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                // An error, a timeout or an element without text leaves the process's earlier text
                // element in place.
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                    reply.arguments().constFirst().toStringList().contains(textInterface)) {
                    noteTextElement(processIdentifier, object);
                }
            });
}

void AtSpiAccessibilityClient::onStateChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // The first argument names the state and the second tells whether it was set (1) or cleared
    // (0). The match rule lets changes of other states through, so they are dropped here.
    if (arguments.size() < 2 || arguments.at(0).toString() != QStringLiteral("focused")) {
        return;
    }
    const QString sender = message.service();
    if (arguments.at(1).toInt() == 1) {
        noteFocus(sender, message.path());
    } else if (m_lastFocused && m_lastFocused->object == AccessibleObjectRef{sender, message.path()}) {
        // A loss counts only for the element on record. If A gains focus, then B, and A's loss
        // arrives last, B stays recorded; clearing without the comparison would forget B.
        m_lastFocused.reset();
    }
}

// The older focus event has no set or cleared value: its arrival alone means focus was gained. An
// application that sends both kinds merely records the same element twice.
void AtSpiAccessibilityClient::onFocus(const QDBusMessage& message) {
    noteFocus(message.service(), message.path());
}

// Sends one method call and waits for its reply without blocking the event loop. The parameters
// are taken by value because the coroutine outlives the caller's temporaries. A QCoro task starts
// running when it is created, so the request is already sent when call() returns; the search
// relies on this to have many requests in flight before it awaits the first.
QCoro::Task<std::optional<QDBusMessage>> AtSpiAccessibilityClient::call(AccessibleObjectRef object,
                                                                        QString interface, QString method,
                                                                        QList<QVariant> arguments,
                                                                        milliseconds timeout) {
    // A spent deadline ends the call before anything is sent. Passing the value on would be wrong
    // too: Qt reads a timeout of -1 as its own default, which is many seconds long.
    if (!m_bus || timeout <= milliseconds(0)) {
        co_return std::nullopt;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(object.busName, object.path, interface, method);
    message.setArguments(arguments);
    // The client may be destroyed while the coroutine is suspended. The guard becomes null then,
    // and the caller gets the same empty result as for an error or a timeout.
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
    // One deadline covers the whole search: each request gets only the time that is left, and once
    // nothing is left call() returns empty without sending.
    const auto deadline = Clock::now() + timeout;
    auto left = [&] { return std::chrono::duration_cast<milliseconds>(deadline - Clock::now()); };
    const AccessibleObjectRef root{kRegistryService, kRegistryRootPath};
    auto rootChildrenReply = call(root, accessibleInterface, kGetChildren, args(), left());
    const auto apps = co_await std::move(rootChildrenReply);
    // Without the registry's list it is unknown whether the application is there, so
    // applicationOnBus keeps its default; it is set to false further down, after the list was read
    // and held no match.
    if (!apps || apps->arguments().isEmpty()) {
        co_return result;
    }
    std::vector<AccessibleObjectRef> level;
    for (const AccessibleObjectRef& app : readObjectList(apps->arguments().constFirst())) {
        // An unknown process is an empty optional and never equals the one searched for. One
        // process may have several entries on the bus, and all of them start the walk together.
        if (processOf(app.busName) == processIdentifier) {
            level.push_back(app);
        }
    }
    if (level.empty()) {
        result.applicationOnBus = false;
        co_return result;
    }
    // The walk goes level by level, each level's questions in flight together: the states
    // first, then the interfaces of focused elements and the children of showing ones. An
    // application's first level are its windows; the active one is walked first, so the text
    // the user acts on is found before the tree of any other window is asked for.
    QPointer<AtSpiAccessibilityClient> self(this);
    // Counts elements whose states were asked for, over all windows together, so maxVisited limits
    // the whole search and not one window.
    int visited = 0;
    int depth = 0;
    std::vector<std::vector<AccessibleObjectRef>> laterWindows;
    // Each pass handles one level of one tree. When a level runs empty the next waiting window is
    // taken up at depth 1, as if just reached from its application; the walk ends when no window
    // waits.
    for (;;) {
        if (level.empty()) {
            if (laterWindows.empty()) {
                break;
            }
            level = std::move(laterWindows.back());
            laterWindows.pop_back();
            depth = 1;
        }
        // Cuts the level to the remaining budget. With maxVisited 500, 480 visited and 50 elements
        // here, the first 20 are kept; they are still checked for focus, and the search then stops
        // before asking for children.
        if (visited + static_cast<int>(level.size()) > maxVisited) {
            level.resize(static_cast<std::size_t>(std::max(0, maxVisited - visited)));
            result.truncated = true;
        }
        // Both lists run parallel to level. An unanswered question leaves zero bits, and
        // stateKnown tells that apart from an element that really reported no state.
        std::vector<std::uint64_t> states(level.size(), 0);
        std::vector<bool> stateKnown(level.size(), false);
        for (std::size_t first = 0; first < level.size(); first += searchBatch) {
            const std::size_t last = std::min(level.size(), first + searchBatch);
            std::vector<QCoro::Task<std::optional<QDBusMessage>>> stateReplies;
            // This loop sends the whole batch and the next one collects it, so the wait is nearer
            // to that of the slowest reply than to the sum of all. Awaiting inside this loop would
            // put the requests back in single file.
            for (std::size_t i = first; i < last; ++i) {
                stateReplies.push_back(call(level[i], accessibleInterface, kGetState, args(), left()));
            }
            // Awaiting in sending order keeps each reply matched to its element, whichever arrives
            // first.
            for (std::size_t i = first; i < last; ++i) {
                auto stateReply = std::move(stateReplies[i - first]);
                const auto state = co_await std::move(stateReply);
                if (state && !state->arguments().isEmpty()) {
                    states[i] = readStateSet(state->arguments().constFirst());
                    stateKnown[i] = true;
                }
            }
        }
        // After a suspension the client may be gone, and members must not be touched any more. The
        // result lives in the coroutine and can still be returned.
        if (!self) {
            co_return result;
        }
        visited += static_cast<int>(level.size());
        // Once time has run out some of the states may be missing, so a focused element could have
        // been overlooked: the result is marked truncated rather than trusted as complete.
        if (left() <= milliseconds(0)) {
            result.truncated = true;
            co_return result;
        }
        // Focused elements are asked one at a time, since few of a level carry the state, and the
        // first with a text interface ends the search.
        for (std::size_t i = 0; i < level.size(); ++i) {
            if (!((states[i] >> stateFocused) & 1)) {
                continue;
            }
            auto interfacesReply = call(level[i], accessibleInterface, kGetInterfaces, args(), left());
            const auto interfaces = co_await std::move(interfacesReply);
            if (interfaces && !interfaces->arguments().isEmpty() &&
                interfaces->arguments().constFirst().toStringList().contains(textInterface)) {
                result.element = level[i];
                // Stored so that lastFocusedTextElement can answer for this process without
                // another walk. The await above may have outlived the client, hence the check.
                if (self) {
                    noteTextElement(processIdentifier, level[i]);
                }
                co_return result;
            }
            // A focused tab or cell: the text that holds the selection lies below it.
        }
        if (result.truncated || left() <= milliseconds(0)) {
            result.truncated = true;
            co_return result;
        }
        if (depth >= maxDepth) {
            result.truncated = true;
            level.clear();
            continue;
        }
        // An element whose state did not come back is kept as a parent, since it may well be
        // showing.
        std::vector<AccessibleObjectRef> parents;
        for (std::size_t i = 0; i < level.size(); ++i) {
            // Nothing the user acts on lies below an element that is not showing (a closed
            // menu, a hidden panel); the application itself (depth 0) shows no state.
            if (depth == 0 || !stateKnown[i] || ((states[i] >> stateShowing) & 1)) {
                parents.push_back(level[i]);
            }
        }
        // Children of an application go into windows, each as a level of its own so that it can be
        // walked separately; deeper children are pooled in next, whatever their parent.
        std::vector<AccessibleObjectRef> next;
        std::vector<std::vector<AccessibleObjectRef>> windows;
        for (std::size_t first = 0; first < parents.size(); first += searchBatch) {
            const std::size_t last = std::min(parents.size(), first + searchBatch);
            std::vector<QCoro::Task<std::optional<QDBusMessage>>> childrenReplies;
            for (std::size_t i = first; i < last; ++i) {
                childrenReplies.push_back(
                    call(parents[i], accessibleInterface, kGetChildren, args(), left()));
            }
            for (std::size_t i = first; i < last; ++i) {
                auto childrenReply = std::move(childrenReplies[i - first]);
                const auto children = co_await std::move(childrenReply);
                // A parent that gives no answer loses only its own subtree; the rest of the level
                // goes on.
                if (!children || children->arguments().isEmpty()) {
                    continue;
                }
                for (const AccessibleObjectRef& child : readObjectList(children->arguments().constFirst())) {
                    if (depth == 0) {
                        windows.push_back({child});
                    } else {
                        next.push_back(child);
                    }
                }
            }
        }
        if (!self) {
            co_return result;
        }
        // This happens once, on leaving the application level. The states read here serve the
        // ordering alone: each window's state is asked for again when its walk begins, and it
        // counts as visited only then.
        if (depth == 0 && !windows.empty()) {
            // The windows' states tell which one is active: it goes first, the others later
            // (in their order), each walked whole before the next.
            std::vector<QCoro::Task<std::optional<QDBusMessage>>> windowStates;
            windowStates.reserve(windows.size());
            for (const auto& window : windows) {
                windowStates.push_back(call(window.front(), accessibleInterface, kGetState, args(), left()));
            }
            // Splitting first and then pushing both lists in reverse makes the stack yield the
            // right order. Windows A, B and C with B active are pushed as C, A, B and taken as B,
            // A, C.
            std::vector<std::vector<AccessibleObjectRef>> active;
            std::vector<std::vector<AccessibleObjectRef>> others;
            for (std::size_t i = 0; i < windows.size(); ++i) {
                auto windowState = std::move(windowStates[i]);
                const auto state = co_await std::move(windowState);
                // A window that does not answer counts as not active, so it is still walked, only
                // later.
                const bool isActive = state && !state->arguments().isEmpty() &&
                                      ((readStateSet(state->arguments().constFirst()) >> stateActive) & 1);
                (isActive ? active : others).push_back(std::move(windows[i]));
            }
            if (!self) {
                co_return result;
            }
            // Taken from the back: the active windows first, then the others in their order.
            for (auto it = others.rbegin(); it != others.rend(); ++it) {
                laterWindows.push_back(std::move(*it));
            }
            for (auto it = active.rbegin(); it != active.rend(); ++it) {
                laterWindows.push_back(std::move(*it));
            }
            // The empty level makes the next pass take the first window from laterWindows and set
            // the depth to 1.
            level.clear();
            continue;
        }
        level = std::move(next);
        ++depth;
    }
    co_return result;
}

// Asks for role, states and interfaces in turn under one deadline. The role is required: without
// it the element counts as unreachable and nothing is returned. A missing answer to either later
// question leaves the matching fields at their defaults.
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

// The character count is required, as an element that cannot give it has no readable text. Caret
// and selections are optional: if their requests fail, the state is returned with what is known.
QCoro::Task<std::optional<AccessibleTextState>>
AtSpiAccessibilityClient::readTextState(AccessibleObjectRef object, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto left = [&] { return std::chrono::duration_cast<milliseconds>(deadline - Clock::now()); };
    auto characterCountReply =
        call(object, kPropertiesInterface, kGet, args(textInterface, kCharacterCount), left());
    const auto count = co_await std::move(characterCountReply);
    if (!count || count->arguments().isEmpty()) {
        co_return std::nullopt;
    }
    AccessibleTextState state;
    // Properties.Get returns its value inside a variant, so it is unwrapped before the conversion;
    // converting the outer variant directly would not reach the number.
    state.characterCount = count->arguments().constFirst().value<QDBusVariant>().variant().toLongLong();
    auto caretOffsetReply =
        call(object, kPropertiesInterface, kGet, args(textInterface, kCaretOffset), left());
    if (const auto caret = co_await std::move(caretOffsetReply); caret && !caret->arguments().isEmpty()) {
        state.caretOffset = caret->arguments().constFirst().value<QDBusVariant>().variant().toLongLong();
    }
    auto selectionCountReply = call(object, textInterface, kGetNSelections, args(), left());
    const auto selections = co_await std::move(selectionCountReply);
    // No answer counts as no selection.
    const int n =
        selections && !selections->arguments().isEmpty() ? selections->arguments().constFirst().toInt() : 0;
    // The limit bounds the number of round trips, as each selection costs one and the count comes
    // from the application.
    for (int i = 0; i < n && i < 16; ++i) {
        auto selectionReply = call(object, textInterface, kGetSelection, args(i), left());
        const auto selection = co_await std::move(selectionReply);
        if (selection && selection->arguments().size() >= 2) {
            const std::int64_t a = selection->arguments().at(0).toLongLong();
            const std::int64_t b = selection->arguments().at(1).toLongLong();
            // The two ends are sorted, so first is never greater than second: a reply of (9, 4) is
            // stored as (4, 9). A selection that could not be read is skipped, so positions in
            // this list may differ from the application's own numbering.
            state.selections.emplace_back(std::min(a, b), std::max(a, b));
        }
    }
    co_return state;
}

QCoro::Task<std::optional<QString>> AtSpiAccessibilityClient::textBetween(AccessibleObjectRef object,
                                                                          std::int64_t start,
                                                                          std::int64_t end,
                                                                          milliseconds timeout) {
    // GetText takes 32-bit offsets, so the casts decide the call's signature as well as its
    // values. The single request gets the whole timeout. An empty string is a valid answer,
    // different from the empty optional of a failed call.
    auto rangeReply =
        call(object, textInterface, kGetText, args(static_cast<int>(start), static_cast<int>(end)), timeout);
    const auto reply = co_await std::move(rangeReply);
    if (!reply || reply->arguments().isEmpty()) {
        co_return std::nullopt;
    }
    co_return reply->arguments().constFirst().toString();
}

// Finds a neighbour through the parent: the element's index, the parent, the parent's number of
// children, then the child at index plus step. All four requests share one deadline.
QCoro::Task<AccessibilityClient::Sibling> AtSpiAccessibilityClient::sibling(AccessibleObjectRef object,
                                                                            int step, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto left = [&] { return std::chrono::duration_cast<milliseconds>(deadline - Clock::now()); };
    // Returned when a request failed or a reference could not be read, so that the caller can tell
    // "could not find out" from "there is none", which is the default Sibling below.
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
    // With index 2, step 1 and 3 children the position is 3, past the last child, and the answer
    // is that there is no sibling. Step -1 gives position 1, which is asked for.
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

// Resolves a text offset to the object embedded there in three steps: offset to link index, index
// to link, link to the object it stands for. Any step that fails gives an empty result.
QCoro::Task<std::optional<AccessibleObjectRef>>
AtSpiAccessibilityClient::embeddedObjectAt(AccessibleObjectRef object, std::int64_t offset,
                                           milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto left = [&] { return std::chrono::duration_cast<milliseconds>(deadline - Clock::now()); };
    auto indexReply =
        call(object, kHypertextInterface, kGetLinkIndex, args(static_cast<int>(offset)), left());
    const auto index = co_await std::move(indexReply);
    // A negative index is a proper reply and means that no link covers this offset.
    if (!index || index->arguments().isEmpty() || index->arguments().constFirst().toInt() < 0) {
        co_return std::nullopt;
    }
    auto linkReply =
        call(object, kHypertextInterface, kGetLink, args(index->arguments().constFirst().toInt()), left());
    const auto linkMessage = co_await std::move(linkReply);
    if (!linkMessage || linkMessage->arguments().isEmpty()) {
        co_return std::nullopt;
    }
    const auto link = readObject(linkMessage->arguments().constFirst());
    if (!link) {
        co_return std::nullopt;
    }
    // A link can have several anchors, each with its own object; 0 asks for the first.
    auto targetReply = call(*link, kHyperlinkInterface, kGetObject, args(0), left());
    const auto target = co_await std::move(targetReply);
    if (!target || target->arguments().isEmpty()) {
        co_return std::nullopt;
    }
    co_return readObject(target->arguments().constFirst());
}

} // namespace quorvane
