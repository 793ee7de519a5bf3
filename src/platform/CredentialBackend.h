#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorvane {

// One secret item: generic-password style, identified by service, account and an optional
// access group (an empty group counts as none).
struct CredentialItemQuery {
    QString service;
    QString account;
    std::optional<QString> accessGroup;
};

enum class CredentialStatus {
    success,
    itemNotFound,
    // Anything else: no secret store, locked, refused, timed out.
    failure,
};

struct CredentialReadResult {
    CredentialStatus status = CredentialStatus::failure;
    QByteArray data;
};

// The platform's secret store, reduced to four calls with keychain semantics. One value per
// (service, account, access group). Safe to call from any thread; calls block until the store
// answers or a bounded wait ends (which reports `failure`). Implementations never write a
// secret anywhere but the secret store and never log it.
class CredentialBackend {
public:
    virtual ~CredentialBackend() = default;

    // Replaces the data of an existing item; `itemNotFound` when there is none.
    virtual CredentialStatus update(const CredentialItemQuery& query, const QByteArray& data) = 0;
    // Creates the item.
    virtual CredentialStatus add(const CredentialItemQuery& query, const QByteArray& data) = 0;
    // Reads one item's data.
    virtual CredentialReadResult copyMatching(const CredentialItemQuery& query) = 0;
    // Deletes the item. A store that cannot tell may report `success` for a missing item: both
    // mean that no item remains.
    virtual CredentialStatus remove(const CredentialItemQuery& query) = 0;
};

} // namespace quorvane
