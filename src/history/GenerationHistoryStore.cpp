/*
 * Keeps generation records in one folder, as a JSON file per UUID with an optional audio file of
 * the same base name. Operations that change the folder run under its lock file, and calls nested
 * on the same thread reuse the held lock. A record starts in beginRecord or is reopened by
 * prepareRetry, may be amended by attachAction, and ends in finishAttempt or discardAttempt; the
 * attempt UUID decides whether such a late call still owns it. Listings pass through pruneAndList,
 * which applies the retention, settles interrupted records and rests on a cache of decoded files
 * checked against file stamps.
 */
#include "GenerationHistoryStore.h"

#include "core/Files.h"
#include "core/Json.h"
#include "core/Localization.h"
#include "platform/DefaultsDatabase.h"
#include "shared/BackendAPIError.h"
#include "shared/StoredKeys.h"
#include "shared/UserNotices.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quorvane {

namespace {

const QString jsonExtension = QStringLiteral("json");
const QString audioExtension = QStringLiteral("pcm");
// None of these three fixed names parses as a UUID, so listing and purging records leave the lock,
// the retention choice and the deletion marker alone.
const QString lockFileName = QStringLiteral(".lock");
const QString retentionFileName = QStringLiteral("retention");
const QString accountDeletedFileName = QStringLiteral("account-deleted");

// Folders whose lock the current thread holds, innermost last.
thread_local std::vector<QString> t_heldFolders;

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// Looks at the entry itself, so a symbolic link counts as present even when its target is gone.
// Every lstat failure, not just a missing entry, reads as absent.
bool pathExists(const QString& path) {
    struct stat info {};
    return ::lstat(nativePath(path).constData(), &info) == 0;
}

QByteArray readWholeFile(const QString& path) {
    // A symbolic link as the last path component makes the open fail and ends in FileError,
    // because of O_NOFOLLOW.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        throw FileError(path, systemReason());
    }
    // Read straight into the result, sized by the file (one byte more, so that a file of the
    // size it claims ends in a single read); grow if it turns out longer.
    struct stat info {};
    // Used when fstat fails or reports size 0; the loop then reads until read returns 0.
    qsizetype capacity = 4096;
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        capacity = static_cast<qsizetype>(info.st_size) + 1;
    }
    // The bytes start uninitialised; only the first filled bytes are ever valid, which is why the
    // buffer is truncated before it is returned.
    QByteArray data(capacity, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        // A full buffer means the file outgrew its reported size or gave none. Doubling, say from
        // 4096 to 8192, also keeps the next read from asking for zero bytes, whose result of 0
        // would pass for the end of the file.
        if (filled == data.size()) {
            data.resize(data.size() * 2);
        }
        const auto n = ::read(fd, data.data() + filled, static_cast<size_t>(data.size() - filled));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // The reason is taken before close, which may overwrite errno.
            const QString reason = systemReason();
            ::close(fd);
            throw FileError(path, reason);
        }
        if (n == 0) {
            break;
        }
        filled += n;
        // For a file of 100 bytes the buffer holds 101: the first read returns 100, which leaves
        // room and equals the reported size, so no second read is needed. With a size of 0 this
        // never matches, since filled is above 0 here.
        if (filled < data.size() && filled == static_cast<qsizetype>(info.st_size)) {
            break; // a short read at the size fstat gave: the end of a regular file
        }
    }
    ::close(fd);
    data.truncate(filled);
    return data;
}

// A file that is already gone counts as removed, so callers can name both letter cases of a path
// without checking which one exists.
void removeFile(const QString& path) {
    if (::unlink(nativePath(path).constData()) != 0 && errno != ENOENT) {
        throw FileError(path, systemReason());
    }
}

