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
// A file that is not a JSON object is never overwritten in place: it is kept beside the suite
// as "<suite>.json.unreadable" at the first write, and the suite starts empty.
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
    void removeObjects(const QStringList& keys) override;
    bool synchronize() override;
    void removePersistentDomain() override;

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
    QPointer<QFileSystemWatcher> m_watcher;
};

} // namespace quorvane
