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
// secret store is called outside the cache lock; answers that say nothing about the item (no
// store, locked, no answer in time) are never cached, so the next read asks again. A failed save
// or delete leaves the cache as it was, so cache and store stay in step, with one exception:
// bytes that saveOrKeepForThisRun could not store stay in the cache, marked as kept only in
// memory, until they are saved again or removed (a remove drops them whatever the store says,
// since it never held them).
class SecurityCredentialStore final : public CredentialDataStoring {
public:
    explicit SecurityCredentialStore(std::shared_ptr<CredentialBackend> backend);

    CredentialStoreKind kind() const override { return CredentialStoreKind::security; }
    bool save(const QByteArray& data, const CredentialIdentifier& id) override;
    CredentialStatus saveOrKeepForThisRun(const QByteArray& data, const CredentialIdentifier& id) override;
    CredentialReadResult read(const CredentialIdentifier& id) override;
    void readWhenAnswered(const CredentialIdentifier& id,
                          std::function<void(CredentialReadResult)> done) override;
    bool remove(const CredentialIdentifier& id) override;

    // The backend query of an identifier: service, account and a non-empty access group.
    static CredentialItemQuery baseQuery(const CredentialIdentifier& id);

private:
    struct Cached {
        QByteArray data;
        bool onlyInMemory = false;
    };
    // Shared with reads still waiting for the store, which may answer after the store is gone.
    struct Cache {
        QMutex lock;
        QHash<CredentialIdentifier, Cached> items;
        // Counts the saves and removes of each item, so that a read that began before one knows
        // it is late.
        QHash<CredentialIdentifier, quint64> changes;
        std::optional<QByteArray> find(const CredentialIdentifier& id);
        void insert(const CredentialIdentifier& id, Cached cached);
    };

    CredentialStatus store(const QByteArray& data, const CredentialIdentifier& id);

    std::shared_ptr<CredentialBackend> m_backend;
    std::shared_ptr<Cache> m_cache = std::make_shared<Cache>();
};

} // namespace quorvane
