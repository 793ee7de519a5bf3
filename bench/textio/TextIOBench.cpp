// One paste transaction as the text services run it: save the user's clipboard (text, HTML,
// a 100 KB image, a private type), put the lazy string on it, post the chord, see the target's
// request, put the user's clipboard back. The 250 ms left to the target before the restore is
// set to zero and the wait for its request ends on the request, so what is measured is our own
// work plus the target's read (on a thread of its own).
// Two cases through X11: the clipboard as the last paste left it (the program owns the user's
// contents it put back), and the first paste after the user copied in another application
// (that owner's answers are in the figure). The later pieces of a stream go through the same
// transaction and check; their figures show what that check costs a stream that is taken.
#include "core/Async.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11SelectionReader.h"
#include "textio/ClipboardTransactionService.h"

#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>
#include <unistd.h>

namespace quorvane {
namespace {

using std::chrono::milliseconds;

template <typename T> T runTask(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> value;
    auto driver = [&](QCoro::Task<T> inner) -> QCoro::Task<void> {
        value.emplace(co_await std::move(inner));
        loop.quit();
    };
    auto running = driver(std::move(task));
    if (!value) {
        loop.exec();
    }
    return *value;
}

// Runs a task with no result to its end; its failure is rethrown here.
void runVoidTask(QCoro::Task<void> task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    auto driver = [&](QCoro::Task<void> inner) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = driver(std::move(task));
    if (!done) {
        loop.exec();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

std::vector<PasteboardItem> userClipboard() {
    PasteboardItem item;
    item.representations = {{QStringLiteral("UTF8_STRING"), QByteArray("the user's own words")},
                            {QStringLiteral("text/html"), QByteArray("<p>the user's <b>own</b> words</p>")},
                            {QStringLiteral("image/png"), QByteArray(100 * 1024, '\x42')},
                            {QStringLiteral("application/x-private"), QByteArray(64, '\x01')}};
    return {item};
}

class MemoryPasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() override { return count; }
    QCoro::Task<std::vector<PasteboardItem>> readItems(PasteboardReadLimits) override {
        std::vector<PasteboardItem> copy = items;
        co_return copy;
    }
    QCoro::Task<std::optional<QString>> readString(PasteboardSelection) override { co_return std::nullopt; }
    std::optional<std::int64_t> ownerProcessIdentifier(PasteboardSelection) override { return std::nullopt; }
    bool writeItems(const std::vector<PasteboardItem>& newItems) override {
        items = newItems;
        ++count;
        return true;
    }
    bool writeLazyString(const QString& text, const std::vector<PasteboardRepresentation>& markers,
                         std::function<void(const PasteboardDataRequest&)> onRequest) override {
        PasteboardItem lazy;
        lazy.representations.push_back({QStringLiteral("text/plain"), text.toUtf8()});
        lazy.representations.insert(lazy.representations.end(), markers.begin(), markers.end());
        items = {lazy};
        ++count;
        request = std::move(onRequest);
        return true;
    }
    std::vector<PasteboardItem> items = userClipboard();
    std::int64_t count = 1;
    std::function<void(const PasteboardDataRequest&)> request;
};

class CallbackPoster final : public KeyEventPoster {
public:
    bool postChord(const KeyChord&) override {
        onPost();
        return true;
    }
    std::function<void()> onPost;
};

class NoWindowSystem final : public WindowSystem {
public:
    std::optional<FrontmostApplication> frontmostApplication() override {
        FrontmostApplication app;
        app.processIdentifier = pid;
        app.bundleIdentifier = QStringLiteral("Target");
        return app;
    }
    std::optional<std::int64_t> focusWindowProcessIdentifier() override { return pid; }
    bool isProcessRunning(std::int64_t) override { return true; }
    bool holdsPseudoTerminal(std::int64_t) override { return false; }
    std::int64_t pid = ::getpid();
};

void BM_PasteTransactionInMemory(benchmark::State& state) {
    MemoryPasteboard board;
    CallbackPoster poster;
    NoWindowSystem windows;
    poster.onPost = [&] { board.request(PasteboardDataRequest{QStringLiteral("UTF8_STRING"), windows.pid}); };
    ClipboardTransactionService service(board, poster, windows);
    service.sleep = [](milliseconds, CancellationToken) -> QCoro::Task<void> { co_return; };
    for (auto _ : state) {
        const auto result = runTask(service.pasteIfFocusAllows(QStringLiteral("rewritten text")));
        if (result != PasteOutcome::consumed) {
            state.SkipWithError("not consumed");
            break;
        }
    }
}
BENCHMARK(BM_PasteTransactionInMemory)->Unit(benchmark::kMicrosecond);

// A later piece of a stream, which checks the target's request the same way and reports a
// paste it never asked for by throwing.
void BM_LaterPasteInMemory(benchmark::State& state) {
    MemoryPasteboard board;
    CallbackPoster poster;
    NoWindowSystem windows;
    poster.onPost = [&] { board.request(PasteboardDataRequest{QStringLiteral("UTF8_STRING"), windows.pid}); };
    ClipboardTransactionService service(board, poster, windows);
    service.sleep = [](milliseconds, CancellationToken) -> QCoro::Task<void> { co_return; };
    for (auto _ : state) {
        try {
            runVoidTask(service.paste(QStringLiteral("more dictated words")));
        } catch (const ClipboardTransactionError&) {
            state.SkipWithError("later paste not taken");
            break;
        }
    }
}
BENCHMARK(BM_LaterPasteInMemory)->Unit(benchmark::kMicrosecond);

// One paste per iteration through `board`. The "target" asks for the text from its own thread
// and display connection, as an application would. `beforeEach`, untimed, sets the clipboard
// up for the next paste.
void runX11Pastes(benchmark::State& state, X11Pasteboard& board, const std::function<bool()>& beforeEach = {},
                  bool laterPieces = false) {
    CallbackPoster poster;
    NoWindowSystem windows;
    SerialQueue target(QStringLiteral("bench.target"));
    poster.onPost = [&] {
        target.run([] { return X11SelectionReader::readText(PasteboardSelection::clipboard, {}); });
    };
    ClipboardTransactionService service(board, poster, windows);
    service.pasteRestoreDelay = milliseconds(0);
    for (auto _ : state) {
        if (beforeEach) {
            state.PauseTiming();
            const bool ready = beforeEach();
            state.ResumeTiming();
            if (!ready) {
                state.SkipWithError("the clipboard could not be set up");
                break;
            }
        }
        if (laterPieces) {
            try {
                runVoidTask(service.paste(QStringLiteral("more dictated words")));
            } catch (const ClipboardTransactionError&) {
                state.SkipWithError("later paste not taken");
                break;
            }
            continue;
        }
        const auto result = runTask(service.pasteIfFocusAllows(QStringLiteral("rewritten text")));
        if (result != PasteOutcome::consumed) {
            state.SkipWithError("not consumed");
            break;
        }
    }
    target.drain();
}

void BM_PasteTransactionX11(benchmark::State& state) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        state.SkipWithError("no X display (run under scripts/with-test-services)");
        return;
    }
    X11Pasteboard board;
    if (!board.writeItems(userClipboard())) {
        state.SkipWithError("cannot own the clipboard");
        return;
    }
    runX11Pastes(state, board);
}
BENCHMARK(BM_PasteTransactionX11)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LaterPasteX11(benchmark::State& state) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        state.SkipWithError("no X display (run under scripts/with-test-services)");
        return;
    }
    X11Pasteboard board;
    if (!board.writeItems(userClipboard())) {
        state.SkipWithError("cannot own the clipboard");
        return;
    }
    runX11Pastes(state, board, {}, true);
}
BENCHMARK(BM_LaterPasteX11)->Unit(benchmark::kMillisecond)->UseRealTime();

