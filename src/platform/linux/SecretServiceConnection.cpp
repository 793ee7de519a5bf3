/*
 * Talks to the desktop's Secret Service over a private session bus connection: it finds, reads,
 * stores, deletes and unlocks items. Requests are built with the append helpers, sent by `call`,
 * which connects when needed and blocks for the reply, and taken apart with the read helpers;
 * errors become a CredentialStatus. Work on secret values runs through inSession, which opens a
 * session and tries once more when an old one is refused. A prompt is answered later by a signal,
 * which readIncoming takes from the queue and handleSignal passes to the stored callback. Losing
 * the bus ends session, listening and open prompts together.
 */
#include "platform/linux/SecretServiceConnection.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <cstring>
#include <dbus/dbus.h>

namespace quorvane {

namespace {

constexpr const char* secretsPath = "/org/freedesktop/secrets";
constexpr const char* serviceInterface = "org.freedesktop.Secret.Service";
constexpr const char* collectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* itemInterface = "org.freedesktop.Secret.Item";
constexpr const char* promptInterface = "org.freedesktop.Secret.Prompt";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
// The protocol's answer for "no object" and "no prompt needed".
const QString noObject = QStringLiteral("/");

// A DBusError freed on every path.
class BusError {
public:
    // libdbus expects an initialised error before it fills one in.
    BusError() { dbus_error_init(&m_error); }
    ~BusError() { dbus_error_free(&m_error); }
    // A copy would hold the same strings and free them a second time.
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    DBusError* get() { return &m_error; }
    bool isSet() const { return dbus_error_is_set(&m_error) != 0; }
    // Null while no error is set, and valid only as long as this object lives.
    const char* name() const { return m_error.name; }

private:
    DBusError m_error;
};

// A null or unlisted name gives `failure`. That is also the one status inSession tries again on,
// so moving a name between the groups changes what is repeated.
CredentialStatus statusOfError(const char* name) {
    const auto is = [name](const char* other) { return name && std::strcmp(name, other) == 0; };
    // A name nobody owns and nobody can be started for; a bus that is not there or went away.
    if (is(DBUS_ERROR_SERVICE_UNKNOWN) || is(DBUS_ERROR_NAME_HAS_NO_OWNER) || is(DBUS_ERROR_NO_SERVER) ||
        is(DBUS_ERROR_FILE_NOT_FOUND) || is(DBUS_ERROR_DISCONNECTED) || is(DBUS_ERROR_BAD_ADDRESS)) {
        return CredentialStatus::noService;
    }
    if (is(DBUS_ERROR_NO_REPLY) || is(DBUS_ERROR_TIMEOUT) || is(DBUS_ERROR_TIMED_OUT)) {
        return CredentialStatus::timedOut;
    }
    // These are the service's own errors, for which libdbus has no constants.
    if (is("org.freedesktop.Secret.Error.IsLocked")) {
        return CredentialStatus::locked;
    }
    if (is("org.freedesktop.Secret.Error.NoSuchObject")) {
        return CredentialStatus::itemNotFound;
    }
    return CredentialStatus::failure;
}

// Writing arguments. libdbus copies what it is given; a false return is only out of memory.
bool appendString(DBusMessageIter* iter, const QString& text) {
    // libdbus wants the address of a pointer to the text, so the UTF-8 bytes need a variable that
    // lives through the call.
    const QByteArray utf8 = text.toUtf8();
    const char* data = utf8.constData();
    return dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &data) != 0;
}

// Object paths are a D-Bus type of their own; the same text sent as a string would not match the
// method's signature.
bool appendObjectPath(DBusMessageIter* iter, const QString& path) {
    const QByteArray utf8 = path.toUtf8();
    const char* data = utf8.constData();
    return dbus_message_iter_append_basic(iter, DBUS_TYPE_OBJECT_PATH, &data) != 0;
}

// Writes an `ay`. No bytes give an array of length zero, which is still a complete argument.
bool appendBytes(DBusMessageIter* iter, const QByteArray& bytes) {
    DBusMessageIter array;
    if (!dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING, &array)) {
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const bool appended = dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &data,
                                                               static_cast<int>(bytes.size())) != 0;
    // The close comes first in the expression so that the array is closed even when appending
    // failed; both must succeed.
    return dbus_message_iter_close_container(iter, &array) != 0 && appended;
}

