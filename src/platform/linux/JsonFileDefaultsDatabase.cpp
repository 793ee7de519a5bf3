/*
 * Keeps one settings suite per instance in memory and mirrors it to a JSON file. Lookups are
 * answered from m_values; setting or removing keys goes through mutate, which takes m_mutex, then
 * the cross-process lock, refreshes from disk, applies the change and writes the whole object
 * back. A stored file stamp tells an outside change from this instance's own write, and m_dirty
 * marks values that have not reached the disk. The file watcher feeds the same refresh. Methods
 * ending in Locked expect m_mutex to be held, and changed() is emitted after it is released.
 */
#include "platform/linux/JsonFileDefaultsDatabase.h"

#include "core/BundleInfo.h"
#include "core/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

// Guards registry(). As function-local statics, both are built at first use, whatever the order of
// static initialisation.
QMutex& registryMutex() {
    static QMutex mutex;
    return mutex;
}

// Weak pointers, so the registry finds a live suite without keeping it alive: the suite goes when
// its last user lets go.
QHash<QString, std::weak_ptr<JsonFileDefaultsDatabase>>& registry() {
    static QHash<QString, std::weak_ptr<JsonFileDefaultsDatabase>> instances;
    return instances;
}

// Serialises the read-modify-write of one suite across processes: two programs writing different
// keys at the same moment must not drop each other's value. Held only around a refresh and a
// write; without a lock file (folder not writable) the write goes ahead unlocked and fails on
// its own.
class SuiteFileLock {
public:
    explicit SuiteFileLock(const QString& suitePath) : m_lock(suitePath + QStringLiteral(".lock")) {}

private:
    ExclusiveFileLock m_lock;
};

} // namespace

QString JsonFileDefaultsDatabase::filePath(const QString& suiteName) {
    return AppPaths::configDirectory() + QLatin1Char('/') + suiteName + QStringLiteral(".json");
}

std::shared_ptr<JsonFileDefaultsDatabase> JsonFileDefaultsDatabase::standard() {
    return open(standardSuiteName());
}

std::shared_ptr<JsonFileDefaultsDatabase> JsonFileDefaultsDatabase::open(const QString& suiteName) {
    // Checked first because the name becomes part of a file path.
    if (!isValidSuiteName(suiteName)) {
        throw FileError(suiteName, QStringLiteral("not a valid settings suite name"));
    }
    // Held through construction, so two threads opening the same suite cannot build two instances
    // with separate m_values.
    QMutexLocker lock(&registryMutex());
    if (auto existing = registry().value(suiteName).lock()) {
        return existing;
    }
    const QString path = filePath(suiteName);
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<JsonFileDefaultsDatabase> database(new JsonFileDefaultsDatabase(suiteName, path));
    registry().insert(suiteName, database);
    return database;
}

JsonFileDefaultsDatabase::JsonFileDefaultsDatabase(QString suiteName, QString path)
    : m_suiteName(std::move(suiteName)), m_path(std::move(path)) {
    {
        QMutexLocker lock(&m_mutex);
        refreshLocked();
        // Entered when the file exists but could not be opened or is not a JSON object; a missing
        // file is an ordinary empty suite.
        if (m_unreadableFile || m_unopenableFile) {
            UnreadableFile unreadable{m_path, std::nullopt, {}};
            if (m_unreadableFile) {
                // The whole entries are collected before the file is moved, while it still has
                // this name. They are only reported through m_unreadableAtOpen; m_values stays
                // empty.
                QFile file(m_path);
                if (file.open(QIODevice::ReadOnly)) {
                    unreadable.readableValues = readableEntries(file.readAll());
                }
                ensureFolder();
                SuiteFileLock fileLock(m_path);
                unreadable.keptAt = setAsideUnreadableLocked();
                m_stamp = stampOf(m_path);
            }
            // Without a kept copy the file must not be overwritten, so the suite lives in memory.
            // An unopenable file gets here without any attempt to move it, as keptAt starts out
            // empty.
            m_inMemoryOnly = !unreadable.keptAt;
            m_unreadableAtOpen = std::move(unreadable);
        }
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return;
    }
    // The watcher needs an event loop that lives as long as the program: the main thread's.
    if (QThread::currentThread() == app->thread()) {
        watchFile();
    } else {
        // The watcher is created as a child of this object, so both have to live in the same
        // thread. The queued call runs once the main thread's event loop picks it up.
        moveToThread(app->thread());
        QMetaObject::invokeMethod(
            this, [this] { watchFile(); }, Qt::QueuedConnection);
    }
}

