/*
 * Checks which records leave the history folder by age, and what becomes of records stuck in
 * processing. The fixture writes record files straight into the folder with times relative to a
 * fixed now; a store call then prunes, and the tests look at the files that remain. records() and
 * setRetention() take now as an argument, while pruneAtLaunch() is given no time, so its test sets
 * the fixture's clock instead. The retention file decides the cut-off, and the tests write it
 * either through the store or by hand to get a broken one.
 */
#include "HistoryTestSupport.h"

#include "core/Localization.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using Status = GenerationHistoryRecord::Status;
using Retention = GenerationHistoryRetention;

namespace {

// Records hold their times as a plain number of seconds, so dates are converted before they go
// into one.
double seconds(const QDateTime& time) {
    return secondsSinceReferenceDate(time);
}

class HistoryPruneTest : public ::testing::Test {
protected:
    HistoryFixture f;
    // 31 March, 15:00 local time: a month back is the end of February.
    QDateTime now = QDateTime(QDate(2025, 3, 31), QTime(15, 0), Qt::LocalTime);

    // Goes past the store's own beginRecord, so a test can have a combination of status and times
    // that would otherwise need waiting, such as a processing record last touched long ago.
    // Without input the record counts as a voice record.
    GenerationHistoryRecord put(double createdAt, Status status, double updatedAt,
                                std::optional<QString> input = {}) {
        auto r = HistoryFixture::record(createdAt, status);
        r.updatedAt = updatedAt;
        r.input = std::move(input);
        f.put(r);
        return r;
    }
    bool exists(const GenerationHistoryRecord& r) const { return QFileInfo::exists(f.recordPath(r.id)); }
    GenerationHistoryRecord stored(const GenerationHistoryRecord& r) const {
        return GenerationHistoryRecord::decode(readBytes(f.recordPath(r.id)));
    }
};

} // namespace

TEST_F(HistoryPruneTest, CutOffOfEachRetention) {
    struct Case {
        Retention retention;
        QDateTime cutoff; // records created before this go
    };
    // From 31 March 15:00 the cut-offs are 24 March, 17 March, 28 February (there is no 31
    // February) and 31 March of the year before, each at 15:00.
    const Case cases[] = {
        {Retention::week, now.addDays(-7)},
        {Retention::fortnight, now.addDays(-14)},
        {Retention::month, QDateTime(QDate(2025, 2, 28), QTime(15, 0), Qt::LocalTime)},
        {Retention::year, QDateTime(QDate(2024, 3, 31), QTime(15, 0), Qt::LocalTime)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.retention).toStdString());
        // One second before the cut-off goes and the exact cut-off stays, so the comparison is
        // strict. updatedAt is 0 in all three records, which shows that age is measured by
        // createdAt.
        const auto before = put(seconds(c.cutoff) - 1, Status::succeeded, 0);
        const auto atCutoff = put(seconds(c.cutoff), Status::failed, 0);
        const auto ancient = put(0, Status::failed, 0);
        f.store.setRetention(c.retention, now);
        EXPECT_FALSE(exists(before));
        EXPECT_FALSE(exists(ancient));
        EXPECT_TRUE(exists(atCutoff));
        // Retention keeps this one, so it is removed by hand and the next round starts without it.
        f.store.deleteRecord(atCutoff.id);
    }
    const auto ancient = put(0, Status::failed, 0);
    f.store.setRetention(Retention::never, now);
    EXPECT_TRUE(exists(ancient));
}

// The two records lie one minute on either side of 28 February 15:00, a month before now.
TEST_F(HistoryPruneTest, WithoutARetentionFileTheCutOffIsOneMonth) {
    const auto older =
        put(seconds(QDateTime(QDate(2025, 2, 28), QTime(14, 59), Qt::LocalTime)), Status::succeeded, 0);
    const auto newer =
        put(seconds(QDateTime(QDate(2025, 2, 28), QTime(15, 1), Qt::LocalTime)), Status::succeeded, 0);
    EXPECT_EQ(f.store.readRetention(), Retention::month);
    const auto listed = f.store.records(now);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, newer.id);
    // The listing does more than filter: the file of the expired record is deleted by it.
    EXPECT_FALSE(exists(older));
}

