/*
 * Keeps a defaults suite as one JSON object behind a mutex. Each write or removal copies the
 * current object under the lock, edits the copy and hands it to apply(), which swaps it in and
 * emits changed() when the data differs. The counters and the list of written keys are updated
 * before that comparison, so a write that alters nothing still shows in them.
 */
#include "support/defaults/InMemoryDefaultsDatabase.h"

#include <QMutexLocker>

namespace quorvane::test {

InMemoryDefaultsDatabase::InMemoryDefaultsDatabase(QString suiteName, QJsonObject initial)
    : m_suiteName(std::move(suiteName)), m_values(std::move(initial)) {}

QJsonValue InMemoryDefaultsDatabase::object(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    const auto it = m_values.constFind(key);
    // Undefined marks an absent key, so it cannot be mistaken for a stored value.
    return it == m_values.constEnd() ? QJsonValue(QJsonValue::Undefined) : it.value();
}

QJsonObject InMemoryDefaultsDatabase::dictionaryRepresentation() const {
    QMutexLocker lock(&m_mutex);
    return m_values;
}

void InMemoryDefaultsDatabase::apply(const QJsonObject& next) {
    bool changedData = false;
    {
        QMutexLocker lock(&m_mutex);
        changedData = !objectsEqual(m_values, next);
        m_values = next;
    }
    // Emitted after the lock is released: the mutex is not recursive, so a directly connected slot
    // that reads object() would otherwise deadlock.
    if (changedData) {
        Q_EMIT changed();
    }
}

void InMemoryDefaultsDatabase::setObject(const QJsonValue& value, const QString& key) {
    QJsonObject next;
    {
        QMutexLocker lock(&m_mutex);
        ++m_counts.setObject;
        m_writtenKeys.append(key);
        next = m_values;
    }
    // A null erases the key instead of being kept as JSON null, yet the call still counts under
    // setObject and the key still joins the written keys.
    if (value.isNull() || value.isUndefined()) {
        next.remove(key);
    } else {
        next.insert(key, value);
    }
    apply(next);
}

void InMemoryDefaultsDatabase::setObjects(const QJsonObject& values) {
    QJsonObject next;
    {
        QMutexLocker lock(&m_mutex);
        ++m_counts.setObjects;
        m_writtenKeys.append(values.keys());
        next = m_values;
    }
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it->isNull() || it->isUndefined()) {
            next.remove(it.key());
        } else {
            next.insert(it.key(), *it);
        }
    }
    apply(next);
}

void InMemoryDefaultsDatabase::removeObject(const QString& key) {
    removeObjects({key});
}

void InMemoryDefaultsDatabase::removeObjects(const QStringList& keys) {
    QJsonObject next;
    {
        QMutexLocker lock(&m_mutex);
        // Counts keys, not calls: removing three keys at once adds 3, whether or not they were
        // present.
        m_counts.remove += static_cast<int>(keys.size());
        next = m_values;
    }
    for (const QString& key : keys) {
        next.remove(key);
    }
    apply(next);
}

bool InMemoryDefaultsDatabase::synchronize() {
    QMutexLocker lock(&m_mutex);
    ++m_counts.synchronize;
    return true;
}

void InMemoryDefaultsDatabase::removePersistentDomain() {
    apply({});
}

// Leaves the counters and written keys alone, so an outside change is not taken for a caller's
// write.
void InMemoryDefaultsDatabase::replaceFromOutside(const QJsonObject& values) {
    apply(values);
}

InMemoryDefaultsDatabase::Counts InMemoryDefaultsDatabase::counts() const {
    QMutexLocker lock(&m_mutex);
    return m_counts;
}

void InMemoryDefaultsDatabase::resetCounts() {
    QMutexLocker lock(&m_mutex);
    m_counts = {};
    m_writtenKeys.clear();
}

QStringList InMemoryDefaultsDatabase::writtenKeys() const {
    QMutexLocker lock(&m_mutex);
    return m_writtenKeys;
}

} // namespace quorvane::test