// Writes an `a{ss}`, stopping at the first entry that fails. Each entry is a container with
// exactly a key and a value, in that order.
bool appendStringMap(DBusMessageIter* iter, const QMap<QString, QString>& map) {
    DBusMessageIter array;
    if (!dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, "{ss}", &array)) {
        return false;
    }
    bool appended = true;
    for (auto it = map.begin(); it != map.end() && appended; ++it) {
        DBusMessageIter entry;
        appended = dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) != 0 &&
                   appendString(&entry, it.key()) && appendString(&entry, it.value()) &&
                   dbus_message_iter_close_container(&array, &entry) != 0;
    }
    return dbus_message_iter_close_container(iter, &array) != 0 && appended;
}

// Writes an `ao`; after a failed append the remaining paths are passed over and the array is still
// closed.
bool appendObjectPaths(DBusMessageIter* iter, const QStringList& paths) {
    DBusMessageIter array;
    if (!dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, DBUS_TYPE_OBJECT_PATH_AS_STRING, &array)) {
        return false;
    }
    bool appended = true;
    for (const QString& path : paths) {
        appended = appended && appendObjectPath(&array, path);
    }
    return dbus_message_iter_close_container(iter, &array) != 0 && appended;
}

// Reading arguments: each reader checks the type it expects and leaves `out` alone otherwise.
bool readString(DBusMessageIter* iter, QString& out) {
    const int type = dbus_message_iter_get_arg_type(iter);
    if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) {
        return false;
    }
    const char* data = nullptr;
    dbus_message_iter_get_basic(iter, &data);
    // The text belongs to the message, so it is copied before the reply is freed.
    out = QString::fromUtf8(data);
    return true;
}

bool readBool(DBusMessageIter* iter, bool& out) {
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_BOOLEAN) {
        return false;
    }
    // A D-Bus boolean is written as four bytes; reading it straight into a `bool` would write past
    // it.
    dbus_bool_t value = 0;
    dbus_message_iter_get_basic(iter, &value);
    out = value != 0;
    return true;
}

// Copies the whole array in one step. The iterator must first go inside the array, since
// get_fixed_array reads from an element, not from the array itself.
bool readBytes(DBusMessageIter* iter, QByteArray& out) {
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(iter) != DBUS_TYPE_BYTE) {
        return false;
    }
    DBusMessageIter array;
    dbus_message_iter_recurse(iter, &array);
    const unsigned char* data = nullptr;
    int size = 0;
    dbus_message_iter_get_fixed_array(&array, &data, &size);
    out = QByteArray(reinterpret_cast<const char*>(data), size);
    return true;
}

// Adds to `out` and does not clear it, so callers pass an empty list.
bool readObjectPaths(DBusMessageIter* iter, QStringList& out) {
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(iter) != DBUS_TYPE_OBJECT_PATH) {
        return false;
    }
    DBusMessageIter array;
    dbus_message_iter_recurse(iter, &array);
    // The element type was checked above, so the loop ends only where the array does.
    for (QString path; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_OBJECT_PATH;
         dbus_message_iter_next(&array)) {
        readString(&array, path);
        out.append(path);
    }
    return true;
}

// Each entry must hold two readable strings. A malformed one ends the reading with failure, and
// secretInSession then drops the whole secret, entries already read included.
bool readStringMap(DBusMessageIter* iter, QMap<QString, QString>& out) {
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(iter) != DBUS_TYPE_DICT_ENTRY) {
        return false;
    }
    DBusMessageIter array;
    dbus_message_iter_recurse(iter, &array);
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&array)) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&array, &entry);
        QString key;
        QString value;
        if (!readString(&entry, key) || !dbus_message_iter_next(&entry) || !readString(&entry, value)) {
            return false;
        }
        out.insert(key, value);
    }
    return true;
}