JsonFileDefaultsDatabase::~JsonFileDefaultsDatabase() {
    QMutexLocker lock(&registryMutex());
    auto it = registry().find(m_suiteName);
    // Between the last release and this lock, another open() may have put a new instance under the
    // same name. Its entry is not expired and must stay.
    if (it != registry().end() && it->expired()) {
        registry().erase(it);
    }
}

JsonFileDefaultsDatabase::FileStamp JsonFileDefaultsDatabase::stampOf(const QString& path) {
    struct stat info {};
    // A failed stat yields the default stamp, which equals the initial m_stamp: a suite with no
    // file is not read at all at construction.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return {};
    }
    FileStamp stamp;
    stamp.exists = true;
    stamp.size = static_cast<qint64>(info.st_size);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. Together with the
    // inode this also tells apart a replacement of the same size.
    stamp.modifiedNanoseconds = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.inode = static_cast<quint64>(info.st_ino);
    return stamp;
}

bool JsonFileDefaultsDatabase::refreshLocked() {
    const FileStamp stamp = stampOf(m_path);
    if (stamp == m_stamp) {
        return false;
    }
    // Stored before reading, for two reasons: a file that changes during the read has a different
    // stamp next time and is read again, and a damaged file is not parsed again until it changes.
    m_stamp = stamp;
    if (m_dirty) {
        // Our own change has not reached the disk yet; it wins over the file at the next write.
        return false;
    }
    // Stays empty when the file is gone, so deleting the file from outside clears the values.
    QJsonObject loaded;
    m_unopenableFile = false;
    if (stamp.exists) {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) {
            m_unopenableFile = true;
            return false;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            // Keep what we hold; the unreadable file is set aside at the next write.
            m_unreadableFile = true;
            return false;
        }
        loaded = document.object();
    }
    m_unreadableFile = false;
    // A rewrite with the same content changes the stamp but not the values, and is not reported as
    // a change.
    if (objectsEqual(loaded, m_values)) {
        return false;
    }
    m_values = loaded;
    return true;
}

void JsonFileDefaultsDatabase::ensureFolder() {
    try {
        ensurePrivateDirectory(QFileInfo(m_path).absolutePath());
    } catch (const FileError&) {
        // The write that follows fails and keeps the change pending.
    }
}

bool JsonFileDefaultsDatabase::writeLocked() {
    try {
        const QString folder = QFileInfo(m_path).absolutePath();
        ensurePrivateDirectory(folder);
        if (m_unreadableFile) {
            setAsideUnreadableLocked();
            // The flag decides, not the returned name: when the file has vanished meanwhile, no
            // name comes back but the flag is cleared and the write may go on. The throw ends in
            // the catch below, which keeps the change pending.
            if (m_unreadableFile) {
                throw FileError(m_path,
                                QStringLiteral("the unreadable settings file could not be kept aside"));
            }
        }
        const QByteArray bytes = QJsonDocument(m_values).toJson(QJsonDocument::Indented);
        writeFileAtomically(m_path, bytes, true);
        // Taken after the write, so that the next refresh or watcher event sees our own file as
        // already known.
        m_stamp = stampOf(m_path);
        m_dirty = false;
        return true;
    } catch (const FileError&) {
        m_dirty = true;
        return false;
    }
}

