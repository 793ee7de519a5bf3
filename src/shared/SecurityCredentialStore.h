#pragma once

#include "platform/CredentialBackend.h"
#include "shared/CredentialIdentifier.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <memory>

namespace quorvane {

// Credentials in the system's secret store, with a cache of every item read or written in this
// run (the token is read for every request; after the first read it comes from memory). The
// secret store is called outside the cache lock. A failed save or delete leaves the cache as it
// was, so cache and store stay in step.
class SecurityCredentialStore final : public CredentialDataStoring {
public:
    explicit SecurityCredentialStore(std::shared_ptr<CredentialBackend> backend);

    CredentialStoreKind kind() const override { return CredentialStoreKind::security; }
    bool save(const QByteArray& data, const CredentialIdentifier& id) override;
    std::optional<QByteArray> data(const CredentialIdentifier& id) override;
    bool remove(const CredentialIdentifier& id) override;

    // The backend query of an identifier: service, account and a non-empty access group.
    static CredentialItemQuery baseQuery(const CredentialIdentifier& id);

private:
    std::shared_ptr<CredentialBackend> m_backend;
    QMutex m_cacheLock;
    QHash<CredentialIdentifier, QByteArray> m_cachedDataByIdentifier;
};

} // namespace quorvane