// Steps into a variant argument.
bool enterVariant(DBusMessageIter* iter, DBusMessageIter* inside) {
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_VARIANT) {
        return false;
    }
    dbus_message_iter_recurse(iter, inside);
    return true;
}

// The two overloads let inSession ask either kind of result for its status.
CredentialStatus statusOf(CredentialStatus status) {
    return status;
}

CredentialStatus statusOf(const SecretServiceConnection::Secret& secret) {
    return secret.status;
}

// The text must come out the same for adding and for removing, because the bus finds the rule to
// remove by its content. All three places are filled in one step, so a percent sign in a path is
// not taken for a placeholder. The path limits the rule to one object, such as a single prompt.
QByteArray matchRule(const char* interface, const char* member, const QString& path) {
    return QStringLiteral("type='signal',interface='%1',member='%2',path='%3'")
        .arg(QLatin1String(interface), QLatin1String(member), path)
        .toUtf8();
}

} // namespace

// Messages are reference counted; this gives up our reference, and the last one frees the message.
void SecretServiceConnection::MessageDeleter::operator()(DBusMessage* message) const {
    dbus_message_unref(message);
}

// Read from the environment for each message, so a change applies to the next call. An empty
// variable counts as unset.
QString SecretServiceConnection::busName() {
    const QString named = qEnvironmentVariable("SECRET_SERVICE_BUS_NAME");
    return named.isEmpty() ? QStringLiteral("org.freedesktop.secrets") : named;
}

SecretServiceConnection::SecretServiceConnection(QObject* parent) : QObject(parent) {}

SecretServiceConnection::~SecretServiceConnection() {
    // Callbacks of prompts still open are called with `failure` from here, so they must be able to
    // run while this object is being destroyed.
    disconnectFromBus();
}

// Cheap when the connection is alive, so each operation can begin with it. False means that no
// session bus could be reached.
bool SecretServiceConnection::connectToBus() {
    if (m_connection && dbus_connection_get_is_connected(m_connection)) {
        return true;
    }
    // A dead connection is taken down completely first; its session and match rules would
    // otherwise be taken for valid on the new one.
    disconnectFromBus();
    BusError error;
    // Private, so no other user of libdbus in this process shares its queue, and closing it is up
    // to us.
    m_connection = dbus_bus_get_private(DBUS_BUS_SESSION, error.get());
    if (!m_connection) {
        return false;
    }
    // A private connection would otherwise end the whole process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(m_connection, FALSE);
    int fd = -1;
    // The notifier lets the event loop deliver signals between calls. Without a descriptor,
    // signals are read only when `call` queues readIncoming.
    if (dbus_connection_get_unix_fd(m_connection, &fd)) {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SecretServiceConnection::readIncoming);
    }
    return true;
}

void SecretServiceConnection::disconnectFromBus() {
    // The notifier goes before the connection closes the socket it watches.
    delete m_notifier;
    m_notifier = nullptr;
    // The service ties a session to the client's connection, so the next use has to open a new
    // one.
    m_session.clear();
    m_listeningForCollections = false;
    if (m_connection) {
        // libdbus requires a private connection to be closed before its last reference is given
        // up.
        dbus_connection_close(m_connection);
        dbus_connection_unref(m_connection);
        m_connection = nullptr;
    }
    // Their Completed signals would come to a connection that is gone.
    const auto prompts = std::exchange(m_prompts, {});
    // The member map is already empty here, so a callback may ask for another unlock without
    // changing the map being walked.
    for (const auto& done : prompts) {
        done(CredentialStatus::failure);
    }
}

SecretServiceConnection::Message
SecretServiceConnection::methodCall(const QString& path, const char* interface, const char* method) const {
    // Builds the message without sending it. libdbus copies the strings, so the temporary UTF-8
    // buffers need to last only for this expression.
    return Message(dbus_message_new_method_call(busName().toUtf8().constData(), path.toUtf8().constData(),
                                                interface, method));
}

