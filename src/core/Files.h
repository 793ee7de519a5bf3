#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>

namespace quorvane {

// A file operation failed; the description names the path and the system's reason.
class FileError final : public Error {
public:
    FileError(QString path, QString reason) : m_path(std::move(path)), m_reason(std::move(reason)) {}
    const QString& path() const { return m_path; }
    const QString& reason() const { return m_reason; }
    QString localizedDescription() const override;

private:
    QString m_path;
    QString m_reason;
};

// Where the program keeps its files. Every folder is created on demand with mode 0700 and must
// be a real directory owned by this user (a symlink or a foreign folder is refused), because
// the files in it hold the user's text and voice.
namespace AppPaths {
// $XDG_DATA_HOME/Quorvane (the "Application Support" of this program).
QString applicationSupportDirectory();
// $XDG_CONFIG_HOME/Quorvane (the defaults database).
QString configDirectory();
// $XDG_CACHE_HOME/Quorvane/tmp: the private temporary folder, never the shared /tmp.
QString privateTemporaryDirectory();
} // namespace AppPaths

// Creates `path` (and its parents) and makes it a private folder (0700). Throws FileError when
// the folder cannot be made private.
void ensurePrivateDirectory(const QString& path);

// Writes `data` whole and atomically (temporary file + rename), mode 0600. With `syncFolder`
// the folder is synced afterwards so the rename survives a crash. Throws FileError.
void writeFileAtomically(const QString& path, const QByteArray& data, bool syncFolder = true);

// Creates a new file exclusively (fails if it exists), mode 0600, and writes `data`.
void createFileExclusively(const QString& path, const QByteArray& data);

// fsync of a folder, so renames and unlinks in it are durable.
void syncDirectory(const QString& path);

// The system's words for the current errno ("Permission denied"), for a FileError's reason.
QString systemReason();

// An exclusive flock() on the file at `lockPath`, held from construction until destruction:
// it serialises work on a folder or a file between threads and processes. The lock file is made
// when missing (0600, never through a symlink) and left in place. The constructor waits for the
// lock; when the file cannot be opened or locked nothing is held and isHeld() says so (the
// caller decides whether to go on unlocked). Not copyable; one thread at a time.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const QString& lockPath);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace quorvane
