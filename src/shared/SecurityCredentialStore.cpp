#include "shared/SecurityCredentialStore.h"

#include <QMutexLocker>

namespace quorvane {

SecurityCredentialStore::SecurityCredentialStore(std::shared_ptr<CredentialBackend> backend)
    : m_backend(std::move(backend)) {}

CredentialItemQuery SecurityCredentialStore::baseQuery(const CredentialIdentifier& id) {
    CredentialItemQuery query{id.service, id.account, std::nullopt};
    if (id.accessGroup && !id.accessGroup->isEmpty()) {
        query.accessGroup = id.accessGroup;
    }
    return query;
}

bool SecurityCredentialStore::save(const QByteArray& data, const CredentialIdentifier& id) {
    const CredentialItemQuery query = baseQuery(id);
    // Update first: storing over an existing item never meets a duplicate.
    CredentialStatus status = m_backend->update(query, data);
    if (status == CredentialStatus::itemNotFound) {
        status = m_backend->add(query, data);
    }
    if (status != CredentialStatus::success) {
        return false;
    }
    QMutexLocker lock(&m_cacheLock);
    m_cachedDataByIdentifier.insert(id, data);
    return true;
}

std::optional<QByteArray> SecurityCredentialStore::data(const CredentialIdentifier& id) {
    {
        QMutexLocker lock(&m_cacheLock);
        const auto it = m_cachedDataByIdentifier.constFind(id);
        if (it != m_cachedDataByIdentifier.constEnd()) {
            return it.value();
        }
    }
    const CredentialReadResult result = m_backend->copyMatching(baseQuery(id));
    if (result.status != CredentialStatus::success) {
        return std::nullopt;
    }
    QMutexLocker lock(&m_cacheLock);
    m_cachedDataByIdentifier.insert(id, result.data);
    return result.data;
}

bool SecurityCredentialStore::remove(const CredentialIdentifier& id) {
    const CredentialStatus status = m_backend->remove(baseQuery(id));
    if (status != CredentialStatus::success && status != CredentialStatus::itemNotFound) {
        return false;
    }
    QMutexLocker lock(&m_cacheLock);
    m_cachedDataByIdentifier.remove(id);
    return true;
}

} // namespace quorvane