// Takes over the message and blocks the calling thread until the reply, an error or libdbus's
// default timeout. `status` is set on every path, and it is `success` exactly when a reply is
// returned, so callers may test either.
SecretServiceConnection::Message SecretServiceConnection::call(Message message, CredentialStatus& status) {
    if (!message) {
        status = CredentialStatus::failure;
        return {};
    }
    if (!connectToBus()) {
        status = CredentialStatus::noService;
        return {};
    }
    BusError error;
    Message reply(dbus_connection_send_with_reply_and_block(m_connection, message.get(),
                                                            DBUS_TIMEOUT_USE_DEFAULT, error.get()));
    // Signals that came in while this waited sit in the connection's queue, its socket drained.
    if (dbus_connection_get_dispatch_status(m_connection) == DBUS_DISPATCH_DATA_REMAINS ||
        !dbus_connection_get_is_connected(m_connection)) {
        // The notifier stays silent about bytes already read from the socket, so the reading is
        // asked for here. It is queued so that signal handlers, and the clean-up after a lost
        // connection, run from the event loop and not in the middle of the caller's work.
        QMetaObject::invokeMethod(this, &SecretServiceConnection::readIncoming, Qt::QueuedConnection);
    }
    if (!reply) {
        // statusOfError has no path to `success`, so a missing reply cannot look like one.
        status = error.isSet() ? statusOfError(error.name()) : CredentialStatus::failure;
        return {};
    }
    status = CredentialStatus::success;
    return reply;
}

// Opens a session only if none is kept; an empty `m_session` means none.
CredentialStatus SecretServiceConnection::openSession() {
    if (!m_session.isEmpty()) {
        return CredentialStatus::success;
    }
    Message message = methodCall(QLatin1String(secretsPath), serviceInterface, "OpenSession");
    DBusMessageIter args;
    DBusMessageIter input;
    dbus_message_iter_init_append(message.get(), &args);
    // The arguments are the algorithm's name and a variant with its input. "plain" agrees on no
    // key, so values travel as they are and the parameters field of a secret carries nothing we
    // need.
    if (!appendString(&args, QStringLiteral("plain")) ||
        !dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING, &input) ||
        !appendString(&input, QString()) || !dbus_message_iter_close_container(&args, &input)) {
        return CredentialStatus::failure;
    }
    CredentialStatus status = CredentialStatus::failure;
    const Message reply = call(std::move(message), status);
    DBusMessageIter out;
    QString session;
    if (!reply) {
        return status;
    }
    // The reply holds the algorithm's output and then the session's path; the first is stepped
    // over.
    if (!dbus_message_iter_init(reply.get(), &out) || !dbus_message_iter_next(&out) ||
        !readString(&out, session)) {
        return CredentialStatus::failure;
    }
    // Stored only after the whole reply was understood, so a half-failed opening leaves no session
    // behind.
    m_session = session;
    return CredentialStatus::success;
}

// `Result` must be constructible from a status and have a statusOf overload. The attempt may run
// twice, so it has to build its message anew each time.
template <typename Result, typename Attempt>
Result SecretServiceConnection::inSession(const Attempt& attempt) {
    // A second try is allowed only if a session was already open on entry. With an old one, a
    // failed attempt clears it, opens another and tries again with `again` false, so the second
    // result is final. With none at the start, the session is fresh and the first result is final.
    for (bool again = !m_session.isEmpty();; again = false) {
        const CredentialStatus opened = openSession();
        if (opened != CredentialStatus::success) {
            return Result{opened};
        }
        Result result = attempt();
        // A session the service no longer knows (it was restarted since) is refused like any
        // unusable argument: once, a fresh one is opened.
        if (statusOf(result) != CredentialStatus::failure || !again) {
            // Statuses such as `locked`, `itemNotFound` or `timedOut` are answers that a new
            // session would not change, so they are returned at once.
            return result;
        }
        // Makes openSession ask the service again on the next turn.
        m_session.clear();
    }
}

