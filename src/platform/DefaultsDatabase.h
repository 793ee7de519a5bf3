#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace quorvane {

// A typed key-value store of user settings, one per suite (the program's own settings live in
// the standard suite). Values are JSON values: bool, number, string, array or object. Every
// member is safe to call from any thread.
//
// Absent keys: `object()` returns an undefined QJsonValue. Storing a null or undefined value
// removes the key.
//
// Typed reads coerce the stored value the way settings code expects:
//   boolValue     true for a true bool, a non-zero number, or a string that reads "yes"/"true"
//                 (any case, surrounding blanks ignored) or a non-zero integer; false otherwise
//                 and for an absent key.
//   integerValue  an integral number as is, a fractional number truncated toward zero, a bool as
//                 0/1, a string holding an integer (or a number, truncated); 0 otherwise.
//   doubleValue   any number, a bool as 0/1, a string holding a number; 0 otherwise.
//   string        a string as is; a number in its shortest form ("4", "2.5"); a bool as "1"/"0";
//                 nothing for arrays, objects and absent keys.
//   stringList    an array whose every element is a string; nothing otherwise.
//   dictionary    an object; nothing otherwise.
// Strict reads ("object as X") are the static helpers `asBool`, `asInteger`, `asDouble`: they
// accept only a value of that exact JSON kind (an integer only when integral and in range).
//
// Change signal: `changed()` is emitted after every mutation that changed the stored data, on
// the thread that made it, and also when another process changed the suite's file. Receivers on
// the main thread get it queued (connect with the default connection type).
//
// Durability: every mutation reaches the disk before it returns; `synchronize()` exists for
// callers that want to say so explicitly and also picks up outside changes at once.
class DefaultsDatabase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DefaultsDatabase() override = default;

    // The suite's name ("com.quorvane.mac" for the standard database).
    virtual QString suiteName() const = 0;

    // The name of the program's own suite: the bundle identifier when it is a valid suite name,
    // else "com.quorvane.mac".
    static QString standardSuiteName();
    // Suite names are plain file names: letters, digits, '.', '-', '_', not starting with '.',
    // at most 200 characters.
    static bool isValidSuiteName(const QString& suiteName);

    // The stored value, or an undefined value when the key is absent.
    virtual QJsonValue object(const QString& key) const = 0;
    // Every key and value of the suite.
    virtual QJsonObject dictionaryRepresentation() const = 0;

    // Stores `value` under `key` (null or undefined removes the key).
    virtual void setObject(const QJsonValue& value, const QString& key) = 0;
    // Stores every key of `values` the same way, in one write and one change signal.
    virtual void setObjects(const QJsonObject& values) = 0;
    virtual void removeObject(const QString& key) = 0;
    // Removes several keys in one write and one change signal.
    virtual void removeObjects(const QStringList& keys) = 0;
    // Writes pending data and reads changes made by other processes. True on success.
    virtual bool synchronize() = 0;
    // Empties the suite and deletes its file.
    virtual void removePersistentDomain() = 0;
    // A suite file that could not be read when the suite was opened; the suite then started
    // empty. Either its bytes were kept aside (`keptAt`) and the suite writes a new file, or they
    // could not be (the file could not be opened, or not moved): then the suite keeps its changes
    // in memory and never writes its file for the rest of its life, so nothing of the file is
    // lost. `readableValues`: the top-level entries that can still be read from it (those before
    // the damage of a cut or garbled file), for a caller that wants to know what it held.
    struct UnreadableFile {
        QString path;
        std::optional<QString> keptAt;
        QJsonObject readableValues;
    };
    // None when the suite opened normally. Fixed for the suite's life.
    virtual std::optional<UnreadableFile> unreadableFileAtOpen() const { return std::nullopt; }
    // Where the bytes of such a file were kept; none when it opened normally or they stayed in place.
    std::optional<QString> unreadableFileKeptAt() const {
        const auto unreadable = unreadableFileAtOpen();
        return unreadable ? unreadable->keptAt : std::nullopt;
    }

    bool contains(const QString& key) const { return !object(key).isUndefined(); }

    // Typed writes.
    void setBool(bool value, const QString& key) { setObject(QJsonValue(value), key); }
    void setInteger(qint64 value, const QString& key) { setObject(QJsonValue(value), key); }
    void setDouble(double value, const QString& key) { setObject(QJsonValue(value), key); }
    void setString(const QString& value, const QString& key) { setObject(QJsonValue(value), key); }
    void setStringList(const QStringList& value, const QString& key) {
        setObject(QJsonArray::fromStringList(value), key);
    }

    // Coercing reads (see above).
    bool boolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QStringList> stringList(const QString& key) const;
    std::optional<QJsonObject> dictionary(const QString& key) const;

    // The same coercions applied to a value already read.
    static bool coerceBool(const QJsonValue& value);
    static qint64 coerceInteger(const QJsonValue& value);
    static double coerceDouble(const QJsonValue& value);
    static std::optional<QString> coerceString(const QJsonValue& value);
    static std::optional<QStringList> coerceStringList(const QJsonValue& value);

    // Strict reads: the value only when it is of exactly that kind.
    static std::optional<bool> asBool(const QJsonValue& value);
    static std::optional<qint64> asInteger(const QJsonValue& value);
    static std::optional<double> asDouble(const QJsonValue& value);

    // Value equality of stored objects: numbers by numeric value (4 equals 4.0), strings by
    // characters, arrays element by element, objects key by key; bools only equal bools.
    static bool objectsEqual(const QJsonValue& a, const QJsonValue& b);

Q_SIGNALS:
    void changed();
};

} // namespace quorvane
