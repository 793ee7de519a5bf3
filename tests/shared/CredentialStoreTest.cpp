/*
 * Tests a credential store that keeps a cache in front of a secret backend, and a second store
 * that lives in memory only. A fake backend holds items in a map, counts its calls and can fail or
 * delay them, so a test can tell from the counters whether an answer came from the cache or from
 * the backend. A save tries update first and add second, and a read asks the backend only when the
 * cache has no entry. The fake's flags stay set until a test clears them, so the order in which a
 * test flips them is part of the test.
 */
#include "shared/InMemoryCredentialStore.h"
#include "shared/SecurityCredentialStore.h"

#include <QHash>
#include <QMutex>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

using namespace quorvane;

namespace {

// A secret store with keychain semantics that counts its calls and can be told to fail.
class RecordingBackend final : public CredentialBackend {
public:
    // Each counter goes up before the failure flag is looked at, so failed calls count too. An
    // unchanged copy count is how the tests show that a read was served from the cache.
    struct Calls {
        int update = 0, add = 0, copy = 0, remove = 0;
    };

    CredentialStatus update(const CredentialItemQuery& q, const QByteArray& data) override {
        QMutexLocker lock(&mutex);
        ++calls.update;
        if (failNext) {
            return failure;
        }
        // Update never creates an item. The itemNotFound answer is what sends a first save on to
        // add.
        if (!items.contains(key(q))) {
            return CredentialStatus::itemNotFound;
        }
        items[key(q)] = data;
        return CredentialStatus::success;
    }
    CredentialStatus add(const CredentialItemQuery& q, const QByteArray& data) override {
        QMutexLocker lock(&mutex);
        ++calls.add;
        // Add looks at failAdd and not at failNext, so a test can let update report a missing item
        // and make only the add fail. An item already under the key is overwritten without a
        // duplicate status.
        if (failAdd) {
            return failure;
        }
        items[key(q)] = data;
        return CredentialStatus::success;
    }
    CredentialReadResult copyMatching(const CredentialItemQuery& q) override {
        QMutexLocker lock(&mutex);
        ++calls.copy;
        // A failure hides the item even if it exists, so a read can fail now and find the same
        // item once the flag is cleared.
        if (failNext) {
            return {failure, {}};
        }
        const auto it = items.constFind(key(q));
        if (it == items.constEnd()) {
            return {CredentialStatus::itemNotFound, {}};
        }
        return {CredentialStatus::success, it.value()};
    }
    CredentialStatus remove(const CredentialItemQuery& q) override {
        QMutexLocker lock(&mutex);
        ++calls.remove;
        if (failNext) {
            return failure;
        }
        return items.remove(key(q)) ? CredentialStatus::success : CredentialStatus::itemNotFound;
    }
    // Held while `holdReads` is set, until answered with answerHeldReads().
    void copyMatchingWhenAnswered(const CredentialItemQuery& q,
                                  std::function<void(CredentialReadResult)> done) override {
        // Without holdReads the callback runs before this method returns. The lock taken in
        // copyMatching is already released by then, so the callback may call the backend again. A
        // held read is not counted as a copy.
        if (!holdReads) {
            done(copyMatching(q));
            return;
        }
        heldReads.push_back(std::move(done));
    }
    void answerHeldReads(const CredentialReadResult& result) {
        // The list is emptied before the callbacks run, so a callback that queues another held
        // read adds to a new list and does not disturb this loop.
        for (auto& done : std::exchange(heldReads, {})) {
            done(result);
        }
    }

    // The prefix keeps a group that is really called "none" apart from having no group: the first
    // ends in "g:none", the second in "none". For tokenId's query the key is
    // "com.quorvane.app|com.quorvane.jwtToken|none".
    static QString key(const CredentialItemQuery& q) {
        return q.service + QLatin1Char('|') + q.account + QLatin1Char('|') +
               (q.accessGroup ? QStringLiteral("g:") + *q.accessGroup : QStringLiteral("none"));
    }

    QMutex mutex;
    QHash<QString, QByteArray> items;
    Calls calls;
    // Stays in force for every update, copy and remove until it is cleared, not for one call only.
    // Add is not affected.
    bool failNext = false;
    bool failAdd = false;
    // What a failing call answers.
    CredentialStatus failure = CredentialStatus::failure;
    // Holds only reads made through copyMatchingWhenAnswered. A direct copyMatching call still
    // answers at once.
    bool holdReads = false;
    std::vector<std::function<void(CredentialReadResult)>> heldReads;
};

const CredentialIdentifier tokenId{QStringLiteral("com.quorvane.app"),
                                   QStringLiteral("com.quorvane.jwtToken"), std::nullopt};

} // namespace

