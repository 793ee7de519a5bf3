#pragma once

#include "platform/DefaultsDatabase.h"

#include <QMutex>
#include <QPointer>
#include <functional>
#include <memory>

class QFileSystemWatcher;

namespace quorvane {

// The defaults database as one JSON object per suite in "<config>/Quorvane/<suite>.json"
// (the XDG config folder, 0700; the file 0600). Every mutation rewrites the file atomically
// before it returns. A mutation re-reads the file when another process replaced it and writes
// under an exclusive lock on "<suite>.json.lock", so two processes writing different keys do not
// drop each other's values. The file is watched:
// an outside edit is taken in and announced with `changed()`.
//
// A file that is not a JSON object (garbage, a cut copy, an array, an empty file) is never
// overwritten in place: found when the suite is opened, it is moved aside at once, as
// "<suite>.json.unreadable" or, when an earlier copy holds that name, the first free
// "<suite>.json.unreadable.<n>" (a kept copy is never replaced), and the suite starts empty;
// found later (an outside edit), it is moved aside the same way at the next write. A file found
// at open that cannot be opened (not ours to read, not a file) or moved (a read-only or foreign
// folder) stays where it is: the suite starts empty, keeps every change in memory only and
// neither reads nor writes the file again (see DefaultsDatabase::unreadableFileAtOpen).
class JsonFileDefaultsDatabase final : public DefaultsDatabase {
    Q_OBJECT
public:
    // The one instance of `suiteName` in this process (suites opened twice share their data).
    // Suite names are plain file names: letters, digits, '.', '-', '_', not starting with '.'.
    // Throws FileError for a bad name or an unusable folder.
    static std::shared_ptr<JsonFileDefaultsDatabase> open(const QString& suiteName);
    // The program's own settings: the suite named by the bundle identifier.
    static std::shared_ptr<JsonFileDefaultsDatabase> standard();
    // standardSuiteName() and isValidSuiteName() come from DefaultsDatabase.
    // Where the suite's file lives.
    static QString filePath(const QString& suiteName);

    ~JsonFileDefaultsDatabase() override;

    QString suiteName() const override { return m_suiteName; }
    QJsonValue object(const QString& key) const override;
    QJsonObject dictionaryRepresentation() const override;
    void setObject(const QJsonValue& value, const QString& key) override;
    void removeObject(const QString& key) override;
    void setObjects(const QJsonObject& values) override;
    void removeObjects(const QStringList& keys) override;
    bool synchronize() override;
    void removePersistentDomain() override;
    std::optional<UnreadableFile> unreadableFileAtOpen() const override;

    // The top-level entries of the JSON object that `bytes` begin with, up to the first entry
    // that is cut or damaged; empty when they begin with no object.
    static QJsonObject readableEntries(const QByteArray& bytes);

private:
    struct FileStamp {
        bool exists = false;
        qint64 size = 0;
        qint64 modifiedNanoseconds = 0;
        quint64 inode = 0;
        bool operator==(const FileStamp&) const = default;
    };

    JsonFileDefaultsDatabase(QString suiteName, QString path);

    static FileStamp stampOf(const QString& path);
    // Reads the file when it differs from what we last read or wrote. Returns true when the
    // values changed. Caller holds m_mutex.
    bool refreshLocked();
    // Writes m_values; on failure keeps them pending for the next mutation or synchronize.
    bool writeLocked();
    // Moves the unreadable file to a free name beside it; that name, or none when it failed.
    std::optional<QString> setAsideUnreadableLocked();
    void ensureFolder();
    void mutate(const std::function<void(QJsonObject&)>& change);
    void onFileSystemChange();
    void watchFile();

    const QString m_suiteName;
    const QString m_path;
    mutable QMutex m_mutex;
    QJsonObject m_values;
    FileStamp m_stamp;
    bool m_dirty = false;
    bool m_unreadableFile = false;
    bool m_unopenableFile = false;
    // The file found at open could not be read nor kept aside: it is left alone from then on.
    bool m_inMemoryOnly = false;
    std::optional<UnreadableFile> m_unreadableAtOpen;
    QPointer<QFileSystemWatcher> m_watcher;
};

} // namespace quorvane
