// The history page with a long list (10,000 records of one account), as the GUI thread pays for
// it: the first show (the page made, shown and filled with its first rows) and one refresh of an
// unchanged folder, the work the page's 3 s timer does while its window is active. "CPU" is the
// GUI thread's own time; "Time" is the wall clock until the page holds the new state.
#include "history/GenerationHistoryStore.h"
#include "history/ui/GenerationHistoryRow.h"
#include "history/ui/GenerationHistoryView.h"
#include "shared/UserNotices.h"

#include "core/Json.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <map>
#include <memory>

using namespace quorvane;

namespace {

const QString account = QStringLiteral("acct-bench");

// Record files as the store writes them, put there directly (the store would sync each one).
struct SeededFolder {
    explicit SeededFolder(int count) : folder(home.path() + QStringLiteral("/GenerationHistory")) {
        QDir().mkpath(folder);
        const double now = secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
        const auto action = VoiceInputProcessingAction::fromJson(json::parseObject(
            R"({"kind":"rewrite","rewriteConfig":{"lengthIndex":2,"professionalismIndex":2,"toneIndex":2,"emotionIndex":2,"emojiIndex":0,"structuredIndex":1},"createdAt":1700000000.25})"));
        const QString input = QStringLiteral("Please make this paragraph a little friendlier. ").repeated(4);
        for (int i = 0; i < count; ++i) {
            GenerationHistoryRecord record;
            record.id = QUuid::createUuid();
            record.createdAt = now - i * 1800; // a few records a day: several day groups
            record.updatedAt = record.createdAt;
            record.input = input;
            record.accountID = account;
            record.action = action;
            record.attemptID = QUuid::createUuid();
            record.status = GenerationHistoryRecord::Status::succeeded;
            record.result = input.toUpper();
            QFile file(folder + u'/' + historyUuidText(record.id) + QStringLiteral(".json"));
            if (!file.open(QIODevice::WriteOnly) || file.write(record.encode()) < 0) {
                std::abort();
            }
        }
        QFile retention(folder + QStringLiteral("/retention"));
        if (!retention.open(QIODevice::WriteOnly) ||
            retention.write(encodeRetentionFile(GenerationHistoryRetention::never)) < 0) {
            std::abort();
        }
    }
    QTemporaryDir home;
    QString folder;
};

// Runs the event loop, sleeping while there is nothing to do (the GUI thread's time is what is
// measured), until `done` holds; false after `timeoutMs`.
// One folder per size for the whole run: Google Benchmark calls each benchmark several times.
const SeededFolder& seededFolder(int count) {
    static std::map<int, std::unique_ptr<SeededFolder>> folders;
    auto& folder = folders[count];
    if (!folder) {
        folder = std::make_unique<SeededFolder>(count);
    }
    return *folder;
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    check.start(1);
    loop.exec();
    return done();
}

std::unique_ptr<GenerationHistoryView> shownPage(GenerationHistoryStore& store) {
    auto view = std::make_unique<GenerationHistoryView>(store);
    view->setSession(true, account);
    view->resize(760, 980);
    view->show();
    return view;
}

void BM_PageFirstShow(benchmark::State& state) {
    const SeededFolder& seeded = seededFolder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A store of its own: nothing of the folder is known yet, as at the program's first show.
        UserNotices notices;
        GenerationHistoryStore store(
            seeded.folder, [] { return account; }, notices);
        auto view = shownPage(store);
        if (!spinUntil([&] { return !view->rows().isEmpty(); })) {
            state.SkipWithError("the page showed no rows");
            break;
        }
        state.PauseTiming();
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PageFirstShow)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PageRefreshUnchanged(benchmark::State& state) {
    const SeededFolder& seeded = seededFolder(static_cast<int>(state.range(0)));
    UserNotices notices;
    GenerationHistoryStore store(
        seeded.folder, [] { return account; }, notices);
    auto view = shownPage(store);
    if (!spinUntil([&] { return !view->rows().isEmpty(); })) {
        state.SkipWithError("the page showed no rows");
        return;
    }
    for (auto _ : state) {
        // What the page's timer starts; the page is up to date when it ends.
        QEventLoop loop;
        bool finished = false;
        auto refresh = [&](GenerationHistoryViewModel* model) -> QCoro::Task<void> {
            auto running = model->refresh();
            co_await std::move(running);
            finished = true;
            loop.quit();
        };
        auto driving = refresh(view->model());
        if (!finished) {
            loop.exec();
        }
    }
}
BENCHMARK(BM_PageRefreshUnchanged)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    const QByteArray root = home.path().toLocal8Bit();
    ::setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