// A processing record is interrupted once its last update is 600 seconds old: 599 is still
// running, 600 is not. A text record then becomes failed, a voice record does so if its audio
// exists, and a voice record without audio is deleted, as nothing is left to retry from.
TEST_F(HistoryPruneTest, InterruptedRecordsAreSettled) {
    const double t = seconds(now);
    const auto running = put(t - 700, Status::processing, t - 599, QStringLiteral("a"));
    const auto textInterrupted = put(t - 700, Status::processing, t - 600, QStringLiteral("b"));
    const auto voiceWithAudio = put(t - 700, Status::processing, t - 1000);
    writeBytes(f.recordPath(voiceWithAudio.id, QStringLiteral("pcm")), QByteArray(2, 'a'));
    const auto voiceWithoutAudio = put(t - 700, Status::processing, t - 1000);
    const auto expiredButRunning = put(0, Status::processing, t - 10, QStringLiteral("c"));

    // With this retention no record goes by age, so the one missing from the listing was removed
    // by the settling.
    writeBytes(f.path(QStringLiteral("retention")), "\"never\"");
    // A page load settles them and lists them as settled.
    const auto listed = f.store.records(now);
    ASSERT_EQ(listed.size(), 4u);
    for (const auto& record : listed) {
        EXPECT_NE(record.id, voiceWithoutAudio.id);
        const bool settled = record.id == textInterrupted.id || record.id == voiceWithAudio.id;
        EXPECT_EQ(record.status, settled ? Status::failed : Status::processing);
        // What the listing returns must be what the file now holds, not the state before settling.
        EXPECT_EQ(record.encode(), stored(record).encode());
    }

    EXPECT_EQ(stored(running).encode(), running.encode());
    EXPECT_EQ(stored(expiredButRunning).encode(), expiredButRunning.encode());
    for (const auto& r : {textInterrupted, voiceWithAudio}) {
        auto expected = r;
        expected.status = Status::failed;
        expected.error = L(QStringLiteral("history.error.interrupted"));
        EXPECT_EQ(stored(r).encode(), expected.encode()); // updatedAt, attemptID and the rest unchanged
    }
    EXPECT_FALSE(exists(voiceWithoutAudio));

    // The interrupted attempt may still finish later and settle again.
    f.store.finishAttempt(textInterrupted.identity(), QStringLiteral("late"), {}, {});
    EXPECT_EQ(stored(textInterrupted).status, Status::succeeded);
}

// The listing hides records of other accounts, but retention applies to them as well.
TEST_F(HistoryPruneTest, PruneTouchesEveryAccount) {
    auto foreign = HistoryFixture::record(0, Status::succeeded, QStringLiteral("acct-2"));
    f.put(foreign);
    f.store.setRetention(Retention::week, now);
    EXPECT_FALSE(exists(foreign));
}

TEST_F(HistoryPruneTest, AnUnreadableRetentionFileFailsUntilReplaced) {
    const auto old = put(0, Status::succeeded, 0);
    QDir().mkpath(f.folder);
    // The first is not JSON at all; the second is a valid JSON string that names no known
    // retention.
    for (const QByteArray& bad : {QByteArray("month"), QByteArray("\"decade\"")}) {
        writeBytes(f.path(QStringLiteral("retention")), bad);
        EXPECT_TRUE(errorAs<JsonDecodingError>(thrownBy([&] { f.store.records(now); })));
        EXPECT_TRUE(errorAs<JsonDecodingError>(thrownBy([&] { f.store.readRetention(); })));
        // Falling back to the default month would have deleted this record, so the error has to
        // come before any pruning.
        EXPECT_TRUE(exists(old));
    }
    // Setting a retention does not depend on the old file being readable, and it prunes at once.
    f.store.setRetention(Retention::year, now);
    EXPECT_EQ(readBytes(f.path(QStringLiteral("retention"))), QByteArray("\"year\""));
    EXPECT_EQ(f.store.readRetention(), Retention::year);
    EXPECT_FALSE(exists(old));
}

TEST_F(HistoryPruneTest, PruneAtLaunch) {
    const auto old = put(0, Status::succeeded, 0);
    // The unit-test mode leaves whatever history it finds alone.
    f.store.pruneAtLaunch(ApplicationRuntimeMode::unitTest);
    EXPECT_TRUE(exists(old));
    f.clock.set(now);
    f.store.pruneAtLaunch(ApplicationRuntimeMode::normal);
    EXPECT_FALSE(exists(old));
    // Failures are swallowed.
    writeBytes(f.path(QStringLiteral("retention")), "bad");
    // The same kind of content makes records() throw in the test above.
    EXPECT_NO_THROW(f.store.pruneAtLaunch());
}