// The entry names of a folder in the order the system lists them (hidden ones included).
QStringList listFolder(const QString& folder) {
    DIR* dir = ::opendir(nativePath(folder).constData());
    if (!dir) {
        throw FileError(folder, systemReason());
    }
    QStringList names;
    for (;;) {
        // readdir returns null both at the end and on failure and leaves errno untouched at the
        // end, so errno has to be cleared before each call to tell the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                const QString reason = systemReason();
                ::closedir(dir);
                throw FileError(folder, reason);
            }
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

// Both members are views into the name given to splitName, so that string must outlive them.
struct SplitName {
    QStringView base;
    QStringView extension;
};

// "A.B.json" -> base "A.B", extension "json"; a name without a dot has no extension.
SplitName splitName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers a missing dot (-1) and a leading one (0): ".lock" comes back whole as the base with
    // an empty extension.
    if (dot <= 0) {
        return {QStringView(name), {}};
    }
    return {QStringView(name).left(dot), QStringView(name).mid(dot + 1)};
}

// QSaveFile writes "<name>.<random>" beside the target and renames it into place; a process
// killed in between leaves that file behind, holding user text.
bool isStaleAtomicWrite(const QString& name, QUuid* id) {
    // A UUID holds no dots, so a leftover splits into exactly three parts: the UUID, "json" and
    // the random suffix. The id is written only when the name matches.
    const auto parts = QStringView(name).split(u'.');
    if (parts.size() != 3 || parts[1] != jsonExtension) {
        return false;
    }
    const auto parsed = parseHistoryUuid(parts[0]);
    if (!parsed) {
        return false;
    }
    *id = *parsed;
    return true;
}

} // namespace

// -- lock --------------------------------------------------------------------------------------

GenerationHistoryStore::LockScope::LockScope(GenerationHistoryStore& store) {
    if (!store.m_root) {
        throw GenerationHistoryError(GenerationHistoryError::Code::unavailable);
    }
    m_folder = *store.m_root;
    // A second lock on the same folder is not attempted within one thread. m_lock stays null in
    // such a nested scope, which tells the destructor that it has nothing to undo.
    if (std::find(t_heldFolders.begin(), t_heldFolders.end(), m_folder) != t_heldFolders.end()) {
        return; // this thread already holds it: run inside the held lock
    }
    if (store.m_root == defaultRootPath()) {
        AppPaths::applicationSupportDirectory(); // makes the parent private too
    }
    ensurePrivateDirectory(m_folder);
    auto lock = std::make_unique<ExclusiveFileLock>(m_folder + u'/' + lockFileName);
    if (!lock->isHeld()) {
        throw GenerationHistoryError(GenerationHistoryError::Code::unavailable);
    }
    m_lock = std::move(lock);
    // Noted only once the lock is held, so a constructor that throws earlier leaves no entry that
    // would let later scopes run unlocked.
    t_heldFolders.push_back(m_folder);
}

GenerationHistoryStore::LockScope::~LockScope() {
    // Only the outermost scope owns the lock; a nested one must leave the folder's entry in place
    // for the scopes around it.
    if (!m_lock) {
        return;
    }
    // The search runs from the innermost entry. A reverse iterator's base() points one element
    // past the one it refers to, so stepping on by one first yields the forward iterator that
    // erase needs.
    auto it = std::find(t_heldFolders.rbegin(), t_heldFolders.rend(), m_folder);
    if (it != t_heldFolders.rend()) {
        t_heldFolders.erase(std::next(it).base());
    }
}

// Answers for the calling thread alone: a lock held by another thread gives false.
bool GenerationHistoryStore::holdsLock() const {
    return m_root && std::find(t_heldFolders.begin(), t_heldFolders.end(), *m_root) != t_heldFolders.end();
}

// -- construction ------------------------------------------------------------------------------

GenerationHistoryStore::GenerationHistoryStore(std::optional<QString> root,
                                               AccountIDProvider currentAccountID, UserNotices& notices,
                                               const Clock& clock, RecordFileReader readRecordFile)
    : m_root(std::move(root)), m_currentAccountID(std::move(currentAccountID)), m_notices(notices),
      m_clock(&clock),
      m_readRecordFile(readRecordFile ? std::move(readRecordFile) : RecordFileReader(&readWholeFile)) {
    // One spelling per folder, so that a thread holding the lock recognises it again.
    if (m_root) {
        m_root = QDir::cleanPath(*m_root);
    }
}

