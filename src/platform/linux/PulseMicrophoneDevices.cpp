/*
 * Lists the PulseAudio sources a user can choose as microphones and tells listeners when that
 * choice changes. A read takes the loop lock, connects if needed, sends a query and waits while
 * the loop thread's callback fills a struct on the caller's stack and signals. Notices go the
 * other way: each new connection records the present sources and default and subscribes, and later
 * answers are compared with that record, so only a real difference is queued to the main thread.
 * The record belongs to the loop lock, the listeners to the main thread.
 */
#include "platform/linux/PulseMicrophoneDevices.h"

#include "platform/linux/PulseConnection.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <map>
#include <mutex>

namespace quorvane {

// The order of the tests decides, since the first match wins. A source with bus "usb" and api
// "bluez" is "bluetooth"; one with bus "usb" and form factor "internal" is "usb". Missing
// properties read as empty strings and match none of the names.
QString pulseTransportName(const QMap<QString, QString>& properties, bool isHardware) {
    const QString bus = properties.value(QStringLiteral("device.bus"));
    const QString api = properties.value(QStringLiteral("device.api"));
    if (bus == QLatin1String("bluetooth") || api == QLatin1String("bluez")) {
        return QStringLiteral("bluetooth");
    }
    if (bus == QLatin1String("usb")) {
        return QStringLiteral("usb");
    }
    // The form factor alone is enough, so an internal microphone is found even when its bus is
    // absent or not one of those listed.
    if (bus == QLatin1String("pci") || bus == QLatin1String("platform") || bus == QLatin1String("isa") ||
        properties.value(QStringLiteral("device.form_factor")) == QLatin1String("internal")) {
        return QStringLiteral("built_in");
    }
    const QString deviceClass = properties.value(QStringLiteral("device.class"));
    // The hardware flag counts only when no bus is given. Without a telling class, a source with
    // neither flag nor bus is "virtual", while one with the flag and no bus falls through to
    // "other".
    if (deviceClass == QLatin1String("filter") || deviceClass == QLatin1String("abstract") ||
        (!isHardware && bus.isEmpty())) {
        return QStringLiteral("virtual");
    }
    return QStringLiteral("other");
}

namespace {

// Copies the list into strings of our own, because libpulse's info is valid only during the
// callback. A null list gives an empty map.
QMap<QString, QString> propertyMap(const pa_proplist* properties) {
    QMap<QString, QString> map;
    if (!properties) {
        return map;
    }
    void* state = nullptr;
    // The iterator keeps its place in `state`, which must start as null, and returns null after
    // the last key.
    while (const char* key = pa_proplist_iterate(properties, &state)) {
        map.insert(QString::fromUtf8(key), pulseProperty(properties, key));
    }
    return map;
}

// An ordinary source has no sink it monitors, which the server writes as PA_INVALID_INDEX. The
// name must be there because it becomes the uid and is matched with the default's name.
bool isSelectable(const pa_source_info& info) {
    return info.monitor_of_sink == PA_INVALID_INDEX && info.name && *info.name;
}

// One condition is reported though several may hold, and the earlier test wins: an unplugged input
// that is also muted is `unplugged`.
MicrophoneCondition conditionOf(const pa_source_info& info) {
    // The server's own "invalid" state: it cannot run the device (PipeWire's error state).
    if (info.state == PA_SOURCE_INVALID_STATE) {
        return MicrophoneCondition::failed;
    }
    // A jack input with nothing in it: the source stays, but it hears nothing.
    if (info.active_port && info.active_port->available == PA_PORT_AVAILABLE_NO) {
        return MicrophoneCondition::unplugged;
    }
    // The loudest channel is what counts: with one channel at zero and the other at half, the
    // maximum is above PA_VOLUME_MUTED and the source is still working.
    if (info.mute || pa_cvolume_max(&info.volume) == PA_VOLUME_MUTED) {
        return MicrophoneCondition::muted;
    }
    return MicrophoneCondition::working;
}

// Expects a source that passed isSelectable, so that the name is present. A missing or empty
// description is replaced by the uid, which leaves no device without a name to show.
MicrophoneDevice deviceOf(const pa_source_info& info) {
    MicrophoneDevice device;
    device.deviceID = info.index;
    device.uid = QString::fromUtf8(info.name);
    device.name = info.description && *info.description ? QString::fromUtf8(info.description) : device.uid;
    device.condition = conditionOf(info);
    return device;
}

} // namespace

// Callbacks and queued notices hold this object's plain address, so it must stay in one place
// while the connection runs. Members are initialised in the order they are declared, and
// `connection` and `relayTarget` both depend on a member above them.
struct PulseMicrophoneDevices::State {
    State()
        : connectionOwner(std::make_unique<PulseConnection>(QStringLiteral("Quorvane microphone list"))) {}
    // The loop thread goes first, so that nothing posts to the relay while it is destroyed.
    ~State() { connectionOwner.reset(); }

