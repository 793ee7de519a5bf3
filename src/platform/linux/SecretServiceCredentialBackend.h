#pragma once

#include "platform/CredentialBackend.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

namespace quorvane {

// Secret Service items, spoken to over the session bus (SecretServiceConnection). All calls of the
// process, from every instance of this class, run one after the other on one dedicated thread
// ("Quorvane keychain") that lives until exit and is never waited for. Each blocking call here
// waits for its job at most `timeout`; at most `shortTimeout` while another job is still
// unfinished or when the last wait ran out, and not at all while both hold (its job would only
// queue behind one the Secret Service never answered): a silent or locked keyring stalls no caller
// for long, and the first answer in time ends the short waits. copyMatchingWhenAnswered waits
// without a bound instead, on the keychain thread: for the user to answer the keyring's prompt to
// unlock, and, when the item sits in a locked collection (the prompt dismissed), for the Secret
// Service to say that a collection changed (CollectionChanged) and the item can be read. Only that
// read brings up the prompt, and the prompt holds no later job: the blocking calls answer `locked`
// at once when their item is in a locked collection (a write: when the default collection is), so
// the keyring does not ask again at every request. There is no plain-text fallback: without a
// Secret Service every call fails and nothing is stored.
//
// Statuses: `locked` for an item the Secret Service lists among its locked items; `noService` when
// there is no session bus, or nobody owns the Secret Service's bus name (SECRET_SERVICE_BUS_NAME,
// as the Secret Service library reads it, else "org.freedesktop.secrets") and none can be
// started; `failure` when there is no default collection to write to (making one would prompt).
//
// Item naming: the item's service is the query's service, followed by "/" and the access group
// when there is one; its account is the account. The data is kept exactly (stored encoded, see the
// source for the attributes, which items of earlier versions share).
class SecretServiceCredentialBackend final : public CredentialBackend {
public:
    static constexpr std::chrono::milliseconds shortTimeout{500};

    explicit SecretServiceCredentialBackend(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~SecretServiceCredentialBackend() override;
    SecretServiceCredentialBackend(const SecretServiceCredentialBackend&) = delete;
    SecretServiceCredentialBackend& operator=(const SecretServiceCredentialBackend&) = delete;

    CredentialStatus update(const CredentialItemQuery& query, const QByteArray& data) override;
    CredentialStatus add(const CredentialItemQuery& query, const QByteArray& data) override;
    CredentialReadResult copyMatching(const CredentialItemQuery& query) override;
    CredentialStatus remove(const CredentialItemQuery& query) override;
    void copyMatchingWhenAnswered(const CredentialItemQuery& query,
                                  std::function<void(CredentialReadResult)> done) override;

    static QString keychainServiceName(const CredentialItemQuery& query);

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace quorvane
