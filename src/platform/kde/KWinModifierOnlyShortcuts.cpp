/*
 * Edits one group of kwinrc as a list of text lines and keeps a JSON record of the values it
 * displaced, so they can be put back. apply() loads the record, takes the lock, parses kwinrc into
 * a ConfigText, changes it in memory and then writes three times at most: the record, kwinrc, the
 * record again. The first record covers entries being taken as well as entries being given back,
 * which is what lets a later call sort out an interrupted one. value() goes through the same
 * parser but takes no lock and writes nothing.
 */
#include "platform/kde/KWinModifierOnlyShortcuts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace quorvane {

namespace {

const QString groupName = QStringLiteral("ModifierOnlyShortcuts");
// KConfig's own writers take this lock; a file it holds is left alone for this long at most.
constexpr int lockWaitMs = 500;

// `target` is what we put into kwinrc, `previous` what stood there before. No `previous` means
// there was no entry, so giving back removes the line; an empty string is a real value and gives
// back "role=".
struct Record {
    QString target;
    std::optional<QString> previous;
};
using Records = std::map<QString, Record>;

// kwinrc as lines, without the newline that ends the file.
struct ConfigText {
    QStringList lines;
    // Also true for an empty or absent file, so a kwinrc that we create ends with a newline.
    bool endsWithNewline = true;

    static ConfigText parse(const QByteArray& bytes) {
        ConfigText text;
        if (bytes.isEmpty()) {
            return text;
        }
        QString all = QString::fromUtf8(bytes);
        text.endsWithNewline = all.endsWith(QLatin1Char('\n'));
        // The final newline is taken off before the split, or it would count as one more, empty
        // line. "a\n" becomes one line with the flag set, "a" one line with it cleared, and
        // bytes() turns both back into what they were.
        if (text.endsWithNewline) {
            all.chop(1);
        }
        text.lines = all.split(QLatin1Char('\n'));
        return text;
    }

    QByteArray bytes() const {
        // No lines means no bytes, not a lone newline: apply() recognises a file to be deleted by
        // this.
        if (lines.isEmpty()) {
            return {};
        }
        QByteArray out = lines.join(QLatin1Char('\n')).toUtf8();
        if (endsWithNewline) {
            out += '\n';
        }
        return out;
    }

    static bool isGroupHeader(const QString& line) { return line.trimmed().startsWith(QLatin1Char('[')); }

    // The header names our group ("[ModifierOnlyShortcuts]", possibly "[...][$i]").
    static bool isOurGroup(const QString& line, bool* immutable = nullptr) {
        const QString trimmed = line.trimmed();
        const QString header = QLatin1Char('[') + groupName + QLatin1Char(']');
        if (!trimmed.startsWith(header)) {
            return false;
        }
        // What follows the name decides: "[ModifierOnlyShortcuts][$i]" leaves "[$i]" and is our
        // group, "[ModifierOnlyShortcuts][Other]" leaves "[Other]" and is not.
        const QString rest = trimmed.mid(header.size());
        if (!rest.isEmpty() && !rest.startsWith(QStringLiteral("[$"))) {
            return false; // a subgroup
        }
        if (immutable) {
            *immutable = rest.contains(QLatin1Char('i'));
        }
        return true;
    }

