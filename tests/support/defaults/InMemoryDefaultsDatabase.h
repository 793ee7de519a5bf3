#pragma once

#include "platform/DefaultsDatabase.h"

#include <QMutex>

namespace quorvane::test {

// A defaults database in memory that counts what its callers do: every setObject, setObjects,
// removal and synchronize call (also those that change nothing), so tests can tell "wrote again"
// from "left alone". Emits `changed()` like the file database: after a mutation that changed the data.
class InMemoryDefaultsDatabase final : public DefaultsDatabase {
    Q_OBJECT
public:
    explicit InMemoryDefaultsDatabase(QString suiteName = QStringLiteral("test.suite"),
                                      QJsonObject initial = {});

    QString suiteName() const override { return m_suiteName; }
    QJsonValue object(const QString& key) const override;
    QJsonObject dictionaryRepresentation() const override;
    void setObject(const QJsonValue& value, const QString& key) override;
    void removeObject(const QString& key) override;
    void setObjects(const QJsonObject& values) override;
    void removeObjects(const QStringList& keys) override;
    bool synchronize() override;
    void removePersistentDomain() override;
    std::optional<UnreadableFile> unreadableFileAtOpen() const override { return m_unreadableAtOpen; }

    // What the suite says it found at open, as the file database would.
    void setUnreadableFileAtOpen(std::optional<UnreadableFile> unreadable) {
        m_unreadableAtOpen = std::move(unreadable);
    }

    // Replaces the data as another process would, and announces it.
    void replaceFromOutside(const QJsonObject& values);

    struct Counts {
        int setObject = 0;
        int setObjects = 0;
        int remove = 0;
        int synchronize = 0;
    };
    Counts counts() const;
    void resetCounts();
    // Keys passed to setObject and setObjects, in call order.
    QStringList writtenKeys() const;

private:
    void apply(const QJsonObject& next);

    const QString m_suiteName;
    mutable QMutex m_mutex;
    QJsonObject m_values;
    Counts m_counts;
    QStringList m_writtenKeys;
    std::optional<UnreadableFile> m_unreadableAtOpen;
};

} // namespace quorvane::test
