/*
 * Runs the store's operations against a real folder and checks what they return together with what
 * the files then hold. beginRecord() writes a processing record with a fresh attemptID; its
 * identity() is handed to attachAction(), finishAttempt() or discardAttempt(), which take effect
 * while that attempt is still the record's current one. prepareRetry() puts a new attempt in place
 * and so cuts off the old identity. The account comes from a callback, so a test switches it by
 * changing f.account. The later tests cover deletion, the account-deleted marker, the lock that
 * the operations share, and the store made by the composition root.
 */
#include "HistoryTestSupport.h"
#include "shared/UserNotices.h"

#include "composition/CompositionRoot.h"
#include "core/Files.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "shared/BackendAPIError.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace quorvane;
using namespace quorvane::test;
using Status = GenerationHistoryRecord::Status;
using Code = GenerationHistoryError::Code;

namespace {

QDateTime at(double secondsSince2001) {
    return dateFromSecondsSinceReferenceDate(secondsSince2001);
}

// Keeps the permission bits and drops the file type. If stat fails, the zeroed struct gives 0, so
// a missing file shows up as a wrong mode.
mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

class HistoryStoreTest : public ::testing::Test {
protected:
    HistoryFixture f;
    // Records created at 799'999'000 are 1000 seconds old by this time, well within the default
    // retention of a month.
    QDateTime now = at(800'000'000);
};

} // namespace

TEST_F(HistoryStoreTest, BeginRecordWritesAPrivateProcessingRecord) {
    const auto record = f.store.beginRecord(QStringLiteral("hello"),
                                            actionFromJson(R"({"kind":"rewrite","createdAt":1})"), now);
    EXPECT_EQ(record.status, Status::processing);
    EXPECT_EQ(record.createdAt, 800'000'000);
    EXPECT_EQ(record.updatedAt, 800'000'000);
    EXPECT_EQ(record.accountID, QStringLiteral("acct-1"));
    // The attempt is named from the start, whereas the request id is absent until attachAction()
    // supplies it.
    EXPECT_TRUE(record.attemptID.has_value());
    EXPECT_FALSE(record.requestID.has_value());

    const QByteArray bytes = readBytes(f.recordPath(record.id));
    const QJsonObject object = json::parseObject(bytes);
    // A record has twelve possible keys; requestID, error and failureCode are not set yet, which
    // leaves nine.
    EXPECT_EQ(object.keys().size(), 9);
    for (const char* key :
         {"id", "createdAt", "updatedAt", "input", "accountID", "action", "attemptID", "status", "result"}) {
        EXPECT_TRUE(object.contains(QLatin1String(key))) << key;
    }
    EXPECT_EQ(object.value(QStringLiteral("status")).toString(), QStringLiteral("processing"));
    EXPECT_EQ(object.value(QStringLiteral("result")).toString(), QString());
    EXPECT_EQ(GenerationHistoryRecord::decode(bytes).encode(), record.encode());

    // The files hold what the user entered, so the folder and the files in it, the lock included,
    // are open to their owner alone.
    EXPECT_EQ(modeOf(f.folder), 0700u);
    EXPECT_EQ(modeOf(f.recordPath(record.id)), 0600u);
    EXPECT_EQ(modeOf(f.path(QStringLiteral(".lock"))), 0600u);
}

TEST_F(HistoryStoreTest, WithoutAnAccountNothingIsListedClearedOrBegun) {
    const auto old = HistoryFixture::record(1, Status::succeeded);
    f.put(old);
    f.account.reset();
    EXPECT_TRUE(f.store.records(now).empty());
    EXPECT_NO_THROW(f.store.clearAll());
    EXPECT_TRUE(QFileInfo::exists(f.recordPath(old.id))); // not pruned either, though years old
    // Listing and clearing are quiet without an account, but a new record would have no owner, so
    // beginning one is an error.
    EXPECT_EQ(codeOf<GenerationHistoryError>(thrownBy([&] { f.store.beginRecord({}, {}, now); })),
              Code::unavailable);
}

