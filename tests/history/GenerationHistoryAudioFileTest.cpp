/*
 * Exercises appending audio chunks to a record's file and reading them back through the store. The
 * tests create a record, often plant bytes directly at its audio path, and then compare sizes,
 * contents and error codes. Together they fix these rules: audio comes in whole two-byte samples,
 * a file holds at most 9,600,000 bytes, and a refused or failed append leaves the earlier audio as
 * it was.
 */
#include "HistoryTestSupport.h"

#include "history/GenerationHistoryAudioFile.h"

#include "core/Files.h"

#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace quorvane;
using namespace quorvane::test;
using Code = GenerationHistoryError::Code;

namespace {

class HistoryAudioTest : public ::testing::Test {
protected:
    HistoryFixture f;
    // A fixed time keeps the records independent of the clock.
    QDateTime now = dateFromSecondsSinceReferenceDate(800'000'000);
    QString audioPath(const QUuid& id) const { return f.recordPath(id, QStringLiteral("pcm")); }
};

} // namespace

TEST_F(HistoryAudioTest, AppendsGrowTheFileAndReadBack) {
    const auto record = f.store.beginRecord({}, {}, now);
    GenerationHistoryAudioFile audio(f.store, record.id);
    // Constructing the writer must not create the file; that is left to an append.
    EXPECT_FALSE(QFileInfo::exists(audioPath(record.id)));
    audio.append(QByteArray("\x01\x02", 2));
    audio.append(QByteArray());
    audio.append(QByteArray("\x03\x04\x05\x06", 4));
    EXPECT_EQ(audio.size(), 6u);
    EXPECT_EQ(f.store.audioData(record.id), QByteArray("\x01\x02\x03\x04\x05\x06", 6));
    EXPECT_EQ(audio.close(), 6);
    // Closing twice is allowed and reports the same final size.
    EXPECT_EQ(audio.close(), 6);
    audio.append(QByteArray(2, 'x')); // ignored after closing
    EXPECT_EQ(readBytes(audioPath(record.id)).size(), 6);
    struct stat info {};
    ::stat(QFile::encodeName(audioPath(record.id)).constData(), &info);
    // The mask keeps the permission and special bits, so this demands exactly read and write for
    // the owner and nothing for anyone else.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(HistoryAudioTest, RefusesOddChunksAndChunksPastTheLimit) {
    const auto record = f.store.beginRecord({}, {}, now);
    // Leaves room for exactly 10 more bytes below the limit of 9,600,000.
    writeBytes(audioPath(record.id), QByteArray(9'599'990, '\0'));
    GenerationHistoryAudioFile audio(f.store, record.id);
    // Three bytes would still fit, so this refusal is due to the odd length alone.
    EXPECT_EQ(codeOf<GenerationHistoryError>(thrownBy([&] { audio.append(QByteArray(3, 'a')); })),
              Code::missingAudio);
    EXPECT_EQ(audio.size(), 9'599'990u); // the existing bytes count towards the limit
    // An even length, but 9,599,990 + 20 = 9,600,010 is past the limit. The chunk is refused
    // whole, not cut to the 10 bytes that fit, as the next append shows.
    EXPECT_EQ(codeOf<GenerationHistoryError>(thrownBy([&] { audio.append(QByteArray(20, 'a')); })),
              Code::missingAudio);
    // Reaching the limit exactly is allowed.
    audio.append(QByteArray(10, 'b'));
    EXPECT_EQ(audio.size(), 9'600'000u);
    EXPECT_EQ(codeOf<GenerationHistoryError>(thrownBy([&] { audio.append(QByteArray(2, 'c')); })),
              Code::missingAudio);
    audio.append(QByteArray()); // an empty chunk still fits
    EXPECT_EQ(audio.close(), 9'600'000);
    EXPECT_EQ(f.store.audioData(record.id).size(), 9'600'000);
}

TEST_F(HistoryAudioTest, ARecordThatIsGoneClosesTheFileSilently) {
    // No record is stored under this id yet.
    const QUuid id = QUuid::createUuid();
    GenerationHistoryAudioFile audio(f.store, id);
    EXPECT_NO_THROW(audio.append(QByteArray(2, 'a')));
    EXPECT_TRUE(audio.isClosed());
    auto record = HistoryFixture::record(1, GenerationHistoryRecord::Status::processing);
    record.id = id;
    f.put(record);
    // The record exists by now, but the writer closed itself at the first append and stays closed,
    // so nothing is written.
    audio.append(QByteArray(2, 'a'));
    EXPECT_FALSE(QFileInfo::exists(audioPath(id)));
    EXPECT_EQ(audio.close(), 0);
}