std::optional<QString> JsonFileDefaultsDatabase::setAsideUnreadableLocked() {
    if (!QFile::exists(m_path)) {
        m_unreadableFile = false;
        return std::nullopt;
    }
    const QString base = m_path + QStringLiteral(".unreadable");
    // The names tried for "a.json" are "a.json.unreadable", "a.json.unreadable.2" and so on up to
    // ".999".
    for (int n = 1; n < 1000; ++n) {
        const QString aside = n == 1 ? base : base + QLatin1Char('.') + QString::number(n);
        // link() never replaces an existing name, so an earlier copy cannot be lost to a race.
        const QByteArray from = QFile::encodeName(m_path);
        const QByteArray to = QFile::encodeName(aside);
        // The new name is made before the old one is removed, so the content has a name
        // throughout.
        bool moved = ::link(from.constData(), to.constData()) == 0 && ::unlink(from.constData()) == 0;
        if (!moved && errno != EEXIST && !QFile::exists(aside)) {
            // A file system without hard links: a plain rename to the name found free.
            moved = ::rename(from.constData(), to.constData()) == 0;
        }
        if (moved) {
            m_unreadableFile = false;
            syncDirectory(QFileInfo(m_path).absolutePath());
            return aside;
        }
        // A taken name leads to the next number. If the name is still free, the failure had
        // another cause and further numbers would not help.
        if (QFile::exists(aside)) {
            continue;
        }
        break;
    }
    // Still in place: it stays unreadable and is tried again at the next write, never overwritten.
    return std::nullopt;
}

// Set by the constructor alone; a file damaged later is not reported here.
std::optional<DefaultsDatabase::UnreadableFile> JsonFileDefaultsDatabase::unreadableFileAtOpen() const {
    QMutexLocker lock(&m_mutex);
    return m_unreadableAtOpen;
}

// Scans bytes for commas outside strings and nested values, and parses the piece before each. For
// {"a":1,"b":[2,3],"c": the comma after 1 delivers a, the one inside the brackets is skipped at
// depth 1, the next delivers b, and the rest fails to parse, so a and b are returned.
QJsonObject JsonFileDefaultsDatabase::readableEntries(const QByteArray& bytes) {
    QJsonObject entries;
    // One entry at a time, each parsed on its own: linear in the size, and the first entry
    // that does not parse ends the reading.
    const auto take = [&](qsizetype from, qsizetype to) {
        QJsonParseError error{};
        // The braces turn a bare "key":value piece into a document the parser accepts. An empty
        // piece, as in {} or after a trailing comma, parses as an empty object and adds nothing.
        const QJsonDocument entry = QJsonDocument::fromJson('{' + bytes.mid(from, to - from) + '}', &error);
        if (error.error != QJsonParseError::NoError || !entry.isObject()) {
            return false;
        }
        const QJsonObject object = entry.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // A key that occurs twice ends with its later value.
            entries.insert(it.key(), it.value());
        }
        return true;
    };
    qsizetype i = 0;
    while (i < bytes.size() && QChar::isSpace(static_cast<uchar>(bytes[i]))) {
        ++i;
    }
    if (i >= bytes.size() || bytes[i] != '{') {
        return entries;
    }
    qsizetype start = ++i;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string. Multi-byte UTF-8 characters contain no ASCII bytes and cannot be mistaken
            // for syntax.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        } else if (c == '}') {
            // The brace closing the outer object ends the scan; bytes after it are ignored.
            take(start, i);
            return entries;
        } else if (c == ',' && depth == 0) {
            if (!take(start, i)) {
                return entries;
            }
            start = i + 1;
        }
    }
    // A cut file: its last entry counts when it is whole.
    take(start, bytes.size());
    return entries;
}

// The path for setting and removing keys. The change is applied to freshly read values, so a key
// another process has just written survives the rewrite of the whole object.
void JsonFileDefaultsDatabase::mutate(const std::function<void(QJsonObject&)>& change) {
    bool announce = false;
    {
        QMutexLocker lock(&m_mutex);
        std::optional<SuiteFileLock> fileLock;
        if (!m_inMemoryOnly) {
            // The lock file lies beside the settings file, so the folder has to exist before the
            // lock is taken.
            ensureFolder();
            fileLock.emplace(m_path);
            announce = refreshLocked();
        }
        const QJsonObject before = m_values;
        change(m_values);
        const bool changedData = !objectsEqual(before, m_values);
        // Setting a key to the value it already has writes nothing, unless an earlier write failed
        // and is still pending, in which case this is its next try.
        if (!m_inMemoryOnly && (changedData || m_dirty)) {
            writeLocked();
        }
        // One signal covers both what the refresh brought in and what this call changed.
        announce = announce || changedData;
    }
    // Emitted with m_mutex released, because a directly connected slot may call object(), and
    // QMutex is not recursive.
    if (announce) {
        Q_EMIT changed();
    }
}

