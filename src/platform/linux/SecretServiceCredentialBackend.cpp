#include "platform/linux/SecretServiceCredentialBackend.h"

#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <qt6keychain/keychain.h>

namespace quorvane {

namespace {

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

CredentialStatus statusOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError:
        return CredentialStatus::success;
    case QKeychain::EntryNotFound:
        return CredentialStatus::itemNotFound;
    default:
        return CredentialStatus::failure;
    }
}

} // namespace

// The one thread of the process that runs keychain jobs, with an object living on it to post
// jobs to. Never stopped: qtkeychain's executor stays bound to it.
static QObject* keychainThreadContext() {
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

SecretServiceCredentialBackend::SecretServiceCredentialBackend(std::chrono::milliseconds timeout)
    : m_timeout(timeout) {}

SecretServiceCredentialBackend::~SecretServiceCredentialBackend() = default;

QString SecretServiceCredentialBackend::keychainServiceName(const CredentialItemQuery& query) {
    if (query.accessGroup && !query.accessGroup->isEmpty()) {
        return query.service + QLatin1Char('/') + *query.accessGroup;
    }
    return query.service;
}

CredentialReadResult SecretServiceCredentialBackend::runJob(JobKind kind, const CredentialItemQuery& query,
                                                            const QByteArray& data) {
    const bool silent = g_serviceSilent.load();
    const bool queued = g_unfinishedJobs.load() > 0;
    if (silent && queued) {
        // Ours would only queue behind the job the service left unanswered.
        return {};
    }
    // A service that did not answer last time, or a job ahead of ours, gets a short wait: the
    // caller may be the main thread.
    const std::chrono::milliseconds wait = silent || queued ? std::min(m_timeout, shortTimeout) : m_timeout;
    auto outcome = std::make_shared<JobOutcome>();
    const QString service = keychainServiceName(query);
    const QString account = query.account;
    const bool posted = QMetaObject::invokeMethod(
        keychainThreadContext(),
        [outcome, kind, service, account, data] {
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
            QObject::connect(
                job, &QKeychain::Job::finished, job, [outcome, kind](QKeychain::Job* finishedJob) {
                    CredentialReadResult result;
                    result.status = statusOf(finishedJob->error());
                    if (kind == JobKind::read && result.status == CredentialStatus::success) {
                        result.data = static_cast<QKeychain::ReadPasswordJob*>(finishedJob)->binaryData();
                    }
                    finishedJob->deleteLater();
                    g_unfinishedJobs.fetch_sub(1);
                    QMutexLocker lock(&outcome->mutex);
                    outcome->result = std::move(result);
                    outcome->done = true;
                    outcome->finished.wakeAll();
                });
            job->start();
        },
        Qt::QueuedConnection);
    if (!posted) {
        return {};
    }
    g_unfinishedJobs.fetch_add(1);
    QMutexLocker lock(&outcome->mutex);
    QDeadlineTimer deadline(wait);
    while (!outcome->done) {
        if (!outcome->finished.wait(&outcome->mutex, deadline)) {
            break;
        }
    }
    if (!outcome->done) {
        g_serviceSilent.store(true);
        return {};
    }
    g_serviceSilent.store(false);
    return outcome->result;
}

CredentialStatus SecretServiceCredentialBackend::update(const CredentialItemQuery& query,
                                                        const QByteArray& data) {
    // The Secret Service stores by replacing; "update" must still tell a missing item apart.
    const CredentialReadResult existing = runJob(JobKind::read, query, {});
    if (existing.status != CredentialStatus::success) {
        return existing.status;
    }
    return runJob(JobKind::write, query, data).status;
}

CredentialStatus SecretServiceCredentialBackend::add(const CredentialItemQuery& query,
                                                     const QByteArray& data) {
    return runJob(JobKind::write, query, data).status;
}

CredentialReadResult SecretServiceCredentialBackend::copyMatching(const CredentialItemQuery& query) {
    CredentialReadResult result = runJob(JobKind::read, query, {});
    if (result.status != CredentialStatus::success) {
        result.data.clear();
    }
    return result;
}

CredentialStatus SecretServiceCredentialBackend::remove(const CredentialItemQuery& query) {
    return runJob(JobKind::remove, query, {}).status;
}

} // namespace quorvane
