#pragma once

#include "platform/CredentialBackend.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

namespace quorvane {

// Secret Service items through qtkeychain. qtkeychain's jobs are asynchronous and need an event
// loop with the GLib dispatcher, and qtkeychain queues every job of the process in one executor
// bound to the thread that first used it: so all jobs of the process, from every instance of
// this class, run on one dedicated thread ("Quorvane keychain") that lives until exit. Each call
// here waits for its job at most `timeout`; at most `shortTimeout` while another job is still
// unfinished or when the last wait ran out, and not at all while both hold (its job would only
// queue behind one the Secret Service never answered): a silent or locked keyring stalls no
// caller for long, and the first answer in time ends the short waits. The insecure plain-text
// fallback of qtkeychain is never enabled: without a Secret Service (qtkeychain then reports
// OtherError or NoBackendAvailable) every call reports `failure` and nothing is stored.
//
// Item naming: qtkeychain's service is the query's service, followed by "/" and the access group
// when there is one; its key is the account. The data is stored as binary (bytes kept exactly).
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

    static QString keychainServiceName(const CredentialItemQuery& query);

private:
    enum class JobKind { read, write, remove };
    CredentialReadResult runJob(JobKind kind, const CredentialItemQuery& query, const QByteArray& data);

    std::chrono::milliseconds m_timeout;
};

} // namespace quorvane