// The target's part of the figure above alone: its read of the lazy string (its own display
// connection, the request, our event loop's answer), to be taken off the transaction's time.
void BM_TargetReadOfTheLazyStringX11(benchmark::State& state) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        state.SkipWithError("no X display (run under scripts/with-test-services)");
        return;
    }
    X11Pasteboard board;
    if (!board.writeLazyString(QStringLiteral("rewritten text"), {}, [](const PasteboardDataRequest&) {})) {
        state.SkipWithError("cannot own the clipboard");
        return;
    }
    SerialQueue target(QStringLiteral("bench.target"));
    for (auto _ : state) {
        QEventLoop loop;
        auto read =
            target.run([] { return X11SelectionReader::readText(PasteboardSelection::clipboard, {}); });
        QFutureWatcher<std::optional<QString>> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(read);
        if (!read.isFinished()) {
            loop.exec();
        }
        if (read.result() != QStringLiteral("rewritten text")) {
            state.SkipWithError("the target read something else");
            break;
        }
    }
}
BENCHMARK(BM_TargetReadOfTheLazyStringX11)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QUORVANE_CLIPBOARD_OWNER
// Another process owning the user's clipboard, as the application the user copied from.
class ForeignClipboard {
public:
    bool take() {
        release();
        QStringList arguments;
        int index = 0;
        const std::vector<PasteboardItem> items = userClipboard();
        for (const auto& representation : items.front().representations) {
            const QString path = m_dir.filePath(QString::number(index++));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(representation.data) != representation.data.size()) {
                return false;
            }
            arguments << representation.type + QLatin1Char('=') + path;
        }
        m_owner.start(QStringLiteral(QUORVANE_CLIPBOARD_OWNER), arguments);
        return m_owner.waitForReadyRead(5000) && m_owner.readLine().trimmed() == "ready";
    }
    void release() {
        if (m_owner.state() != QProcess::NotRunning) {
            m_owner.kill();
            m_owner.waitForFinished(3000);
        }
    }
    ~ForeignClipboard() { release(); }

private:
    QTemporaryDir m_dir;
    QProcess m_owner;
};

void BM_PasteTransactionX11AfterACopyElsewhere(benchmark::State& state) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        state.SkipWithError("no X display (run under scripts/with-test-services)");
        return;
    }
    X11Pasteboard board;
    ForeignClipboard user;
    runX11Pastes(state, board, [&] { return user.take(); });
}
BENCHMARK(BM_PasteTransactionX11AfterACopyElsewhere)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(200);
#endif

// The save step alone: every target of a four-target clipboard with a 100 KB image, read from
// its owner over X11 (here this process, answering on its event loop).
void BM_ClipboardSnapshotX11(benchmark::State& state) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        state.SkipWithError("no X display (run under scripts/with-test-services)");
        return;
    }
    X11Pasteboard owner;
    if (!owner.writeItems(userClipboard())) {
        state.SkipWithError("cannot own the clipboard");
        return;
    }
    // A pasteboard that did not write the contents itself reads them from the owner.
    X11Pasteboard board;
    for (auto _ : state) {
        const auto items = runTask(board.readItems({}));
        benchmark::DoNotOptimize(items);
        if (items.empty()) {
            state.SkipWithError("nothing read");
            break;
        }
    }
}
BENCHMARK(BM_ClipboardSnapshotX11)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quorvane