// The record of acct-2 and the one without an account are newer than the rest, so they would head
// the list if the account were not checked.
TEST_F(HistoryStoreTest, ListsOnlyTheCurrentAccountNewestFirstStable) {
    auto a = HistoryFixture::record(799'999'000, Status::succeeded);
    auto b = HistoryFixture::record(799'999'500, Status::failed);
    auto c = HistoryFixture::record(799'999'500, Status::succeeded);
    auto other = HistoryFixture::record(799'999'900, Status::succeeded, QStringLiteral("acct-2"));
    auto none = HistoryFixture::record(799'999'900, Status::succeeded, std::nullopt);
    for (const auto& r : {a, b, c, other, none}) {
        f.put(r);
    }
    const auto listed = f.store.records(now);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[2].id, a.id);
    // b and c share createdAt: their relative order is the folder's listing order.
    std::vector<QUuid> listingOrder;
    // Unsorted gives the order in which the folder returns its entries. Two records with equal
    // createdAt must keep that order, which needs a stable sort.
    for (const QString& name : QDir(f.folder).entryList(QDir::Files, QDir::Unsorted)) {
        // A UUID in text form has 36 characters, so this cuts off the extension.
        const auto id = parseHistoryUuid(QStringView(name).left(36));
        if (id && (*id == b.id || *id == c.id)) {
            listingOrder.push_back(*id);
        }
    }
    ASSERT_EQ(listingOrder.size(), 2u);
    EXPECT_EQ(listed[0].id, listingOrder[0]);
    EXPECT_EQ(listed[1].id, listingOrder[1]);
}

// Listing and clearing have to decode every record to learn its account, so one bad file stops
// them. Operations on one id open that record's file and are not affected.
TEST_F(HistoryStoreTest, OneUnreadableRecordFailsTheListingButNotSingleRecordOperations) {
    const auto good = f.store.beginRecord(QStringLiteral("x"), {}, now);
    // The name is a proper record name, so the store takes the file for a record; its status is
    // one that decoding refuses.
    writeBytes(
        f.path(historyUuidText(QUuid::createUuid()) + QStringLiteral(".json")),
        R"({"id":"6F1C2B7A-0E3D-4C55-9A11-2B3C4D5E6F70","createdAt":1,"updatedAt":2,"status":"cancelled","result":""})");
    EXPECT_TRUE(errorAs<JsonDecodingError>(thrownBy([&] { f.store.records(now); })));
    EXPECT_TRUE(errorAs<JsonDecodingError>(thrownBy([&] { f.store.clearAll(); })));
    // clearAll() failed before deleting anything: the readable record is still there.
    EXPECT_TRUE(QFileInfo::exists(f.recordPath(good.id)));
    f.store.finishAttempt(good.identity(), QStringLiteral("done"), {}, {});
    EXPECT_EQ(f.store.identity(good.id)->id, good.id);
    f.store.deleteRecord(good.id);
    EXPECT_FALSE(QFileInfo::exists(f.recordPath(good.id)));
}

