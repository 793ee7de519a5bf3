#include "platform/linux/SecretServiceCredentialBackend.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>
#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <glib.h>
#include <qt6keychain/keychain.h>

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

// The jobs of the process that have been posted and have not finished, and whether the last
// wait for one ran out. qtkeychain runs the jobs one after the other: behind a job the Secret
// Service never answers, every later job waits too.
std::atomic<int> g_unfinishedJobs{0};
std::atomic<bool> g_serviceSilent{false};
// Whether a qtkeychain job has finished: the bus has answered it. Our own questions go to the
// bus only after that, since Qt's D-Bus thread, once waiting for a bus that never answers, holds
// up the program's exit (which qtkeychain's own connection does not).
std::atomic<bool> g_busHasAnswered{false};

const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
// Our own questions go to a service that has just answered qtkeychain: a short bound will do.
constexpr int ownQuestionTimeoutMs = 3000;

QString secretServiceBusName() {
    const QString named = qEnvironmentVariable("SECRET_SERVICE_BUS_NAME");
    return named.isEmpty() ? QStringLiteral("org.freedesktop.secrets") : named;
}

// Whether anybody serves the Secret Service on the session bus, or could be started to.
bool hasSecretService() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    const QString name = secretServiceBusName();
    QDBusConnectionInterface* daemon = bus.interface();
    return daemon->isServiceRegistered(name).value() ||
           daemon->activatableServiceNames().value().contains(name);
}

enum class Listing { none, locked, unlocked, unknown };

// How the Secret Service lists the item, asked by the attributes qtkeychain stores it under;
// SearchItems never prompts.
Listing listingOf(const QString& service, const QString& account) {
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    QDBusMessage call = QDBusMessage::createMethodCall(secretServiceBusName(), secretsPath, serviceInterface,
                                                       QStringLiteral("SearchItems"));
    const QMap<QString, QString> attributes{{QStringLiteral("server"), service},
                                            {QStringLiteral("user"), account}};
    call << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, ownQuestionTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        return Listing::unknown;
    }
    if (!qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty()) {
        return Listing::locked;
    }
    if (!qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).isEmpty()) {
        return Listing::unlocked;
    }
    return Listing::none;
}