    // The entry's key when the line is "<role>[options]=value" with no locale.
    struct Entry {
        QString key;
        QString value;
        bool immutable = false;
    };
    static std::optional<Entry> entryOf(const QString& line) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) {
            return std::nullopt;
        }
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        // A line without "=" or with nothing before it is no entry. Only the first "=" divides the
        // line, so a value may contain more of them.
        if (equals <= 0) {
            return std::nullopt;
        }
        QString key = trimmed.left(equals).trimmed();
        bool immutable = false;
        // "Meta[$i]=a,b" gives key "Meta", value "a,b" and immutable; "Meta[de]=a" gives none, so
        // it is neither read nor replaced as the entry of Meta.
        if (const qsizetype bracket = key.indexOf(QLatin1Char('[')); bracket >= 0) {
            const QString options = key.mid(bracket);
            if (!options.startsWith(QStringLiteral("[$"))) {
                return std::nullopt; // a translation
            }
            immutable = options.contains(QLatin1Char('i'));
            key = key.left(bracket).trimmed();
        }
        return Entry{key, trimmed.mid(equals + 1).trimmed(), immutable};
    }

    // Line ranges [header, end) of every occurrence of our group.
    std::vector<std::pair<qsizetype, qsizetype>> groups(bool* immutable = nullptr) const {
        // `immutable` is only ever raised here, by any occurrence of the group, so the caller must
        // start it at false.
        std::vector<std::pair<qsizetype, qsizetype>> found;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            bool groupImmutable = false;
            if (!isOurGroup(lines[i], &groupImmutable)) {
                continue;
            }
            if (immutable) {
                *immutable = *immutable || groupImmutable;
            }
            qsizetype end = i + 1;
            while (end < lines.size() && !isGroupHeader(lines[end])) {
                ++end;
            }
            found.emplace_back(i, end);
            // The loop's own increment then lands on the header that ended this group, so a second
            // group of ours directly below is found too.
            i = end - 1;
        }
        return found;
    }

    // The last match wins, over all occurrences of the group, so with "Meta=a" and further down
    // "Meta=b" the answer is "b".
    std::optional<Entry> entry(const QString& role) const {
        std::optional<Entry> last;
        for (const auto& [begin, end] : groups()) {
            for (qsizetype i = begin + 1; i < end; ++i) {
                if (auto found = entryOf(lines[i]); found && found->key == role) {
                    last = found;
                }
            }
        }
        return last;
    }

    bool immutable(const QString& role) const {
        bool groupImmutable = false;
        groups(&groupImmutable);
        const auto found = entry(role);
        return groupImmutable || (found && found->immutable);
    }

    // Sets (or, with none, removes) the entry. A group left empty by the removal goes too, with
    // the blank line that set it apart, so a group we added leaves no trace.
    void set(const QString& role, const std::optional<QString>& value) {
        // Groups, and the lines within each, are walked from the bottom up, so a removal does not
        // shift the indices still to be visited. Every duplicate of the role goes, also when a
        // value is to be set; the new line is then the only one.
        auto occurrences = groups();
        for (auto it = occurrences.rbegin(); it != occurrences.rend(); ++it) {
            const auto [begin, end] = *it;
            qsizetype groupEnd = end;
            bool hadEntries = false;
            for (qsizetype i = end - 1; i > begin; --i) {
                if (auto found = entryOf(lines[i]); found) {
                    hadEntries = true;
                    if (found->key == role) {
                        lines.removeAt(i);
                        --groupEnd;
                    }
                }
            }
            bool leftEntries = false;
            for (qsizetype i = begin + 1; i < groupEnd; ++i) {
                leftEntries = leftEntries || entryOf(lines[i]).has_value();
            }
            // Only a group that had entries and lost its last one is dropped. With the lines "a",
            // "", header, "Meta=x", begin is 2 and groupEnd falls from 4 to 3; first becomes 1,
            // two lines go and "a" remains. When a value is to be set, the header stays as the
            // place to insert it.
            if (!value && hadEntries && !leftEntries) {
                qsizetype first = begin;
                if (first > 0 && lines[first - 1].trimmed().isEmpty()) {
                    --first;
                }
                lines.remove(first, groupEnd - first);
            }
        }
        if (!value) {
            return;
        }
        const QString line = role + QLatin1Char('=') + *value;
        // The removals above have shifted the lines, so the ranges are computed again.
        occurrences = groups();
        if (occurrences.empty()) {
            // The blank line that a later removal takes away together with the group.
            if (!lines.isEmpty()) {
                lines.append(QString());
            }
            lines.append(QLatin1Char('[') + groupName + QLatin1Char(']'));
            lines.append(line);
            return;
        }
        // After the group's last entry, before the blank lines that close it.
        const auto [begin, end] = occurrences.front();
        // Directly below the header unless the group has content. With the header at 4, an entry
        // at 5, a blank line at 6 and the next header at 7, `at` ends as 6 and the new line goes
        // between entry and blank.
        qsizetype at = begin + 1;
        for (qsizetype i = begin + 1; i < end; ++i) {
            if (!lines[i].trimmed().isEmpty()) {
                at = i + 1;
            }
        }
        lines.insert(at, line);
    }
};

// An absent file reads as empty, a file that cannot be opened as none. apply() depends on the
// difference: it may create the first but must not overwrite the second with only our lines.
std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        return QByteArray();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes, bool privateFile) {
    if (privateFile) {
        const QFileInfo info(path);
        if (!QDir().mkpath(info.absolutePath())) {
            return false;
        }
    }
    // QSaveFile writes to a temporary file that replaces the target in commit(). After a short
    // write commit() is not reached and the old file stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Set before any content is written, so the record is not readable by others even for a
    // moment.
    if (privateFile) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return file.write(bytes) == bytes.size() && file.commit();
}

Records readRecords(const QString& path) {
    Records records;
    const auto bytes = readFile(path);
    if (!bytes) {
        return records;
    }
    const QJsonObject entries =
        QJsonDocument::fromJson(*bytes).object().value(QStringLiteral("entries")).toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QString target = entry.value(QStringLiteral("target")).toString();
        // Without a target there is nothing to compare kwinrc with, so such an entry cannot be
        // given back.
        if (target.isEmpty()) {
            continue;
        }
        Record record{target, std::nullopt};
        // Tests for the key, not for an empty string, to keep "no entry before" apart from "an
        // empty entry before".
        if (entry.contains(QStringLiteral("previous"))) {
            record.previous = entry.value(QStringLiteral("previous")).toString();
        }
        records.emplace(it.key(), record);
    }
    return records;
}

