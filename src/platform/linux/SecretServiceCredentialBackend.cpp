#include "platform/linux/SecretServiceCredentialBackend.h"

#include "platform/linux/SecretServiceConnection.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>

namespace quorvane {

namespace {

using JobDone = std::function<void(CredentialReadResult)>;

// What a job hands back to the waiting caller. Shared, so a job that finishes after its caller
// gave up still has somewhere to write.
struct JobOutcome {
    QMutex mutex;
    QWaitCondition finished;
    bool done = false;
    CredentialReadResult result;
};

// The jobs of the process that have been posted and still hold the keychain thread, and whether
// the last wait for one ran out. The thread runs the jobs one after the other: behind a call the
// Secret Service never answers, every later job waits too.
std::atomic<int> g_unfinishedJobs{0};
std::atomic<bool> g_serviceSilent{false};

// The items carry the attributes, label and encoding that the program's items have always had in
// the keyring (those of the keychain library it used before), so the items of earlier versions are
// found and read: "user" the account, "server" the service, "type" how the secret is encoded
// ("base64", or the bytes themselves as "plaintext"), and the schema "org.qt.keychain".
QMap<QString, QString> lookupAttributes(const QString& service, const QString& account) {
    return {{QStringLiteral("user"), account}, {QStringLiteral("server"), service}};
}

QMap<QString, QString> storedAttributes(const QString& service, const QString& account) {
    QMap<QString, QString> attributes = lookupAttributes(service, account);
    attributes.insert(QStringLiteral("type"), QStringLiteral("base64"));
    attributes.insert(QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"));
    return attributes;
}

enum class JobKind { read, write, remove };

// The one thread of the process that talks to the Secret Service, with an object living on it to
// post jobs to, and the connection that thread owns. Never stopped, never waited for: a call the
// service never answers holds up nothing but later keychain jobs.
QObject* keychainThreadContext() {
    static QObject* context = [] {
        auto* thread = new QThread();
        thread->setObjectName(QStringLiteral("Quorvane keychain"));
        auto* object = new QObject();
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return context;
}

// Keychain thread only; made there by its first job, so that its socket is watched there.
SecretServiceConnection& keychainConnection() {
    static auto* connection = new SecretServiceConnection(keychainThreadContext());
    return *connection;
}

// The secret of the first unlocked item of a search.
CredentialReadResult readFound(const SecretServiceConnection::Items& items) {
    if (items.status != CredentialStatus::success) {
        return {items.status, {}};
    }
    if (items.unlocked.isEmpty()) {
        return {items.locked.isEmpty() ? CredentialStatus::itemNotFound : CredentialStatus::locked, {}};
    }
    const SecretServiceConnection::Secret secret = keychainConnection().secretOf(items.unlocked.first());
    if (secret.status != CredentialStatus::success) {
        return {secret.status, {}};
    }
    if (secret.attributes.value(QStringLiteral("type")) == QLatin1String("plaintext")) {
        return {CredentialStatus::success, secret.value};
    }
    return {CredentialStatus::success, QByteArray::fromBase64(secret.value)};
}

CredentialReadResult readItem(const QString& service, const QString& account) {
    return readFound(keychainConnection().search(lookupAttributes(service, account)));
}

CredentialStatus writeItem(const QString& service, const QString& account, const QByteArray& data) {
    SecretServiceConnection& connection = keychainConnection();
    const SecretServiceConnection::Collection collection = connection.collectionOf(QStringLiteral("default"));
    if (collection.status != CredentialStatus::success) {
        return collection.status;
    }
    if (collection.path.isEmpty()) {
        // No collection for new items: making one asks the user for its password, which only a
        // window the user opened should do.
        return CredentialStatus::failure;
    }
    if (collection.locked) {
        return CredentialStatus::locked;
    }
    return connection.createItem(collection.path, service, storedAttributes(service, account),
                                 data.toBase64(), QStringLiteral("text/plain"));
}

CredentialStatus removeItem(const QString& service, const QString& account) {
    SecretServiceConnection& connection = keychainConnection();
    const SecretServiceConnection::Items items = connection.search(lookupAttributes(service, account));
    if (items.status != CredentialStatus::success) {
        return items.status;
    }
    if (!items.locked.isEmpty()) {
        return CredentialStatus::locked;
    }
    if (items.unlocked.isEmpty()) {
        return CredentialStatus::itemNotFound;
    }
    for (const QString& item : items.unlocked) {
        const CredentialStatus status = connection.deleteItem(item);
        if (status != CredentialStatus::success) {
            return status;
        }
    }
    return CredentialStatus::success;
}

// A read that, when the item is in a locked collection, asks the Secret Service to unlock it, which
// shows the keyring's prompt; `done` runs once the user has answered it.
void readPrompting(const QString& service, const QString& account, JobDone done) {
    SecretServiceConnection& connection = keychainConnection();
    const SecretServiceConnection::Items items = connection.search(lookupAttributes(service, account));
    if (items.status != CredentialStatus::success || !items.unlocked.isEmpty() || items.locked.isEmpty()) {
        done(readFound(items));
        return;
    }
    connection.unlock(items.locked, [service, account, done](CredentialStatus unlocked) {
        done(unlocked == CredentialStatus::success ? readItem(service, account)
                                                   : CredentialReadResult{unlocked, {}});
    });
}

// Starts one job on the keychain thread; `done` runs there once it has finished. Unless the job
// `mayPrompt`, one that would meet a locked collection ends as `locked` without a prompt: only the
// read that waits without a bound brings up the keyring's prompt to unlock, not every request
// after it. A prompt shown does not hold the thread. False when it could not be posted.
bool postJob(JobKind kind, const QString& service, const QString& account, const QByteArray& data,
             bool mayPrompt, JobDone done) {
    g_unfinishedJobs.fetch_add(1);
    const bool posted = QMetaObject::invokeMethod(
        keychainThreadContext(),
        [kind, service, account, data, mayPrompt, done = std::move(done)] {
            if (kind == JobKind::read && mayPrompt) {
                // Holds the thread only until the prompt shows.
                g_unfinishedJobs.fetch_sub(1);
                readPrompting(service, account, [done](CredentialReadResult result) {
                    g_serviceSilent.store(false);
                    done(std::move(result));
                });
                return;
            }
            CredentialReadResult result;
            switch (kind) {
            case JobKind::read:
                result = readItem(service, account);
                break;
            case JobKind::write:
                result.status = writeItem(service, account, data);
                break;
            case JobKind::remove:
                result.status = removeItem(service, account);
                break;
            }
            g_unfinishedJobs.fetch_sub(1);
            g_serviceSilent.store(false);
            done(std::move(result));
        },
        Qt::QueuedConnection);
    if (!posted) {
        g_unfinishedJobs.fetch_sub(1);
    }
    return posted;
}

// Whether the Secret Service lists the item among its locked items; SearchItems never prompts.
bool isListedLocked(const QString& service, const QString& account) {
    const SecretServiceConnection::Items items =
        keychainConnection().search(lookupAttributes(service, account));
    return items.status == CredentialStatus::success && !items.locked.isEmpty();
}

// `again`: a read of an item the service lists as unlocked, that the last read could not read.
void readWhenAnswered(const QString& service, const QString& account, JobDone done, bool again = false);

// Waits on the keychain thread for the Secret Service to say that a collection changed, until
// the item is no longer locked; then reads it again. Deletes itself.
class UnlockWait final : public QObject {
public:
    UnlockWait(QString service, QString account, JobDone done)
        : m_service(std::move(service)), m_account(std::move(account)), m_done(std::move(done)) {}

    bool listen() {
        SecretServiceConnection& connection = keychainConnection();
        if (!connection.listenForCollectionChanges()) {
            return false;
        }
        connect(&connection, &SecretServiceConnection::collectionChanged, this,
                &UnlockWait::collectionChanged);
        // Unlocked before we listened: no change will come to say so.
        QMetaObject::invokeMethod(this, &UnlockWait::collectionChanged, Qt::QueuedConnection);
        return true;
    }

private:
    void collectionChanged() {
        if (m_over || isListedLocked(m_service, m_account)) {
            return;
        }
        m_over = true;
        disconnect(&keychainConnection(), nullptr, this, nullptr);
        readWhenAnswered(m_service, m_account, m_done);
        deleteLater();
    }

    QString m_service;
    QString m_account;
    JobDone m_done;
    bool m_over = false;
};

void readWhenAnswered(const QString& service, const QString& account, JobDone done, bool again) {
    auto answered = [service, account, done, again](CredentialReadResult result) {
        if (result.status != CredentialStatus::locked) {
            done(std::move(result));
            return;
        }
        if (!isListedLocked(service, account)) {
            // Not locked (any more), yet not read: the collection was unlocked another way while
            // its prompt was up. Read once more, and no more than that.
            if (again) {
                done(std::move(result));
            } else {
                readWhenAnswered(service, account, done, true);
            }
            return;
        }
        // Made on the keychain thread, where this runs: the signal is delivered there.
        auto* wait = new UnlockWait(service, account, done);
        if (!wait->listen()) {
            delete wait;
            done(std::move(result));
        }
    };
    if (!postJob(JobKind::read, service, account, {}, true, std::move(answered))) {
        done({});
    }
}

} // namespace

SecretServiceCredentialBackend::SecretServiceCredentialBackend(std::chrono::milliseconds timeout)
    : m_timeout(timeout) {}

SecretServiceCredentialBackend::~SecretServiceCredentialBackend() = default;

QString SecretServiceCredentialBackend::keychainServiceName(const CredentialItemQuery& query) {
    if (query.accessGroup && !query.accessGroup->isEmpty()) {
        return query.service + QLatin1Char('/') + *query.accessGroup;
    }
    return query.service;
}

namespace {

// One job, waited for at most `timeout` (less when the service seems stuck, see the header).
CredentialReadResult runJob(JobKind kind, const CredentialItemQuery& query, const QByteArray& data,
                            std::chrono::milliseconds timeout) {
    const bool silent = g_serviceSilent.load();
    const bool queued = g_unfinishedJobs.load() > 0;
    if (silent && queued) {
        // Ours would only queue behind the job the service left unanswered.
        return {CredentialStatus::timedOut, {}};
    }
    // A service that did not answer last time, or a job ahead of ours, gets a short wait: the
    // caller may be the main thread.
    const std::chrono::milliseconds wait =
        silent || queued ? std::min(timeout, SecretServiceCredentialBackend::shortTimeout) : timeout;
    auto outcome = std::make_shared<JobOutcome>();
    const QString service = SecretServiceCredentialBackend::keychainServiceName(query);
    const bool posted =
        postJob(kind, service, query.account, data, false, [outcome](CredentialReadResult result) {
            QMutexLocker lock(&outcome->mutex);
            outcome->result = std::move(result);
            outcome->done = true;
            outcome->finished.wakeAll();
        });
    if (!posted) {
        return {};
    }
    QMutexLocker lock(&outcome->mutex);
    QDeadlineTimer deadline(wait);
    while (!outcome->done) {
        if (!outcome->finished.wait(&outcome->mutex, deadline)) {
            break;
        }
    }
    if (!outcome->done) {
        g_serviceSilent.store(true);
        return {CredentialStatus::timedOut, {}};
    }
    return outcome->result;
}

} // namespace

CredentialStatus SecretServiceCredentialBackend::update(const CredentialItemQuery& query,
                                                        const QByteArray& data) {
    // The Secret Service stores by replacing; "update" must still tell a missing item apart.
    const CredentialReadResult existing = runJob(JobKind::read, query, {}, m_timeout);
    if (existing.status != CredentialStatus::success) {
        return existing.status;
    }
    return runJob(JobKind::write, query, data, m_timeout).status;
}

CredentialStatus SecretServiceCredentialBackend::add(const CredentialItemQuery& query,
                                                     const QByteArray& data) {
    return runJob(JobKind::write, query, data, m_timeout).status;
}

CredentialReadResult SecretServiceCredentialBackend::copyMatching(const CredentialItemQuery& query) {
    CredentialReadResult result = runJob(JobKind::read, query, {}, m_timeout);
    if (result.status != CredentialStatus::success) {
        result.data.clear();
    }
    return result;
}

CredentialStatus SecretServiceCredentialBackend::remove(const CredentialItemQuery& query) {
    return runJob(JobKind::remove, query, {}, m_timeout).status;
}

void SecretServiceCredentialBackend::copyMatchingWhenAnswered(
    const CredentialItemQuery& query, std::function<void(CredentialReadResult)> done) {
    readWhenAnswered(keychainServiceName(query), query.account, std::move(done));
}

} // namespace quorvane
