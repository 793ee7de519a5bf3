#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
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
    // The item is in a collection that is locked (the user has not unlocked it, or dismissed the
    // prompt to): it is there, but cannot be read now.
    locked,
    // No secret store to ask: nobody serves it on the session bus, or there is no bus.
    noService,
    // The store took the call and did not answer within the wait.
    timedOut,
    // Anything else: refused, an error.
    failure,
};

// Whether the store said something about the item itself: that it holds it or that it does not.
// Every other status leaves the item unknown.
inline bool isAnswerAboutItem(CredentialStatus status) {
    return status == CredentialStatus::success || status == CredentialStatus::itemNotFound;
}

struct CredentialReadResult {
    CredentialStatus status = CredentialStatus::failure;
    QByteArray data;
};

// The platform's secret store, reduced to four calls with keychain semantics, and a read that
// waits as long as the store takes. One value per (service, account, access group). Safe to call
// from any thread; the four calls block until the store answers or a bounded wait ends (which
// reports `timedOut`). Implementations never write a secret anywhere but the secret store and
// never log it.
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

    // Reads one item's data without bounding the wait and without blocking the caller: a prompt
    // to unlock the store that the user answers late, a locked collection that is unlocked later,
    // are waited for. `done` runs once, on a thread of the backend, with the answer; it may never
    // run when the store never answers, and nothing waits for it when the program quits. The
    // default reads with copyMatching on the calling thread.
    virtual void copyMatchingWhenAnswered(const CredentialItemQuery& query,
                                          std::function<void(CredentialReadResult)> done) {
        done(copyMatching(query));
    }
};

} // namespace quorvane