// Whether the collection new items go to (the "default" alias) is locked; false when there is
// none or the service cannot be asked.
bool isDefaultCollectionLocked() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage alias = QDBusMessage::createMethodCall(secretServiceBusName(), secretsPath, serviceInterface,
                                                        QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusMessage collection = bus.call(alias, QDBus::Block, ownQuestionTimeoutMs);
    if (collection.type() != QDBusMessage::ReplyMessage || collection.arguments().size() != 1) {
        return false;
    }
    const QString path = qvariant_cast<QDBusObjectPath>(collection.arguments().at(0)).path();
    if (path.isEmpty() || path == QLatin1String("/")) {
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(secretServiceBusName(), path,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage locked = bus.call(get, QDBus::Block, ownQuestionTimeoutMs);
    return locked.type() == QDBusMessage::ReplyMessage && locked.arguments().size() == 1 &&
           qvariant_cast<QDBusVariant>(locked.arguments().at(0)).variant().toBool();
}

CredentialStatus statusOf(const QKeychain::Job& job, const QString& service, const QString& account) {
    switch (job.error()) {
    case QKeychain::NoError:
        return CredentialStatus::success;
    case QKeychain::EntryNotFound: {
        // The item of a dismissed prompt is reported missing, whether or not the collection has
        // been unlocked another way meanwhile: only an item the service does not list is.
        const Listing listing = listingOf(service, account);
        return listing == Listing::locked || listing == Listing::unlocked ? CredentialStatus::locked
                                                                          : CredentialStatus::itemNotFound;
    }
    case QKeychain::AccessDeniedByUser:
        return CredentialStatus::locked;
    case QKeychain::NoBackendAvailable:
        return CredentialStatus::noService;
    default:
        return hasSecretService() ? CredentialStatus::failure : CredentialStatus::noService;
    }
}

enum class JobKind { read, write, remove };

// The one thread of the process that runs keychain jobs, with an object living on it to post
// jobs to. Never stopped: qtkeychain's executor stays bound to it.
QObject* keychainThreadContext() {
    static QObject* context = [] {
        // The Secret Service library runs blocking steps on GLib's shared thread pool, whose idle
        // workers linger 15 s; keychain jobs come in bursts at start and sign-in, so a worker
        // left over from one is not worth keeping that long.
        g_thread_pool_set_max_idle_time(2000);
        auto* thread = new QThread();
        thread->setObjectName(QStringLiteral("Quorvane keychain"));
        auto* object = new QObject();
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return context;
}

// Whether a job of `kind` would meet a locked collection (and the keyring's prompt to unlock it).
bool meetsLockedCollection(JobKind kind, const QString& service, const QString& account) {
    return kind == JobKind::write ? isDefaultCollectionLocked()
                                  : listingOf(service, account) == Listing::locked;
}

// Starts one job on the keychain thread; `done` runs there once it has finished. Unless the job
// `mayPrompt`, one that would meet a locked collection is not started and ends as `locked`: only
// the read that waits without a bound brings up the keyring's prompt to unlock, not every
// request after it (and qtkeychain would hold every later job behind a prompt nobody answers).
// False when it could not be posted.
bool postJob(JobKind kind, const QString& service, const QString& account, const QByteArray& data,
             bool mayPrompt, JobDone done) {
    g_unfinishedJobs.fetch_add(1);
    const bool posted = QMetaObject::invokeMethod(
        keychainThreadContext(),
        [kind, service, account, data, mayPrompt, done = std::move(done)] {
            if (!mayPrompt && g_busHasAnswered.load() && meetsLockedCollection(kind, service, account)) {
                g_unfinishedJobs.fetch_sub(1);
                done({CredentialStatus::locked, {}});
                return;
            }
            QKeychain::Job* job = nullptr;
            switch (kind) {
            case JobKind::read:
                job = new QKeychain::ReadPasswordJob(service);
                break;
            case JobKind::write: {
                auto* write = new QKeychain::WritePasswordJob(service);
                write->setBinaryData(data);
                job = write;
                break;
            }
            case JobKind::remove:
                job = new QKeychain::DeletePasswordJob(service);
                break;
            }
            job->setAutoDelete(false);
            job->setInsecureFallback(false);
            job->setKey(account);
            QObject::connect(job, &QKeychain::Job::finished, job,
                             [kind, service, account, done](QKeychain::Job* finishedJob) {
                                 g_busHasAnswered.store(true);
                                 CredentialReadResult result;
                                 result.status = statusOf(*finishedJob, service, account);
                                 if (kind == JobKind::read && result.status == CredentialStatus::success) {
                                     result.data =
                                         static_cast<QKeychain::ReadPasswordJob*>(finishedJob)->binaryData();
                                 }
                                 finishedJob->deleteLater();
                                 g_unfinishedJobs.fetch_sub(1);
                                 g_serviceSilent.store(false);
                                 done(std::move(result));
                             });
            job->start();
        },
        Qt::QueuedConnection);
    if (!posted) {
        g_unfinishedJobs.fetch_sub(1);
    }
    return posted;
}

// `again`: a read of an item the service lists as unlocked, that the last read could not read.
void readWhenAnswered(const QString& service, const QString& account, JobDone done, bool again = false);

// Waits on the keychain thread for the Secret Service to say that a collection changed, until
// the item is no longer locked; then reads it again. Deletes itself.
class UnlockWait final : public QObject {
    Q_OBJECT
public:
    UnlockWait(QString service, QString account, JobDone done)
        : m_service(std::move(service)), m_account(std::move(account)), m_done(std::move(done)) {}

    bool listen() {
        const bool listening = QDBusConnection::sessionBus().connect(
            secretServiceBusName(), secretsPath, serviceInterface, QStringLiteral("CollectionChanged"), this,
            SLOT(collectionChanged(QDBusObjectPath)));
        if (listening) {
            // Unlocked before we listened: no change will come to say so.
            QMetaObject::invokeMethod(
                this, [this] { collectionChanged({}); }, Qt::QueuedConnection);
        }
        return listening;
    }

private Q_SLOTS:
    void collectionChanged(const QDBusObjectPath&) {
        if (m_over || listingOf(m_service, m_account) == Listing::locked) {
            return;
        }
        m_over = true;
        QDBusConnection::sessionBus().disconnect(secretServiceBusName(), secretsPath, serviceInterface,
                                                 QStringLiteral("CollectionChanged"), this,
                                                 SLOT(collectionChanged(QDBusObjectPath)));
        readWhenAnswered(m_service, m_account, m_done);
        deleteLater();
    }

private:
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
        if (listingOf(service, account) != Listing::locked) {
            // Not locked (any more), yet not read: its prompt was dismissed after the collection
            // was unlocked another way. Read once more, and no more than that.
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

#include "SecretServiceCredentialBackend.moc"