QJsonValue JsonFileDefaultsDatabase::object(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) {
        // Undefined rather than null marks a missing key.
        return QJsonValue(QJsonValue::Undefined);
    }
    return it.value();
}

QJsonObject JsonFileDefaultsDatabase::dictionaryRepresentation() const {
    QMutexLocker lock(&m_mutex);
    return m_values;
}

void JsonFileDefaultsDatabase::setObject(const QJsonValue& value, const QString& key) {
    // Null stands for removal, so a null set here never reaches the file.
    if (value.isNull() || value.isUndefined()) {
        removeObject(key);
        return;
    }
    mutate([&](QJsonObject& values) { values.insert(key, value); });
}

// The batch is one mutation: one write and at most one changed(), with null values removing their
// keys.
void JsonFileDefaultsDatabase::setObjects(const QJsonObject& values) {
    mutate([&](QJsonObject& stored) {
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it->isNull() || it->isUndefined()) {
                stored.remove(it.key());
            } else {
                stored.insert(it.key(), *it);
            }
        }
    });
}

void JsonFileDefaultsDatabase::removeObject(const QString& key) {
    mutate([&](QJsonObject& values) { values.remove(key); });
}

void JsonFileDefaultsDatabase::removeObjects(const QStringList& keys) {
    mutate([&](QJsonObject& values) {
        for (const QString& key : keys) {
            values.remove(key);
        }
    });
}

// Takes in outside changes and retries a pending write. True means nothing was left to write or
// the write succeeded; a suite kept in memory only returns false.
bool JsonFileDefaultsDatabase::synchronize() {
    bool announce = false;
    bool ok = true;
    {
        QMutexLocker lock(&m_mutex);
        if (m_inMemoryOnly) {
            return false;
        }
        std::optional<SuiteFileLock> fileLock;
        // Reading alone takes no file lock. The refresh does not alter m_dirty, so the write below
        // always has the lock object in place.
        if (m_dirty) {
            ensureFolder();
            fileLock.emplace(m_path);
        }
        announce = refreshLocked();
        if (m_dirty) {
            ok = writeLocked();
        }
    }
    if (announce) {
        Q_EMIT changed();
    }
    return ok;
}

void JsonFileDefaultsDatabase::removePersistentDomain() {
    bool hadValues = false;
    {
        QMutexLocker lock(&m_mutex);
        hadValues = !m_values.isEmpty();
        m_values = QJsonObject();
        if (!m_inMemoryOnly) {
            SuiteFileLock fileLock(m_path);
            // Drops pending values too, or a later synchronize() would write the file again.
            m_dirty = false;
            m_unreadableFile = false;
            QFile::remove(m_path);
            syncDirectory(QFileInfo(m_path).absolutePath());
            m_stamp = stampOf(m_path);
        }
    }
    if (hadValues) {
        Q_EMIT changed();
    }
}

void JsonFileDefaultsDatabase::watchFile() {
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { onFileSystemChange(); });
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { onFileSystemChange(); });
        const QString folder = QFileInfo(m_path).absolutePath();
        if (QFileInfo(folder).isDir()) {
            // The folder watch reports a file that is created or replaced, which a watch on the
            // file itself cannot do while there is none.
            m_watcher->addPath(folder);
        }
    }
    // An atomic replace gives the file a new inode; the watch on the old one ends with it.
    if (QFile::exists(m_path) && !m_watcher->files().contains(m_path)) {
        m_watcher->addPath(m_path);
    }
}

void JsonFileDefaultsDatabase::onFileSystemChange() {
    // The watch is renewed before reading, so an edit that follows the read still raises an event.
    // Our own writes also arrive here, but their stamp matches and nothing is announced.
    watchFile();
    bool announce = false;
    {
        QMutexLocker lock(&m_mutex);
        announce = !m_inMemoryOnly && refreshLocked();
    }
    if (announce) {
        Q_EMIT changed();
    }
}

} // namespace quorvane
