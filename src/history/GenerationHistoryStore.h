#pragma once

#include "history/GenerationHistoryRecord.h"
#include "history/HistoryAudioHandle.h"

#include "core/Clock.h"
#include "shared/ApplicationRuntimeMode.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvane {

class DefaultsDatabase;
class ExclusiveFileLock;
class UserNotices;

// The only gateway to the history folder: one JSON file per record ("<UUID>.json"), the raw
// audio of voice records ("<UUID>.pcm"), "retention", the "account-deleted" marker and ".lock".
//
// Locking rule (read this before calling the store):
//
//   Every operation runs under an exclusive flock() on the folder's ".lock" file for its whole
//   duration. The flock is taken through a descriptor of its own, so it serialises the threads of
//   this process exactly as it serialises other processes, and it is not re-entrant by itself.
//   To make nesting safe, the store remembers, per thread, which folders that thread already
//   holds: an operation (or withLock) called on a thread that holds the folder's lock runs
//   directly inside the held lock instead of taking it again. So
//
//       store.withLock([&](const QString&) {
//           auto record = store.beginRecord(input, action, now);   // no second lock: no deadlock
//           ...
//       });
//
//   is safe, and several operations inside one withLock body form one atomic step.
//
//   What still deadlocks, and must not be done: a withLock body that waits for another thread
//   (or process) which itself needs the history lock, for example by awaiting a coroutine,
//   joining a future or blocking on a queue that calls the store. Keep locked bodies short,
//   synchronous and on one thread; never co_await inside one.
//
// Every operation is synchronous, may be called from any thread and throws (except
// pruneAtLaunch). File-system failures surface as FileError, unreadable files as
// JsonDecodingError, the store's own refusals as GenerationHistoryError; while the "account-deleted"
// marker exists beginRecord refuses with BackendAPIError::coded("ACCOUNT_DELETED"), the same
// error the backend gives for a deleted account.
class GenerationHistoryStore final {
public:
    // The account the records belong to, asked afresh by every operation that needs it.
    using AccountIDProvider = std::function<std::optional<QString>()>;

    static constexpr qint64 maximumAudioBytes = 9'600'000;
    static constexpr qint64 interruptedAfterSeconds = 600;

    // Reads one record file whole; throws FileError. The default opens the path (never through a
    // symbolic link); tests count or fail the reads with their own.
    using RecordFileReader = std::function<QByteArray(const QString& path)>;

    // `root` absent: no history folder, every operation fails with `unavailable`. A record that
    // cannot be saved is told on `notices` (once per run), which outlives the store.
    GenerationHistoryStore(std::optional<QString> root, AccountIDProvider currentAccountID,
                           UserNotices& notices, const Clock& clock = Clock::system(),
                           RecordFileReader readRecordFile = {});
    GenerationHistoryStore(const GenerationHistoryStore&) = delete;
    GenerationHistoryStore& operator=(const GenerationHistoryStore&) = delete;

    // The string under StoredKeys::historyAccountID in `defaults`; none for any other value.
    static std::optional<QString> accountIDFromDefaults(const DefaultsDatabase& defaults);
    // $XDG_DATA_HOME/Quorvane/GenerationHistory; absent when the system names no data folder.
    static std::optional<QString> defaultRootPath();

    const std::optional<QString>& root() const { return m_root; }
    // Whether the folder holds the record file of any account: a sign that the program was used
    // here before. Takes no lock and decodes nothing; false when the folder cannot be listed.
    bool holdsRecords() const;
    // Whether the calling thread is inside a locked body of this folder.
    bool holdsLock() const;

    // Runs `body(folder)` under the folder's exclusive lock and returns its value; the body's
    // error passes through and the lock is released either way. Re-entrant per thread (see above).
    template <typename F> auto withLock(F&& body) -> std::invoke_result_t<F&, const QString&> {
        LockScope scope(*this);
        return body(scope.folder());
    }

    // The current account's records, newest first (stable for equal dates); prunes first.
    // Without an account: empty, nothing pruned. Decoded records are kept by file name with the
    // file's inode, size and times, so a listing opens only the files that are new or changed
    // since this store's last listing (every write replaces the whole file, so a new version
    // never keeps all of them).
    std::vector<GenerationHistoryRecord> records(const QDateTime& now);
    GenerationHistoryRetention readRetention();
    // Writes the retention, then prunes with it.
    void setRetention(GenerationHistoryRetention retention, const QDateTime& now);
    void deleteRecord(const QUuid& id);
    // Deletes the current account's records; one unreadable file fails it before anything goes.
    void clearAll();