    // Guarded by the loop lock (read on the loop thread in callbacks, and by readers under it).
    std::unique_ptr<PulseConnection> connectionOwner;
    // Refers to what `connectionOwner` holds, so it has to be declared after it and must not be
    // used once the destructor has reset the owner.
    PulseConnection& connection = *connectionOwner;
    // The selectable sources by index, with the condition last announced.
    std::map<std::uint32_t, MicrophoneCondition> knownSources;
    // The default last recorded, under the loop lock as well; empty while the server names none.
    QString defaultSourceName;

    // Main thread only.
    std::map<int, std::function<void()>> listeners;
    // Counts upwards and gives no number back, so a listener added during a notice cannot take the
    // id of one just removed and be mistaken for it in the snapshot.
    int nextListenerID = 1;
    // Lives on the main thread; queued notices to it die with it.
    std::unique_ptr<QObject> relay = std::make_unique<QObject>();
    // The loop thread posts through this pointer while the state exists; set once.
    QObject* relayTarget = relay.get();

    // Each call queues a pass of its own. Handlers get no argument, so they learn only that
    // something changed and read the devices again themselves.
    void notifyOnMainThread() {
        // Loop thread, lock held: never wait for the main thread.
        QMetaObject::invokeMethod(
            relayTarget,
            [this] {
                // A snapshot: a handler may add or remove listeners.
                auto snapshot = listeners;
                for (auto& [id, handler] : snapshot) {
                    // A listener removed by an earlier handler of the same pass is skipped. One
                    // added during the pass is not in the snapshot and first hears the next
                    // notice.
                    if (listeners.count(id)) {
                        handler();
                    }
                }
            },
            Qt::QueuedConnection);
    }

    static void onSubscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                               void* userdata);
    static void onSourceForNotice(pa_context*, const pa_source_info* info, int eol, void* userdata);
    static void onServerForNotice(pa_context*, const pa_server_info* info, void* userdata);
    static void onInitialSource(pa_context*, const pa_source_info* info, int eol, void* userdata);
    static void onInitialServer(pa_context*, const pa_server_info* info, void* userdata);

    // Runs for each new connection, through `onConnected`.
    void subscribe(pa_context* context) {
        // Indexes are given out by the running server, so those of an earlier connection could
        // name other sources now.
        knownSources.clear();
        // Set before the subscription is asked for, so that the first event already finds its
        // callback.
        pa_context_set_subscribe_callback(context, onSubscription, this);
        // What we know now is the base that later notices are compared with.
        if (pa_operation* list = pa_context_get_source_info_list(context, onInitialSource, this)) {
            // Gives up only our reference; the query goes on and its callback still runs.
            pa_operation_unref(list);
        }
        if (pa_operation* server = pa_context_get_server_info(context, onInitialServer, this)) {
            pa_operation_unref(server);
        }
        auto mask =
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        // Asked for last: the server handles requests in order, so the queries for the base are
        // ahead of those that events cause.
        if (pa_operation* operation = pa_context_subscribe(context, mask, nullptr, nullptr)) {
            pa_operation_unref(operation);
        }
    }
};

