/*
 * Reads and writes credentials through a backend, with an in-memory cache in front of it. Reads
 * try the cache first and ask the backend on a miss; saves and removes go to the backend first and
 * then bring the cache into line. The cache mutex guards both the items and a change count per
 * item. An asynchronous read compares that count before and after its wait to tell whether its
 * answer is outdated.
 */
#include "shared/SecurityCredentialStore.h"

#include <QMutexLocker>

namespace quorvane {

SecurityCredentialStore::SecurityCredentialStore(std::shared_ptr<CredentialBackend> backend)
    : m_backend(std::move(backend)) {}

CredentialItemQuery SecurityCredentialStore::baseQuery(const CredentialIdentifier& id) {
    CredentialItemQuery query{id.service, id.account, std::nullopt};
    // An empty access group is treated like none, so both forms give the same query.
    if (id.accessGroup && !id.accessGroup->isEmpty()) {
        query.accessGroup = id.accessGroup;
    }
    return query;
}

std::optional<QByteArray> SecurityCredentialStore::Cache::find(const CredentialIdentifier& id) {
    QMutexLocker locked(&lock);
    const auto it = items.constFind(id);
    if (it == items.constEnd()) {
        return std::nullopt;
    }
    return it->data;
}

void SecurityCredentialStore::Cache::insert(const CredentialIdentifier& id, Cached cached) {
    QMutexLocker locked(&lock);
    items.insert(id, cached);
    // A missing count starts at 0. A read() that fills the cache raises it as well, so a waiting
    // asynchronous read then takes the cached bytes instead of its own.
    ++changes[id];
}

CredentialStatus SecurityCredentialStore::store(const QByteArray& data, const CredentialIdentifier& id) {
    const CredentialItemQuery query = baseQuery(id);
    // Update first: storing over an existing item never meets a duplicate.
    CredentialStatus status = m_backend->update(query, data);
    // Only a missing item leads to an add; any other failure, such as a locked store, is returned
    // as it is.
    if (status == CredentialStatus::itemNotFound) {
        status = m_backend->add(query, data);
    }
    return status;
}

bool SecurityCredentialStore::save(const QByteArray& data, const CredentialIdentifier& id) {
    if (store(data, id) != CredentialStatus::success) {
        return false;
    }
    // Passing false also clears an earlier only-in-memory mark, so a later failed remove keeps the
    // entry.
    m_cache->insert(id, {data, false});
    return true;
}

CredentialStatus SecurityCredentialStore::saveOrKeepForThisRun(const QByteArray& data,
                                                               const CredentialIdentifier& id) {
    const CredentialStatus status = store(data, id);
    // Cached whatever the status, so read() in this run reports success with these bytes even when
    // the store refused them.
    m_cache->insert(id, {data, status != CredentialStatus::success});
    return status;
}

CredentialReadResult SecurityCredentialStore::read(const CredentialIdentifier& id) {
    if (auto cached = m_cache->find(id)) {
        return {CredentialStatus::success, std::move(*cached)};
    }
    CredentialReadResult result = m_backend->copyMatching(baseQuery(id));
    // A missing item isn't cached either, so each read of it asks the backend again.
    if (result.status == CredentialStatus::success) {
        m_cache->insert(id, {result.data, false});
    }
    return result;
}

void SecurityCredentialStore::readWhenAnswered(const CredentialIdentifier& id,
                                               std::function<void(CredentialReadResult)> done) {
    if (auto cached = m_cache->find(id)) {
        // On a cache hit `done` runs before this function returns.
        done({CredentialStatus::success, std::move(*cached)});
        return;
    }
    quint64 changesBefore = 0;
    {
        QMutexLocker locked(&m_cache->lock);
        // Taken before the backend is asked; taken later, a save made in between would go
        // unnoticed.
        changesBefore = m_cache->changes.value(id);
    }
    // Captures the shared cache and not `this`, so a late answer is still handled after this
    // object is destroyed.
    m_backend->copyMatchingWhenAnswered(baseQuery(id), [cache = m_cache, id, changesBefore,
                                                        done = std::move(done)](CredentialReadResult result) {
        {
            QMutexLocker locked(&cache->lock);
            if (cache->changes.value(id) != changesBefore) {
                // Saved or removed while the store was being asked: the answer is older than
                // what this run did since.
                const auto it = cache->items.constFind(id);
                result = it != cache->items.constEnd()
                             ? CredentialReadResult{CredentialStatus::success, it->data}
                             : CredentialReadResult{CredentialStatus::itemNotFound, {}};
            } else if (result.status == CredentialStatus::success) {
                cache->items.insert(id, {result.data, false});
            }
        }
        // Called after the lock is released: the mutex is not recursive, so a callback that uses
        // this store again would otherwise deadlock.
        done(std::move(result));
    });
}

bool SecurityCredentialStore::remove(const CredentialIdentifier& id) {
    const CredentialStatus status = m_backend->remove(baseQuery(id));
    // An item that was already missing counts as removed.
    const bool gone = status == CredentialStatus::success || status == CredentialStatus::itemNotFound;
    QMutexLocker locked(&m_cache->lock);
    const auto it = m_cache->items.find(id);
    if (it != m_cache->items.end() && (gone || it->onlyInMemory)) {
        m_cache->items.erase(it);
    }
    // Keeps a read still waiting from putting bytes fetched before the remove back into the cache.
    ++m_cache->changes[id];
    return gone;
}

} // namespace quorvane