// Needs no session, because the answer holds only item paths and no secret values.
SecretServiceConnection::Items SecretServiceConnection::search(const QMap<QString, QString>& attributes) {
    Items items;
    Message message = methodCall(QLatin1String(secretsPath), serviceInterface, "SearchItems");
    DBusMessageIter args;
    dbus_message_iter_init_append(message.get(), &args);
    if (!appendStringMap(&args, attributes)) {
        return items;
    }
    const Message reply = call(std::move(message), items.status);
    if (!reply) {
        return items;
    }
    DBusMessageIter out;
    // The service answers with two lists, unlocked items first and locked ones second; swapping
    // the reads would swap their meaning.
    if (!dbus_message_iter_init(reply.get(), &out) || !readObjectPaths(&out, items.unlocked) ||
        !dbus_message_iter_next(&out) || !readObjectPaths(&out, items.locked)) {
        // Throws away a first list that was read before the second proved unreadable, along with
        // the status `call` had set.
        items = {};
    }
    return items;
}

SecretServiceConnection::Secret SecretServiceConnection::secretOf(const QString& item) {
    return inSession<Secret>([&] { return secretInSession(item); });
}

// Reads an item with two calls, GetSecret for the value and then its Attributes property. Both
// must succeed, and `m_session` must be open, which inSession sees to.
SecretServiceConnection::Secret SecretServiceConnection::secretInSession(const QString& item) {
    Secret secret;
    Message message = methodCall(item, itemInterface, "GetSecret");
    DBusMessageIter args;
    dbus_message_iter_init_append(message.get(), &args);
    // The service encodes the secret for the session named here.
    if (!appendObjectPath(&args, m_session)) {
        return secret;
    }
    const Message reply = call(std::move(message), secret.status);
    if (!reply) {
        return secret;
    }
    // (oayays): session, parameters, value, content type.
    DBusMessageIter out;
    DBusMessageIter fields;
    QByteArray ignored;
    if (!dbus_message_iter_init(reply.get(), &out) ||
        dbus_message_iter_get_arg_type(&out) != DBUS_TYPE_STRUCT) {
        return {};
    }
    dbus_message_iter_recurse(&out, &fields);
    // The first step leaves the session path behind. The parameters are read only to check their
    // type, and the value follows; the content type after it is not read.
    if (!dbus_message_iter_next(&fields) || !readBytes(&fields, ignored) ||
        !dbus_message_iter_next(&fields) || !readBytes(&fields, secret.value)) {
        return {};
    }

    Message get = methodCall(item, propertiesInterface, "Get");
    // The iterator still belonged to the first message, which `call` has taken and freed, so it is
    // set up again for the new one.
    dbus_message_iter_init_append(get.get(), &args);
    if (!appendString(&args, QLatin1String(itemInterface)) ||
        !appendString(&args, QStringLiteral("Attributes"))) {
        return {};
    }
    // Writes over the status of the first call, so `success` at the end covers both.
    const Message properties = call(std::move(get), secret.status);
    DBusMessageIter value;
    if (!properties) {
        // The value already read is left out: a secret without its attributes is not handed on.
        return {secret.status, {}, {}};
    }
    // Properties.Get wraps its answer in a variant, which has to be entered before the map can be
    // read.
    if (!dbus_message_iter_init(properties.get(), &out) || !enterVariant(&out, &value) ||
        !readStringMap(&value, secret.attributes)) {
        return {};
    }
    return secret;
}