void PulseMicrophoneDevices::State::onInitialSource(pa_context*, const pa_source_info* info, int eol,
                                                    void* userdata) {
    // The list ends with a call that has a nonzero `eol` and no info, negative if the query
    // failed.
    if (eol || !info) {
        return;
    }
    auto* state = static_cast<State*>(userdata);
    if (isSelectable(*info)) {
        // Recorded without a notice, since what is there at connection time is the starting point
        // and no change.
        state->knownSources[info->index] = conditionOf(*info);
    }
}

void PulseMicrophoneDevices::State::onInitialServer(pa_context*, const pa_server_info* info, void* userdata) {
    auto* state = static_cast<State*>(userdata);
    // A failed query gives null info and leaves an empty name, so the first real name reported
    // afterwards counts as a change.
    state->defaultSourceName =
        info && info->default_source_name ? QString::fromUtf8(info->default_source_name) : QString();
}

void PulseMicrophoneDevices::State::onSourceForNotice(pa_context*, const pa_source_info* info, int eol,
                                                      void* userdata) {
    // A query by index ends with an `eol` call too. If the source went away before the answer,
    // that call is all that comes, and the remove event deals with it.
    if (eol || !info) {
        return;
    }
    auto* state = static_cast<State*>(userdata);
    // A new monitor (an output was added) changes nothing the user can choose, and a source
    // changes for many reasons (it starts or stops recording, its volume moves): only a new
    // source or a new condition is passed on.
    if (!isSelectable(*info)) {
        return;
    }
    const MicrophoneCondition condition = conditionOf(*info);
    // try_emplace leaves an existing entry as it was, so `known->second` is still the old
    // condition. If index 5 was working and is now muted, `added` is false but the values differ:
    // muted is stored and announced. The same event again finds them equal and stays silent.
    const auto [known, added] = state->knownSources.try_emplace(info->index, condition);
    if (added || known->second != condition) {
        known->second = condition;
        state->notifyOnMainThread();
    }
}

void PulseMicrophoneDevices::State::onServerForNotice(pa_context*, const pa_server_info* info,
                                                      void* userdata) {
    auto* state = static_cast<State*>(userdata);
    const QString current =
        info && info->default_source_name ? QString::fromUtf8(info->default_source_name) : QString();
    // The server announces every change (the default output too): pass on only a new default input.
    if (current != state->defaultSourceName) {
        state->defaultSourceName = current;
        state->notifyOnMainThread();
    }
}

// An event carries only its type and an index, so for a new or changed source the details are
// asked for here and compared when they arrive.
void PulseMicrophoneDevices::State::onSubscription(pa_context* context, pa_subscription_event_type_t type,
                                                   std::uint32_t index, void* userdata) {
    auto* state = static_cast<State*>(userdata);
    // Facility and kind are packed into one number and have to be masked apart before they are
    // compared.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        if (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
            if (pa_operation* operation =
                    pa_context_get_source_info_by_index(context, index, onSourceForNotice, state)) {
                pa_operation_unref(operation);
            }
        } else if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            // A removed source can no longer be queried, so the record tells whether it mattered.
            // Monitors were not recorded; erasing one returns 0 and no notice goes out.
            if (state->knownSources.erase(index) > 0) {
                state->notifyOnMainThread();
            }
        }
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER && kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
        if (pa_operation* operation = pa_context_get_server_info(context, onServerForNotice, state)) {
            pa_operation_unref(operation);
        }
    }
}

// Only sets the callback; the connection waits for the first read or listener. The plain pointer
// is deliberate in effect: State owns the connection, so a shared pointer stored in it would keep
// State alive for good.
PulseMicrophoneDevices::PulseMicrophoneDevices() : m_state(std::make_shared<State>()) {
    State* state = m_state.get();
    m_state->connection.onConnected = [state](pa_context* context) { state->subscribe(context); };
}

PulseMicrophoneDevices::~PulseMicrophoneDevices() = default;

namespace {

// Lives on the stack of listDevices, so the query's callbacks must not run after the wait there
// has returned. The two structs below are used in the same way.
struct SourceList {
    PulseConnection* connection = nullptr;
    std::vector<MicrophoneDevice> devices;
};

void collectSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* list = static_cast<SourceList*>(userdata);
    if (eol) {
        // Signalled at the end of the list and on an error alike; otherwise the waiting reader
        // would not be woken.
        list->connection->signal();
        return;
    }
    if (info && isSelectable(*info)) {
        list->devices.push_back(deviceOf(*info));
    }
}