bool writeRecords(const QString& path, const Records& records) {
    // No records means no file; one that is already absent counts as success.
    if (records.empty()) {
        return !QFile::exists(path) || QFile::remove(path);
    }
    QJsonObject entries;
    for (const auto& [role, record] : records) {
        QJsonObject entry{{QStringLiteral("target"), record.target}};
        if (record.previous) {
            entry.insert(QStringLiteral("previous"), *record.previous);
        }
        entries.insert(role, entry);
    }
    return writeFile(path, QJsonDocument(QJsonObject{{QStringLiteral("entries"), entries}}).toJson(), true);
}

bool sameRecords(const Records& a, const Records& b) {
    // Sizes are compared first because this form of std::equal would run past the end of a shorter
    // `b`. The maps are sorted by role, so equal records meet pairwise.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.first == y.first && x.second.target == y.second.target &&
                      x.second.previous == y.second.previous;
           });
}

} // namespace

KWinModifierOnlyShortcuts::KWinModifierOnlyShortcuts(QString kwinrcPath, QString recordPath)
    : m_kwinrcPath(kwinrcPath.isEmpty()
                       ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                             QStringLiteral("/kwinrc")
                       : std::move(kwinrcPath)),
      m_recordPath(std::move(recordPath)) {}

std::optional<QString> KWinModifierOnlyShortcuts::value(const QString& role) const {
    const auto bytes = readFile(m_kwinrcPath);
    if (!bytes) {
        return std::nullopt;
    }
    const auto found = ConfigText::parse(*bytes).entry(role);
    return found ? std::optional<QString>(found->value) : std::nullopt;
}

KWinModifierOnlyShortcuts::Outcome
KWinModifierOnlyShortcuts::apply(const std::map<QString, QString>& wanted) {
    Outcome outcome;
    const Records recorded = readRecords(m_recordPath);
    // Nothing to take and nothing to give back: kwinrc is not even locked.
    if (wanted.empty() && recorded.empty()) {
        return outcome;
    }
    // Held until apply() returns, so reading, editing and writing form one step for others that
    // honour the lock. A lock not gained in time is handled like an unreadable file: every wanted
    // role is refused and the record stays for the next call.
    QLockFile lock(m_kwinrcPath + QStringLiteral(".lock"));
    const auto original = lock.tryLock(lockWaitMs) ? readFile(m_kwinrcPath) : std::nullopt;
    if (!original) {
        outcome.refused = wanted;
        return outcome;
    }
    ConfigText text = ConfigText::parse(*original);

    Records kept;    // what the record holds once kwinrc is written
    Records pending; // what it must hold while kwinrc is being written
    for (const auto& [role, target] : wanted) {
        if (text.immutable(role)) {
            outcome.refused.emplace(role, target);
            continue;
        }
        const auto current = text.entry(role);
        const auto currentValue = current ? std::optional<QString>(current->value) : std::nullopt;
        Record record{target, std::nullopt};
        if (currentValue != target) {
            record.previous = currentValue;
            text.set(role, target);
        } else if (const auto it = recorded.find(role); it != recorded.end()) {
            // The entry already holds our target, so the value it displaced is known only from the
            // record. If that was "x", repeated calls with the same target keep "x".
            record.previous = it->second.previous;
        }
        kept.emplace(role, record);
        pending.emplace(role, record);
    }
    for (const auto& [role, record] : recorded) {
        if (wanted.count(role)) {
            continue;
        }
        const auto current = text.entry(role);
        // Only an entry that still holds our target is given back. Any other value was set by
        // someone else since; it stays, and the role drops out of the record.
        if (current && current->value == record.target && !text.immutable(role)) {
            text.set(role, record.previous);
            // In `pending` but not in `kept`: until kwinrc is written, the record is the only
            // place that still knows the value to restore.
            pending.emplace(role, record);
        }
    }

    const QByteArray rewritten = text.bytes();
    // Must come before kwinrc is touched. If the record cannot be written, kwinrc stays as it is,
    // since a displaced value would otherwise be lost.
    if (!sameRecords(pending, recorded) && !writeRecords(m_recordPath, pending)) {
        outcome.refused = wanted;
        return outcome;
    }
    // Compares whole contents, so a call that finds everything in place neither rewrites the file
    // nor reports a change.
    if (rewritten != *original) {
        // A file left with nothing in it held only what we added: it goes, as it came.
        const bool written =
            rewritten.isEmpty() ? QFile::remove(m_kwinrcPath) : writeFile(m_kwinrcPath, rewritten, false);
        if (!written) {
            outcome.refused = wanted;
            return outcome;
        }
        outcome.changed = true;
    }
    // kwinrc is settled now, so the entries given back leave the record; with nothing kept, the
    // record file is deleted.
    writeRecords(m_recordPath, kept);
    return outcome;
}

} // namespace quorvane