std::optional<QString> GenerationHistoryStore::defaultRootPath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a data location there is no root; a store built with none throws unavailable from
    // its lock scope.
    if (base.isEmpty()) {
        return std::nullopt;
    }
    return base + QStringLiteral("/Quorvane/GenerationHistory");
}

// A value that is not a string and a failed read both come back as no account. With no account,
// records() returns an empty list and checkAccount throws.
std::optional<QString> GenerationHistoryStore::accountIDFromDefaults(const DefaultsDatabase& defaults) {
    try {
        const QJsonValue value = defaults.object(StoredKeys::historyAccountID);
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// -- helpers (inside the lock) -----------------------------------------------------------------

double GenerationHistoryStore::currentTime() const {
    return secondsSinceReferenceDate(m_clock->now());
}

QString GenerationHistoryStore::filePath(const QUuid& id, const QString& extension) const {
    return *m_root + u'/' + historyUuidText(id) + u'.' + extension;
}

// Names are written upper-case, but a file whose name is the lower-case form is the same record
// on this case-sensitive file system and must still be found.
QString GenerationHistoryStore::existingFilePath(const QUuid& id, const QString& extension) const {
    const QString upper = filePath(id, extension);
    if (pathExists(upper)) {
        return upper;
    }
    const QString lower = *m_root + u'/' + historyUuidText(id).toLower() + u'.' + extension;
    if (pathExists(lower)) {
        return lower;
    }
    // When neither spelling exists the upper-case path is returned, so a new file gets the
    // standard name. The result therefore does not prove that the file exists.
    return upper;
}

// Only a missing file gives nullopt. A file that is there but cannot be read or decoded still
// throws, so callers do not mistake a damaged record for an absent one.
std::optional<GenerationHistoryRecord> GenerationHistoryStore::readRecordIfPresent(const QUuid& id) const {
    const QString path = existingFilePath(id, jsonExtension);
    if (!pathExists(path)) {
        return std::nullopt;
    }
    return GenerationHistoryRecord::decode(m_readRecordFile(path));
}

// For callers that need the record to exist: a missing file goes to the reader and surfaces as its
// error instead of nullopt.
GenerationHistoryRecord GenerationHistoryStore::readRecord(const QUuid& id) const {
    return GenerationHistoryRecord::decode(m_readRecordFile(existingFilePath(id, jsonExtension)));
}

// No current account, a record without an account and a record of another account all end in the
// same unavailable error.
void GenerationHistoryStore::checkAccount(const GenerationHistoryRecord& record) const {
    const auto account = m_currentAccountID ? m_currentAccountID() : std::nullopt;
    if (!account || !record.accountID || *record.accountID != *account) {
        throw GenerationHistoryError(GenerationHistoryError::Code::unavailable);
    }
}

// Returns the records of every account, in folder order. One record file that cannot be read or
// decoded makes the whole listing throw.
std::vector<GenerationHistoryRecord> GenerationHistoryStore::listAllRecords() const {
    std::vector<GenerationHistoryRecord> records;
    const QStringList names = listFolder(*m_root);
    records.reserve(static_cast<std::size_t>(names.size()));
    // Each listing gets its own number. Cache entries met in this pass are stamped with it, so
    // those still carrying an older number belong to files that were not seen.
    const quint64 pass = ++m_listings;
    qsizetype current = 0;
    for (const QString& name : names) {
        const auto [base, extension] = splitName(name);
        if (extension != jsonExtension || !parseHistoryUuid(base)) {
            continue;
        }
        const QString path = *m_root + u'/' + name;
        // A file that cannot be stat'ed, or is no regular file, goes to the reader, which fails
        // on it as it always did; only regular files are remembered.
        struct stat info {};
        const bool regular = ::lstat(nativePath(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
        // After a failed lstat this holds zeros, which does no harm because the stamp is used only
        // when regular is true. Times are joined into nanoseconds: 2 s and 5 ns become
        // 2,000,000,005.
        const FileStamp stamp{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino),
                              static_cast<qint64>(info.st_size),
                              static_cast<qint64>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                              static_cast<qint64>(info.st_ctim.tv_sec) * 1'000'000'000 +
                                  info.st_ctim.tv_nsec};
        if (regular) {
            const auto known = m_decoded.find(name);
            // All five values must match before the stored record stands in for reading the file.
            // A file replaced by rename has another inode, so a rewrite of equal size is still
            // noticed.
            if (known != m_decoded.end() && known->stamp == stamp) {
                known->listing = pass;
                ++current;
                records.push_back(known->record);
                continue;
            }
        }
        auto record = GenerationHistoryRecord::decode(m_readRecordFile(path));
        if (regular) {
            // Replaces an entry whose stamp no longer matched, so each name has one cached record.
            m_decoded.insert(name, DecodedFile{stamp, record, pass});
            ++current;
        }
        records.push_back(std::move(record));
    }
    // Files gone since the last listing are forgotten.
    if (m_decoded.size() != current) {
        m_decoded.removeIf([pass](const auto& entry) { return entry.value().listing != pass; });
    }
    return records;
}

// Does not sync the folder. Callers do that once after their last deletion, which spares a sync
// per record when many go at once.
void GenerationHistoryStore::deleteRecordFiles(const QUuid& id) const {
    // Audio first: a record whose audio cannot be removed keeps its JSON file and stays visible.
    for (const QString& extension : {audioExtension, jsonExtension}) {
        // The same record may lie under either letter case, and removing just one would let
        // existingFilePath find the other afterwards.
        const QString upper = filePath(id, extension);
        const QString lower = *m_root + u'/' + historyUuidText(id).toLower() + u'.' + extension;
        removeFile(upper);
        removeFile(lower);
    }
}

void GenerationHistoryStore::writeRecord(const GenerationHistoryRecord& record) const {
    // Writes to the spelling already on disk, so a record with a lower-case name is replaced, not
    // doubled under the upper-case one.
    writeFileAtomically(existingFilePath(record.id, jsonExtension), record.encode(), true);
}

void GenerationHistoryStore::purgeAllRecordFiles() const {
    // Every name that belongs to a record, whatever its letter case: grouped by UUID so that the
    // audio goes before the JSON file of the same record.
    struct Files {
        QStringList audio, other, json;
    };
    // The key is the upper-case UUID text, which brings files that differ only in letter case into
    // one group.
    std::map<QString, Files> byRecord;
    for (const QString& name : listFolder(*m_root)) {
        const auto [base, extension] = splitName(name);
        QUuid staleId;
        if (const auto id = parseHistoryUuid(base)) {
            Files& files = byRecord[historyUuidText(*id)];
            if (extension == audioExtension) {
                files.audio.append(name);
            } else if (extension == jsonExtension) {
                files.json.append(name);
            } else {
                files.other.append(name);
            }
        } else if (isStaleAtomicWrite(name, &staleId)) {
            // Leftovers join the group of their record and so go before its JSON file, even when
            // that JSON file no longer exists.
            byRecord[historyUuidText(staleId)].other.append(name);
        }
    }
    for (const auto& [id, files] : byRecord) {
        for (const QStringList* group : {&files.audio, &files.other, &files.json}) {
            for (const QString& name : *group) {
                removeFile(*m_root + u'/' + name);
            }
        }
    }
    syncDirectory(*m_root);
}

// -- operations --------------------------------------------------------------------------------

bool GenerationHistoryStore::holdsRecords() const {
    // Works from file names alone and takes no lock. True says that some account has a record
    // file, not that the file decodes or belongs to the current account.
    if (!m_root) {
        return false;
    }
    try {
        for (const QString& name : listFolder(*m_root)) {
            const auto [base, extension] = splitName(name);
            if (extension == jsonExtension && parseHistoryUuid(base)) {
                return true;
            }
        }
    } catch (const FileError&) {
        // No folder (yet), or one that cannot be listed: no sign either way.
    }
    return false;
}

std::vector<GenerationHistoryRecord> GenerationHistoryStore::records(const QDateTime& now) {
    return withLock([&](const QString&) {
        const auto account = m_currentAccountID ? m_currentAccountID() : std::nullopt;
        std::vector<GenerationHistoryRecord> mine;
        // Without an account nothing is pruned either; the folder stays as it is.
        if (!account) {
            return mine;
        }
        // Pruning covers the records of all accounts; the account filter applies only to what is
        // returned.
        for (auto& record : pruneAndList(now)) {
            if (record.accountID && *record.accountID == *account) {
                mine.push_back(std::move(record));
            }
        }
        // Newest first; records created at the same moment keep their listing order.
        std::stable_sort(mine.begin(), mine.end(),
                         [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
        return mine;
    });
}

GenerationHistoryRetention GenerationHistoryStore::readRetention() {
    return withLock([&](const QString& folder) {
        const QString path = folder + u'/' + retentionFileName;
        // A missing file means that the default applies. A file that does not decode throws
        // instead of falling back to it.
        if (!pathExists(path)) {
            return defaultGenerationHistoryRetention;
        }
        return decodeRetentionFile(readWholeFile(path));
    });
}

void GenerationHistoryStore::setRetention(GenerationHistoryRetention retention, const QDateTime& now) {
    withLock([&](const QString& folder) {
        // Must come before the prune, which reads the retention back from this file. If the prune
        // then throws, the new choice is already stored.
        writeFileAtomically(folder + u'/' + retentionFileName, encodeRetentionFile(retention), true);
        prune(now);
    });
}

void GenerationHistoryStore::deleteRecord(const QUuid& id) {
    withLock([&](const QString& folder) {
        // The record has to be decoded before deletion because its account is stored inside it. An
        // unknown id is a quiet no-op, while a record that does not decode throws and is kept.
        const auto record = readRecordIfPresent(id);
        if (!record) {
            return;
        }
        checkAccount(*record);
        deleteRecordFiles(id);
        syncDirectory(folder);
    });
}

void GenerationHistoryStore::clearAll() {
    withLock([&](const QString& folder) {
        const auto account = m_currentAccountID ? m_currentAccountID() : std::nullopt;
        if (!account) {
            return;
        }
        // The complete list is built before the first deletion, so a record that cannot be decoded
        // stops the operation while all files are still there.
        const auto all = listAllRecords();
        bool deleted = false;
        for (const auto& record : all) {
            if (record.accountID && *record.accountID == *account) {
                deleteRecordFiles(record.id);
                deleted = true;
            }
        }
        if (deleted) {
            syncDirectory(folder);
        }
    });
}

namespace {

// Told once per run: a full disk stays full for a while, and every rewrite would say it again.
void tellHistoryCannotBeSaved(UserNotices& notices, const QString& folder) {
    QString why = L(QStringLiteral("notice.history_unsaved.other"));
    struct statvfs space {};
    if (::statvfs(QFile::encodeName(folder).constData(), &space) == 0) {
        // A read-only file system is named first, whatever space it reports. If statvfs fails, the
        // general wording set above stays.
        if ((space.f_flag & ST_RDONLY) != 0) {
            why = L(QStringLiteral("notice.history_unsaved.read_only"));
        } else if (space.f_bavail == 0 || (space.f_bsize > 0 && space.f_bavail * space.f_bsize < 64 * 1024)) {
            why = L(QStringLiteral("notice.history_unsaved.disk_full"));
        }
    }
    notices.post(QStringLiteral("history-unsaved"),
                 Localization::format(QStringLiteral("notice.history_unsaved"), {why}));
}

} // namespace

GenerationHistoryRecord GenerationHistoryStore::beginRecord(std::optional<QString> input,
                                                            std::optional<VoiceInputProcessingAction> action,
                                                            const QDateTime& now) {
    if (!m_root) {
        throw GenerationHistoryError(GenerationHistoryError::Code::unavailable);
    }
    // A folder that cannot take the lock file (a read-only file system, a full disk before the
    // lock file was made) cannot take a record either: the record is skipped as below. Nothing
    // is written without the lock, so going on without it races no other writer.
    std::optional<LockScope> scope;
    // On failure the scope stays empty, and that is tested further down once the marker and
    // account checks are done. Those checks only read, so they apply with or without the lock.
    try {
        scope.emplace(*this);
    } catch (const FileError&) {
    } catch (const GenerationHistoryError&) {
    }
    const QString& folder = *m_root;
    if (pathExists(folder + u'/' + accountDeletedFileName)) {
        throw BackendAPIError::coded(QStringLiteral("ACCOUNT_DELETED"));
    }
    const auto account = m_currentAccountID ? m_currentAccountID() : std::nullopt;
    if (!account) {
        throw GenerationHistoryError(GenerationHistoryError::Code::unavailable);
    }
    GenerationHistoryRecord record;
    record.id = QUuid::createUuid();
    record.createdAt = secondsSinceReferenceDate(now);
    record.updatedAt = record.createdAt;
    record.input = std::move(input);
    record.accountID = account;
    record.action = std::move(action);
    // The token of this attempt. Later calls must present it through the identity, and
    // prepareRetry replaces it.
    record.attemptID = QUuid::createUuid();
    record.status = GenerationHistoryRecord::Status::processing;
    // The caller gets a complete record that is not on disk. attachAction, finishAttempt and
    // discardAttempt find no file for it and return quietly, so the generation needs no special
    // path.
    if (!scope) {
        tellHistoryCannotBeSaved(m_notices, folder);
        return record;
    }
    try {
        // Only FileError is absorbed here; any other exception still reaches the caller.
        writeRecord(record);
    } catch (const FileError&) {
        // The history is kept beside the work, never in its way: the rewrite or dictation
        // goes on without a record, and the user learns why the history stays empty.
        tellHistoryCannotBeSaved(m_notices, folder);
    }
    return record;
}

// An unknown id gives nullopt, whereas a record that does not belong to the current account
// throws.
std::optional<GenerationHistoryIdentity> GenerationHistoryStore::identity(const QUuid& id) {
    return withLock([&](const QString&) -> std::optional<GenerationHistoryIdentity> {
        const auto record = readRecordIfPresent(id);
        if (!record) {
            return std::nullopt;
        }
        checkAccount(*record);
        return record->identity();
    });
}

void GenerationHistoryStore::attachAction(std::optional<VoiceInputProcessingAction> action,
                                          std::optional<qint64> requestID,
                                          const GenerationHistoryIdentity& identity) {
    withLock([&](const QString&) {
        auto record = readRecordIfPresent(identity.id);
        // Drops late calls. If attempt A was followed by a retry with attempt B, an identity
        // naming A no longer matches and leaves the record untouched.
        if (!record || record->attemptMismatch(identity)) {
            return;
        }
        // Replaces the stored action even when none is given, unlike the request ID below.
        record->action = std::move(action);
        // The argument wins over the identity's request ID; when both are empty the record keeps
        // the one it has.
        if (requestID) {
            record->requestID = requestID;
        } else if (identity.requestID) {
            record->requestID = identity.requestID;
        }
        record->updatedAt = currentTime();
        writeRecord(*record);
    });
}

GenerationHistoryRecord GenerationHistoryStore::prepareRetry(const QUuid& id, bool allowSucceeded) {
    return withLock([&](const QString& folder) {
        if (pathExists(folder + u'/' + accountDeletedFileName)) {
            throw GenerationHistoryError(GenerationHistoryError::Code::unavailable);
        }
        auto record = readRecord(id);
        checkAccount(record);
        using Status = GenerationHistoryRecord::Status;
        // A record still processing is refused as busy, and so is a succeeded one unless the
        // caller allows it.
        const bool retryable =
            record.status == Status::failed || (record.status == Status::succeeded && allowSucceeded);
        if (!retryable) {
            throw GenerationHistoryError(GenerationHistoryError::Code::busy);
        }
        record.status = Status::processing;
        // The new token shuts out the earlier attempt's late calls. The old result, error and
        // failure code stay in the record until finishAttempt replaces them.
        record.attemptID = QUuid::createUuid();
        record.updatedAt = currentTime();
        writeRecord(record);
        return record;
    });
}

void GenerationHistoryStore::finishAttempt(const GenerationHistoryIdentity& identity, const QString& result,
                                           std::optional<QString> error, std::optional<QString> failureCode) {
    withLock([&](const QString&) {
        auto record = readRecordIfPresent(identity.id);
        if (!record || record->attemptMismatch(identity)) {
            return;
        }
        record->result = result;
        // The presence of an error decides the outcome, not its text or the result: an empty error
        // string still means failed. A failure code given without an error is dropped.
        if (error) {
            record->failureCode = std::move(failureCode);
            record->status = GenerationHistoryRecord::Status::failed;
        } else {
            record->failureCode.reset();
            record->status = GenerationHistoryRecord::Status::succeeded;
        }
        record->error = std::move(error);
        record->updatedAt = currentTime();
        writeRecord(*record);
    });
}

void GenerationHistoryStore::discardAttempt(const GenerationHistoryIdentity& identity) {
    withLock([&](const QString& folder) {
        const auto record = readRecordIfPresent(identity.id);
        // An attempt that has been superseded by a retry must not delete the record the newer
        // attempt is using.
        if (!record || record->attemptMismatch(identity)) {
            return;
        }
        deleteRecordFiles(identity.id);
        syncDirectory(folder);
    });
}

QByteArray GenerationHistoryStore::audioData(const QUuid& id) {
    return withLock([&](const QString&) {
        const auto record = readRecord(id);
        checkAccount(record);
        QByteArray audio = readWholeFile(existingFilePath(id, audioExtension));
        // Samples take two bytes, so an odd size such as 3201 is refused, as are empty and
        // oversized files. An audio file that does not exist throws FileError from the read before
        // this check.
        if (audio.isEmpty() || audio.size() % 2 != 0 || audio.size() > maximumAudioBytes) {
            throw GenerationHistoryError(GenerationHistoryError::Code::missingAudio);
        }
        return audio;
    });
}

std::optional<GenerationHistoryStore::OpenedAudio> GenerationHistoryStore::openAudioHandle(const QUuid& id) {
    return withLock([&](const QString&) -> std::optional<OpenedAudio> {
        // Audio is opened only for a record that is on disk. Otherwise O_CREAT below would create
        // an audio file with no JSON file beside it.
        if (!pathExists(existingFilePath(id, jsonExtension))) {
            return std::nullopt;
        }
        const QString path = existingFilePath(id, audioExtension);
        // There is no O_TRUNC, so audio already written is kept. A new file is readable and
        // writable by its owner only.
        const int fd =
            ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            throw FileError(path, systemReason());
        }
        // The handle takes the descriptor before the checks that follow, whose throwing paths do
        // not close it themselves.
        HistoryAudioHandle handle(fd, path);
        off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0) {
            throw FileError(path, systemReason());
        }
        // A process killed in the middle of a write can leave half a sample at the end; drop it
        // so the audio stays even-sized and retryable.
        if (end % 2 != 0) {
            // A file of 3201 bytes is cut to 3200, and the size returned to the caller is the
            // shortened one.
            if (::ftruncate(fd, end - 1) != 0) {
                throw FileError(path, systemReason());
            }
            end -= 1;
        }
        return OpenedAudio{std::move(handle), static_cast<quint64>(end)};
    });
}

void GenerationHistoryStore::markAccountDeleted() {
    withLock([&](const QString& folder) {
        // The marker comes first: if the purge fails halfway, beginRecord and prepareRetry already
        // refuse to work. Only its existence is tested, so the file is empty.
        writeFileAtomically(folder + u'/' + accountDeletedFileName, QByteArray(), true);
        purgeAllRecordFiles();
    });
}

void GenerationHistoryStore::clearAccountDeletedMarker() {
    withLock([&](const QString& folder) {
        const QString marker = folder + u'/' + accountDeletedFileName;
        if (!pathExists(marker)) {
            return;
        }
        // Clears whatever an earlier purge left behind before new records are allowed. The marker
        // goes last, so a failure here leaves it in place and the next call starts the purge
        // again.
        purgeAllRecordFiles();
        removeFile(marker);
        syncDirectory(folder);
    });
}

void GenerationHistoryStore::prune(const QDateTime& now) {
    pruneAndList(now);
}

// The prune, returning what is left: the listing without the deleted records and with the
// settled ones as written, so that a page load decodes the folder once, not twice.
std::vector<GenerationHistoryRecord> GenerationHistoryStore::pruneAndList(const QDateTime& now) {
    // Called from records() or prune(), this may already run inside a held lock, which the nested
    // scope reuses.
    return withLock([&](const QString& folder) {
        const QString retentionPath = folder + u'/' + retentionFileName;
        // A retention file that does not decode throws here, before any record has been deleted.
        const auto retention = pathExists(retentionPath) ? decodeRetentionFile(readWholeFile(retentionPath))
                                                         : defaultGenerationHistoryRetention;
        // Calendar arithmetic in the user's time zone: a month back from 31 March is the end of
        // February at the same time of day.
        const QDateTime local = now.toLocalTime();
        std::optional<QDateTime> cutoff;
        switch (retention) {
        case GenerationHistoryRetention::week:
            // Counts calendar days, not blocks of 24 hours, so the time of day holds across a
            // clock change.
            cutoff = local.addDays(-7);
            break;
        case GenerationHistoryRetention::fortnight:
            cutoff = local.addDays(-14);
            break;
        case GenerationHistoryRetention::month:
            cutoff = local.addMonths(-1);
            break;
        case GenerationHistoryRetention::year:
            cutoff = local.addYears(-1);
            break;
        case GenerationHistoryRetention::never:
            break;
        }
        // A date that cannot be computed is treated like never: nothing is deleted for its age.
        if (cutoff && !cutoff->isValid()) {
            cutoff.reset();
        }
        const double nowSeconds = secondsSinceReferenceDate(now);
        const std::optional<double> cutoffSeconds =
            cutoff ? std::optional<double>(secondsSinceReferenceDate(*cutoff)) : std::nullopt;

        bool deleted = false;
        using Status = GenerationHistoryRecord::Status;
        std::vector<GenerationHistoryRecord> survivors;
        for (auto& record : listAllRecords()) {
            const bool processing = record.status == Status::processing;
            // A recently updated record may belong to a running generation, so it is kept even
            // when it was created before the cutoff. An update time ahead of now gives a negative
            // difference and also counts as recent.
            if (processing && nowSeconds - record.updatedAt < interruptedAfterSeconds) {
                survivors.push_back(std::move(record));
                continue;
            }
            // Age counts from creation, so a retry does not extend it, and a record created
            // exactly at the cutoff stays. With a month's retention at 10:00 on 31 March 2025, one
            // from 09:59 on 28 February goes and one from 10:00 stays.
            if (cutoffSeconds && record.createdAt < *cutoffSeconds) {
                deleteRecordFiles(record.id);
                deleted = true;
                continue;
            }
            if (!processing) {
                survivors.push_back(std::move(record));
                continue;
            }
            // An interrupted record is worth keeping only if its text or audio is there to retry
            // with; one that has neither is deleted.
            if (record.input || pathExists(existingFilePath(record.id, audioExtension))) {
                // Makes the record eligible for prepareRetry, which refuses processing ones. The
                // attempt ID is left as it was, so a finishAttempt that arrives late with the same
                // identity still sets the final outcome.
                record.status = Status::failed;
                record.error = L(QStringLiteral("history.error.interrupted"));
                writeRecord(record);
                survivors.push_back(std::move(record));
            } else {
                deleteRecordFiles(record.id);
                deleted = true;
            }
        }
        if (deleted) {
            syncDirectory(folder);
        }
        // Still in folder order; records() does the sorting.
        return survivors;
    });
}

void GenerationHistoryStore::pruneAtLaunch(ApplicationRuntimeMode mode) noexcept {
    if (mode == ApplicationRuntimeMode::unitTest) {
        return;
    }
    // Launch goes on whatever happens here. The function is noexcept, so an exception that got
    // out, such as one from a damaged record, would end the process.
    try {
        // The clock is read once the lock is held, so time spent waiting for it does not make the
        // cutoff stale.
        withLock([&](const QString&) { prune(m_clock->now()); });
    } catch (...) {
    }
}

} // namespace quorvane
