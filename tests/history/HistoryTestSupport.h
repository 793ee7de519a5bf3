/*
 * Gives history tests a store over a folder of their own and lets them read, plant and list its
 * files without going through the store. HistoryFixture owns what the store is built from: the
 * folder path, the clock, the account and the notices. The store asks for the account through a
 * callback, so a test can change the field while the store lives.
 */
#pragma once

#include "history/GenerationHistoryStore.h"
#include "shared/UserNotices.h"
#include "support/FakeClock.h"
#include "support/TestSupport.h"

#include "core/Json.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <memory>
#include <optional>

namespace quorvane::test {

inline VoiceInputProcessingAction actionFromJson(const char* text) {
    return VoiceInputProcessingAction::fromJson(json::parseObject(QByteArray(text)));
}

// A file that cannot be opened and an empty file both give an empty array.
inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot write test file");
    }
    file.write(bytes);
}

// A store over a fresh folder of its own, with a clock and an account the test sets.
struct HistoryFixture {
    // Members are initialised in the order of their declaration, so the store must stay last: it
    // is built from the four before it.
    HistoryFixture()
        : folder(testHome() + QStringLiteral("/history-") +
                 QUuid::createUuid().toString(QUuid::WithoutBraces)),
          store(
              folder, [this] { return account; }, notices, clock) {}

    QString path(const QString& name) const { return folder + u'/' + name; }
    QString recordPath(const QUuid& id, const QString& extension = QStringLiteral("json")) const {
        return path(historyUuidText(id) + u'.' + extension);
    }
    QStringList entries() const {
        // Hidden files are listed too, so a leftover whose name starts with a dot also shows up.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Writes a record file directly, bypassing the store.
    void put(const GenerationHistoryRecord& record) const {
        // The folder may not exist yet when a test plants a record before using the store.
        QDir().mkpath(folder);
        writeBytes(recordPath(record.id), record.encode());
    }

    // Both times start equal. Passing std::nullopt as the account makes a record that belongs to
    // none.
    static GenerationHistoryRecord record(double createdAt, GenerationHistoryRecord::Status status,
                                          std::optional<QString> account = QStringLiteral("acct-1")) {
        GenerationHistoryRecord r;
        r.id = QUuid::createUuid();
        r.createdAt = createdAt;
        r.updatedAt = createdAt;
        r.accountID = std::move(account);
        r.status = status;
        return r;
    }

    QString folder;
    FakeClock clock;
    std::optional<QString> account = QStringLiteral("acct-1");
    UserNotices notices;
    GenerationHistoryStore store;
};

// Gives nullopt when the error is of another type, so a comparison with an expected code fails
// instead of throwing.
template <typename E> std::optional<typename E::Code> codeOf(const std::exception_ptr& error) {
    if (const auto* e = errorAs<E>(error)) {
        return e->code();
    }
    return std::nullopt;
}

} // namespace quorvane::test
