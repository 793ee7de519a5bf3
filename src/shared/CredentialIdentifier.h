#pragma once

#include "platform/CredentialBackend.h"

#include <QHash>
#include <QString>
#include <functional>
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
    // Saves as save() does; when the store cannot take the bytes, keeps them in the memory of
    // this process instead (never anywhere else), so that reads in this run still find them.
    // `success` when stored, else why the store could not take them.
    virtual CredentialStatus saveOrKeepForThisRun(const QByteArray& data, const CredentialIdentifier& id) = 0;
    // The stored bytes with the store's answer: `success`, `itemNotFound`, or why it cannot tell.
    virtual CredentialReadResult read(const CredentialIdentifier& id) = 0;
    // read() without a bound on the wait (see CredentialBackend::copyMatchingWhenAnswered):
    // `done` runs once, on some thread, when the store has answered; the calling thread is not
    // held up.
    virtual void readWhenAnswered(const CredentialIdentifier& id,
                                  std::function<void(CredentialReadResult)> done) {
        done(read(id));
    }
    // True when no item remains.
    virtual bool remove(const CredentialIdentifier& id) = 0;

    // The stored bytes, or nothing (absent item and failure are not told apart).
    std::optional<QByteArray> data(const CredentialIdentifier& id) {
        CredentialReadResult result = read(id);
        if (result.status != CredentialStatus::success) {
            return std::nullopt;
        }
        return std::move(result.data);
    }
};

} // namespace quorvane