// Finds the collection behind an alias and then asks whether it is locked. There are three
// outcomes: an error, `success` with an empty path when the alias points to nothing, and `success`
// with a path and its lock state.
SecretServiceConnection::Collection SecretServiceConnection::collectionOf(const QString& alias) {
    Collection collection;
    Message message = methodCall(QLatin1String(secretsPath), serviceInterface, "ReadAlias");
    DBusMessageIter args;
    dbus_message_iter_init_append(message.get(), &args);
    if (!appendString(&args, alias)) {
        return collection;
    }
    const Message reply = call(std::move(message), collection.status);
    DBusMessageIter out;
    if (!reply || !dbus_message_iter_init(reply.get(), &out) || !readString(&out, collection.path)) {
        // If the call went well but its reply was unreadable, the status still says `success` and
        // has to be turned into `failure`; an error from the call is passed on as it is.
        return {collection.status == CredentialStatus::success ? CredentialStatus::failure
                                                               : collection.status};
    }
    if (collection.path == noObject) {
        // The protocol's "/" is turned into an empty path, so callers need not know it. There is
        // no object to ask for a lock state, hence the early return.
        collection.path.clear();
        return collection;
    }
    Message get = methodCall(collection.path, propertiesInterface, "Get");
    dbus_message_iter_init_append(get.get(), &args);
    if (!appendString(&args, QLatin1String(collectionInterface)) ||
        !appendString(&args, QStringLiteral("Locked"))) {
        return {};
    }
    const Message locked = call(std::move(get), collection.status);
    DBusMessageIter value;
    if (!locked) {
        return {collection.status};
    }
    if (!dbus_message_iter_init(locked.get(), &out) || !enterVariant(&out, &value) ||
        !readBool(&value, collection.locked)) {
        return {};
    }
    return collection;
}

// The arguments are captured by reference, which is enough because both possible attempts end
// before this returns.
CredentialStatus SecretServiceConnection::createItem(const QString& collection, const QString& label,
                                                     const QMap<QString, QString>& attributes,
                                                     const QByteArray& value, const QString& contentType) {
    return inSession<CredentialStatus>(
        [&] { return createItemInSession(collection, label, attributes, value, contentType); });
}

// Sends the properties, the secret and the replace flag, as `a{sv}(oayays)b`. The session path is
// part of the secret, so this too must run inside inSession.
CredentialStatus SecretServiceConnection::createItemInSession(const QString& collection, const QString& label,
                                                              const QMap<QString, QString>& attributes,
                                                              const QByteArray& value,
                                                              const QString& contentType) {
    Message message = methodCall(collection, collectionInterface, "CreateItem");
    DBusMessageIter args;
    DBusMessageIter properties;
    DBusMessageIter entry;
    DBusMessageIter variant;
    DBusMessageIter secret;
    dbus_message_iter_init_append(message.get(), &args);
    // Appends one `{sv}` entry. `signature` must describe exactly what `append` writes, because
    // libdbus fixes the variant's type when it is opened. The iterators can be used again for the
    // next property since each entry is closed before another is opened.
    const auto appendProperty = [&](const char* name, const char* signature, const auto& append) {
        return dbus_message_iter_open_container(&properties, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
               appendString(&entry, QLatin1String(name)) &&
               dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant) &&
               append(&variant) && dbus_message_iter_close_container(&entry, &variant) &&
               dbus_message_iter_close_container(&properties, &entry);
    };
    // The order of this chain is the order on the wire. It stops at the first failure, and the
    // message is then dropped unsent.
    const bool built =
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &properties) &&
        appendProperty("org.freedesktop.Secret.Item.Label", DBUS_TYPE_STRING_AS_STRING,
                       [&](DBusMessageIter* iter) { return appendString(iter, label); }) &&
        appendProperty("org.freedesktop.Secret.Item.Attributes", "a{ss}",
                       [&](DBusMessageIter* iter) { return appendStringMap(iter, attributes); }) &&
        dbus_message_iter_close_container(&args, &properties) &&
        dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &secret) &&
        appendObjectPath(&secret, m_session) && appendBytes(&secret, {}) && appendBytes(&secret, value) &&
        appendString(&secret, contentType) && dbus_message_iter_close_container(&args, &secret);
    // Asks the service to overwrite an item with the same attributes instead of adding a second.
    // It has D-Bus's own boolean type because its address is passed on and four bytes are read
    // from it.
    const dbus_bool_t replace = TRUE;
    if (!built || !dbus_message_iter_append_basic(&args, DBUS_TYPE_BOOLEAN, &replace)) {
        return CredentialStatus::failure;
    }
    CredentialStatus status = CredentialStatus::failure;
    const Message reply = call(std::move(message), status);
    DBusMessageIter out;
    QString prompt;
    if (!reply) {
        return status;
    }
    // The reply holds the new item's path and a prompt path; only the second is needed.
    if (!dbus_message_iter_init(reply.get(), &out) || !dbus_message_iter_next(&out) ||
        !readString(&out, prompt)) {
        return CredentialStatus::failure;
    }
    // "/" means that the item is stored. Any other path names a prompt that would have to be
    // answered first; it is not shown here, and the caller gets `locked` so that it can unlock and
    // try again.
    return prompt == noObject ? CredentialStatus::success : CredentialStatus::locked;
}

