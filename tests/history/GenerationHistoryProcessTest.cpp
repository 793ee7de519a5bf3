// Two processes, and a process killed in the middle of its writes, on one history folder.
#include "HistoryTestSupport.h"

#include "core/Files.h"
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// The build has to define the macro as a string literal, because QStringLiteral works on literals
// alone.
QString helperPath() {
    return QStringLiteral(QUORVANE_HISTORY_TEST_HELPER);
}

// The last state a helper process reported for a record it kept. An audioBytes of 0 means that no
// audio is expected, or at most an empty file.
struct Expectation {
    QString result;
    qint64 audioBytes = 0;
};

} // namespace

TEST(GenerationHistoryProcesses, TwoProcessesOfFourThreadsLoseAndDuplicateNothing) {
    HistoryFixture f;
    // The store lists records of the current account, so this id has to match the one the helper
    // writes under, or the comparison with kept below would fail.
    f.account = QStringLiteral("acct-stress");
    constexpr int iterations = 40;
    std::vector<std::unique_ptr<QProcess>> children;
    // Both children are started before either is waited for, so that they work on the folder at
    // the same time. QProcess cannot be copied or moved, hence the pointers.
    for (int seed : {1, 2}) {
        auto child = std::make_unique<QProcess>();
        child->start(helperPath(), {QStringLiteral("stress"), f.folder, QString::number(seed),
                                    QString::number(iterations)});
        ASSERT_TRUE(child->waitForStarted(10'000));
        children.push_back(std::move(child));
    }
    std::map<QString, Expectation> kept;
    std::set<QString> gone;
    qint64 bumps = 0;
    for (auto& child : children) {
        ASSERT_TRUE(child->waitForFinished(100'000));
        ASSERT_EQ(child->exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
        for (const QByteArray& line : child->readAllStandardOutput().split('\n')) {
            // The output ends in a newline, so the last piece is empty. Splitting it still gives
            // one empty word, which keeps words[0] valid.
            const auto words = line.split(' ');
            if (words[0] == "kept" && words.size() == 4) {
                // emplace and insert return false in second for an id that is already there, so a
                // record reported twice, by one child or by both, fails the test.
                EXPECT_TRUE(kept.emplace(QString::fromUtf8(words[1]),
                                         Expectation{QString::fromUtf8(words[2]), words[3].toLongLong()})
                                .second);
            } else if (words[0] == "gone" && words.size() == 2) {
                EXPECT_TRUE(gone.insert(QString::fromUtf8(words[1])).second);
            } else if (words[0] == "bumps" && words.size() == 2) {
                bumps += words[1].toLongLong();
            }
        }
    }
    // 2 processes times 4 threads times 40 iterations make 320 records, and each must end up
    // either kept or gone.
    EXPECT_EQ(kept.size() + gone.size(), 2u * 4u * iterations);
    // Every increment made under the lock survived: no two holders ever overlapped.
    EXPECT_EQ(bumps, 2 * 4 * iterations);
    // A lost increment would leave the file below 320 even if the children's own counts add up.
    EXPECT_EQ(readBytes(f.path(QStringLiteral("stress-counter"))).toLongLong(), 2 * 4 * iterations);

    // Every file decodes; the kept records are there once each with their last result and audio.
    const auto listed = f.store.records(QDateTime::currentDateTimeUtc());
    ASSERT_EQ(listed.size(), kept.size());
    for (const auto& record : listed) {
        const auto it = kept.find(historyUuidText(record.id));
        ASSERT_NE(it, kept.end());
        EXPECT_EQ(record.status, GenerationHistoryRecord::Status::succeeded);
        EXPECT_EQ(record.result, it->second.result);
        EXPECT_TRUE(record.action.has_value());
        const QString audio = f.recordPath(record.id, QStringLiteral("pcm"));
        if (it->second.audioBytes > 0) {
            EXPECT_EQ(QFileInfo(audio).size(), it->second.audioBytes);
        } else {
            // An empty audio file counts as no audio here.
            EXPECT_FALSE(QFileInfo::exists(audio) && QFileInfo(audio).size() > 0);
        }
    }
    for (const QString& id : gone) {
        EXPECT_FALSE(QFileInfo::exists(f.path(id + QStringLiteral(".json"))));
        EXPECT_FALSE(QFileInfo::exists(f.path(id + QStringLiteral(".pcm"))));
    }
}

// The rounds share one folder, so a later helper starts among whatever the earlier kills left
// behind. The files are examined once, after the last round.
TEST(GenerationHistoryProcesses, AProcessKilledWhileWritingLeavesNoHalfRecord) {
    HistoryFixture f;
    f.account = QStringLiteral("acct-stress");
    constexpr int kills = 25;
    for (int i = 0; i < kills; ++i) {
        QProcess child;
        child.start(helperPath(), {QStringLiteral("crash"), f.folder});
        ASSERT_TRUE(child.waitForStarted(10'000));
        ASSERT_TRUE(child.waitForReadyRead(20'000)); // the first record is written
        // The upper bound is exclusive: 1 to 59 ms, so that the kills land at different points of
        // the writing.
        QThread::msleep(QRandomGenerator::global()->bounded(1, 60));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10'000));
        // A helper that ended by itself would report NormalExit, and the round would not have
        // tested a kill.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    }
    int records = 0;
    for (const QString& name : QDir(f.folder).entryList(QDir::Files | QDir::Hidden)) {
        // Cutting five characters removes ".json". A temporary name such as "<uuid>.json.Ab12Cd"
        // does not end in ".json" and is not counted.
        if (!name.endsWith(QLatin1String(".json")) ||
            !parseHistoryUuid(QStringView(name).left(name.size() - 5))) {
            continue;
        }
        ++records;
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = readBytes(f.path(name));
        EXPECT_NO_THROW(GenerationHistoryRecord::decode(bytes)) << bytes.left(80).toStdString();
    }
    // Without this an empty folder would pass the loop above.
    EXPECT_GT(records, 0);
    // The store reads the whole folder, and each record's audio is usable or reported as missing.
    const auto listed = f.store.records(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(static_cast<int>(listed.size()), records);
    for (const auto& record : listed) {
        const auto error = thrownBy([&] { f.store.audioData(record.id); });
        if (error) {
            EXPECT_TRUE(errorAs<GenerationHistoryError>(error) || errorAs<FileError>(error));
        }
    }
    // Leftovers of interrupted atomic writes go with the account purge.
    f.store.markAccountDeleted();
    // Hidden is needed because ".lock" starts with a dot. entryList sorts by name by default, so
    // the order can be compared.
    EXPECT_EQ(QDir(f.folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral(".lock"), QStringLiteral("account-deleted")}));
}
