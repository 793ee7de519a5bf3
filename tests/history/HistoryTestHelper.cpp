// A child process for the cross-process tests of the history store.
//
//   history_test_helper stress <folder> <seed> <iterations>
//       four threads begin, attach, append audio, finish, retry, discard and prune records on one
//       folder, and bump a counter file under the store's lock; at the end each kept record is
//       printed as "kept <id> <result> <audio bytes>", each discarded one as "gone <id>", and the
//       number of counter increments as "bumps <n>".
//   history_test_helper crash <folder>
//       writes large records and audio in a loop until it is killed; prints "ready" once the
//       first record is on disk.
#include "history/GenerationHistoryAudioFile.h"
#include "history/GenerationHistoryStore.h"
#include "shared/UserNotices.h"

#include "core/Files.h"
#include "core/Json.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace quorvane;

namespace {

const QString account = QStringLiteral("acct-stress");

// Built through the JSON decoder rather than field by field; n becomes createdAt, so iteration 7
// attaches {"kind":"rewrite","createdAt":7} and each attached action can be told from the others
// of its thread.
VoiceInputProcessingAction action(int n) {
    return VoiceInputProcessingAction::fromJson(
        json::parseObject(QStringLiteral(R"({"kind":"rewrite","createdAt":%1})").arg(n).toUtf8()));
}

// The length is even and never zero: a draw that leaves 0 gives 2 bytes, one that leaves 399 gives
// 800.
QByteArray audioChunk(std::mt19937& random) {
    QByteArray chunk(static_cast<qsizetype>(2 * (1 + random() % 400)), '\0');
    for (auto& byte : chunk) {
        byte = static_cast<char>(random());
    }
    return chunk;
}

// A read, an addition and a write that are correct only as one step. The store's lock has to keep
// out the other threads and the other processes on the folder; if two callers both read 5, both
// write 6 and the file ends below the sum of the printed "bumps". A missing file counts as 0, so
// the first call writes 1.
void bumpCounter(GenerationHistoryStore& store) {
    store.withLock([](const QString& folder) {
        const QString path = folder + QStringLiteral("/stress-counter");
        QFile file(path);
        qint64 value = 0;
        if (file.open(QIODevice::ReadOnly)) {
            value = file.readAll().toLongLong();
            file.close();
        }
        writeFileAtomically(path, QByteArray::number(value + 1), false);
    });
}

// All four threads share one store object, so the lock is tried between threads as well as between
// processes. Each thread gathers its own lines and count and hands them over once, at its end.
int stress(const QString& folder, unsigned seed, int iterations) {
    UserNotices notices;
    GenerationHistoryStore store(
        folder, [] { return account; }, notices);
    std::mutex outputMutex;
    std::vector<QByteArray> lines;
    std::vector<std::thread> threads;
    int bumps = 0;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Gives each thread its own repeatable sequence. Seed 1 yields 31 to 34 and seed 2
            // yields 62 to 65, so helpers started with neighbouring seeds do not draw the same
            // numbers.
            std::mt19937 random(seed * 31 + static_cast<unsigned>(t));
            std::vector<QByteArray> mine;
            int myBumps = 0;
            for (int i = 0; i < iterations; ++i) {
                const QDateTime now = QDateTime::currentDateTimeUtc();
                const bool voice = random() % 2 == 0;
                // A voice record begins without input text, since its input is the audio appended
                // below; a text record begins with "input 0", "input 1" and so on.
                auto record = store.withLock([&](const QString&) {
                    return store.beginRecord(
                        voice ? std::nullopt : std::optional<QString>(QStringLiteral("input %1").arg(i)),
                        std::nullopt, now);
                });
                // Stays 0 for a text record, whose "kept" line therefore ends in 0.
                qint64 audioBytes = 0;
                if (voice) {
                    GenerationHistoryAudioFile audio(store, record.id);
                    const int chunks = 1 + static_cast<int>(random() % 5);
                    for (int c = 0; c < chunks; ++c) {
                        audio.append(audioChunk(random));
                    }
                    // The count from close() is what the "kept" line reports, so it can be
                    // compared with the audio found on disk.
                    audioBytes = audio.close();
                }
                store.withLock([&](const QString&) { store.attachAction(action(i), i, record.identity()); });
                const QString result = QStringLiteral("result-%1-%2-%3").arg(seed).arg(t).arg(i);
                // Of the four outcomes, 0 discards, 1 fails and retries, and 2 and 3 both reach
                // the default, so about half of the records finish at the first attempt.
                switch (random() % 4) {
                case 0:
                    store.discardAttempt(record.identity());
                    mine.push_back("gone " + historyUuidText(record.id).toUtf8());
                    break;
                case 1: {
                    store.finishAttempt(record.identity(), QStringLiteral("first"), QStringLiteral("failed"),
                                        {});
                    // The retry gives the record a new attempt with its own identity. The finish
                    // that follows still carries the old identity and must change nothing; if it
                    // won, the record would hold "stale" instead of the result printed for it.
                    const auto retry = store.prepareRetry(record.id, false);
                    store.finishAttempt(record.identity(), QStringLiteral("stale"), {}, {}); // superseded
                    store.finishAttempt(retry.identity(), result, {}, {});
                    mine.push_back("kept " + historyUuidText(record.id).toUtf8() + ' ' + result.toUtf8() +
                                   ' ' + QByteArray::number(audioBytes));
                    break;
                }
                default:
                    store.finishAttempt(record.identity(), result, {}, {});
                    mine.push_back("kept " + historyUuidText(record.id).toUtf8() + ' ' + result.toUtf8() +
                                   ' ' + QByteArray::number(audioBytes));
                }
                if (random() % 8 == 0) {
                    // The choices to prune and to list come from separate draws, so one iteration
                    // can do both, one or neither, while the other threads are changing the same
                    // folder.
                    store.withLock([&](const QString&) { store.prune(now); });
                }
                if (random() % 8 == 1) {
                    store.records(now);
                }
                bumpCounter(store);
                ++myBumps;
            }
            // Taken once per thread, after its last store call, so this mutex puts no order on the
            // store operations themselves.
            std::lock_guard guard(outputMutex);
            lines.insert(lines.end(), mine.begin(), mine.end());
            bumps += myBumps;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The threads are joined, so the shared lines and the sum are read without the mutex.
    for (const auto& line : lines) {
        std::printf("%s\n", line.constData());
    }
    std::printf("bumps %d\n", bumps);
    return 0;
}

// Never returns normally: it ends when the process is killed or when a store call throws. The
// process ID as seed makes the sizes and deletions differ from run to run.
int crash(const QString& folder) {
    UserNotices notices;
    GenerationHistoryStore store(
        folder, [] { return account; }, notices);
    std::mt19937 random(static_cast<unsigned>(QCoreApplication::applicationPid()));
    // Serves as input and as result, so each record file is large and a kill has a better chance
    // of landing in the middle of a write.
    const QString big = QString(200'000, QLatin1Char('x'));
    bool announced = false;
    for (int i = 0;; ++i) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto record = store.beginRecord(big + QString::number(i), std::nullopt, now);
        GenerationHistoryAudioFile audio(store, record.id);
        for (int c = 0; c < 3; ++c) {
            // Each chunk has 2 to 40,000 bytes, so a record gets at most 120,000 bytes of audio.
            audio.append(QByteArray(static_cast<qsizetype>(2 * (1 + random() % 20000)), 'a'));
        }
        audio.close();
        store.finishAttempt(record.identity(), big, {}, {});
        if (!announced) {
            std::printf("ready\n");
            // Output to a pipe is buffered and a kill discards the buffer, so without the flush
            // the waiting parent might never see "ready".
            std::fflush(stdout);
            announced = true;
        }
        // About one record in three is deleted again, so that a kill can also interrupt a
        // deletion.
        if (random() % 3 == 0) {
            store.deleteRecord(record.id);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        // The program's own name is args[0], so three operands after "stress" make five. A seed or
        // count that is not a number reads as 0; with 0 iterations the run prints only "bumps 0".
        if (args.size() == 5 && args[1] == QLatin1String("stress")) {
            return stress(args[2], args[3].toUInt(), args[4].toInt());
        }
        if (args.size() == 3 && args[1] == QLatin1String("crash")) {
            return crash(args[2]);
        }
    } catch (const std::exception& e) {
        // A store error exits with 1 and wrong arguments with 2, so the parent can tell the two
        // apart.
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: history_test_helper stress <folder> <seed> <iterations> | crash <folder>\n");
    return 2;
}