// Carries no secret and so needs no session. The reply is a single prompt path, read as in
// createItemInSession: anything but "/" means that the item has not been deleted yet.
CredentialStatus SecretServiceConnection::deleteItem(const QString& item) {
    CredentialStatus status = CredentialStatus::failure;
    const Message reply = call(methodCall(item, itemInterface, "Delete"), status);
    DBusMessageIter out;
    QString prompt;
    if (!reply) {
        return status;
    }
    if (!dbus_message_iter_init(reply.get(), &out) || !readString(&out, prompt)) {
        return CredentialStatus::failure;
    }
    return prompt == noObject ? CredentialStatus::success : CredentialStatus::locked;
}

// `done` may run before this returns, when the service answers without a prompt or something
// fails, or later from the event loop once the prompt is answered. Callers must be ready for both.
void SecretServiceConnection::unlock(const QStringList& objects, std::function<void(CredentialStatus)> done) {
    Message message = methodCall(QLatin1String(secretsPath), serviceInterface, "Unlock");
    DBusMessageIter args;
    dbus_message_iter_init_append(message.get(), &args);
    if (!appendObjectPaths(&args, objects)) {
        done(CredentialStatus::failure);
        return;
    }
    CredentialStatus status = CredentialStatus::failure;
    const Message reply = call(std::move(message), status);
    DBusMessageIter out;
    QStringList unlocked;
    QString prompt;
    if (!reply) {
        done(status);
        return;
    }
    // The reply lists what was unlocked at once, followed by a prompt path for the rest.
    if (!dbus_message_iter_init(reply.get(), &out) || !readObjectPaths(&out, unlocked) ||
        !dbus_message_iter_next(&out) || !readString(&out, prompt)) {
        done(CredentialStatus::failure);
        return;
    }
    if (prompt == noObject) {
        // With no prompt to come, an empty list means that nothing was unlocked. A single path is
        // enough for `success`; the number asked for is not compared.
        done(unlocked.isEmpty() ? CredentialStatus::locked : CredentialStatus::success);
        return;
    }
    // `success` means only that the prompt is being shown, so `done` is left to its signal. The
    // `this->` is needed because the local string hides the method's name.
    status = this->prompt(prompt, done);
    if (status != CredentialStatus::success) {
        done(status);
    }
}

// Shows a prompt and returns without waiting for the user. On an error it does not call `done`
// itself but leaves that to unlock.
CredentialStatus SecretServiceConnection::prompt(const QString& path,
                                                 const std::function<void(CredentialStatus)>& done) {
    // Listened to before the prompt is shown: its answer may come at once.
    const CredentialStatus listening = addMatch(matchRule(promptInterface, "Completed", path));
    if (listening != CredentialStatus::success) {
        return listening;
    }
    // The map keeps a copy of the callback, since the caller's own is gone by the time the signal
    // arrives.
    m_prompts.insert(path, done);
    Message message = methodCall(path, promptInterface, "Prompt");
    DBusMessageIter args;
    dbus_message_iter_init_append(message.get(), &args);
    CredentialStatus status = CredentialStatus::failure;
    // No window of ours to put the prompt above: the keyring's prompt is a window of its own.
    if (appendString(&args, QString())) {
        // The reply is empty, so only its status is of interest.
        call(std::move(message), status);
    }
    if (status != CredentialStatus::success) {
        // Takes back both steps made above, so that a prompt that was not shown leaves no callback
        // waiting and no rule on the bus.
        m_prompts.remove(path);
        removeMatch(matchRule(promptInterface, "Completed", path));
    }
    return status;
}