// The error alone decides the outcome: with one the attempt failed, without one it succeeded. A
// failure code is stored together with an error and dropped otherwise.
TEST_F(HistoryStoreTest, FinishAttemptStoresTheOutcome) {
    struct Case {
        const char* name;
        std::optional<QString> error;
        std::optional<QString> failureCode;
        Status status;
        std::optional<QString> storedCode;
    };
    const Case cases[] = {
        {"success", std::nullopt, std::nullopt, Status::succeeded, std::nullopt},
        {"success drops a stray code", std::nullopt, QStringLiteral("X"), Status::succeeded, std::nullopt},
        {"failure with code", QStringLiteral("boom"), QStringLiteral("INTERNAL_ERROR"), Status::failed,
         QStringLiteral("INTERNAL_ERROR")},
        {"failure without code", QStringLiteral("boom"), std::nullopt, Status::failed, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto begun = f.store.beginRecord(QStringLiteral("in"), {}, now);
        // createdAt comes from the time given to beginRecord(), updatedAt from the store's clock.
        // Moving the clock makes a mix-up of the two visible.
        f.clock.advance(1500);
        f.store.finishAttempt(begun.identity(), QStringLiteral("out"), c.error, c.failureCode);
        const auto stored = GenerationHistoryRecord::decode(readBytes(f.recordPath(begun.id)));
        EXPECT_EQ(stored.status, c.status);
        // The result is stored for a failed attempt too.
        EXPECT_EQ(stored.result, QStringLiteral("out"));
        EXPECT_EQ(stored.error, c.error);
        EXPECT_EQ(stored.failureCode, c.storedCode);
        EXPECT_EQ(stored.updatedAt, secondsSinceReferenceDate(f.clock.now()));
        EXPECT_EQ(stored.createdAt, begun.createdAt);
    }
}

TEST_F(HistoryStoreTest, ARetrySupersedesTheEarlierAttempt) {
    const auto begun = f.store.beginRecord(QStringLiteral("in"), {}, now);
    f.store.finishAttempt(begun.identity(), QString(), QStringLiteral("failed once"), QStringLiteral("CODE"));
    // A failed record may be retried without the permission that the second argument gives for
    // succeeded ones.
    const auto retry = f.store.prepareRetry(begun.id, false);
    EXPECT_EQ(retry.status, Status::processing);
    // The new attemptID is what makes the identity in begun outdated.
    EXPECT_NE(retry.attemptID, begun.attemptID);
    EXPECT_EQ(retry.error, QStringLiteral("failed once")); // kept until the new attempt finishes

    // The old attempt's late writes are ignored.
    f.store.finishAttempt(begun.identity(), QStringLiteral("stale"), {}, {});
    f.store.attachAction(actionFromJson(R"({"kind":"rewrite","createdAt":5})"), 42, begun.identity());
    f.store.discardAttempt(begun.identity());
    const auto untouched = GenerationHistoryRecord::decode(readBytes(f.recordPath(begun.id)));
    // Comparing the encoded bytes covers all fields at once, updatedAt included.
    EXPECT_EQ(untouched.encode(), retry.encode());

    f.store.finishAttempt(retry.identity(), QStringLiteral("fresh"), {}, {});
    const auto settled = GenerationHistoryRecord::decode(readBytes(f.recordPath(begun.id)));
    EXPECT_EQ(settled.status, Status::succeeded);
    EXPECT_EQ(settled.result, QStringLiteral("fresh"));
    // A success removes the error that the retry had carried along.
    EXPECT_FALSE(settled.error.has_value());
}

// A processing record is busy even when the second argument is true. A succeeded one is busy
// unless it is true.
TEST_F(HistoryStoreTest, PrepareRetryRefusals) {
    const auto processing = f.store.beginRecord(QStringLiteral("a"), {}, now);
    const auto succeeded = f.store.beginRecord(QStringLiteral("b"), {}, now);
    f.store.finishAttempt(succeeded.identity(), QStringLiteral("ok"), {}, {});
    const auto foreign = HistoryFixture::record(799'999'999, Status::failed, QStringLiteral("acct-2"));
    f.put(foreign);

    EXPECT_EQ(codeOf<GenerationHistoryError>(thrownBy([&] { f.store.prepareRetry(processing.id, true); })),
              Code::busy);
    EXPECT_EQ(codeOf<GenerationHistoryError>(thrownBy([&] { f.store.prepareRetry(succeeded.id, false); })),
              Code::busy);
    // The same record is accepted now, so the refusal before has not changed it.
    EXPECT_EQ(f.store.prepareRetry(succeeded.id, true).status, Status::processing);
    // The record has failed and could be retried if it belonged to the current account.
    EXPECT_EQ(codeOf<GenerationHistoryError>(thrownBy([&] { f.store.prepareRetry(foreign.id, false); })),
              Code::unavailable);
    // A record that does not exist is reported as a file error, not with one of the history codes.
    EXPECT_TRUE(errorAs<FileError>(thrownBy([&] { f.store.prepareRetry(QUuid::createUuid(), false); })));
}

// The request id is taken from the argument, else from the identity, else the stored one stays.
// The test goes through all three: 41 is given, then kept, then replaced by 43.
TEST_F(HistoryStoreTest, AttachActionAndIdentity) {
    const auto begun = f.store.beginRecord({}, {}, now);
    f.store.attachAction(actionFromJson(R"({"kind":"rewrite","createdAt":5})"), 41, begun.identity());
    EXPECT_EQ(f.store.identity(begun.id)->requestID, 41);
    // No request id given and none on the identity: the stored one stays.
    f.store.attachAction(actionFromJson(R"({"kind":"translate","createdAt":6})"), std::nullopt,
                         begun.identity());
    auto stored = GenerationHistoryRecord::decode(readBytes(f.recordPath(begun.id)));
    EXPECT_EQ(stored.requestID, 41);
    ASSERT_TRUE(stored.action.has_value());
    EXPECT_EQ(stored.action->toOrderedJson().serialize(),
              QByteArray(R"({"kind":"translate","createdAt":6})"));
    // The identity's request id is used when none is given.
    auto identity = begun.identity();
    identity.requestID = 43;
    // Unlike the request id, an absent action is not filled in from the record: it clears the
    // stored one.
    f.store.attachAction(std::nullopt, std::nullopt, identity);
    stored = GenerationHistoryRecord::decode(readBytes(f.recordPath(begun.id)));
    EXPECT_EQ(stored.requestID, 43);
    EXPECT_FALSE(stored.action.has_value());
    EXPECT_EQ(stored.status, Status::processing);

    // An unknown id gives no value, while a record of another account is an error.
    EXPECT_FALSE(f.store.identity(QUuid::createUuid()).has_value());
    const auto foreign = HistoryFixture::record(1, Status::failed, QStringLiteral("acct-2"));
    f.put(foreign);
    EXPECT_EQ(codeOf<GenerationHistoryError>(thrownBy([&] { f.store.identity(foreign.id); })),
              Code::unavailable);
    // Missing records are silent no-ops.
    EXPECT_NO_THROW(f.store.attachAction(std::nullopt, 1, {QUuid::createUuid(), std::nullopt, std::nullopt}));
    EXPECT_NO_THROW(
        f.store.finishAttempt({QUuid::createUuid(), std::nullopt, std::nullopt}, QString(), {}, {}));
    EXPECT_NO_THROW(f.store.discardAttempt({QUuid::createUuid(), std::nullopt, std::nullopt}));
    EXPECT_NO_THROW(f.store.deleteRecord(QUuid::createUuid()));
}

TEST_F(HistoryStoreTest, DeletionRemovesAudioAndJsonAndRespectsTheAccount) {
    const auto mine = f.store.beginRecord({}, {}, now);
    writeBytes(f.recordPath(mine.id, QStringLiteral("pcm")), QByteArray(4, 'a'));
    const auto foreign = HistoryFixture::record(799'999'999, Status::failed, QStringLiteral("acct-2"));
    f.put(foreign);
    EXPECT_EQ(codeOf<GenerationHistoryError>(thrownBy([&] { f.store.deleteRecord(foreign.id); })),
              Code::unavailable);
    f.store.deleteRecord(mine.id);
    EXPECT_FALSE(QFileInfo::exists(f.recordPath(mine.id)));
    EXPECT_FALSE(QFileInfo::exists(f.recordPath(mine.id, QStringLiteral("pcm"))));

    const auto second = f.store.beginRecord(QStringLiteral("x"), {}, now);
    f.store.clearAll();
    EXPECT_FALSE(QFileInfo::exists(f.recordPath(second.id)));
    // clearAll() goes through the current account's records and leaves those of others.
    EXPECT_TRUE(QFileInfo::exists(f.recordPath(foreign.id)));
}

// The store writes names in upper case, but must treat a file whose name has lower-case letters as
// the same record. On a case-sensitive file system, building the upper-case path from the id would
// miss such a file.
TEST_F(HistoryStoreTest, LowerCaseFileNamesAreFoundByEveryDeletion) {
    auto lowerPath = [&](const QUuid& id, const char* ext) {
        return f.path(historyUuidText(id).toLower() + u'.' + QLatin1String(ext));
    };
    auto r1 = HistoryFixture::record(799'999'000, Status::failed);
    auto r2 = HistoryFixture::record(799'999'100, Status::failed);
    // The files are written without f.put or the store, so the folder is made here first.
    QDir().mkpath(f.folder);
    for (const auto& r : {r1, r2}) {
        writeBytes(lowerPath(r.id, "json"), r.encode());
        writeBytes(lowerPath(r.id, "pcm"), QByteArray(2, 'a'));
    }
    ASSERT_EQ(f.store.records(now).size(), 2u);
    EXPECT_EQ(f.store.audioData(r1.id).size(), 2);

    // A finish on a lower-case record rewrites that same file: no second, upper-case copy.
    f.store.finishAttempt(r1.identity(), QStringLiteral("ok"), {}, {});
    // An extra upper-case copy would be listed as a third record.
    EXPECT_EQ(f.store.records(now).size(), 2u);

    f.store.deleteRecord(r1.id);
    EXPECT_FALSE(QFileInfo::exists(lowerPath(r1.id, "json")));
    EXPECT_FALSE(QFileInfo::exists(lowerPath(r1.id, "pcm")));

    // An orphaned audio file in lower case and one in mixed case go with the account purge.
    const QString orphan = lowerPath(QUuid::createUuid(), "pcm");
    QString mixed = historyUuidText(QUuid::createUuid());
    mixed[0] = mixed[0].toLower();
    mixed = f.path(mixed + QStringLiteral(".json"));
    writeBytes(orphan, QByteArray(2, 'a'));
    writeBytes(mixed, HistoryFixture::record(1, Status::failed).encode());
    f.store.markAccountDeleted();
    EXPECT_EQ(f.entries(), (QStringList{QStringLiteral(".lock"), QStringLiteral("account-deleted")}));
}

// The marker purges the records of all accounts, finished or not, along with orphaned audio and
// leftovers of interrupted writes. The lock, the retention setting and files that are not the
// history's own stay.
TEST_F(HistoryStoreTest, AccountDeletedMarker) {
    const auto mine = f.store.beginRecord(QStringLiteral("x"), {}, now);
    f.store.finishAttempt(mine.identity(), QString(), QStringLiteral("e"), {});
    const auto processing = f.store.beginRecord(QStringLiteral("y"), {}, now);
    f.put(HistoryFixture::record(1, Status::failed, QStringLiteral("acct-2")));
    writeBytes(f.recordPath(QUuid::createUuid(), QStringLiteral("pcm")), QByteArray(2, 'a'));
    // A temporary name as left by an interrupted atomic write. It can hold the user's text, so the
    // purge has to recognize it although it does not end in ".json".
    writeBytes(f.path(historyUuidText(QUuid::createUuid()) + QStringLiteral(".json.Ab12Cd")),
               "{\"input\":\"secret");
    writeBytes(f.path(QStringLiteral("notes.txt")), "keep");
    // Setting a retention prunes at once. With never, the old record of acct-2 survives until the
    // purge, which is then what removes it.
    f.store.setRetention(GenerationHistoryRetention::never, now);

    f.store.markAccountDeleted();
    EXPECT_EQ(f.entries(), (QStringList{QStringLiteral(".lock"), QStringLiteral("account-deleted"),
                                        QStringLiteral("notes.txt"), QStringLiteral("retention")}));
    EXPECT_EQ(readBytes(f.path(QStringLiteral("account-deleted"))), QByteArray());

    // While marked: no new records, no retries, but a late finish is harmless.
    EXPECT_EQ(codeOf<GenerationHistoryError>(thrownBy([&] { f.store.prepareRetry(mine.id, false); })),
              Code::unavailable);
    EXPECT_NO_THROW(f.store.finishAttempt(processing.identity(), QString(), {}, {}));
    // This refusal is a backend error with its own code, so a caller can tell a deleted account
    // from a missing one, which gives unavailable.
    const auto refusal = thrownBy([&] { f.store.beginRecord(QStringLiteral("z"), {}, now); });
    const auto* backend = errorAs<BackendAPIError>(refusal);
    ASSERT_TRUE(backend);
    EXPECT_EQ(*backend, BackendAPIError::coded(QStringLiteral("ACCOUNT_DELETED")));

    // Clearing the marker purges again, then removes it.
    writeBytes(f.recordPath(QUuid::createUuid()), "{}");
    f.store.clearAccountDeletedMarker();
    EXPECT_EQ(f.entries(), (QStringList{QStringLiteral(".lock"), QStringLiteral("notes.txt"),
                                        QStringLiteral("retention")}));
    EXPECT_NO_THROW(f.store.beginRecord(QStringLiteral("z"), {}, now));
    // Without the marker, clearing deletes nothing.
    f.store.clearAccountDeletedMarker();
    // The record begun after the marker was removed is still there.
    EXPECT_EQ(f.store.records(now).size(), 1u);
}

// A store without a folder can be constructed; its operations then throw unavailable, except the
// prune at launch, which swallows its errors.
TEST_F(HistoryStoreTest, NoFolderMeansUnavailable) {
    UserNotices notices;
    GenerationHistoryStore store(
        std::nullopt, [] { return QStringLiteral("a"); }, notices);
    const std::function<void()> calls[] = {
        [&] { store.records(QDateTime::currentDateTimeUtc()); },
        [&] { store.readRetention(); },
        [&] { store.beginRecord({}, {}, QDateTime::currentDateTimeUtc()); },
        [&] { store.withLock([](const QString&) { return 1; }); },
        [&] { store.markAccountDeleted(); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(codeOf<GenerationHistoryError>(thrownBy(call)), Code::unavailable);
    }
    EXPECT_NO_THROW(store.pruneAtLaunch());
}

TEST_F(HistoryStoreTest, LockIsReentrantOnItsThreadAndExclusiveAcrossThreads) {
    // Operations called inside withLock join the held lock instead of deadlocking.
    const auto record = f.store.withLock([&](const QString& folder) {
        EXPECT_EQ(folder, f.folder);
        EXPECT_TRUE(f.store.holdsLock());
        auto begun = f.store.beginRecord(QStringLiteral("nested"), {}, now);
        f.store.finishAttempt(begun.identity(), QStringLiteral("r"), {}, {});
        return begun;
    });
    EXPECT_FALSE(f.store.holdsLock());
    EXPECT_EQ(f.store.records(now).front().id, record.id);

    // A body that throws releases the lock.
    EXPECT_THROW(f.store.withLock([](const QString&) -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_FALSE(f.store.holdsLock());

    // Another thread waits while this one holds the lock, then gets it.
    std::atomic<bool> otherEntered{false};
    // Declared outside the body so that it can be joined after the lock is released. Joining
    // inside would never end, as the other thread waits for that lock.
    std::thread other;
    f.store.withLock([&](const QString&) {
        other = std::thread([&] { f.store.withLock([&](const QString&) { otherEntered = true; }); });
        // Gives the other thread time to get in wrongly. If it starts late the check still passes,
        // so a slow machine causes no false failure.
        spin(std::chrono::milliseconds(150));
        EXPECT_FALSE(otherEntered.load());
    });
    other.join();
    EXPECT_TRUE(otherEntered.load());

    // A second store over the same folder on the same thread also joins the held lock.
    UserNotices twinNotices;
    // Another spelling of the same folder: the held lock must be recognized by the folder the path
    // leads to, not by its text.
    GenerationHistoryStore twin(
        f.folder + QStringLiteral("/./"), [] { return QStringLiteral("acct-1"); }, twinNotices);
    // If the twin took a lock of its own, it would wait for one that this same thread holds.
    f.store.withLock([&](const QString&) { EXPECT_EQ(twin.records(now).size(), 1u); });
}

TEST(GenerationHistoryProgramStore, LivesInTheDataFolderAndTakesTheAccountFromTheDefaults) {
    // The program's store is the one its composition root makes.
    CompositionRoot root(ApplicationRuntimeMode::normal);
    GenerationHistoryStore& store = root.historyStore();
    EXPECT_EQ(store.root(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                QStringLiteral("/Quorvane/GenerationHistory"));
    auto defaults = JsonFileDefaultsDatabase::standard();
    // Removes an account left by an earlier run, so the first check starts without one.
    defaults->removeObject(QStringLiteral("generationHistory.accountID"));
    EXPECT_EQ(codeOf<GenerationHistoryError>(
                  thrownBy([&] { store.beginRecord({}, {}, QDateTime::currentDateTimeUtc()); })),
              Code::unavailable);
    defaults->setInteger(7, QStringLiteral("generationHistory.accountID")); // not a string: no account
    EXPECT_TRUE(store.records(QDateTime::currentDateTimeUtc()).empty());
    // The store was made before this change and still uses the new account, so it asks for the
    // account on each call rather than once at the start.
    defaults->setString(QStringLiteral("user-9"), QStringLiteral("generationHistory.accountID"));
    const auto record = store.beginRecord(QStringLiteral("x"), {}, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(record.accountID, QStringLiteral("user-9"));
    EXPECT_EQ(modeOf(*store.root()), 0700u);
    // The folder above the history, the program's own data folder, is private too.
    EXPECT_EQ(modeOf(QFileInfo(*store.root()).absolutePath()), 0700u);
    // This is the program's folder rather than a fixture's, so the test takes its record out
    // again.
    store.deleteRecord(record.id);
}
