#pragma once

#include "shared/CredentialIdentifier.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>

namespace quorvane {

// Credentials that live only as long as the process: the store of the unit-test mode, so tests
// never touch the user's keyring.
class InMemoryCredentialStore final : public CredentialDataStoring {
public:
    CredentialStoreKind kind() const override { return CredentialStoreKind::memory; }
    bool save(const QByteArray& data, const CredentialIdentifier& id) override;
    CredentialStatus saveOrKeepForThisRun(const QByteArray& data, const CredentialIdentifier& id) override;
    CredentialReadResult read(const CredentialIdentifier& id) override;
    bool remove(const CredentialIdentifier& id) override;

private:
    QMutex m_lock;
    QHash<CredentialIdentifier, QByteArray> m_dataByIdentifier;
};

} // namespace quorvane