struct ServerDefault {
    PulseConnection* connection = nullptr;
    // Stays without a value when the query fails or the server names no default.
    std::optional<QString> sourceName;
};

void readServer(pa_context*, const pa_server_info* info, void* userdata) {
    auto* result = static_cast<ServerDefault*>(userdata);
    if (info && info->default_source_name) {
        result->sourceName = QString::fromUtf8(info->default_source_name);
    }
    // Server info comes in a single call with no end marker, so this one signals whatever it
    // received.
    result->connection->signal();
}

struct SourceTransport {
    PulseConnection* connection = nullptr;
    std::optional<QString> transport;
};

void readTransport(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* result = static_cast<SourceTransport*>(userdata);
    if (eol) {
        result->connection->signal();
        return;
    }
    if (info) {
        result->transport =
            pulseTransportName(propertyMap(info->proplist), (info->flags & PA_SOURCE_HARDWARE) != 0);
    }
}

// The caller must hold the loop lock. An empty result stands for no microphones as well as for a
// failed connection or query.
std::vector<MicrophoneDevice> listDevices(PulseConnection& connection) {
    SourceList list{&connection, {}};
    if (!connection.connect()) {
        return {};
    }
    if (!connection.wait(pa_context_get_source_info_list(connection.context(), collectSource, &list))) {
        return {};
    }
    return list.devices;
}

} // namespace

std::vector<MicrophoneDevice> PulseMicrophoneDevices::inputDevices() const {
    PulseConnection::Lock lock(m_state->connection);
    return listDevices(m_state->connection);
}

// Takes two queries, the default's name and then the list, and joins them by uid. If the default
// is a monitor, or went away between the two, no device matches and the result is empty.
std::optional<MicrophoneDevice> PulseMicrophoneDevices::defaultInputDevice() const {
    PulseConnection::Lock lock(m_state->connection);
    PulseConnection& connection = m_state->connection;
    if (!connection.connect()) {
        return std::nullopt;
    }
    ServerDefault server{&connection, std::nullopt};
    if (!connection.wait(pa_context_get_server_info(connection.context(), readServer, &server)) ||
        !server.sourceName) {
        return std::nullopt;
    }
    for (const MicrophoneDevice& device : listDevices(connection)) {
        if (device.uid == *server.sourceName) {
            return device;
        }
    }
    return std::nullopt;
}

// "unknown" means that the source could not be read, while "other" comes from pulseTransportName
// for a source that was read but fits no group.
QString PulseMicrophoneDevices::transportName(std::uint32_t deviceID) const {
    PulseConnection::Lock lock(m_state->connection);
    PulseConnection& connection = m_state->connection;
    if (!connection.connect()) {
        return QStringLiteral("unknown");
    }
    SourceTransport result{&connection, std::nullopt};
    if (!connection.wait(
            pa_context_get_source_info_by_index(connection.context(), deviceID, readTransport, &result))) {
        return QStringLiteral("unknown");
    }
    return result.transport.value_or(QStringLiteral("unknown"));
}

// Main thread only, as the listener map has no lock. The handler is stored before connecting, and
// stays stored if that fails: the next read that connects also starts the notices.
Subscription PulseMicrophoneDevices::addChangeListener(std::function<void()> handler) {
    const int id = m_state->nextListenerID++;
    m_state->listeners.emplace(id, std::move(handler));
    {
        // Subscribes on the first connection; later listeners share it.
        PulseConnection::Lock lock(m_state->connection);
        m_state->connection.connect();
    }
    // The subscription may outlive this object; then the lock yields nothing and there is nothing
    // left to erase.
    std::weak_ptr<State> weakState = m_state;
    return Subscription([weakState, id] {
        if (auto state = weakState.lock()) {
            state->listeners.erase(id);
        }
    });
}

} // namespace quorvane