    // A new processing record of the current account; takes the folder's lock itself. The
    // refusals (account deleted, nobody signed in, no folder) throw; a record the folder cannot
    // take (a full disk, a read-only folder, a lock that cannot be taken, a write error) does
    // not: it is returned unsaved, so the work it describes goes on without it (finishing or
    // discarding an attempt of a record that is not there does nothing), and UserNotices tells
    // the user, once per run, that the history cannot be saved and why.
    GenerationHistoryRecord beginRecord(std::optional<QString> input,
                                        std::optional<VoiceInputProcessingAction> action,
                                        const QDateTime& now);
    std::optional<GenerationHistoryIdentity> identity(const QUuid& id);
    void attachAction(std::optional<VoiceInputProcessingAction> action, std::optional<qint64> requestID,
                      const GenerationHistoryIdentity& identity);
    GenerationHistoryRecord prepareRetry(const QUuid& id, bool allowSucceeded);
    void finishAttempt(const GenerationHistoryIdentity& identity, const QString& result,
                       std::optional<QString> error, std::optional<QString> failureCode);
    void discardAttempt(const GenerationHistoryIdentity& identity);

    // The record's whole raw audio: non-empty, even-sized, at most maximumAudioBytes.
    QByteArray audioData(const QUuid& id);
    // Opens (creating it empty when needed) the record's audio file for appending; absent when the
    // record does not exist. Returns the handle and the file's end offset.
    struct OpenedAudio {
        HistoryAudioHandle handle;
        quint64 endOffset = 0;
    };
    std::optional<OpenedAudio> openAudioHandle(const QUuid& id);

    // Writes the marker and removes every record and audio file of every account.
    void markAccountDeleted();
    // When the marker exists: removes every record file again, then the marker.
    void clearAccountDeletedMarker();

    // Applies the retention and settles interrupted records; meant for locked bodies (it joins
    // the held lock, or takes it when called on its own).
    void prune(const QDateTime& now);
    // prune(now) under the lock; never throws. Skipped in the unit-test runtime mode, which must
    // leave whatever history it finds alone.
    void pruneAtLaunch(ApplicationRuntimeMode mode = currentApplicationRuntimeMode()) noexcept;

private:
    class LockScope {
    public:
        explicit LockScope(GenerationHistoryStore& store);
        ~LockScope();
        LockScope(const LockScope&) = delete;
        LockScope& operator=(const LockScope&) = delete;
        const QString& folder() const { return m_folder; }

    private:
        QString m_folder;
        // Absent when this thread already held the folder's lock (the scope joins it).
        std::unique_ptr<ExclusiveFileLock> m_lock;
    };

    QString filePath(const QUuid& id, const QString& extension) const;
    QString existingFilePath(const QUuid& id, const QString& extension) const;
    std::optional<GenerationHistoryRecord> readRecordIfPresent(const QUuid& id) const;
    GenerationHistoryRecord readRecord(const QUuid& id) const;
    void checkAccount(const GenerationHistoryRecord& record) const;
    std::vector<GenerationHistoryRecord> listAllRecords() const;
    std::vector<GenerationHistoryRecord> pruneAndList(const QDateTime& now);
    void deleteRecordFiles(const QUuid& id) const;
    void writeRecord(const GenerationHistoryRecord& record) const;
    void purgeAllRecordFiles() const;
    double currentTime() const;

    // What tells a record file's contents apart without reading it.
    struct FileStamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct DecodedFile {
        FileStamp stamp;
        GenerationHistoryRecord record;
        quint64 listing = 0; // the last listing that saw the file
    };

    std::optional<QString> m_root;
    AccountIDProvider m_currentAccountID;
    UserNotices& m_notices;
    const Clock* m_clock;
    RecordFileReader m_readRecordFile;
    // Keyed by file name; only used inside the folder's lock, which serialises the threads of
    // this process too, so it needs no lock of its own.
    mutable QHash<QString, DecodedFile> m_decoded;
    mutable quint64 m_listings = 0;
};

} // namespace quorvane