// Adds the rule once per connection; after a failure the next call tries again. Losing the bus
// clears the flag, so this has to be called again for notices to resume on a new connection.
bool SecretServiceConnection::listenForCollectionChanges() {
    if (!m_listeningForCollections) {
        m_listeningForCollections =
            addMatch(matchRule(serviceInterface, "CollectionChanged", QLatin1String(secretsPath))) ==
            CredentialStatus::success;
    }
    return m_listeningForCollections;
}

CredentialStatus SecretServiceConnection::addMatch(const QByteArray& rule) {
    if (!connectToBus()) {
        return CredentialStatus::noService;
    }
    BusError error;
    // With an error to fill, libdbus waits for the bus to answer, so on success the rule is
    // already in force.
    dbus_bus_add_match(m_connection, rule.constData(), error.get());
    return error.isSet() ? statusOfError(error.name()) : CredentialStatus::success;
}

void SecretServiceConnection::removeMatch(const QByteArray& rule) {
    // Without a connection there is nothing to remove, as the bus drops a client's rules when it
    // leaves.
    if (m_connection) {
        // Without an error to fill, libdbus sends the call and does not wait for its answer.
        dbus_bus_remove_match(m_connection, rule.constData(), nullptr);
        // Sends the call now; the notifier watches only for reading, so it would otherwise sit in
        // the queue until something else is sent.
        dbus_connection_flush(m_connection);
    }
}

// Runs when the socket has data and when `call` has queued it, so it may find nothing to read or
// the connection already gone.
void SecretServiceConnection::readIncoming() {
    if (!m_connection) {
        return;
    }
    // A timeout of 0 takes what has arrived and does not block the event loop.
    dbus_connection_read_write(m_connection, 0);
    // Tested anew on each turn, because a callback run from handleSignal can drop the connection.
    while (m_connection) {
        const Message message(dbus_connection_pop_message(m_connection));
        if (!message) {
            break;
        }
        // Other messages, such as late replies nobody waits for, are taken off the queue and
        // freed.
        if (dbus_message_get_type(message.get()) == DBUS_MESSAGE_TYPE_SIGNAL) {
            handleSignal(message.get());
        }
    }
    // Checked after the queue is empty, so that a prompt answered just before the bus went away
    // still reports its real answer and not `failure`.
    if (m_connection && !dbus_connection_get_is_connected(m_connection)) {
        disconnectFromBus();
    }
}

void SecretServiceConnection::handleSignal(DBusMessage* message) {
    if (dbus_message_is_signal(message, serviceInterface, "CollectionChanged")) {
        Q_EMIT collectionChanged();
        return;
    }
    if (!dbus_message_is_signal(message, promptInterface, "Completed")) {
        return;
    }
    // The signal's path is what tells several open prompts apart.
    const QString path = QString::fromUtf8(dbus_message_get_path(message));
    const auto prompt = m_prompts.find(path);
    // Not a prompt we are waiting for, or one that was already given up.
    if (prompt == m_prompts.end()) {
        return;
    }
    DBusMessageIter args;
    // Starts as true, so a signal without a readable answer counts as refused and not as consent.
    bool dismissed = true;
    if (dbus_message_iter_init(message, &args)) {
        readBool(&args, dismissed);
    }
    // Copied out and erased before it is called, because the callback may start another unlock and
    // change the map.
    const std::function<void(CredentialStatus)> done = prompt.value();
    m_prompts.erase(prompt);
    removeMatch(matchRule(promptInterface, "Completed", path));
    // The signal's second argument, the prompt's result, is not read: agreeing is reported as
    // `success` and dismissing as `locked`.
    done(dismissed ? CredentialStatus::locked : CredentialStatus::success);
}

} // namespace quorvane