TEST_F(HistoryAudioTest, CloseBeforeAnyAppendCreatesNothing) {
    const auto record = f.store.beginRecord({}, {}, now);
    GenerationHistoryAudioFile audio(f.store, record.id);
    EXPECT_EQ(audio.close(), 0);
    EXPECT_FALSE(QFileInfo::exists(audioPath(record.id)));
}

TEST_F(HistoryAudioTest, AudioDataRefusals) {
    const auto record = f.store.beginRecord({}, {}, now);
    EXPECT_TRUE(errorAs<FileError>(thrownBy([&] { f.store.audioData(record.id); }))); // no audio file
    EXPECT_TRUE(errorAs<FileError>(thrownBy([&] { f.store.audioData(QUuid::createUuid()); }))); // no record
    struct Case {
        const char* name;
        qsizetype size;
    };
    // Each size breaks one rule: no samples at all, half a sample at the end, and one sample more
    // than 9,600,000 bytes. They give missingAudio, whereas an absent file gives a FileError.
    for (const Case c : {Case{"empty", 0}, Case{"odd", 5}, Case{"too long", 9'600'002}}) {
        SCOPED_TRACE(c.name);
        writeBytes(audioPath(record.id), QByteArray(c.size, 'a'));
        EXPECT_EQ(codeOf<GenerationHistoryError>(thrownBy([&] { f.store.audioData(record.id); })),
                  Code::missingAudio);
    }
    auto foreign =
        HistoryFixture::record(1, GenerationHistoryRecord::Status::failed, QStringLiteral("acct-2"));
    f.put(foreign);
    // Four bytes would pass the size rules, so the refusal comes from the record and not from its
    // audio.
    writeBytes(audioPath(foreign.id), QByteArray(4, 'a'));
    EXPECT_EQ(codeOf<GenerationHistoryError>(thrownBy([&] { f.store.audioData(foreign.id); })),
              Code::unavailable);
}

TEST_F(HistoryAudioTest, ReopeningContinuesAndDropsATornSample) {
    const auto record = f.store.beginRecord({}, {}, now);
    writeBytes(audioPath(record.id), QByteArray(1000, 'a'));
    {
        GenerationHistoryAudioFile audio(f.store, record.id);
        audio.append(QByteArray(2, 'b'));
        // A whole number of samples is kept in full: 1000 + 2.
        EXPECT_EQ(audio.size(), 1002u);
    }
    // A crash in the middle of a write left half a sample.
    writeBytes(audioPath(record.id), QByteArray(1001, 'a'));
    GenerationHistoryAudioFile audio(f.store, record.id);
    audio.append(QByteArray(2, 'b'));
    // The odd byte is cut off before the new sample is added: 1001 becomes 1000, then 1002.
    // Appending straight after it would shift all later samples by one byte.
    EXPECT_EQ(audio.size(), 1002u);
    EXPECT_EQ(f.store.audioData(record.id), QByteArray(1000, 'a') + QByteArray(2, 'b'));
}

TEST_F(HistoryAudioTest, AFailedWriteLeavesTheAudioAsItWas) {
    const auto record = f.store.beginRecord({}, {}, now);
    GenerationHistoryAudioFile audio(f.store, record.id);
    audio.append(QByteArray(4096, 'a'));
    // A file-size limit makes the next write stop part-way, as a full disk would.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered; the hard limit stays, so the saved value can be restored
    // without privileges.
    struct rlimit limited = saved;
    // Of the next 4000 bytes only 1001 fit, an odd number, so the write stops in the middle of a
    // sample.
    limited.rlim_cur = 4096 + 1001;
    // Going over the limit raises SIGXFSZ, which kills the process by default; when it is ignored,
    // the write fails with an error instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The error is caught and kept so that the limit and the signal handler, which apply to the
    // whole process, are restored before anything is checked.
    const auto error = thrownBy([&] { audio.append(QByteArray(4000, 'b')); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(errorAs<FileError>(error));
    // The part that did reach the file is taken back, from at most 5097 bytes to 4096.
    EXPECT_EQ(audio.size(), 4096u);
    EXPECT_EQ(readBytes(audioPath(record.id)), QByteArray(4096, 'a'));
    // The writer stays usable after the failure, and the next chunk follows directly on the old
    // audio.
    audio.append(QByteArray(2, 'c'));
    EXPECT_EQ(f.store.audioData(record.id), QByteArray(4096, 'a') + QByteArray(2, 'c'));
}
