#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace quorvane {

// The identity of one stored credential. Equality and hashing take service, account and access
// group; an absent access group equals only an absent one.
struct CredentialIdentifier {
    QString service;
    QString account;
    std::optional<QString> accessGroup;

    bool operator==(const CredentialIdentifier&) const = default;
};

inline size_t qHash(const CredentialIdentifier& id, size_t seed = 0) {
    seed = qHashMulti(seed, id.service, id.account, id.accessGroup.has_value());
    return id.accessGroup ? qHash(*id.accessGroup, seed) : seed;
}

enum class CredentialStoreKind { security, memory };

// A credential store shared by every caller of the process. Safe from any thread.
class CredentialDataStoring {
public:
    virtual ~CredentialDataStoring() = default;
    virtual CredentialStoreKind kind() const = 0;
    // True when the bytes are stored.
    virtual bool save(const QByteArray& data, const CredentialIdentifier& id) = 0;
    // The stored bytes, or nothing (absent item and failure are not told apart).
    virtual std::optional<QByteArray> data(const CredentialIdentifier& id) = 0;
    // True when no item remains.
    virtual bool remove(const CredentialIdentifier& id) = 0;
};

} // namespace quorvane