TEST(CredentialIdentifier, AllThreeFieldsMakeTheIdentity) {
    const CredentialIdentifier grouped{tokenId.service, tokenId.account, QStringLiteral("T.group.quorvane")};
    // The optional holds an empty string here, which as an identity is different from holding
    // nothing.
    const CredentialIdentifier emptyGroup{tokenId.service, tokenId.account, QString()};
    EXPECT_NE(tokenId, grouped);
    EXPECT_NE(tokenId, emptyGroup);
    // The extra parentheses keep the commas inside the braces from being taken as macro argument
    // separators.
    EXPECT_EQ(grouped,
              (CredentialIdentifier{tokenId.service, tokenId.account, QStringLiteral("T.group.quorvane")}));
    // Entries that differ only in the access group must stay separate in a hash, since a lookup
    // that ignored the group could return another item's data.
    QHash<CredentialIdentifier, int> map{{tokenId, 1}, {grouped, 2}};
    EXPECT_EQ(map.value(tokenId), 1);
    EXPECT_EQ(map.value(grouped), 2);
    EXPECT_FALSE(map.contains(emptyGroup));
    // An empty group is no group for the secret store.
    EXPECT_FALSE(SecurityCredentialStore::baseQuery(emptyGroup).accessGroup.has_value());
    EXPECT_EQ(SecurityCredentialStore::baseQuery(grouped).accessGroup, QStringLiteral("T.group.quorvane"));
}

// Saving writes through to the backend and fills the cache, so reading back what was just saved
// costs no backend read.
TEST(SecurityCredentialStore, FirstSaveAddsThenReadsComeFromTheCache) {
    auto backend = std::make_shared<RecordingBackend>();
    SecurityCredentialStore store(backend);
    ASSERT_TRUE(store.save("token-1", tokenId));
    // The first save takes two calls: update answers itemNotFound, then add creates the item.
    EXPECT_EQ(backend->calls.update, 1);
    EXPECT_EQ(backend->calls.add, 1);
    EXPECT_EQ(store.data(tokenId), QByteArray("token-1"));
    EXPECT_EQ(backend->calls.copy, 0);

    ASSERT_TRUE(store.save("token-2", tokenId));
    // The item exists now, so update succeeds and the add count stays at 1.
    EXPECT_EQ(backend->calls.update, 2);
    EXPECT_EQ(backend->calls.add, 1);
    EXPECT_EQ(store.data(tokenId), QByteArray("token-2"));
    // Looks into the backend directly, because the cached value alone would not show that the
    // second save reached it.
    EXPECT_EQ(backend->items.value(RecordingBackend::key(SecurityCredentialStore::baseQuery(tokenId))),
              "token-2");
}

TEST(SecurityCredentialStore, AReadIsCachedOnlyWhenItSucceeds) {
    auto backend = std::make_shared<RecordingBackend>();
    SecurityCredentialStore store(backend);
    backend->failNext = true;
    // A failed read looks like an absent item through data(). Callers that need to tell the two
    // apart use read(), which returns the status.
    EXPECT_EQ(store.data(tokenId), std::nullopt);
    backend->failNext = false;
    EXPECT_EQ(store.data(tokenId), std::nullopt); // absent: not cached either
    EXPECT_EQ(backend->calls.copy, 2);

    // Puts the item in behind the store's back. The next read is the third copy and finds it, and
    // the one after that is served from the cache, so the count stays at 3.
    backend->items[RecordingBackend::key(SecurityCredentialStore::baseQuery(tokenId))] = "from-keyring";
    EXPECT_EQ(store.data(tokenId), QByteArray("from-keyring"));
    EXPECT_EQ(store.data(tokenId), QByteArray("from-keyring"));
    EXPECT_EQ(backend->calls.copy, 3);
}

TEST(SecurityCredentialStore, FailuresLeaveTheCacheAsItWas) {
    auto backend = std::make_shared<RecordingBackend>();
    SecurityCredentialStore store(backend);
    ASSERT_TRUE(store.save("kept", tokenId));

    backend->failNext = true;
    // The cache may change only after the backend has accepted the write. Otherwise the read below
    // would return "lost", which was never stored.
    EXPECT_FALSE(store.save("lost", tokenId));
    EXPECT_FALSE(store.remove(tokenId));
    backend->failNext = false;
    EXPECT_EQ(store.data(tokenId), QByteArray("kept"));
    EXPECT_EQ(backend->calls.copy, 0);

    const CredentialIdentifier receipt{tokenId.service, QStringLiteral("com.quorvane.accountDeletion.x"),
                                       std::nullopt};
    // failNext is off again, so update reports a missing item and the save gets as far as add,
    // which fails. The refused bytes must not be readable afterwards.
    backend->failAdd = true;
    EXPECT_FALSE(store.save("receipt", receipt));
    backend->failAdd = false;
    EXPECT_EQ(store.data(receipt), std::nullopt);
}

