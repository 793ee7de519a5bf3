// Repeated loads of the history folder: decoded records are kept per file, so a load opens only
// the record files that are new or changed since the store's last one, and still sees every
// change another writer made.
#include "HistoryTestSupport.h"
#include "shared/UserNotices.h"

#include <QFile>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using Status = GenerationHistoryRecord::Status;

namespace {

QDateTime at(double secondsSince2001) {
    return dateFromSecondsSinceReferenceDate(secondsSince2001);
}

// Seeds three records and lists them through a store of its own, whose file reader notes every
// path it is asked for. Members are initialized in the order of declaration, so f, opened and
// notices must stay above the store that uses them.
class HistoryStoreLoadTest : public ::testing::Test {
protected:
    HistoryStoreLoadTest() {
        // Newest first, the order in which records() lists them, so that listed can be compared
        // with seeded directly.
        for (double createdAt : {800'000'003.0, 800'000'002.0, 800'000'001.0}) {
            auto r = HistoryFixture::record(createdAt, Status::succeeded);
            r.result = QStringLiteral("result %1").arg(createdAt);
            f.put(r);
            seeded.push_back(r);
        }
    }

    // The record files opened by the last load, by file name.
    QStringList load() {
        // Starts from an empty list so that reads of earlier loads are not counted.
        opened.clear();
        listed = store.records(now);
        QStringList names;
        for (const QString& path : opened) {
            names.append(path.mid(path.lastIndexOf(u'/') + 1));
        }
        return names;
    }
    QString fileName(const GenerationHistoryRecord& r) const {
        return historyUuidText(r.id) + QStringLiteral(".json");
    }
    QStringList ids() const {
        QStringList result;
        for (const auto& r : listed) {
            result.append(historyUuidText(r.id));
        }
        return result;
    }

    HistoryFixture f;
    QDateTime now = at(800'000'100);
    QStringList opened;
    UserNotices notices;
    // The fourth argument is the clock, the fifth the function through which the store reads
    // record files. Wrapping readBytes there makes the reads visible without changing what is
    // read.
    GenerationHistoryStore store{f.folder, [this] { return f.account; }, notices, f.clock,
                                 [this](const QString& path) {
                                     opened.append(path);
                                     return readBytes(path);
                                 }};
    std::vector<GenerationHistoryRecord> seeded;
    std::vector<GenerationHistoryRecord> listed;
};

} // namespace

TEST_F(HistoryStoreLoadTest, ASecondLoadOfAnUnchangedFolderOpensNoRecordFile) {
    EXPECT_EQ(load().size(), 3);
    ASSERT_EQ(listed, seeded);
    // No file is opened, yet the listing is still complete, so it comes from the records decoded
    // by the first load.
    EXPECT_EQ(load(), QStringList());
    EXPECT_EQ(listed, seeded);
    // Another store over the same folder knows nothing yet: it reads every file once.
    UserNotices otherNotices;
    GenerationHistoryStore other(
        f.folder, [this] { return f.account; }, otherNotices, f.clock);
    EXPECT_EQ(other.records(now), seeded);
}

// The cases run in order on the same folder and build on each other. Each change also updates
// seeded, which thereby stays a picture of the files.
TEST_F(HistoryStoreLoadTest, AChangedAddedOrRemovedFileIsSeen) {
    struct Case {
        const char* name;
        std::function<void()> change;
        // Which seeded records are read again (indexes), and whether the added one is read.
        std::vector<int> reread;
        bool readsAdded = false;
    };
    auto added = HistoryFixture::record(800'000'004, Status::failed);
    UserNotices otherProcessNotices;
    GenerationHistoryStore otherProcess(
        f.folder, [this] { return f.account; }, otherProcessNotices, f.clock);
    const std::vector<Case> cases = {
        {"finished by this store (the file is replaced)",
         [&] {
             // The finish goes through the other store, so the one being tested can learn of it
             // from the folder alone.
             otherProcess.finishAttempt(seeded[1].identity(), QStringLiteral("again"), {}, {});
             seeded[1].result = QStringLiteral("again");
             // finishAttempt stamps the record with the clock, so the expected copy takes the same
             // time.
             seeded[1].updatedAt = secondsSinceReferenceDate(f.clock.now());
         },
         {1}},
        {"rewritten in place by another writer",
         [&] {
             // The new text has another length, so the file's size differs as well as its content.
             seeded[0].result = QStringLiteral("a longer result written over the old file");
             f.put(seeded[0]);
         },
         {0}},
        {"added", [&] { f.put(added); }, {}, true},
        {"removed",
         [&] {
             ASSERT_TRUE(QFile::remove(f.recordPath(seeded[2].id)));
             seeded.erase(seeded.begin() + 2);
         },
         {}},
        {"nothing", [] {}, {}},
    };
    // Without this first load the first case would find all three files unread.
    load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        QStringList expectedReads;
        // The indexes are looked up after the change has run, so they refer to seeded as the
        // change left it.
        for (int index : c.reread) {
            expectedReads.append(fileName(seeded[static_cast<std::size_t>(index)]));
        }
        if (c.readsAdded) {
            expectedReads.append(fileName(added));
        }
        QStringList reads = load();
        // The order in which files are opened follows the folder listing, so both sides are sorted
        // before comparing.
        reads.sort();
        expectedReads.sort();
        EXPECT_EQ(reads, expectedReads);
        // The listing is what a store that never listed before reads from the folder.
        UserNotices freshNotices;
        GenerationHistoryStore fresh(
            f.folder, [this] { return f.account; }, freshNotices, f.clock);
        EXPECT_EQ(listed, fresh.records(now));
    }
    EXPECT_TRUE(ids().contains(historyUuidText(added.id)));
    // Three seeded, one added, one removed. The added record has the latest createdAt and comes
    // first, which moves the two remaining ones to positions 1 and 2.
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1].result, QStringLiteral("a longer result written over the old file"));
    EXPECT_EQ(listed[2].result, QStringLiteral("again"));
}

TEST_F(HistoryStoreLoadTest, AFileThatStopsDecodingFailsEveryLoadUntilItIsMended) {
    load();
    const QByteArray good = readBytes(f.recordPath(seeded[0].id));
    writeBytes(f.recordPath(seeded[0].id), "{\"id\":");
    // Twice, because neither the earlier good copy nor the first failure may let a later load pass
    // over the broken file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_TRUE(thrownBy([&] { store.records(now); }));
    }
    writeBytes(f.recordPath(seeded[0].id), good);
    // The other two records stayed known through the failed loads, so the mended file is the one
    // read again.
    EXPECT_EQ(load(), QStringList{fileName(seeded[0])});
    EXPECT_EQ(listed, seeded);
}
