#pragma once

#include "platform/CredentialBackend.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct DBusConnection;
struct DBusMessage;
class QSocketNotifier;

namespace quorvane {

// The Secret Service's D-Bus protocol (org.freedesktop.Secret.*), spoken on a private libdbus
// connection to the session bus that this object owns. Not Qt's bus connections: Qt's D-Bus
// thread, once waiting for a bus that never answers, holds up the program's exit; this connection
// is made and waited on only by the thread that owns it (the backend's, which nothing waits for).
// libdbus is loaded with Qt's D-Bus module anyway, so this costs no library of its own (the Secret
// Service library costs GIO, GObject and two threads of theirs).
//
// Thread: one, the one it was made on, which runs an event loop (signals are read when the
// connection's socket becomes readable). Every call blocks that thread until the service answers
// or the bus's default time-out passes; the connection is made, or made again after it was lost,
// by the first call that needs it.
//
// Errors come out as statuses: `noService` when there is no session bus, or nobody owns the
// service's bus name and nobody can be started to; `timedOut` when the service took a call and
// did not answer; `locked` when the service refuses for a locked item; `failure` for the rest.
//
// Secrets travel in the protocol's "plain" session: the session bus is the user's own, and whoever
// can read its traffic can ask the Secret Service for the same secret.
class SecretServiceConnection final : public QObject {
    Q_OBJECT
public:
    // The bus name the service is asked under: SECRET_SERVICE_BUS_NAME when set (as the Secret
    // Service library reads it), else "org.freedesktop.secrets".
    static QString busName();

    explicit SecretServiceConnection(QObject* parent = nullptr);
    ~SecretServiceConnection() override;
    SecretServiceConnection(const SecretServiceConnection&) = delete;
    SecretServiceConnection& operator=(const SecretServiceConnection&) = delete;

    struct Items {
        CredentialStatus status = CredentialStatus::failure;
        QStringList unlocked;
        QStringList locked;
    };
    // SearchItems: the items whose attributes include `attributes`; never prompts.
    Items search(const QMap<QString, QString>& attributes);

    struct Secret {
        CredentialStatus status = CredentialStatus::failure;
        QByteArray value;
        QMap<QString, QString> attributes;
    };
    // The secret of an unlocked item, with the item's attributes.
    Secret secretOf(const QString& item);

    struct Collection {
        CredentialStatus status = CredentialStatus::failure;
        // Empty when the alias names no collection.
        QString path;
        bool locked = false;
    };
    // The collection an alias ("default") names, and whether it is locked.
    Collection collectionOf(const QString& alias);

    // CreateItem in an unlocked collection, replacing the item with the same attributes. `locked`
    // when the service would have to prompt for it (the prompt is not shown).
    CredentialStatus createItem(const QString& collection, const QString& label,
                                const QMap<QString, QString>& attributes, const QByteArray& value,
                                const QString& contentType);
    // Deletes an unlocked item; `locked` when the service would have to prompt for it.
    CredentialStatus deleteItem(const QString& item);

    // Unlocks `objects`, through the service's prompt when it needs one: `done` runs once on this
    // thread, with `success` when they are unlocked, `locked` when the prompt was dismissed, and
    // any other status when the service could not be asked. It does not run while the prompt waits
    // for the user, however long.
    void unlock(const QStringList& objects, std::function<void(CredentialStatus)> done);

    // Whether the service's CollectionChanged signal is listened to; it is, from the first call on.
    bool listenForCollectionChanges();

Q_SIGNALS:
    // The service said that a collection changed (was unlocked, locked, gained an item...).
    void collectionChanged();

private:
    struct MessageDeleter {
        void operator()(DBusMessage* message) const;
    };
    using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

    bool connectToBus();
    void disconnectFromBus();
    CredentialStatus openSession();
    // Runs `attempt` (which uses m_session) in an open session, and once more in a fresh one when
    // a session kept from before is refused. Result: CredentialStatus or Secret.
    template <typename Result, typename Attempt> Result inSession(const Attempt& attempt);
    Secret secretInSession(const QString& item);
    CredentialStatus createItemInSession(const QString& collection, const QString& label,
                                         const QMap<QString, QString>& attributes, const QByteArray& value,
                                         const QString& contentType);
    Message methodCall(const QString& path, const char* interface, const char* method) const;
    // Sends and waits for the reply; null with `status` set when there is none.
    Message call(Message message, CredentialStatus& status);
    CredentialStatus addMatch(const QByteArray& rule);
    void removeMatch(const QByteArray& rule);
    CredentialStatus prompt(const QString& path, const std::function<void(CredentialStatus)>& done);
    // Reads what the bus has sent and handles the signals among it.
    void readIncoming();
    void handleSignal(DBusMessage* message);

    DBusConnection* m_connection = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QString m_session;
    bool m_listeningForCollections = false;
    // Prompts shown and not completed, by object path.
    QMap<QString, std::function<void(CredentialStatus)>> m_prompts;
};

} // namespace quorvane