TEST(SecurityCredentialStore, DeletingAMissingItemSucceedsAndDropsAStaleCacheEntry) {
    auto backend = std::make_shared<RecordingBackend>();
    SecurityCredentialStore store(backend);
    ASSERT_TRUE(store.save("stale", tokenId));
    backend->items.clear(); // another process removed it
    // The backend answers itemNotFound, which counts as success because the item is gone either
    // way.
    EXPECT_TRUE(store.remove(tokenId));
    EXPECT_EQ(store.data(tokenId), std::nullopt);
    // One copy shows that the read went to the backend, so the stale entry had really left the
    // cache.
    EXPECT_EQ(backend->calls.copy, 1);
}

TEST(SecurityCredentialStore, AReadSaysWhatTheStoreAnsweredAndOnlyAFoundItemIsCached) {
    for (const CredentialStatus status : {CredentialStatus::locked, CredentialStatus::noService,
                                          CredentialStatus::timedOut, CredentialStatus::failure}) {
        SCOPED_TRACE(static_cast<int>(status));
        auto backend = std::make_shared<RecordingBackend>();
        backend->items[RecordingBackend::key(SecurityCredentialStore::baseQuery(tokenId))] = "kept";
        SecurityCredentialStore store(backend);
        backend->failNext = true;
        backend->failure = status;
        // The status is passed on unchanged, so a locked store can be told from a missing item.
        // The second read asks again, which shows that a failure is not remembered.
        EXPECT_EQ(store.read(tokenId).status, status);
        EXPECT_EQ(store.read(tokenId).status, status);
        EXPECT_EQ(backend->calls.copy, 2);
        backend->failNext = false;
        // This third copy finds the item and caches it. The read after it leaves the count at 3.
        const CredentialReadResult found = store.read(tokenId);
        EXPECT_EQ(found.status, CredentialStatus::success);
        EXPECT_EQ(found.data, QByteArray("kept"));
        EXPECT_EQ(store.read(tokenId).data, QByteArray("kept"));
        EXPECT_EQ(backend->calls.copy, 3);
    }
    auto backend = std::make_shared<RecordingBackend>();
    SecurityCredentialStore store(backend);
    EXPECT_EQ(store.read(tokenId).status, CredentialStatus::itemNotFound);
}

TEST(SecurityCredentialStore, BytesTheStoreRefusesAreKeptForThisRunOnly) {
    auto backend = std::make_shared<RecordingBackend>();
    SecurityCredentialStore store(backend);
    backend->failNext = true;
    backend->failure = CredentialStatus::timedOut;
    // The caller gets the backend's status even though the bytes are kept, so it can tell that
    // they will not outlive this run.
    EXPECT_EQ(store.saveOrKeepForThisRun("in-memory", tokenId), CredentialStatus::timedOut);
    // The fake's add would have succeeded here, so the empty map shows that add is tried only
    // after itemNotFound and not after other failures.
    EXPECT_TRUE(backend->items.isEmpty());
    // Read from memory while the store still does not answer.
    EXPECT_EQ(store.read(tokenId).data, QByteArray("in-memory"));
    EXPECT_EQ(backend->calls.copy, 0);
    // Removed whatever the store says: it never held them.
    EXPECT_FALSE(store.remove(tokenId));
    backend->failNext = false;
    EXPECT_EQ(store.read(tokenId).status, CredentialStatus::itemNotFound);
    EXPECT_EQ(backend->calls.copy, 1);

    // Once the store takes them, they are stored like any saved bytes: a failed remove keeps them.
    EXPECT_EQ(store.saveOrKeepForThisRun("stored", tokenId), CredentialStatus::success);
    EXPECT_EQ(backend->items.value(RecordingBackend::key(SecurityCredentialStore::baseQuery(tokenId))),
              "stored");
    backend->failNext = true;
    // Here the backend does hold the bytes, so dropping them from the cache after a failed remove
    // would hide an item that still exists.
    EXPECT_FALSE(store.remove(tokenId));
    EXPECT_EQ(store.read(tokenId).data, QByteArray("stored"));
}

