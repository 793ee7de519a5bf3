/*
 * Keeps credentials in a hash table whose every access is made under one mutex; saving again under
 * an equal identifier replaces the earlier bytes.
 */
#include "shared/InMemoryCredentialStore.h"

#include <QMutexLocker>

namespace quorvane {

bool InMemoryCredentialStore::save(const QByteArray& data, const CredentialIdentifier& id) {
    QMutexLocker lock(&m_lock);
    m_dataByIdentifier.insert(id, data);
    return true;
}

CredentialStatus InMemoryCredentialStore::saveOrKeepForThisRun(const QByteArray& data,
                                                               const CredentialIdentifier& id) {
    // No lock is taken here because save() takes it, and locking this non-recursive mutex twice
    // would deadlock.
    save(data, id);
    return CredentialStatus::success;
}

CredentialReadResult InMemoryCredentialStore::read(const CredentialIdentifier& id) {
    QMutexLocker lock(&m_lock);
    const auto it = m_dataByIdentifier.constFind(id);
    if (it == m_dataByIdentifier.constEnd()) {
        return {CredentialStatus::itemNotFound, {}};
    }
    return {CredentialStatus::success, it.value()};
}

bool InMemoryCredentialStore::remove(const CredentialIdentifier& id) {
    QMutexLocker lock(&m_lock);
    m_dataByIdentifier.remove(id);
    // True even when nothing was stored, as no item remains either way.
    return true;
}

} // namespace quorvane
