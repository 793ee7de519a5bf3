/*
 * Wraps POSIX and Qt file calls for private folders, atomic or exclusive writes and lock files.
 * The path helpers pass each location through ensurePrivateDirectory() before returning it.
 * Failures become a FileError, except in the lock, which reports through isHeld(), and in
 * syncDirectory(), which has no result.
 */
#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

QString FileError::localizedDescription() const {
    // One arg() call fills both places, so a "%2" inside the path is left as it is.
    return QStringLiteral("%1: %2").arg(m_path, m_reason);
}

QString systemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

ExclusiveFileLock::ExclusiveFileLock(const QString& lockPath) {
    // Each object opens the file anew and flock() belongs to that open file, so two locks on one
    // path exclude each other even inside one process. A thread that locks the same path twice
    // would wait for itself.
    const int fd =
        ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    int rc;
    do {
        // A signal can interrupt the wait with EINTR; that is no failure, so the call is repeated.
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

namespace {

QString underLocation(QStandardPaths::StandardLocation location, const QString& suffix) {
    const QString base = QStandardPaths::writableLocation(location);
    const QString path = base + suffix;
    ensurePrivateDirectory(path);
    return path;
}

} // namespace

void ensurePrivateDirectory(const QString& path) {
    if (!QDir().mkpath(path)) {
        throw FileError(path, QStringLiteral("cannot create the folder"));
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat() looks at the path itself, so a symlink to a folder fails the next check instead of
    // passing as its target.
    if (::lstat(native.constData(), &info) != 0) {
        throw FileError(path, systemReason());
    }
    if (!S_ISDIR(info.st_mode)) {
        throw FileError(path, QStringLiteral("not a folder"));
    }
    if (info.st_uid != ::geteuid()) {
        throw FileError(path, QStringLiteral("the folder belongs to another user"));
    }
    // The mask includes the setuid, setgid and sticky bits, so 0755 and 01700 both lead to a
    // chmod, while exactly 0700 is left alone.
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        throw FileError(path, systemReason());
    }
}

namespace AppPaths {

QString applicationSupportDirectory() {
    return underLocation(QStandardPaths::GenericDataLocation, QStringLiteral("/Quorvane"));
}

QString configDirectory() {
    return underLocation(QStandardPaths::GenericConfigLocation, QStringLiteral("/Quorvane"));
}

QString privateTemporaryDirectory() {
    // The parent needs its own call: ensurePrivateDirectory() checks and tightens only the last
    // folder of a path.
    underLocation(QStandardPaths::GenericCacheLocation, QStringLiteral("/Quorvane"));
    return underLocation(QStandardPaths::GenericCacheLocation, QStringLiteral("/Quorvane/tmp"));
}

} // namespace AppPaths

void syncDirectory(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    ::fsync(fd);
    ::close(fd);
}

void writeFileAtomically(const QString& path, const QByteArray& data, bool syncFolder) {
    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile (Qt 6.4) drops the error of a short write at commit
    // (disk full, quota, file-size limit) and renames a truncated file into place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        throw FileError(path, file.errorString());
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        // Nothing is renamed after this, so a file already at `path` keeps its old content.
        file.cancelWriting();
        throw FileError(path, reason);
    }
    if (!file.commit()) {
        throw FileError(path, file.errorString());
    }
    if (syncFolder) {
        syncDirectory(QFileInfo(path).absolutePath());
    }
}

void createFileExclusively(const QString& path, const QByteArray& data) {
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the test for an existing file and its creation one step.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw FileError(path, systemReason());
    }
    qsizetype written = 0;
    while (written < data.size()) {
        // write() may take fewer bytes than asked: if 4 of 10 are written, the next turn asks for
        // the other 6.
        const auto n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Read before close() and unlink(), which may change errno.
            const QString reason = systemReason();
            ::close(fd);
            ::unlink(native.constData());
            throw FileError(path, reason);
        }
        written += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const QString reason = systemReason();
        ::unlink(native.constData());
        throw FileError(path, reason);
    }
}

} // namespace quorvane