// A delayed answer is older than whatever this run did while waiting. A save or removal made in
// between therefore wins over the "late" bytes.
TEST(SecurityCredentialStore, AReadThatWaitsForTheStoreAnswersWithWhatThisRunDidMeanwhile) {
    struct Case {
        const char* name;
        // Runs between the request and the backend's answer, on the same store.
        std::function<void(SecurityCredentialStore&)> meanwhile;
        CredentialReadResult expected;
    };
    const std::vector<Case> cases = {
        {"nothing", [](SecurityCredentialStore&) {}, {CredentialStatus::success, "late"}},
        {"a save",
         [](SecurityCredentialStore& store) { store.save("newer", tokenId); },
         {CredentialStatus::success, "newer"}},
        {"a removal",
         [](SecurityCredentialStore& store) { store.remove(tokenId); },
         {CredentialStatus::itemNotFound, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<RecordingBackend>();
        backend->holdReads = true;
        SecurityCredentialStore store(backend);
        std::optional<CredentialReadResult> answer;
        // The callback writes to answer by reference, so answer has to live until the held reads
        // have been answered.
        store.readWhenAnswered(tokenId, [&](CredentialReadResult result) { answer = std::move(result); });
        EXPECT_FALSE(answer.has_value());
        c.meanwhile(store);
        backend->answerHeldReads({CredentialStatus::success, "late"});
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->status, c.expected.status);
        EXPECT_EQ(answer->data, c.expected.data);
        // What reads of this run find afterwards, without asking the store again.
        const int copies = backend->calls.copy;
        // The backend map never receives "late", so in the first case a read that skipped the
        // cache would come back as itemNotFound. The removal case has nothing cached and is left
        // out.
        if (c.expected.status == CredentialStatus::success) {
            EXPECT_EQ(store.read(tokenId).data, c.expected.data);
            EXPECT_EQ(backend->calls.copy, copies);
        }
    }
    // An item already read is answered at once.
    auto backend = std::make_shared<RecordingBackend>();
    SecurityCredentialStore store(backend);
    ASSERT_TRUE(store.save("cached", tokenId));
    // If the store asked the backend now, the read would be held and answer would stay empty. The
    // value below can therefore only come from the cache.
    backend->holdReads = true;
    std::optional<CredentialReadResult> answer;
    store.readWhenAnswered(tokenId, [&](CredentialReadResult result) { answer = std::move(result); });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->data, QByteArray("cached"));
}

TEST(SecurityCredentialStore, EmptyDataIsAnItem) {
    auto backend = std::make_shared<RecordingBackend>();
    SecurityCredentialStore store(backend);
    ASSERT_TRUE(store.save(QByteArray(), tokenId));
    // A second store on the same backend starts with an empty cache, so the empty bytes have to
    // come back from the backend as a found item and not as nullopt.
    SecurityCredentialStore fresh(backend);
    const auto data = fresh.data(tokenId);
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(data->isEmpty());
}

TEST(InMemoryCredentialStore, KeepsItemsPerIdentifierSafelyAcrossThreads) {
    InMemoryCredentialStore store;
    EXPECT_EQ(store.kind(), CredentialStoreKind::memory);
    EXPECT_TRUE(store.remove(tokenId));
    std::vector<std::thread> threads;
    // Each thread works on an account of its own, so the final values do not depend on how the
    // threads interleave, while the container behind them is shared. The last of the 200 writes is
    // 199.
    for (int t = 0; t < 4; ++t) {
        // The loop variable is captured by value because it changes while the thread is running.
        threads.emplace_back([&store, t] {
            const CredentialIdentifier id{tokenId.service, QStringLiteral("acct%1").arg(t), std::nullopt};
            for (int i = 0; i < 200; ++i) {
                store.save(QByteArray::number(i), id);
                (void)store.data(id);
            }
        });
    }
    for (auto& thread : threads) {
        // The checks below read what the threads wrote, so all of them must have finished first.
        thread.join();
    }
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(store.data({tokenId.service, QStringLiteral("acct%1").arg(t), std::nullopt}),
                  QByteArray("199"));
    }
    EXPECT_TRUE(store.remove({tokenId.service, QStringLiteral("acct0"), std::nullopt}));
    EXPECT_EQ(store.data({tokenId.service, QStringLiteral("acct0"), std::nullopt}), std::nullopt);
    EXPECT_EQ(store.read({tokenId.service, QStringLiteral("acct0"), std::nullopt}).status,
              CredentialStatus::itemNotFound);
    // This store has no backend that could refuse the bytes, so keeping them for the run is an
    // ordinary successful save.
    EXPECT_EQ(store.saveOrKeepForThisRun("kept", tokenId), CredentialStatus::success);
    EXPECT_EQ(store.read(tokenId).status, CredentialStatus::success);
}
